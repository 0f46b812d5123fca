#pragma once

#include "core/wire/UserList.h"
#include "platform/framework/WindowMessages.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class IDlgAudition;
class IForumView;
class IMixerVolume;
class ITalkWnd;
class QMenu;
class QWidget;

// What the voice commands use of the main frame; CMainFrameVoiceSeat is the running client's.
class IVoiceCommandFrame
{
public:
    virtual ~IVoiceCommandFrame() = default;
    virtual CClientEnv& Env() = 0;
    // The student list's selected members (every member when "All member" is selected), and every id.
    virtual std::vector<UserPtr> SelectedUsers() = 0;
    virtual std::vector<uint32_t> AllUserIds() = 0;
    // The own-video pane's sending talk window, the audition dialog and the discussion pane.
    virtual ITalkWnd* OwnTalk() = 0;
    virtual IDlgAudition* Audition() = 0;
    virtual IForumView* Forum() = 0;
    // Control commands: on the session link, and on the link to the assistant computer.
    virtual void SendSession(std::span<const uint8_t> bytes) = 0;
    virtual void SendAssistantComputer(std::span<const uint8_t> bytes) = 0;
    virtual void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t on) = 0;
    virtual void SetSeatButtonCheck(UINT id, bool checked) = 0;
    virtual void RefreshUsers(const std::vector<uint32_t>& ids) = 0;
    virtual bool IsLessonPlaying() = 0;
    virtual void StopLessonPlayback() = 0;
    virtual void PostCommand(UINT id) = 0;
    virtual void StopStudentScreenCast(int withdraw) = 0;
    virtual void SetWaitCursor(bool wait) = 0;
    virtual QWidget* Owner() = 0;
    // The bottom pane's wave-output volume, and its recording line choice.
    virtual IMixerVolume* OutputVolume() = 0;
    virtual void SelectRecordingLine(uint32_t line) = 0;
    virtual void OpenVolumeControl(bool recording) = 0;
};

class CMainFrameVoiceSeat : public IVoiceCommandFrame
{
public:
    CClientEnv& Env() override;
    std::vector<UserPtr> SelectedUsers() override;
    std::vector<uint32_t> AllUserIds() override;
    ITalkWnd* OwnTalk() override;
    IDlgAudition* Audition() override;
    IForumView* Forum() override;
    void SendSession(std::span<const uint8_t> bytes) override;
    void SendAssistantComputer(std::span<const uint8_t> bytes) override;
    void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t on) override;
    void SetSeatButtonCheck(UINT id, bool checked) override;
    void RefreshUsers(const std::vector<uint32_t>& ids) override;
    bool IsLessonPlaying() override;
    void StopLessonPlayback() override;
    void PostCommand(UINT id) override;
    void StopStudentScreenCast(int withdraw) override;
    void SetWaitCursor(bool wait) override;
    QWidget* Owner() override;
    IMixerVolume* OutputVolume() override;
    void SelectRecordingLine(uint32_t line) override;
    void OpenVolumeControl(bool recording) override;
};

// The teacher's speaking rights and the own voice broadcast: "Allow speaking" (0x01240D01/00),
// "Set as Speaker" (0x01242601/00), the own broadcast (32773) within `MaxVocChannel` speakers,
// "Audition" (32877), the menu items' state, and the sound commands of the panes. UI thread.
class CVoiceCommands
{
public:
    static constexpr UINT kCmdOwnVoiceCast = 32773;
    static constexpr UINT kCmdAllowSpeaking = 32803;
    static constexpr UINT kCmdTalkDialog = 32800;
    static constexpr UINT kCmdAllowCastVideo = 32805;
    static constexpr UINT kCmdAudition = 32877;
    static constexpr UINT kCmdSetSpeaker = 32888;
    static constexpr UINT kCmdToggleVolume = 32821;
    static constexpr UINT kCmdPlaybackMixer = 32769;
    static constexpr UINT kCmdRecordMixer = 32822;
    static constexpr UINT kCmdRecordSourceFirst = 33320;
    static constexpr UINT kCmdRecordSourceLast = 33349;
    static constexpr UINT kCmdRecordControls = 33350;

    static constexpr uint32_t kCmdAllowSpeak = 0x01240D01;
    static constexpr uint32_t kCmdStopSpeak = 0x01240D00;
    static constexpr uint32_t kCmdSpeakerOn = 0x01242601;
    static constexpr uint32_t kCmdSpeakerOff = 0x01242600;
    static constexpr uint32_t kCmdStopVideoCast = 0x01240F00;
    static constexpr uint32_t kCmdAssistantPowers = 0x01241F00;
    static constexpr uint32_t kCmdAskAssistantPower = 0x01242000;

    // frame: none uses the running client's main frame.
    explicit CVoiceCommands(std::unique_ptr<IVoiceCommandFrame> frame = nullptr);
    ~CVoiceCommands();

    void OnAllowSpeaking();
    void OnSetSpeaker();
    void OnAudioCast();
    void OnAudition();
    void UpdateMenu(QMenu& menu);
    void OnToggleVolumeEnable();
    void OnPlaybackMixer();
    void OnRecordMixer();
    // line 0 to 29 chooses that recording source line; 30 opens the recording controls.
    void OnRecordSource(uint32_t line);

    bool VolumeEnabled() const { return m_volumeEnabled; }
    IVoiceCommandFrame& Frame() { return *m_frame; }

    // "There are %d people in speaking,Please cancel one!" with the number put in.
    static std::string SpeakingLimitText(int32_t limit);

private:
    void SendToUser(uint32_t userId, uint32_t word, std::span<const uint8_t> payload = {});
    void Information(const std::string& text);
    // Members casting voice other than those named.
    int CountSpeakers(uint32_t exceptA, uint32_t exceptB) const;

    std::unique_ptr<IVoiceCommandFrame> m_frame;
    bool m_volumeEnabled = true;
};
