#include "media/MediaFeature.h"

#include "core/ClientEnv.h"
#include "core/MainFrame.h"
#include "core/NullServices.h"
#include "core/PacketInfo.h"
#include "core/SeatView.h"
#include "core/ServiceRegistry.h"
#include "media/AVView.h"
#include "media/DlgCastScreen.h"
#include "media/DlgNetMovie.h"
#include "media/DlgVideoSetting.h"
#include "media/MCIWnd.h"
#include "media/MediaLink.h"
#include "media/RVideoBar.h"
#include "media/ScreenCommands.h"
#include "media/ScreenFrameCommands.h"
#include "media/ScreenSender.h"
#include "media/ScreenWnd.h"
#include "media/VideoPlayWnd.h"
#include "media/VideoWindows.h"
#include "platform/video/VideoDrivers.h"

#include <memory>

namespace {

// ---- video ----

// The H.263 coder lives in the capture window (the encoder) and in each play window (its own
// decoder), so the environment's codec object holds nothing.
class CVidCodec : public IVidCodec
{
};

// What this library implements so far; everything else still answers as the core's stand-in.
class CMediaServices : public CNullMediaServices
{
public:
    // ---- net movie ----
    std::unique_ptr<IDlgNetMovie> CreateDlgNetMovie() override { return std::make_unique<CDlgNetMovie>(); }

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

    // ---- video ----
    std::unique_ptr<IVidCodec> CreateVidCodec() override { return std::make_unique<CVidCodec>(); }
    std::unique_ptr<IAVView> CreateAVView(QWidget* parent) override { return std::make_unique<CAVView>(parent); }
    std::unique_ptr<IRVideoBar> CreateRVideoBar(QWidget*, int barId) override
    {
        return std::make_unique<CRVideoBar>(barId);
    }
    std::unique_ptr<IDlgVideoSetting> CreateDlgVideoSetting(QWidget* parent) override
    {
        return std::make_unique<CDlgVideoSetting>(parent);
    }
    void OnVideoCast() override { VideoWindows().OnVideoCast(); }
    void OnVideoPacket(const PacketInfo& info, uint8_t subCode) override
    {
        VideoWindows().OnVideoPacket(info, subCode);
    }
    // The core only looks up the window that shows a member in order to stop it: with allocate 0
    // no free bar is taken (and floated) just to be stopped again.
    IVideoPlayWnd* FindOrAllocVideoWindow(uint32_t userId, int allocate) override
    {
        if (allocate == 0) {
            CRVideoBar* bar = VideoWindows().FindVideoBarOfUser(userId);
            return bar && bar->IsPlaying() ? &bar->Play() : nullptr;
        }
        return VideoWindows().FindOrAllocVideoWindow(userId, 0);
    }
    void RemoveMonitoredId(uint32_t userId) override { VideoWindows().RemoveMonitoredId(userId); }
    void ClearMonitoredIds() override { VideoWindows().ClearMonitoredIds(); }
    void OnOwnVideoWindow() override { VideoWindows().OnOwnVideoWindow(); }
    void OnMonitorVideo() override { VideoWindows().OnMonitorVideo(); }
    void OnAllowCastVideo() override { VideoWindows().OnAllowCastVideo(); }
    void OnPauseVideoSend() override { VideoWindows().OnPauseVideoSend(); }
    bool UpdateVideoCommand(uint32_t id, bool& enabled, bool& checked) override
    {
        return VideoWindows().UpdateCommand(id, enabled, checked);
    }
    bool IsWatchingUser(uint32_t userId) const override { return VideoWindows().IsWatchingUser(userId); }
    bool GetVideoDriverDescription(int index, std::string& name, std::string& version) override
    {
        return ::GetVideoDriverDescription(index, &name, &version);
    }
    std::vector<CaptureDriverInfo> CaptureDrivers() override
    {
        std::vector<CaptureDriverInfo> drivers;
        CaptureDriverInfo driver;
        for (int index = 0; index < 10 && ::GetVideoDriverDescription(index, &driver.name, &driver.version); ++index)
            drivers.push_back(driver);
        return drivers;
    }

    // ---- media player window ----
    std::unique_ptr<IMCIWnd> CreateMCIWnd() override { return std::make_unique<CMCIWnd>(); }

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
