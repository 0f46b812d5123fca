#pragma once

#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/FrameServices.h"
#include "core/services/MediaServices.h"

#include <string>
#include <vector>

// Stand-ins for the feature subsystems: each object can be built and destroyed, keeps the state
// the core reads back from it and otherwise does nothing. They answer until a subsystem registers
// its own implementation (core/services/ServiceRegistry.h); tests derive from them to watch the core.

// ---- media broadcast and playback ----

class CNullTalkWnd : public ITalkWnd
{
public:
    void StartTalk(const std::vector<uint32_t>&, int) override {}
    void StartPeerTalk(uint32_t) override {}
    void StopTalk() override {}
    void AddListener(uint32_t) override {}
    bool IsTalking() const override { return false; }
    void SetTalking() override { m_marked = true; }
    void ClearTalking() override { m_marked = false; }
    void SetLevel(int16_t) override {}
    bool IsMarked() const { return m_marked; }

private:
    bool m_marked = false;
};

class CNullMediaServices : public IMediaServices
{
public:
    std::unique_ptr<IWaveRecord> CreateWaveRecord() override;
    std::unique_ptr<IVoiceWnd> CreateVoiceWnd() override;
    std::unique_ptr<IMCIWnd> CreateMCIWnd() override;
    std::unique_ptr<IVoiceSender> CreateVoiceSender() override;
    std::unique_ptr<IScreenSender> CreateScreenSender() override;
    // No video subsystem: no codec, no own-video pane and no video bars (the frame makes empty ones).
    std::unique_ptr<IVidCodec> CreateVidCodec() override { return nullptr; }
    std::unique_ptr<IAVView> CreateAVView(QWidget*) override { return nullptr; }
    std::unique_ptr<IRVideoBar> CreateRVideoBar(QWidget*, int) override { return nullptr; }
    std::unique_ptr<IDlgCastScreen> CreateDlgCastScreen() override;
    std::unique_ptr<IDlgAudition> CreateDlgAudition() override;
    std::unique_ptr<IDlgNetMovie> CreateDlgNetMovie() override;
    // No capture driver to show: no dialog.
    std::unique_ptr<IDlgVideoSetting> CreateDlgVideoSetting(QWidget*) override { return nullptr; }
    std::unique_ptr<IScreenWnd> CreateScreenWnd(QWidget* parent) override;
    // No mixer: no volume objects and nothing to enumerate.
    std::unique_ptr<IMixerVolume> CreateInputVolume(uint32_t sourceLine) override;
    std::unique_ptr<IMixerVolume> CreateWaveOutputVolume() override;
    bool EnumerateSourceLines(const SourceLineCallback& callback, uintptr_t user) override;
    void OnVideoCast() override {}
    void OnAudioCast() override {}
    void OnAllowSpeaking() override {}
    void OnSetSpeaker() override {}
    void OnAudition() override {}
    void UpdateVoiceMenu(QMenu&) override {}
    void OnToggleVolumeEnable() override {}
    void OnPlaybackMixer() override {}
    void OnRecordMixer() override {}
    void OnRecordSource(uint32_t) override {}
    void OnVideoPacket(const PacketInfo&, uint8_t) override {}
    void OnVoicePacket(const PacketInfo&, uint8_t) override {}
    void OnScreenDrawing(const uint8_t*, size_t) override {}
    IVideoPlayWnd* FindOrAllocVideoWindow(uint32_t, int) override { return nullptr; }
    void RemoveMonitoredId(uint32_t) override {}
    void ClearMonitoredIds() override {}
    bool OnFrameCommand(uint32_t) override { return false; }
    bool UpdateFrameCommand(uint32_t, bool&, bool&) override { return false; }
    void OnOwnVideoWindow() override {}
    void OnMonitorVideo() override {}
    void OnAllowCastVideo() override {}
    void OnPauseVideoSend() override {}
    bool UpdateVideoCommand(uint32_t, bool&, bool&) override { return false; }
    bool IsWatchingUser(uint32_t) const override { return false; }
    // No capture driver.
    bool GetVideoDriverDescription(int, std::string&, std::string&) override { return false; }
    std::unique_ptr<ITalkWnd> CreateTalkWnd(QWidget*, uint32_t, bool) override;
};

// ---- whiteboard and courseware ----

// No archive library: nothing can be packed.
class CNullZipArchive : public IZipArchive
{
public:
    bool Open(const std::string&) override { return false; }
    bool AddNewFile(const std::string&, const std::string&) override { return false; }
    bool Close() override { return false; }
};

class CNullBoardServices : public IBoardServices
{
public:
    // No lesson recorder or player: nothing is recorded or played.
    std::unique_ptr<IDlgPlaySlider> CreateDlgPlaySlider() override { return nullptr; }
    std::unique_ptr<ICourseRecorder> CreateCourseRecorder() override { return nullptr; }
    std::unique_ptr<ICoursePlayer> CreateCoursePlayer() override { return nullptr; }
    std::unique_ptr<IZipArchive> CreateZipArchive() override;
    // No converter libraries: no document is convertible.
    std::unique_ptr<IOfficeConverter> CreateOfficeConverter() override { return nullptr; }
    // No work-area view: the whiteboard subsystem provides it.
    std::unique_ptr<ILumivarentaView> CreateLumivarentaView(QWidget* parent) override;
    // No course tree: the seat pane shows an empty one.
    std::unique_ptr<ICourseTreeCtrl> CreateCourseTreeCtrl(QWidget*) override { return nullptr; }
    std::unique_ptr<IDlgRecording> CreateDlgRecording() override { return nullptr; }
    std::unique_ptr<ILessonCommands> CreateLessonCommands() override { return nullptr; }
    std::unique_ptr<IBoardWnd> CreateBoardWnd() override { return nullptr; }
    void OnRecordCourse() override {}
    void OnCoursePlayStop() override {}
    bool StartCoursePlay(const std::string&) override { return false; }
    bool DeletePackedCourseCopy(const std::string&, const std::string&) override { return false; }
};

// ---- classroom interaction ----

class CNullDlgChat : public IDlgChat
{
public:
    void FillMemberList() override {}
    void AddMember(const UserRecord&) override {}
    void RemoveMember(const UserRecord&) override {}
    void Reset() override {}
};

class CNullDlgChatRequest : public IDlgChatRequest
{
public:
    void OnAnswer(uint8_t) override {}
    bool HasWindow() const override { return false; }
};

class CNullDlgChatInvite : public IDlgChatInvite
{
public:
    void SetRequester(uint32_t userId) override { m_requester = userId; }
    bool HasWindow() const override { return false; }
    void DestroyWindow() override {}
    uint32_t Requester() const { return m_requester; }

private:
    uint32_t m_requester = 0;
};

class CNullClassroomDialog : public IClassroomDialog
{
public:
    bool HasWindow() const override { return false; }
    void Hide() override {}
    void DestroyWindow() override {}
};

class CNullClassroomServices : public IClassroomServices
{
public:
    std::unique_ptr<IForumView> CreateForumView(QWidget* parent) override;
    std::unique_ptr<IDlgChat> CreateDlgChat() override;
    std::unique_ptr<IDlgMessage> CreateDlgMessage() override;
    std::unique_ptr<IDlgChatRequest> CreateDlgChatRequest() override;
    std::unique_ptr<IDlgChatInvite> CreateDlgChatInvite() override;
    std::unique_ptr<IClassroomDialog> CreateDialog(ClassroomDialog which) override;
    void ResetReceiveDialogs() override {}
    void OnFileDistribution(uint8_t, const uint8_t*, size_t) override {}
    void OnQuizCommand(uint8_t, const uint8_t*, size_t) override {}
    void OnHandUp() override {}
    // No file distribution: nothing is being sent, and nothing can be.
    bool IsSendingFile() override { return false; }
    bool SendCourseFile(uint8_t, const std::string&, std::string&) override { return false; }
    bool OnFrameCommand(unsigned) override { return false; }
    bool OnFrameMessage(unsigned, uintptr_t, intptr_t) override { return false; }
    void OnComputerCommand(uint32_t, const uint8_t*, size_t) override {}
    // No input-hook library: nothing is loaded and the lock calls do nothing.
    void LoadInputHook() override {}
    void HookLock(int, int) override {}
    void StartHook() override {}
    void StopHook() override {}
    void RunAsTeacher(int) override {}
    void ReleaseModifierKeys() override {}
    void ReleaseCursorClip() override {}
    void SendRemoteTutorStop() override {}
    void EndShareProgram() override {}
    void CloseProgram(const std::string&, int) override {}
    // Nothing is started without the subsystem.
    std::unique_ptr<IProgramRunner> CreateProgramRunner() override;
    uintptr_t SelectProgram(QWidget*) override { return 0; }
    void OpenTestPaper(const std::string&) override {}
};

// ---- the main frame ----

// No frame is up: no window, no panes and no dialogs; what would act on the frame does nothing.
class CNullFrameServices : public IFrameServices
{
public:
    QWidget* MainWindow() override { return nullptr; }
    CMessageTarget* MessageTarget() override { return nullptr; }
    CClientEnv* Env() override { return nullptr; }
    CSessionCommands* Session() override { return nullptr; }
    void PostCommand(UINT) override {}
    void SendCommand(UINT) override {}
    void PostFrameMessage(UINT, WPARAM, LPARAM) override {}
    void OnClassCommand(WPARAM, const PacketInfo&) override {}
    void SetWorkMode(WorkMode) override {}
    bool IsDisplayVisible(WorkDisplay) const override { return false; }
    ILumivarentaView* MainView() override { return nullptr; }
    IForumView* ForumView() override { return nullptr; }
    IAVView* AVView() override { return nullptr; }
    void SetPaneButtonCheck(CommandPane, UINT, bool) override {}
    void SetPaneButtonEnabled(CommandPane, UINT, bool) override {}
    void SetToolBarButtonState(UINT, uint32_t) override {}
    void SetAddressText(const std::string&) override {}
    std::string AddressText() const override { return {}; }
    IStudentList* StudentList() override { return nullptr; }
    IMixerVolume* OutputVolume() override { return nullptr; }
    void SelectRecordingLine(uint32_t) override {}
    CZControlBarG* OwnVideoBar() override { return nullptr; }
    IRVideoBar* RVideoBar(int) override { return nullptr; }
    CZControlBar* VideoBarWnd(int) override { return nullptr; }
    void FloatVideoBars() override {}
    void RedockVideoBars() override {}
    IDlgCastScreen* CastScreen() override { return nullptr; }
    IDlgAudition* Audition() override { return nullptr; }
    IDlgRecording* DlgRecording() override { return nullptr; }
    IClassroomDialog* Dialog(ClassroomDialog) override { return nullptr; }
    bool HasWindow(FrameDialog) const override { return false; }
    bool IsWindowVisible(FrameDialog) const override { return false; }
    void DestroyDialogWindow(FrameDialog) override {}
    void CloseChatInvites(uint32_t) override {}
    void RevokeSpeaking(int) override {}
    void StopVideoCasters(int) override {}
    void StopStudentScreenCast(int) override {}
};
