#include "classroom/ControlHost.h"

#include "core/services/BoardServices.h"
#include "core/settings/ClientEnv.h"
#include "core/frame/MainFrame.h"
#include "core/services/MediaServices.h"
#include "core/session/NetLinkWnd.h"
#include "core/frame/SeatView.h"
#include "core/session/SessionCommands.h"
#include "core/frame/StudentListCtrl.h"

#include <QTimer>

#include <memory>

namespace {

class CMainFrameControlHost : public IControlHost
{
public:
    CClientEnv& Env() override { return *g_env; }
    QWidget* MainWindow() override { return g_pMainFrame; }
    IForumView* ForumView() override { return g_pMainFrame ? g_pMainFrame->ForumView() : nullptr; }

    std::vector<uint32_t> SelectedUserIds() override
    {
        std::vector<uint32_t> ids;
        if (CStudentListCtrl* list = List())
            list->GetSelectedUserIds(ids);
        return ids;
    }
    std::vector<uint32_t> AllUserIds() override
    {
        std::vector<uint32_t> ids;
        if (CStudentListCtrl* list = List())
            list->GetAllUserIds(ids);
        return ids;
    }

    void SendSession(std::span<const uint8_t> bytes) override
    {
        g_netLink.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set) override
    {
        g_netLink.SetUserFlag(userId, flagMask, set);
    }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override { g_netLink.CreateGroup(group, ids); }
    void DeleteGroup(GroupId group) override { g_netLink.DeleteGroup(group); }
    void Logout() override
    {
        if (g_pMainFrame)
            g_pMainFrame->Session().Logout(g_netLink);
    }

    void After(uint32_t ms, std::function<void()> work) override
    {
        // The timers go with the host.
        QTimer::singleShot(int(ms), &m_context, std::move(work));
    }

    bool HasCastScreenWindow() override { return g_pMainFrame && g_pMainFrame->HasWindow(FrameDialog::CastScreen); }
    void DestroyCastScreenWindow() override
    {
        if (g_pMainFrame)
            g_pMainFrame->DestroyDialogWindow(FrameDialog::CastScreen);
    }
    IScreenWnd* ScreenWnd() override
    {
        ILumivarentaView* view = g_pMainFrame ? g_pMainFrame->MainView() : nullptr;
        return view ? view->ScreenWnd() : nullptr;
    }
    void SetWorkMode(WorkMode mode) override
    {
        if (g_pMainFrame)
            g_pMainFrame->SetWorkMode(mode);
    }

private:
    static CStudentListCtrl* List() { return g_pSeatView ? g_pSeatView->StudentList() : nullptr; }

    QObject m_context;
};

} // namespace

std::unique_ptr<IControlHost> CreateMainFrameControlHost()
{
    return std::make_unique<CMainFrameControlHost>();
}
