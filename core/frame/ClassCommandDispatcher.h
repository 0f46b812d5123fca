#pragma once

#include "core/services/FrameServices.h"
#include "core/services/ProgramRunner.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/CommandRights.h"
#include "core/wire/PacketInfo.h"
#include "core/wire/PathHelpers.h"
#include "core/wire/WorkMode.h"
#include "platform/framework/SpacedCall.h"
#include "platform/framework/WindowMessages.h"

#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CClientEnv;
class CMainFrame;
class IAVView;
class IDlgAudition;
class IDlgCastScreen;
class IDlgChatInvite;
class IDlgChatRequest;
class IDlgMessage;
class IDlgNetMovie;
class IForumView;
class ILumivarentaView;
class QWidget;

// The class-control operations of the main frame that received commands start: class-wide modes,
// kick-out, assistant powers, speaker and screen-cast rights. CClassControl implements them.
class IClassControl
{
public:
    virtual ~IClassControl() = default;
    // Applies CClientEnv::m_masterMode to the own client (already set from the command).
    virtual void ApplyMasterMode() = 0;
    // Applies CClientEnv::m_freeSpeakMode to the own client (already set from the command).
    virtual void ApplyFreeSpeakMode() = 0;
    // The teacher kicked this member out; the acknowledgement is already sent. Empties the list,
    // resets the class, tells the user and closes the main window.
    virtual void OnKickedOut(uint32_t minutes) = 0;
    // The assistant's powers word arrived from sender (the teacher, or the assistant greeting this
    // teacher when it joined after it).
    virtual void OnAssistantPowers(uint32_t sender, uint32_t powers) = 0;
    // The assistant asks this teacher for one power.
    virtual void OnAssistantPowerRequest(uint32_t bit) = 0;
    // Closes the own screen cast; withdrawOthers also takes the right from another member.
    virtual void StopStudentScreenCast(int withdrawOthers) = 0;
    // This member was set as speaker (sub-code 1) or is no longer one.
    virtual void OnSpeakerChanged(uint8_t subCode) = 0;
};

// What the dispatcher needs of the main frame. CMainFrame implements it; tests use a fake.
// Everything is called on the UI thread, except ForumView(), which the voice case also calls on
// the receive thread: it must return a pointer fixed while the frame lives.
class IClassCommandFrame
{
public:
    // ---- work pane ----
    virtual void SetWorkMode(WorkMode mode) = 0;
    virtual bool IsDisplayVisible(WorkDisplay display) const = 0;

    // ---- panes and views; none while not created ----
    virtual IForumView* ForumView() = 0;
    virtual ILumivarentaView* MainView() = 0;
    virtual IAVView* AVView() = 0;
    virtual IDlgMessage* MessageDialog() = 0;
    // CSkinFormView::SetButtonCheck on one of the skinned panes.
    virtual void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) = 0;
    // CToolBarView::SetButtonState on the button bar.
    virtual void SetToolBarButtonState(UINT id, uint32_t state) = 0;
    // The own-video window is shown (the state of seat button 32789).
    virtual bool IsOwnVideoShown() const = 0;
    // CDlgStatus::Slide (show), then the status panel shown (1) or hidden (0).
    virtual void SlideStatusPanel(int show) = 0;

    // ---- dialogs the frame owns, built with it; their windows are made on demand ----
    // None when the media subsystem has no broadcast window.
    virtual IDlgCastScreen* CastScreen() = 0;
    virtual IDlgNetMovie& NetMovie() = 0;
    // None while the media subsystem has no audition dialog.
    virtual IDlgAudition* Audition() = 0;
    virtual IDlgChatRequest& ChatRequest() = 0;
    virtual bool HasWindow(FrameDialog dialog) const = 0;
    virtual bool IsWindowVisible(FrameDialog dialog) const = 0;
    virtual void ShowDialogWindow(FrameDialog dialog, bool show) = 0;
    virtual void DestroyDialogWindow(FrameDialog dialog) = 0;
    // Creates the net movie window (template 159, no owner); false when it cannot be made.
    virtual bool CreateNetMovieWindow() = 0;
    // Creates an invitation's window (template 202, the main window as parent) and shows it.
    virtual bool ShowChatInvite(IDlgChatInvite& invite) = 0;

    // ---- top-level windows ----
    virtual QWidget* MainWindow() = 0;
    // The screen window while it is in full-screen display, else none (owner of some boxes).
    virtual QWidget* FullScreenDisplay() = 0;
    // Posts a private message to the main window.
    virtual void PostFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // ---- input-hook library; each call does nothing when its entry point was not found ----
    virtual void StartHook() = 0;
    virtual void StopHook() = 0;
    virtual void RunAsTeacher(int flag) = 0;

    // ---- network ----
    // Sends a packet on the session link (reliable).
    virtual void SendSession(std::span<const uint8_t> bytes) = 0;
    // CNetLinkWnd::SetUserFlag.
    virtual void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set) = 0;

    // ---- class control ----
    virtual IClassControl& ClassControl() = 0;

protected:
    ~IClassCommandFrame() = default;
};

// A remote command as received.
struct RemoteCommandRequest
{
    uint8_t kind = 0; // kRemoteCommandRun or kRemoteCommandEnd
    std::string file;
    std::string parameters; // run only
    std::string directory;  // run only
    uint8_t show = 0;       // run only
};

// The feature-command dispatcher of the main frame: every feature command a client receives ends
// here. It drops the own packets, everything once the main window closes, and every command the rights
// table (core/wire/CommandRights.h) does not take from its sender by its path; it carries out the small
// reactions itself (pane switches, modes, replies, boxes, system messages), hands media and feature
// payloads to the subsystem that owns them, and last writes the command into a running lesson
// recording.
//
// Threads: built, used and destroyed on the UI thread, except OnClassCommand, which the network
// window also calls on its receive thread (modes 0 and 1, under the receive lock) and the lesson
// player on its reader thread. There only video and voice are handed on at once; every other case
// is copied and posted to the UI thread, where the cases run in arrival order. Nothing on those
// threads waits for the UI thread. The frame must stop calling (unregister from the network
// window) before the dispatcher is destroyed; posted work still queued then is dropped.
class CClassCommandDispatcher
{
public:
    CClassCommandDispatcher(IClassCommandFrame& frame, CClientEnv& env);
    // The main frame's seat: uses the frame's IClassCommandFrame operations.
    CClassCommandDispatcher(CMainFrame& frame, CClientEnv& env);
    ~CClassCommandDispatcher();
    CClassCommandDispatcher(const CClassCommandDispatcher&) = delete;
    CClassCommandDispatcher& operator=(const CClassCommandDispatcher&) = delete;

    // One feature command: wParam = command byte | sub-code << 16; info borrows the payload (after the
    // sender dword) for the call, info.source is the sender and info.path the path it came by (a
    // replayed lesson: sender 0 on CommandPath::Replay, PacketInfo::BorrowReplay). Any thread.
    void OnClassCommand(WPARAM wParam, const PacketInfo& info);

    // Writes a handled command into the running lesson recording when its byte has a chunk type;
    // video only from a teacher-role sender, chat only the class lines (sub-code 0). Any thread.
    void RecordCommand(uint16_t command, uint16_t subCode, const PacketInfo& info);

    // Replaces the program starter of remote commands (tests).
    void SetProgramRunner(std::unique_ptr<IProgramRunner> runner);

    // A member that withdrew its talk request and asks again sooner than this gets its invitation
    // once the gap is over (unless it withdraws meanwhile): asking and withdrawing over and over
    // opens a window a few times a second at most.
    static constexpr std::chrono::milliseconds kReaskGap{500};

    // Talk invitations, oldest first, one a requester (CMainFrame::m_chatInvites); each knows its
    // requester. One that ran out leaves the list at the next request.
    struct ChatInvite
    {
        uint32_t requester = 0;
        std::unique_ptr<IDlgChatInvite> dialog;
    };
    const std::vector<ChatInvite>& ChatInvites() const { return m_chatInvites; }
    // The requester's invitations close without an answer and leave the list.
    void CloseChatInvites(uint32_t requester);
    // Destroys every invitation window (the frame's destroy handler).
    void DestroyChatInvites();

    // The teacher whose audition runs (CMainFrame::m_auditionHost); 0 for none.
    uint32_t AuditionHost() const { return m_auditionHost; }

    // Reads a remote command; none when the payload is shorter than its kind needs or the kind is
    // unknown. Text fields end at their first NUL or at the field's end.
    static std::optional<RemoteCommandRequest> ReadRemoteCommand(const uint8_t* data, size_t length);
    // The remote command's path resolution (core/wire/PathHelpers.h), which the teacher's own run of a
    // command shares.
    static std::optional<std::string> ResolveRemoteCommandPath(const std::string& text, const std::string& programDir)
    {
        return ::ResolveRemoteCommandPath(text, programDir);
    }

private:
    class CUiQueue;
    struct Command
    {
        uint16_t command = 0;
        uint16_t subCode = 0;
        const PacketInfo& info;
        uint32_t Sender() const { return info.source; }
    };

    bool IsUiThread() const;
    // False when the bound of what waits for the UI thread refused it.
    bool PostToUi(std::function<void()> work);
    bool IsDropped(uint32_t sender) const;
    // Runs the case and then the record step, on the UI thread.
    void RunOnUi(const Command& c);
    // Video and voice on the thread they arrived on.
    void RunMedia(const Command& c);
    // The case of the byte; false when the record step must be skipped.
    bool RunCase(const Command& c);

    // The rights table allows the command from its sender by its path.
    bool IsPermitted(const Command& c) const;
    // What the rights table reads of a sender: its roster record, the class mode and the exchanges
    // it is the peer of. Any thread.
    SenderFacts FactsOf(uint32_t sender) const;
    // A teacher-role sender, a speaker, or a replayed lesson: the display follows it.
    bool IsLeadingSender(uint32_t sender) const;
    uint32_t OwnId() const;
    void SystemMessage(int code, uint32_t userId, uint8_t flag);
    void SendToUser(uint32_t userId, uint32_t innerWord, std::span<const uint8_t> payload = {});
    void InformationBox(QWidget* owner, const char* text);
    void StatusPanel(uint16_t subCode);

    void OnChat(const Command& c);
    void OnWhiteboard(const Command& c);
    void OnVoice(const Command& c);
    // Any thread: true when no page mark of the sender waits yet, and one does now.
    bool WaitTalkMark(uint32_t sender);
    void EndTalkMark(uint32_t sender);
    void OnScreenFrame(const Command& c);
    void OnCoursePage(const Command& c);
    void OnVideoCast(const Command& c);
    void OnVoiceCast(const Command& c);
    // What the voice cast notices since the last time left to do.
    void ApplyCastNotices();
    void OnPrivateTalk(const Command& c);
    // A talk request of that member: its open invitation waits afresh, or one opens now or, right
    // after a withdrawal, once the gap is over.
    void OnTalkRequest(uint32_t requester);
    void OpenChatInvite(uint32_t requester);
    // The requests that wait for their gap are looked at again when the first of them is due.
    void ScheduleReasks();
    void OnReaskTimer();
    void OnAllowSpeaking(const Command& c);
    void OnWatchVideo(const Command& c);
    void OnCastVideo(const Command& c);
    void OnNetMovie(const Command& c);
    void OnRemoteInput(const Command& c);
    void OnShareProgram(const Command& c);
    void OnKickOut(const Command& c);
    void OnRemoteCommand(const Command& c);
    bool OnRemoteTutor(const Command& c);
    void OnRemoteTutorRequest(const Command& c);
    void OnRemoteTutorReply(const Command& c);
    void OnAudition(const Command& c);
    void OnRemoteSettings(const Command& c);

    IClassCommandFrame& m_frame;
    CClientEnv& m_env;
    // The recorder's chunk writer, when the environment's recorder has one.
    ICourseChunkWriter* m_chunkWriter = nullptr;
    std::unique_ptr<IProgramRunner> m_runner;
    std::vector<ChatInvite> m_chatInvites; // UI thread only
    uint32_t m_auditionHost = 0;           // UI thread only
    // UI thread only: when each requester last withdrew, and the requests that wait for the gap.
    std::map<uint32_t, std::chrono::steady_clock::time_point> m_withdrawn;
    std::map<uint32_t, std::chrono::steady_clock::time_point> m_reasks; // when each may open
    bool m_reaskScheduled = false;
    // UI thread only: the voice cast notices that wait, at most one run of them a gap.
    static constexpr int kCastNoticeGapMs = 100;
    bool m_castClosesTalks = false;
    bool m_castTalking = false;
    CSpacedCall m_castNotices{kCastNoticeGapMs, [this] { ApplyCastNotices(); }};
    std::unique_ptr<CUiQueue> m_uiQueue;   // posted work of other threads; lives on the UI thread
    // Expires when the dispatcher goes, so a case that ends the main window stops touching it.
    std::shared_ptr<int> m_lifetime;
    // The talk-page members whose voice came on another thread and whose page mark waits for the UI
    // thread: one mark waits a member, however many of its frames came meanwhile.
    std::mutex m_talkMarksLock;
    std::vector<uint32_t> m_talkMarks; // guarded by m_talkMarksLock
};
