#include "media/MediaFeature.h"

#include "core/ClientEnv.h"
#include "core/MainFrame.h"
#include "core/NullServices.h"
#include "core/SeatView.h"
#include "core/ServiceRegistry.h"
#include "media/DlgCastScreen.h"
#include "media/MediaLink.h"
#include "media/ScreenCommands.h"
#include "media/ScreenFrameCommands.h"
#include "media/ScreenSender.h"
#include "media/ScreenWnd.h"

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CMediaServices : public CNullMediaServices
{
public:
    // ---- screen broadcast (full screen, 32798, is the main frame's own full-screen mode) ----
    std::unique_ptr<IScreenSender> CreateScreenSender() override { return std::make_unique<CScreenSender>(); }
    std::unique_ptr<IDlgCastScreen> CreateDlgCastScreen() override { return std::make_unique<CDlgCastScreen>(); }
    std::unique_ptr<IScreenWnd> CreateScreenWnd(QWidget* parent) override
    {
        return std::make_unique<CScreenWnd>(parent);
    }
    void OnScreenDrawing(const uint8_t* data, size_t len) override
    {
        if (IScreenWnd* screen = Screen())
            screen->OnAnnotationRecord(data, len);
    }
    bool OnFrameCommand(uint32_t id) override;
    bool UpdateFrameCommand(uint32_t id, bool& enabled, bool& checked) override;
    void StopStudentScreenCast(int withdraw) override
    {
        if (g_env)
            ScreenFrameCommands::StopStudentScreenCast(*g_env, g_pMainFrame ? g_pMainFrame->CastScreen() : nullptr,
                                                       withdraw, NetMediaLink());
    }

private:
    static IScreenWnd* Screen() { return g_pMainView ? g_pMainView->ScreenWnd() : nullptr; }
    static bool ScreenShown() { return g_pMainFrame && g_pMainFrame->ShownDisplay() == WorkDisplay::Screen; }
    static CStudentListCtrl* List() { return g_pSeatView ? g_pSeatView->StudentList() : nullptr; }
};

bool CMediaServices::OnFrameCommand(uint32_t id)
{
    if (!g_env)
        return false;
    switch (id) {
    case ID_DESKTOP_BROADCAST:
        if (g_pMainFrame && g_pMainFrame->CastScreen())
            ScreenFrameCommands::OnDesktopBroadcast(*g_env, *g_pMainFrame->CastScreen(), List(), NetMediaLink());
        return true;
    case ID_SCREEN_STRETCH:
        if (IScreenWnd* screen = Screen(); screen && ScreenShown()) {
            screen->ToggleFit();
            if (g_pMainFrame)
                g_pMainFrame->update();
        }
        return true;
    case ID_ALLOW_SCREENCAST:
        if (CStudentListCtrl* list = List())
            ScreenFrameCommands::OnAllowScreenCast(*g_env, *list, NetMediaLink());
        return true;
    default:
        break;
    }
    if (id >= ID_REMOTE_SETTING_FIRST && id <= ID_REMOTE_SETTING_CUSTOM) {
        if (CStudentListCtrl* list = List())
            ScreenFrameCommands::OnRemoteSetting(id, *g_env, *list, NetMediaLink());
        return true;
    }
    return false;
}

bool CMediaServices::UpdateFrameCommand(uint32_t id, bool& enabled, bool& checked)
{
    switch (id) {
    case ID_SCREEN_STRETCH:
        enabled = ScreenShown();
        checked = Screen() && Screen()->IsFit();
        return true;
    case ID_SCREEN_FULLSCREEN:
        enabled = ScreenShown();
        checked = Screen() && !Screen()->IsWindowed();
        return true;
    case ID_ALLOW_SCREENCAST:
        enabled = true;
        checked = List() && ScreenFrameCommands::IsScreenCastAllowedChecked(*List());
        return true;
    default:
        return false;
    }
}

} // namespace

void RegisterMediaFeature()
{
    RegisterMediaServices(std::make_unique<CMediaServices>());
}
