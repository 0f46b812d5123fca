#include "media/MediaFeature.h"

#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/PacketInfo.h"
#include "media/AVView.h"
#include "media/DlgAudition.h"
#include "media/DlgCastScreen.h"
#include "media/DlgNetMovie.h"
#include "media/DlgVideoSetting.h"
#include "media/MCIWnd.h"
#include "media/MediaLink.h"
#include "media/Microphone.h"
#include "media/MixerVolume.h"
#include "media/RVideoBar.h"
#include "media/ScreenCommands.h"
#include "media/ScreenFrameCommands.h"
#include "media/ScreenSender.h"
#include "media/ScreenWnd.h"
#include "media/TalkWnd.h"
#include "media/VideoPlayWnd.h"
#include "media/VideoWindows.h"
#include "media/VoiceCommands.h"
#include "media/VoiceLevelRelay.h"
#include "media/VoiceSender.h"
#include "media/VoiceWnd.h"
#include "platform/sound/SoundBackend.h"
#include "platform/system/WindowList.h"
#include "platform/video/VideoDrivers.h"

#include <memory>

namespace {

// ---- voice ----

// The lesson recorder's chunk writer while a recording runs.
ICourseChunkWriter* RecordingWriter()
{
    if (!g_env)
        return nullptr;
    auto* writer = dynamic_cast<ICourseChunkWriter*>(g_env->m_recorder.get());
    return writer && writer->IsRecording() ? writer : nullptr;
}

// The client's voice sender: the microphone's frames reach it while it lives.
class CClientVoiceSender : public CVoiceSender
{
public:
    explicit CClientVoiceSender(CVoiceEncoderSet* encoders)
    {
        Context context;
        context.ownId = [] { return g_env ? g_env->m_self.id : 0u; };
        context.encoders = encoders;
        // A teacher's own voice goes into a running lesson recording.
        context.record = [](const uint8_t* payload, uint32_t length) {
            if (!g_env || !g_env->IsTeacher())
                return;
            if (ICourseChunkWriter* writer = RecordingWriter())
                writer->WriteChunk(kChunkVoice, payload, length);
        };
        SetContext(std::move(context));
        SetWaveInSender(this);
    }
    ~CClientVoiceSender() override { ClearWaveInSender(this); }
};

// The voice window of the client; it relays the voice levels to the meters.
class CClientVoiceWnd : public CVoiceWnd
{
public:
    bool Create(QWidget* parent) override
    {
        if (!m_levels)
            m_levels = std::make_unique<CVoiceLevelRelay>();
        return CVoiceWnd::Create(parent);
    }

private:
    std::unique_ptr<CVoiceLevelRelay> m_levels;
};

CourseChunkType VoiceChunkOfChannel(int32_t channel)
{
    switch (channel) {
    case 1:
        return MakeChunkType("VOI1");
    case 2:
        return MakeChunkType("VOI2");
    case 3:
        return MakeChunkType("VOI3");
    case 4:
        return MakeChunkType("VOI4");
    default:
        return kChunkVoice;
    }
}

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
    std::vector<std::string> PlaybackDevices() override { return sound::ChoosablePlaybackDevices(*sound::Backend()); }
    std::vector<std::string> RecordingDevices() override { return sound::ChoosableRecordingDevices(*sound::Backend()); }

    // ---- media player window ----
    std::unique_ptr<IMCIWnd> CreateMCIWnd() override { return std::make_unique<CMCIWnd>(); }

    // ---- voice: capture, sender, receiver, talk, audition, mixer volumes ----
    std::unique_ptr<IWaveRecord> CreateWaveRecord() override { return std::make_unique<CMicrophone>(OnWaveIn); }
    std::unique_ptr<IVoiceWnd> CreateVoiceWnd() override
    {
        auto wnd = std::make_unique<CClientVoiceWnd>();
        m_voiceWnd = wnd.get();
        return wnd;
    }
    std::unique_ptr<IVoiceSender> CreateVoiceSender() override
    {
        return std::make_unique<CClientVoiceSender>(m_voiceWnd ? m_voiceWnd->Encoders() : nullptr);
    }
    std::unique_ptr<IDlgAudition> CreateDlgAudition() override { return std::make_unique<CDlgAudition>(); }
    std::unique_ptr<ITalkWnd> CreateTalkWnd(QWidget* parent, uint32_t colour, bool vertical) override
    {
        auto talk = std::make_unique<CTalkWnd>(parent);
        talk->SetLevelColor(colour);
        talk->SetVertical(vertical ? 1 : 0);
        return talk;
    }
    std::unique_ptr<IMixerVolume> CreateInputVolume(uint32_t sourceLine) override
    {
        return std::make_unique<CInputXxxVolume>(sourceLine);
    }
    std::unique_ptr<IMixerVolume> CreateWaveOutputVolume() override { return std::make_unique<CWaveOutputVolume>(); }
    bool EnumerateSourceLines(const SourceLineCallback& callback, uintptr_t user) override
    {
        return CInputXxxVolume::EnumerateSourceLines(callback, user);
    }

    void OnAudioCast() override { Commands().OnAudioCast(); }
    void OnAllowSpeaking() override { Commands().OnAllowSpeaking(); }
    void OnSetSpeaker() override { Commands().OnSetSpeaker(); }
    void OnAudition() override { Commands().OnAudition(); }
    void UpdateVoiceMenu(QMenu& menu) override { Commands().UpdateMenu(menu); }
    void OnToggleVolumeEnable() override { Commands().OnToggleVolumeEnable(); }
    void OnPlaybackMixer() override { Commands().OnPlaybackMixer(); }
    void OnRecordMixer() override { Commands().OnRecordMixer(); }
    void OnRecordSource(uint32_t line) override { Commands().OnRecordSource(line); }

    // Receive thread, or the lesson player's reader thread.
    void OnVoicePacket(const PacketInfo& info, uint8_t subCode) override
    {
        auto* wnd = g_env ? dynamic_cast<CVoiceWnd*>(g_env->m_voiceWnd.get()) : nullptr;
        if (!wnd)
            return;
        const CVoiceWnd::PacketResult result = wnd->OnVoicePacket(info.data, info.length, info.source, subCode);
        if (!result.accepted)
            return;
        // Levels come only from frames that arrived and decoded.
        if (result.decoded > 0)
            PostReceivedVoiceLevel(info.source, result.level);
        if (ICourseChunkWriter* writer = RecordingWriter())
            writer->WriteChunk(VoiceChunkOfChannel(result.channelNumber), info.data, info.length);
    }

private:
    static IScreenWnd* Screen()
    {
        ILumivarentaView* view = FrameServices().MainView();
        return view ? view->ScreenWnd() : nullptr;
    }
    static bool ScreenShown() { return FrameServices().IsDisplayVisible(WorkDisplay::Screen); }
    static IStudentList* List() { return FrameServices().StudentList(); }
    CVoiceCommands& Commands()
    {
        if (!m_commands)
            m_commands = std::make_unique<CVoiceCommands>();
        return *m_commands;
    }

    CVoiceWnd* m_voiceWnd = nullptr; // the newest, while the environment that made it lives
    std::unique_ptr<CVoiceCommands> m_commands;
};

bool CMediaServices::OnFrameCommand(uint32_t id)
{
    if (!g_env)
        return false;
    switch (id) {
    case ID_DESKTOP_BROADCAST:
        if (IDlgCastScreen* cast = FrameServices().CastScreen())
            ScreenFrameCommands::OnDesktopBroadcast(*g_env, *cast, List(), NetMediaLink());
        return true;
    case ID_PROGRAM_BROADCAST:
        if (IDlgCastScreen* cast = FrameServices().CastScreen())
            ScreenFrameCommands::OnProgramBroadcast(
                *g_env, *cast, List(), [] { return ClassroomServices().SelectProgram(FrameServices().MainWindow()); },
                [](uintptr_t window) {
                    // Over the work area, where the class would look for it.
                    QRect area;
                    if (ILumivarentaView* view = FrameServices().MainView())
                        if (QWidget* widget = view->Widget())
                            area = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
                    PlaceTopLevelWindow(window, area);
                });
        return true;
    case ID_SCREEN_STRETCH:
        if (IScreenWnd* screen = Screen(); screen && ScreenShown()) {
            screen->ToggleFit();
            if (QWidget* frame = FrameServices().MainWindow())
                frame->update();
        }
        return true;
    case ID_ALLOW_SCREENCAST:
        if (IStudentList* list = List())
            ScreenFrameCommands::OnAllowScreenCast(*g_env, *list, NetMediaLink());
        return true;
    default:
        break;
    }
    if (id >= ID_REMOTE_SETTING_FIRST && id <= ID_REMOTE_SETTING_CUSTOM) {
        if (IStudentList* list = List())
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
