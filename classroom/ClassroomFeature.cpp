#include "classroom/ClassroomFeature.h"

#include "classroom/DlgAnswerSheet.h"
#include "classroom/DlgVote.h"
#include "classroom/DlgVoteAnswer.h"
#include "classroom/ForumView.h"
#include "classroom/QuizCommandRouter.h"
#include "classroom/SessionLink.h"
#include "core/ClientEnv.h"
#include "core/MainFrame.h"
#include "core/NullServices.h"
#include "core/SeatView.h"
#include "core/ServiceRegistry.h"
#include "core/StudentListCtrl.h"

#include <memory>
#include <optional>
#include <vector>

namespace {

// The frame's vote and quiz dialogs and the frame as their windows' parent; none before the frame.
std::optional<CQuizCommandRouter> FrameRouter()
{
    CMainFrame* frame = g_pMainFrame;
    if (!frame)
        return std::nullopt;
    CQuizCommandRouter::Dialogs dialogs;
    dialogs.vote = dynamic_cast<CDlgVote*>(frame->Dialog(ClassroomDialog::Vote));
    dialogs.voteAnswer = dynamic_cast<CDlgVoteAnswer*>(frame->Dialog(ClassroomDialog::VoteAnswer));
    dialogs.answerSheet = dynamic_cast<CDlgAnswerSheet*>(frame->Dialog(ClassroomDialog::AnswerSheet));
    dialogs.parent = frame;
    return CQuizCommandRouter(frame->Env(), dialogs);
}

// What this library implements so far; everything else still answers as the core's stand-in.
class CClassroomServices : public CNullClassroomServices
{
public:
    // ---- discussion pane and system messages ----
    std::unique_ptr<IForumView> CreateForumView(QWidget* parent) override
    {
        return std::make_unique<CForumView>(parent);
    }

    // ---- votes and quizzes ----
    std::unique_ptr<IClassroomDialog> CreateDialog(ClassroomDialog which) override
    {
        if (g_env) {
            switch (which) {
            case ClassroomDialog::Vote:
                return std::make_unique<CDlgVote>(*g_env, SessionLinkSender());
            case ClassroomDialog::VoteAnswer:
                return std::make_unique<CDlgVoteAnswer>(*g_env, SessionLinkSender());
            case ClassroomDialog::AnswerSheet:
                return std::make_unique<CDlgAnswerSheet>(*g_env, SessionLinkSender());
            default:
                break;
            }
        }
        return CNullClassroomServices::CreateDialog(which);
    }

    void OnQuizCommand(uint8_t subCode, const uint8_t* data, size_t len) override
    {
        if (auto router = FrameRouter())
            router->OnQuizCommand(subCode, std::span<const uint8_t>(data, data ? len : 0));
    }

    bool OnFrameCommand(unsigned id) override
    {
        if (id != CQuizCommandRouter::kCmdVote)
            return false;
        if (auto router = FrameRouter()) {
            std::vector<uint32_t> ids;
            if (g_pSeatView && g_pSeatView->StudentList())
                g_pSeatView->StudentList()->GetAllUserIds(ids);
            router->OnVote(ids);
        }
        return true;
    }

    void OpenTestPaper(const std::string& path) override
    {
        if (auto router = FrameRouter())
            router->OpenTestPaper(path);
    }
};

} // namespace

void RegisterClassroomFeature()
{
    RegisterClassroomServices(std::make_unique<CClassroomServices>());
}
