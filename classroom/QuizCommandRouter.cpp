#include "classroom/QuizCommandRouter.h"

#include "classroom/DlgAnswerSheet.h"
#include "classroom/DlgVote.h"
#include "classroom/DlgVoteAnswer.h"
#include "classroom/VoteCommands.h"
#include "core/settings/ClientEnv.h"

CQuizCommandRouter::CQuizCommandRouter(CClientEnv& env, Dialogs dialogs) : m_env(env), m_dialogs(dialogs) {}

void CQuizCommandRouter::OnVote(std::span<const uint32_t> rosterIds)
{
    CDlgVote* vote = m_dialogs.vote;
    if (!vote || vote->HasWindow())
        return;
    vote->SetStudents(rosterIds);
    vote->Create(m_dialogs.parent);
    vote->Show();
}

void CQuizCommandRouter::OnQuizCommand(uint8_t subCode, std::span<const uint8_t> payload)
{
    if (payload.size() < 4)
        return;
    if (m_env.IsTeacher()) {
        if (m_dialogs.vote && m_dialogs.vote->HasWindow())
            m_dialogs.vote->OnStudentAnswer(payload);
        return;
    }
    CDlgVoteAnswer* answer = m_dialogs.voteAnswer;
    CDlgAnswerSheet* sheet = m_dialogs.answerSheet;
    if (subCode == kQuizSubCodeQuestion) {
        // A question that does not read whole opens nothing.
        VoteQuestion question;
        if (!answer || !ParseVoteQuestion(payload.subspan(4), question))
            return;
        if (!answer->HasWindow())
            answer->Create(m_dialogs.parent);
        answer->Show();
        answer->OnVoteCommand(subCode, payload);
        return;
    }
    if (subCode != kQuizSubCodeStop)
        return;
    // The vote and the test end with the same word: a vote on screen takes it, else an open answer
    // sheet, so the sheet still hears its stop once a vote answer window exists.
    if (answer && answer->IsShown())
        answer->OnVoteCommand(subCode, payload);
    else if (sheet && sheet->HasWindow())
        sheet->OnTestStopped(subCode, payload);
    else if (answer && answer->HasWindow())
        answer->OnVoteCommand(subCode, payload);
}

void CQuizCommandRouter::OpenTestPaper(const std::string& path)
{
    CDlgAnswerSheet* sheet = m_dialogs.answerSheet;
    if (!sheet)
        return;
    if (sheet->HasWindow())
        sheet->DestroyWindow();
    sheet->Create(m_dialogs.parent);
    sheet->Show();
    sheet->LoadQuizFile(path);
}
