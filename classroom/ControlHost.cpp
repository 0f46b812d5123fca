#include "classroom/ControlHost.h"

#include "core/services/BoardServices.h"
#include "core/services/MediaServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"

#include <QTimer>

#include <memory>

namespace {

class CMainFrameControlHost : public IControlHost
{
public:
    CClientEnv& Env() override { return *g_env; }
    QWidget* MainWindow() override { return FrameServices().MainWindow(); }
    IForumView* ForumView() override { return FrameServices().ForumView(); }

    std::vector<uint32_t> SelectedUserIds() override
    {
        std::vector<uint32_t> ids;
        if (IStudentList* list = FrameServices().StudentList())
            list->GetSelectedUserIds(ids);
        return ids;
    }
    std::vector<uint32_t> AllUserIds() override
    {
        std::vector<uint32_t> ids;
        if (IStudentList* list = FrameServices().StudentList())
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
        if (CSessionCommands* session = FrameServices().Session())
            session->LogoutStayingOn(g_netLink);
    }
    void LogInAgain() override
    {
        if (CSessionCommands* session = FrameServices().Session())
            session->LogInAgain(g_netLink);
    }

    void After(uint32_t ms, std::function<void()> work) override
    {
        // The timers go with the host.
        QTimer::singleShot(int(ms), &m_context, std::move(work));
    }

    bool HasCastScreenWindow() override { return FrameServices().HasWindow(FrameDialog::CastScreen); }
    void DestroyCastScreenWindow() override { FrameServices().DestroyDialogWindow(FrameDialog::CastScreen); }
    IScreenWnd* ScreenWnd() override
    {
        ILumivarentaView* view = FrameServices().MainView();
        return view ? view->ScreenWnd() : nullptr;
    }
    void SetWorkMode(WorkMode mode) override { FrameServices().SetWorkMode(mode); }

private:
    QObject m_context;
};

} // namespace

std::unique_ptr<IControlHost> CreateMainFrameControlHost()
{
    return std::make_unique<CMainFrameControlHost>();
}
