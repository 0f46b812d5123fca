#pragma once

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEvent;
class QMenu;
class QWidget;
struct PacketInfo;

// What the core uses of the media broadcast and playback subsystem. The core declares these
// interfaces and calls only them; the media subsystem implements them and registers its
// IMediaServices at start-up (core/services/ServiceRegistry.h), so the core builds and is tested alone.

class CUDPCastSocket;

// The microphone of the voice features (CWaveRecord). Every feature that needs the own voice (class
// talk, audition, private talk) starts it with the capture parameters of the voice sender and
// stops it once when it ends; capture runs while any feature holds it, and every 30 ms frame goes to
// the voice callback (OnWaveIn), which queues it in the voice sender and shows its level.
class IWaveRecord
{
public:
    static constexpr uint32_t kDefaultDevice = 0xFFFFFFFF;

    virtual ~IWaveRecord() = default;
    // Takes the microphone for one feature: formatFlag is the `WaveFormat` setting, device the
    // `WaveRecordDevice` setting - 1 (kDefaultDevice for the default source), then `DSV`, 30, 5 and
    // 3000. A later start with another device moves the running capture to it. 0 on success.
    virtual int WaveInBegin(uint32_t formatFlag, uint32_t device, int dsv, int bufferMs, int bufferCount,
                            int timeoutMs) = 0;
    // Gives the feature's hold back; the last one stops capture.
    virtual void WaveInStop() = 0;
    virtual bool IsRecording() const = 0;
};

// Voice codecs and playback of received voices (CVoiceWnd). The object is built without a window;
// the main frame creates the window as its own hidden child.
class IVoiceWnd
{
public:
    virtual ~IVoiceWnd() = default;
    // Creates the hidden window ("VocWnd", id 0xFFFF) as a child of parent; false on failure.
    virtual bool Create(QWidget* parent) = 0;
    virtual bool HasWindow() const = 0;
    // Mixing mode of received voices: per-speaker output channels or the software mixer.
    virtual void SetHardwareMixing(int mode) = 0;
    // Sound queued in the channels of replayed lesson voice (user id 0): the most and the least of
    // them; 0 when no channel plays lesson voice.
    virtual uint32_t GetMaxQueuedBytes() = 0;
    virtual uint32_t GetMinQueuedBytes() = 0;
    // Flushes every playing channel (lesson playback stopped).
    virtual void StopAllChannels() = 0;
    // Forgets every sender's decoder.
    virtual void DropAllDecoders() = 0;
};

// Media playback window that plays the event sounds (CMCIWnd).
class IMCIWnd
{
public:
    // Bit of OpenState() while a device is open.
    static constexpr uint32_t kStateOpen = 0x2;
    // Play flags of Open: bit 1 plays the file from start to end, bit 2 starts it again at its end.
    static constexpr uint32_t kPlayOnce = 0x1;
    static constexpr uint32_t kPlayLoop = 0x3;

    virtual ~IMCIWnd() = default;
    // Creates the window; the main frame passes itself, an empty rectangle and id 0xFFFE.
    virtual bool Create(QWidget* parent, const QRect& rect, int id) = 0;
    virtual bool HasWindow() const = 0;
    // Closes the open device, keeps path and flags, opens the file and plays it as the flags say.
    // Returns 0 on success, else the device's error code (its text kept in ErrorText()).
    virtual uint32_t Open(const std::string& path, uint32_t playFlags) = 0;
    virtual uint32_t OpenState() const = 0;
    virtual uint32_t PlayFlags() const = 0;
    virtual std::string ErrorText() const = 0;
};

// Voice frame sender (CVoiceSender): encodes the captured frames and sends them by UDP. Each
// feature that sends the own voice starts one stream with its own destination and stops exactly that
// stream when it ends; the newest running stream's destination and codec are used, and when it
// stops the one started before it takes over again. The send thread runs while any stream does.
// Stopped by its destructor when it runs. Start, Stop and SetDestination run on the UI thread.
class IVoiceSender
{
public:
    using StreamKey = uint32_t;
    static constexpr StreamKey kNoStream = 0;
    // Target of a peer-to-peer stream (short header).
    static constexpr int32_t kPeerTarget = -1;

    virtual ~IVoiceSender() = default;
    // address in network order, port host order; target -3 (whole class), a send group, or -1 (peer).
    virtual StreamKey Start(CUDPCastSocket* socket, uint32_t address, uint32_t port, int32_t target,
                            uint32_t codec) = 0;
    virtual StreamKey StartToList(CUDPCastSocket* socket, const std::vector<uint32_t>& addresses,
                                  const std::vector<uint32_t>& ports, int32_t target, uint32_t codec) = 0;
    // Points the newest peer-to-peer stream at another peer (the discussion pane's shown talk); a
    // class or group stream is never redirected.
    virtual void SetDestination(uint32_t address, uint32_t port, int32_t target) = 0;
    // Ends one stream; kNoStream and keys already stopped do nothing.
    virtual void Stop(StreamKey key) = 0;
    // One captured 480-byte frame (capture thread).
    virtual void PutPcm(const uint8_t* frame) = 0;
    virtual bool IsRunning() const = 0;
};

// Screen broadcast sender (CScreenSender); loads the block codec by name when built.
class IScreenSender
{
public:
    virtual ~IScreenSender() = default;
    // True when the block codec and both its entry points were found.
    virtual bool HasBlockCodec() const = 0;
};

// Video codec wrapper (CVidCodec); no state of its own.
class IVidCodec
{
public:
    virtual ~IVidCodec() = default;
};

// Own-video capture window of the own-video pane (CVideoCaptureWnd).
class IVideoCaptureWnd
{
public:
    virtual ~IVideoCaptureWnd() = default;
    virtual bool OpenCapture() = 0;
    virtual void CloseCapture() = 0;
    // The connected flag (m_captureOpen), set by OpenCapture.
    virtual bool IsCaptureOpen() const = 0;
    // Starts casting to ids (wholeClass 0: to the listed users only); 1 on success, else 0.
    virtual int StartCast(const std::vector<uint32_t>& ids, int wholeClass) = 0;
    virtual void SetViewerAddress(uint32_t address, uint16_t port) = 0;
    virtual int StartCastToUser(uint32_t userId) = 0;
    virtual void AddViewer(uint32_t userId) = 0;
    // userId -1 removes every viewer.
    virtual void RemoveViewer(int32_t userId) = 0;
    virtual void StopCast() = 0;
    virtual bool IsCastRunning() const = 0;
    virtual bool IsCasting() const = 0;
    virtual bool IsSending() const = 0;
    // userId receives the own video now (a cast or a watch exchange with that member runs).
    virtual bool IsViewer(uint32_t userId) const = 0;
    // Pauses or resumes sending; pausing ends the cast.
    virtual void TogglePause() = 0;
    virtual bool IsPaused() const = 0;
};

// One voice-cast window (CTalkWnd).
class ITalkWnd
{
public:
    virtual ~ITalkWnd() = default;
    virtual void StartTalk(const std::vector<uint32_t>& ids, int wholeClass) = 0;
    // A talk straight to one member (no command is sent).
    virtual void StartPeerTalk(uint32_t userId) = 0;
    virtual void StopTalk() = 0;
    virtual void AddListener(uint32_t userId) = 0;
    virtual bool IsTalking() const = 0;
    virtual void SetTalking() = 0;
    virtual void ClearTalking() = 0;
    // Shows a sample level on the meter; any thread.
    virtual void SetLevel(int16_t level) = 0;
};

// Own-video pane view (CAVView), hosted in the own-video bar.
class IAVView
{
public:
    virtual ~IAVView() = default;
    virtual QWidget* Widget() = 0;
    virtual IVideoCaptureWnd& CaptureWnd() = 0;
    virtual ITalkWnd& OwnTalkWnd() = 0;
    virtual ITalkWnd& ListenTalkWnd() = 0;
};

// Window that shows one member's video (CVideoPlayWnd).
class IVideoPlayWnd
{
public:
    virtual ~IVideoPlayWnd() = default;
    // Non-zero while the video is shown enlarged over the screen.
    virtual int IsEnlarged() const = 0;
    virtual void StopWatch() = 0;
};

// One of the eight video bars of the main frame (CRVideoBar).
class IRVideoBar
{
public:
    virtual ~IRVideoBar() = default;
    virtual QWidget* Widget() = 0;
    virtual uint32_t GetUserId() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual void StopWatch() = 0;
    virtual IVideoPlayWnd& PlayWnd() = 0;
};

// Screen broadcast window (CDlgCastScreen).
class IDlgCastScreen
{
public:
    // No member controls this machine through the cast.
    static constexpr uint32_t kNoController = 0xFFFFFFFFu;

    virtual ~IDlgCastScreen() = default;
    // 1 when a received command started the broadcast (one-user mode: the teacher tutors this
    // machine), 0 when the user did.
    virtual int StartedOnRequest() const = 0;
    virtual bool IsRunning() const = 0;
    virtual std::vector<uint32_t> Targets() const = 0;
    // The member whose remote input (0x15) this machine replays while the cast runs: the tutoring
    // teacher in one-user mode, the student the cast program is shared with; else kNoController.
    virtual uint32_t ControllerId() const = 0;
    virtual void SetTutorPeer(uint32_t address, uint16_t port) = 0;
    // Starts the cast and shows the window: ids are the viewers, wholeClass casts to the whole
    // class, castWindow is the window of a program broadcast (0 for the desktop), oneUser casts the
    // whole screen to the first id alone with the window hidden. 1 when the window was created.
    virtual int StartCast(QWidget* owner, const std::vector<uint32_t>& ids, int wholeClass, uintptr_t castWindow,
                          int oneUser) = 0;
    // Stops the cast and destroys the window; nothing when none exists.
    virtual void Destroy() = 0;
    virtual void AddViewer(uint32_t userId) = 0;
    virtual void OnRemoteInput(const uint8_t* data, size_t len) = 0;
    // Makes the broadcast window topmost and shows it, without moving or sizing it (the frame does
    // this when it is minimised). A subsystem without a window does nothing.
    virtual void ShowOnTop() {}
};

// Received screen broadcast view (CScreenWnd), part of the work-area view.
class IScreenWnd
{
public:
    // No member is controlled.
    static constexpr uint32_t kNoUser = 0xFFFFFFFFu;

    virtual ~IScreenWnd() = default;
    virtual QWidget* Widget() = 0;
    // 1 while the view is shown inside the work area, 0 while it fills the screen.
    virtual int IsWindowed() const = 0;
    virtual void SetFullScreen(int full) = 0;
    // 1 while the picture is scaled to the window.
    virtual int IsFit() const = 0;
    virtual void ToggleFit() = 0;
    virtual void OnScreenFrame(const uint8_t* data, size_t len) = 0;
    virtual void OnRemoteCursor(const uint8_t* data, size_t len) = 0;
    // One annotation record drawn over the broadcast.
    virtual void OnAnnotationRecord(const uint8_t* data, size_t len) = 0;
    virtual void StartRemoteControl(uint32_t userId) = 0;
    virtual void StopRemoteControl() = 0;
    // The member this view controls, kNoUser when remote control is off.
    virtual uint32_t ControlledUser() const = 0;
    // A key event the work-area view saw; sent on while remote control is on.
    virtual void ForwardInput(QEvent* event) = 0;
};

// Audition dialog (CDlgAudition), a member of the main frame; its window is made on demand.
class IDlgAudition
{
public:
    virtual ~IDlgAudition() = default;
    // The partner: the student on a teacher's client, the teacher on a student's. Set before Create.
    virtual void SetPeer(uint32_t userId) = 0;
    virtual uint32_t Peer() const = 0;
    // Creates and shows the window; false when it cannot be made.
    virtual bool Create(QWidget* parent) = 0;
    virtual bool HasWindow() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void DestroyWindow() = 0;
    // A command 0x21 from the partner (the caller has checked the sender).
    virtual void OnNetCommand(uint8_t subCode, const uint8_t* data, size_t len) = 0;
};

// Net movie dialog (CDlgNetMovie).
class IDlgNetMovie
{
public:
    virtual ~IDlgNetMovie() = default;
    virtual bool HasWindow() const = 0;
    virtual void OnNetMovieCommand(const uint8_t* data, size_t len) = 0;
    virtual void SetPacketSize(int bytes) = 0;
    virtual void StopAndClose() = 0;
    // Creates the modeless window (template 159) with owner, when it has none; false on failure.
    virtual bool Create(QWidget* owner) = 0;
    virtual void ShowWindow(bool show) = 0;
    virtual void DestroyWindow() = 0;
};

// Video device setting dialog (CDlgVideoSetting), run modally by the settings page.
class IDlgVideoSetting
{
public:
    virtual ~IDlgVideoSetting() = default;
    virtual void SetFormatRequest(int request) = 0;
    virtual void SetSourceRequest(int request) = 0;
    // Runs the dialog modally; the dialog's result.
    virtual int Exec() = 0;
};

// A mixer level (CMixerVolume): the recording-line and wave-output level objects.
class IMixerVolume
{
public:
    using NotifySink = void (*)(uint32_t level, uintptr_t user);
    static constexpr uint32_t kNoLevel = 0xFFFFFFFFu;

    virtual ~IMixerVolume() = default;
    virtual uint8_t IsAvailable() const = 0;
    virtual int Enable() = 0;
    virtual int Disable() = 0;
    virtual uint32_t GetStepCount() const = 0;
    virtual uint32_t GetMinimum() const = 0;
    virtual uint32_t GetMaximum() const = 0;
    // kNoLevel when not available or unreadable.
    virtual uint32_t GetLevel() const = 0;
    virtual void SetLevel(uint32_t level) = 0;
    virtual void SetNotifySink(NotifySink sink, uintptr_t user) = 0;
};

// One source line of the recording destination, as EnumerateSourceLines reports it.
struct MixerLineInfo
{
    std::string name;
    uint32_t componentType = 0;
};

// Factory and frame-side operations of the media subsystem.
class IMediaServices
{
public:
    using SourceLineCallback = std::function<void(uint32_t index, const MixerLineInfo& line, uintptr_t user)>;

    virtual ~IMediaServices() = default;

    // Engines of the environment, built in the environment's order.
    virtual std::unique_ptr<IWaveRecord> CreateWaveRecord() = 0;
    virtual std::unique_ptr<IVoiceWnd> CreateVoiceWnd() = 0;
    virtual std::unique_ptr<IMCIWnd> CreateMCIWnd() = 0;
    virtual std::unique_ptr<IVoiceSender> CreateVoiceSender() = 0;
    virtual std::unique_ptr<IScreenSender> CreateScreenSender() = 0;
    virtual std::unique_ptr<IVidCodec> CreateVidCodec() = 0;

    // Windows and dialogs of the main frame.
    virtual std::unique_ptr<IAVView> CreateAVView(QWidget* parent) = 0;
    // barId 500 to 507.
    virtual std::unique_ptr<IRVideoBar> CreateRVideoBar(QWidget* parent, int barId) = 0;
    virtual std::unique_ptr<IDlgCastScreen> CreateDlgCastScreen() = 0;
    virtual std::unique_ptr<IDlgAudition> CreateDlgAudition() = 0;
    virtual std::unique_ptr<IDlgNetMovie> CreateDlgNetMovie() = 0;
    virtual std::unique_ptr<IDlgVideoSetting> CreateDlgVideoSetting(QWidget* parent) = 0;
    // The work-area view's screen view.
    virtual std::unique_ptr<IScreenWnd> CreateScreenWnd(QWidget* parent) = 0;

    // Mixer levels (CInputXxxVolume, CWaveOutputVolume) and the recording lines.
    virtual std::unique_ptr<IMixerVolume> CreateInputVolume(uint32_t sourceLine) = 0;
    virtual std::unique_ptr<IMixerVolume> CreateWaveOutputVolume() = 0;
    virtual bool EnumerateSourceLines(const SourceLineCallback& callback, uintptr_t user) = 0;

    // The devices the settings' device page lists: the video capture drivers by driver index (0 to 9,
    // up to the first index without a driver), the playback devices after the default one in their
    // enumeration order, and the recording devices in device order. A subsystem without devices
    // lists none.
    struct CaptureDriverInfo
    {
        std::string name;
        std::string version;
    };
    virtual std::vector<CaptureDriverInfo> CaptureDrivers() { return {}; }
    virtual std::vector<std::string> PlaybackDevices() { return {}; }
    virtual std::vector<std::string> RecordingDevices() { return {}; }

    // Operations of the main frame that this subsystem carries out (CMainFrame::...).
    virtual void OnVideoCast() = 0;
    virtual void OnAudioCast() = 0;
    // Voice commands of the student list's menu and the panes, and their menu state; the member is
    // the first selected row of the student list.
    virtual void OnAllowSpeaking() = 0;
    virtual void OnSetSpeaker() = 0;
    virtual void OnAudition() = 0;
    // Sets the enabled and checked state of the voice items of a menu about to be shown.
    virtual void UpdateVoiceMenu(QMenu& menu) = 0;
    // Sound commands: mute toggle, the system's playback and recording controls, and the choice of
    // recording source line (0 to 29).
    virtual void OnToggleVolumeEnable() = 0;
    virtual void OnPlaybackMixer() = 0;
    virtual void OnRecordMixer() = 0;
    virtual void OnRecordSource(uint32_t line) = 0;
    virtual void OnVideoPacket(const PacketInfo& info, uint8_t subCode) = 0;
    virtual void OnVoicePacket(const PacketInfo& info, uint8_t subCode) = 0;
    virtual void OnScreenDrawing(const uint8_t* data, size_t len) = 0;
    // The video window showing userId, or none.
    virtual IVideoPlayWnd* FindOrAllocVideoWindow(uint32_t userId, int allocate) = 0;
    virtual void RemoveMonitoredId(uint32_t userId) = 0;
    virtual void ClearMonitoredIds() = 0;

    // Main frame commands of this subsystem (screen broadcast, stretch and full screen of the screen
    // view, remote settings, the screen-cast right): false when id is none of them.
    virtual bool OnFrameCommand(uint32_t id) = 0;
    // The menu state of such a command; false when id is none of them.
    virtual bool UpdateFrameCommand(uint32_t id, bool& enabled, bool& checked) = 0;
    // Video commands of the main frame: 32789 own camera, 32804 "Monitor video", 32805 "Allow cast
    // video", 32813 pause (32772, the own cast, is OnVideoCast). UI thread.
    virtual void OnOwnVideoWindow() = 0;
    virtual void OnMonitorVideo() = 0;
    virtual void OnAllowCastVideo() = 0;
    virtual void OnPauseVideoSend() = 0;
    // Grey and check state of those commands for menus and buttons; false for any other id.
    virtual bool UpdateVideoCommand(uint32_t id, bool& enabled, bool& checked) = 0;
    // A video window shows userId: this client asked to watch that member (any thread).
    virtual bool IsWatchingUser(uint32_t userId) const = 0;
    // The capture drivers the VideoDriver setting counts: name and version of driver index, false
    // when there is none.
    virtual bool GetVideoDriverDescription(int index, std::string& name, std::string& version) = 0;
    // A voice-cast window (CTalkWnd) for the own-video pane: colour 0x00BBGGRR, a vertical meter or not.
    virtual std::unique_ptr<ITalkWnd> CreateTalkWnd(QWidget* parent, uint32_t colour, bool vertical) = 0;
};
