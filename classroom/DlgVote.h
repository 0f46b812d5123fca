#pragma once

#include "classroom/ModelessDialog.h"
#include "classroom/SessionLink.h"
#include "core/wire/VoteFile.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class QTreeWidgetItem;
namespace Ui {
class DlgVote;
}

// The teacher's vote window (template 228): a question with up to five choices A to E and its
// correct answers, saved to and opened from vote files, sent to the class with Start and ended with
// Stop, and a list of the participants showing per student whether and what was answered and how
// long it took. A member of the main frame for its whole life; the window is made on demand.
//
// Answers count only while a question runs, from a listed participant, once per question.
// UI thread only.
class CDlgVote : public CModelessDialog
{
public:
    // Tabs of the window.
    static constexpr int kTabQuestion = 0;
    static constexpr int kTabControl = 1;
    // Columns of the list.
    enum Column { ColumnStudent, ColumnStatus, ColumnResult, ColumnTimeUsed };
    static constexpr int kMaxContentChars = 250;
    static constexpr int kMaxChoiceChars = 40;

    CDlgVote(CClientEnv& env, SessionSender send);
    ~CDlgVote() override;

    // The participants: every id of a student in the roster but the own, each with answer 0.
    void SetStudents(std::span<const uint32_t> ids);
    // Creates the window as the main frame's child window and initialises it; false when it exists.
    bool Create(QWidget* parent);

    void DestroyWindow() override;

    // Handlers of the window's controls.
    void SelectTab(int tab);
    void OnStart();
    void OnStop();
    // The close box and Cancel: stops a running question after asking, sends the stop, destroys.
    void OnClose();
    void SaveVoteFile();
    void OpenVoteFile();
    void OnQuestionType(int index);
    // Correct-answer box 0 (A) to 4 (E) was clicked.
    void OnAnswerCheck(int box);
    void EnforceSingleChoice();
    // A student's answer: payload from the sender's id on.
    void OnStudentAnswer(std::span<const uint8_t> payload);

    // State the window shows.
    bool IsRunning() const { return m_running; }
    const std::vector<uint32_t>& Participants() const { return m_participants; }
    const std::vector<uint8_t>& Answers() const { return m_answers; }
    // The list row of a user, or none.
    QTreeWidgetItem* RowOf(uint32_t userId) const;

    // The millisecond clock of Start and the answers (default: a steady clock).
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

private:
    // The question in the controls, and back.
    void ReadControls();
    void ShowControls();
    void FillList();
    // The vote file chosen for saving or opening; none when cancelled or empty (after its message).
    std::optional<QString> ChooseVoteFile(bool save);
    void SetCorrect(int box, bool on);
    bool IsCorrect(int box) const;

    CClientEnv& m_env;
    SessionSender m_send;
    std::function<uint32_t()> m_clock;
    std::unique_ptr<Ui::DlgVote> m_ui;

    VoteFile m_question; // content, choices, flag, single and correct answers as the controls hold them
    std::vector<uint32_t> m_participants;
    std::vector<uint8_t> m_answers;
    std::vector<bool> m_answered; // of the running question
    bool m_running = false;
    uint32_t m_startTime = 0;
};
