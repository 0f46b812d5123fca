#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class CDlgAnswerSheet;
class CDlgVote;
class CDlgVoteAnswer;
class QWidget;

// The main frame's side of votes and quizzes: the vote command (32824), the routing of received
// quiz and vote commands (WM_QUIZCOMMAND) to the window that takes them, and the opening of the
// answer sheet for a received test paper. It works on the frame's dialogs, which it borrows.
// UI thread only.
class CQuizCommandRouter
{
public:
    // Command of the teacher's button bar that opens the vote window.
    static constexpr unsigned kCmdVote = 32824;

    struct Dialogs
    {
        CDlgVote* vote = nullptr;
        CDlgVoteAnswer* voteAnswer = nullptr;
        CDlgAnswerSheet* answerSheet = nullptr;
        QWidget* parent = nullptr; // of the windows: the main frame
    };

    CQuizCommandRouter(CClientEnv& env, Dialogs dialogs);

    // CMainFrame::OnVote: the vote window opens with every roster member but the own as a
    // participant; nothing when it is open.
    void OnVote(std::span<const uint32_t> rosterIds);
    // CMainFrame::OnQuizCommand: payload from the sender's id on, whose sender the rights table
    // already let through.
    void OnQuizCommand(uint8_t subCode, std::span<const uint8_t> payload);
    // A test paper was received: the answer sheet is made anew and loads it.
    void OpenTestPaper(const std::string& path);

private:
    CClientEnv& m_env;
    Dialogs m_dialogs;
};
