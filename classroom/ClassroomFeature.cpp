#include "classroom/ClassroomFeature.h"

#include "classroom/ClassroomMessages.h"
#include "classroom/ControlFeature.h"
#include "classroom/DlgAnswerSheet.h"
#include "classroom/DlgChat.h"
#include "classroom/DlgChatRequest.h"
#include "classroom/DlgHandUp.h"
#include "classroom/DlgMessage.h"
#include "classroom/DlgSendFile.h"
#include "classroom/DlgTalk.h"
#include "classroom/DlgVote.h"
#include "classroom/DlgVoteAnswer.h"
#include "classroom/FileDistribution.h"
#include "classroom/ForumView.h"
#include "classroom/HandUp.h"
#include "classroom/MessageSystem.h"
#include "classroom/QuizCommandRouter.h"
#include "classroom/RemoteControl.h"
#include "classroom/SessionLink.h"
#include "core/services/FrameCommands.h"
#include "core/services/NullServices.h"
#include "core/services/ProgramRunner.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"

#include <QDebug>

#include <memory>
#include <optional>
#include <vector>

namespace {

// The frame's vote and quiz dialogs and the frame as their windows' parent; none before the frame.
std::optional<CQuizCommandRouter> FrameRouter()
{
    IFrameServices& frame = FrameServices();
    CClientEnv* env = frame.Env();
    if (!env)
        return std::nullopt;
    CQuizCommandRouter::Dialogs dialogs;
    dialogs.vote = dynamic_cast<CDlgVote*>(frame.Dialog(ClassroomDialog::Vote));
    dialogs.voteAnswer = dynamic_cast<CDlgVoteAnswer*>(frame.Dialog(ClassroomDialog::VoteAnswer));
    dialogs.answerSheet = dynamic_cast<CDlgAnswerSheet*>(frame.Dialog(ClassroomDialog::AnswerSheet));
    dialogs.parent = frame.MainWindow();
    return CQuizCommandRouter(*env, dialogs);
}

// What this library implements so far; everything else still answers as the core's stand-in.
class CClassroomServices;

// Hands the received messages to the Message page while there is one.
class CMessageForward : public IDlgMessage
{
public:
    explicit CMessageForward(CClassroomServices& services) : m_services(services) {}
    void AddReceivedMessage(uint32_t senderId, const uint8_t* data, size_t len) override;

private:
    CClassroomServices& m_services;
};

// The frame's To-list calls go to the discussion page while there is one.
class CChatForward : public IDlgChat
{
public:
    explicit CChatForward(CClassroomServices& services) : m_services(services) {}
    void FillMemberList() override;
    void AddMember(const UserRecord& user) override;
    void RemoveMember(const UserRecord& user) override;
    void Reset() override;

private:
    CDlgChat* Page() const;
    CClassroomServices& m_services;
};

class CClassroomServices : public CNullClassroomServices
{
public:
    // ---- discussion pane and its pages ----
    std::unique_ptr<IForumView> CreateForumView(QWidget* parent) override
    {
        ForumPageFactory pages;
        pages.message = [this](QWidget* p) -> std::unique_ptr<IForumMessagePage> {
            auto page = std::make_unique<CDlgMessage>(nullptr, p);
            m_messagePage = page.get();
            QObject::connect(page.get(), &QObject::destroyed, [this] { m_messagePage = nullptr; });
            return page;
        };
        pages.chat = [this](QWidget* p) -> std::unique_ptr<IForumChatPage> {
            auto page = std::make_unique<CDlgChat>(p);
            m_chatPage = page.get();
            QObject::connect(page.get(), &QObject::destroyed, [this] { m_chatPage = nullptr; });
            return page;
        };
        pages.talk = [](QWidget* p, uint32_t userId, int announce) -> std::unique_ptr<IForumTalkPage> {
            return CDlgTalk::Create(p, userId, announce);
        };
        return std::make_unique<CForumView>(parent, nullptr, std::move(pages));
    }

    // ---- class chat and private talk ----
    std::unique_ptr<IDlgChat> CreateDlgChat() override { return std::make_unique<CChatForward>(*this); }
    std::unique_ptr<IDlgChatRequest> CreateDlgChatRequest() override
    {
        auto dialog = std::make_unique<CDlgChatRequest>();
        m_chatRequest = dialog.get();
        return dialog;
    }
    std::unique_ptr<IDlgChatInvite> CreateDlgChatInvite() override
    {
        return std::make_unique<CDlgChatInvite>(nullptr, nullptr, FrameServices().MainWindow());
    }

    // ---- message system ----
    // The frame's inbox entry goes to the Message page of the discussion pane, which the pane owns.
    std::unique_ptr<IDlgMessage> CreateDlgMessage() override { return std::make_unique<CMessageForward>(*this); }

    // ---- dialogs of the main frame ----
    std::unique_ptr<IClassroomDialog> CreateDialog(ClassroomDialog which) override
    {
        if (which == ClassroomDialog::LockScreen)
            return Control().CreateLockScreen();
        if (which == ClassroomDialog::SendFile) {
            auto dialog = std::make_unique<CDlgSendFile>();
            Distribution().SetSendDialog(dialog.get());
            return dialog;
        }
        if (which == ClassroomDialog::HandUp) {
            auto dialog = std::make_unique<CDlgHandUp>();
            m_handUp.SetDialog(dialog.get());
            return dialog;
        }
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

    // ---- file distribution ----
    void OnFileDistribution(uint8_t subCode, const uint8_t* data, size_t len) override
    {
        Distribution().SetParentWindow(FrameServices().MainWindow());
        Distribution().OnFileDistribution(subCode, std::span<const uint8_t>(data, data ? len : 0));
    }
    bool IsSendingFile() override { return m_distribution && m_distribution->IsSendingFile(); }
    bool SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName) override
    {
        Distribution().SetParentWindow(FrameServices().MainWindow());
        return Distribution().SendCourseFile(kind, path, remoteName);
    }
    void ResetReceiveDialogs() override
    {
        if (m_distribution)
            m_distribution->ResetReceiveDialogs();
    }

    // ---- hand-up ----
    void OnHandUp() override { m_handUp.OnHandUp(); }
    // ---- votes and quizzes ----
    void OnQuizCommand(uint8_t subCode, const uint8_t* data, size_t len) override
    {
        if (auto router = FrameRouter())
            router->OnQuizCommand(subCode, std::span<const uint8_t>(data, data ? len : 0));
    }
    void OpenTestPaper(const std::string& path) override
    {
        if (auto router = FrameRouter())
            router->OpenTestPaper(path);
    }

    // ---- frame commands and messages ----
    bool OnFrameCommand(unsigned id) override
    {
        switch (id) {
        case CQuizCommandRouter::kCmdVote:
            if (auto router = FrameRouter()) {
                std::vector<uint32_t> ids;
                if (IStudentList* list = FrameServices().StudentList())
                    list->GetAllUserIds(ids);
                router->OnVote(ids);
            }
            return true;
        case ID_SEND_FILE:
            Distribution().SetParentWindow(FrameServices().MainWindow());
            Distribution().OnSendFile();
            return true;
        case ID_SEND_MESSAGE:
            SendMessageToSelection(m_messagePage);
            return true;
        case ID_HAND_UP:
            m_handUp.OnHandUp();
            return true;
        case ID_PRIVATE_TALK:
            OnPrivateTalk();
            return true;
        case ID_SHOW_HAND_UP_LIST:
            m_handUp.ShowHandUpList();
            return true;
        default:
            return Control().OnFrameCommand(id);
        }
    }
    bool OnFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override
    {
        if (msg == WM_HOOKKEY) {
            m_handUp.OnHookKey(static_cast<uint32_t>(wParam));
            return true;
        }
        if (msg == WM_OPENCHAT) {
            OnOpenChat(static_cast<uint32_t>(wParam), static_cast<int>(lParam));
            return true;
        }
        return false;
    }

    // ---- control of the students' computers ----
    void OnComputerCommand(uint32_t senderId, const uint8_t* data, size_t len) override
    {
        Control().OnComputerCommand(senderId, data, len);
    }
    void LoadInputHook() override { Control().LoadInputHook(); }
    void HookLock(int lock, int) override { Control().HookLock(lock != 0); }
    void StartHook() override { Control().StartHook(); }
    void StopHook() override { Control().StopHook(); }
    void RunAsTeacher(int flag) override { Control().RunAsTeacher(flag); }
    void ReleaseModifierKeys() override { Control().ReleaseModifierKeys(); }
    void ReleaseCursorClip() override { Control().ReleaseCursorClip(); }
    void SendRemoteTutorStop() override { Control().SendRemoteTutorStop(); }
    void EndShareProgram() override { Control().Remote().EndShareProgram(); }
    void CloseProgram(const std::string& file, int flag) override { Control().CloseProgram(file, flag); }
    std::unique_ptr<IProgramRunner> CreateProgramRunner() override { return Control().CreateProgramRunner(); }
    uintptr_t SelectProgram(QWidget* owner) override { return Control().SelectProgram(owner); }

private:
    // "Dialog" on one member: closes a running talk with it, or asks it for one.
    void OnPrivateTalk()
    {
        IStudentList* list = FrameServices().StudentList();
        if (!list)
            return;
        std::vector<uint32_t> ids;
        list->GetSelectedUserIds(ids);
        if (ids.size() != 1)
            return;
        IForumView* forum = FrameServices().ForumView();
        if (forum && forum->HasTalkTab(ids[0])) {
            forum->OpenUserTab(ids[0], 0, 1);
            return;
        }
        if (!m_chatRequest || m_chatRequest->HasWindow())
            return;
        m_chatRequest->SetTarget(ids[0]);
        m_chatRequest->Run(FrameServices().MainWindow());
    }

    // The talk with that member opens; its invitations go.
    void OnOpenChat(uint32_t userId, int announce)
    {
        FrameServices().CloseChatInvites(userId);
        if (IForumView* forum = FrameServices().ForumView())
            forum->OpenUserTab(userId, 1, announce);
    }

    // Made on first use, on the UI thread.
    CControlFeature& Control()
    {
        if (!m_control)
            m_control = std::make_unique<CControlFeature>();
        return *m_control;
    }

    std::unique_ptr<CControlFeature> m_control;

    // Made on first use, on the UI thread.
    CFileDistribution& Distribution()
    {
        if (!m_distribution)
            m_distribution = std::make_unique<CFileDistribution>();
        return *m_distribution;
    }

    std::unique_ptr<CFileDistribution> m_distribution;
    CHandUp m_handUp;
    friend class CMessageForward;
    friend class CChatForward;
    CDlgChat* m_chatPage = nullptr;           // the discussion pane owns it
    CDlgChatRequest* m_chatRequest = nullptr; // the frame owns it
    CDlgMessage* m_messagePage = nullptr;     // the discussion pane owns it
};

void CMessageForward::AddReceivedMessage(uint32_t senderId, const uint8_t* data, size_t len)
{
    if (m_services.m_messagePage)
        m_services.m_messagePage->AddReceivedMessage(senderId, data, len);
}

CDlgChat* CChatForward::Page() const
{
    return m_services.m_chatPage;
}

void CChatForward::FillMemberList()
{
    if (CDlgChat* page = Page())
        page->FillMemberList();
}

void CChatForward::AddMember(const UserRecord& user)
{
    if (CDlgChat* page = Page())
        page->AddMember(user);
}

void CChatForward::RemoveMember(const UserRecord& user)
{
    if (CDlgChat* page = Page())
        page->RemoveMember(user);
}

void CChatForward::Reset()
{
    if (CDlgChat* page = Page())
        page->Reset();
}

} // namespace

void RegisterClassroomFeature()
{
    RegisterClassroomServices(std::make_unique<CClassroomServices>());
}
