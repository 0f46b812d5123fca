#include "media/MediaFeature.h"

#include "core/NullServices.h"
#include "core/PacketInfo.h"
#include "core/ServiceRegistry.h"
#include "media/AVView.h"
#include "media/DlgNetMovie.h"
#include "media/DlgVideoSetting.h"
#include "media/MCIWnd.h"
#include "media/RVideoBar.h"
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
};

} // namespace

void RegisterMediaFeature()
{
    RegisterMediaServices(std::make_unique<CMediaServices>());
}
