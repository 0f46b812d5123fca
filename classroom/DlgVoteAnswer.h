#pragma once

#include "classroom/ModelessDialog.h"
#include "classroom/SessionLink.h"
#include "core/wire/VoteFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class CClientEnv;
namespace Ui {
class DlgVoteAnswer;
}

// The student's side of a vote (template 229): the teacher's question with its choices, answered
// once or waived, hidden when the teacher stops the vote. The window is created with the first
// question and then only hidden and shown again, question after question, until the main frame
// goes. UI thread only.
class CDlgVoteAnswer : public CModelessDialog
{
public:
    CDlgVoteAnswer(CClientEnv& env, SessionSender send);
    ~CDlgVoteAnswer() override;

    // Creates the window as the main frame's child window and initialises it; false when it exists.
    bool Create(QWidget* parent);

    void DestroyWindow() override;

    // Sub-code 1 a question, 0 the vote's stop; payload from the sender's id on.
    void OnVoteCommand(uint8_t subCode, std::span<const uint8_t> payload);
    void OnSubmit();
    void OnWaive();
    // Escape, the close box and the stop's posted cancel.
    void OnCancel();
    // Answer box 0 (A) to 4 (E) was clicked.
    void OnAnswerCheck(int box);
    void SendAnswer(uint8_t mask);
    void EnableAnswerControls(bool enable);

    bool IsAnswered() const { return m_answered; }
    uint32_t TeacherId() const { return m_teacherId; }
    uint8_t CorrectAnswers() const { return m_correct; }

private:
    void ReadControls();
    void ShowControls();
    // Each answer box is enabled only when its choice has a text.
    void EnableChoiceBoxes();
    uint8_t AnswerMask() const;

    CClientEnv& m_env;
    SessionSender m_send;
    std::unique_ptr<Ui::DlgVoteAnswer> m_ui;

    bool m_flag = false;
    std::array<bool, kVoteChoiceCount> m_ticks{};
    std::array<std::string, kVoteChoiceCount> m_choices;
    std::string m_content;
    bool m_answered = false;
    bool m_single = false;
    uint32_t m_teacherId = 0;
    uint8_t m_correct = 0;
};
