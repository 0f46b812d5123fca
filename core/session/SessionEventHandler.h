#pragma once

#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"
#include "core/session/SessionCommands.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/MessageTarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CClientEnv;
class CDlgSelectClass;
class CNetLinkWnd;
class QWidget;

// Command ids of the panes' buttons that the session events set.
constexpr uint32_t kCmdSeatVideoCast = 32772;
constexpr uint32_t kCmdSeatVoiceCast = 32773;
constexpr uint32_t kCmdSeatVideoWindow = 32789;
constexpr uint32_t kCmdSeatStartClass = 32844;
constexpr uint32_t kCmdToolShareProgram = 32797;
constexpr uint32_t kCmdToolFreeSpeak = 32816;
constexpr uint32_t kCmdToolMasterControl = 32818;
// The classroom selection command (the frame's command 32817 calls OnSelectClassroom).
constexpr uint32_t kCmdSelectClassroom = 32817;

// What the session events need of the main frame and its panes. The frame implements it; tests use a
// fake. Everything is called on the UI thread. Pointer results are borrowed and may be none while the
// window does not exist.
class ISessionEventFrame
{
public:
    // The frame window: parent of the classroom dialog and owner of message boxes.
    virtual QWidget* FrameWidget() = 0;

    // Student list (CStudentListCtrl); its rows hold user ids.
    virtual void FillUsers() = 0;
    virtual void AddOrUpdateUser(const UserRecord& user) = 0;
    virtual void RemoveUser(uint32_t userId) = 0;
    virtual void RemoveAllUsers() = 0;
    virtual void RefreshUsers(const std::vector<uint32_t>& userIds) = 0;

    // Seat pane buttons (CSkinFormView::SetButtonCheck / SetButtonEnabled) and button bar buttons
    // (CToolBarView::SetButtonState), by command id.
    virtual void SetSeatButtonCheck(uint32_t command, bool checked) = 0;
    virtual void SetSeatButtonEnabled(uint32_t command, bool enabled) = 0;
    virtual void SetToolBarButtonState(uint32_t command, int state) = 0;

    // Status panel (CDlgStatus).
    virtual void CountHandUp(bool raised) = 0;
    virtual int HandUpCount() const = 0;
    virtual bool IsStatusPanelVisible() const = 0;
    virtual void ShowStatusPanel(bool show) = 0;

    // Class-wide modes and rights.
    virtual void ApplyMasterMode() = 0;
    virtual void ApplyFreeSpeakMode() = 0;
    virtual bool BoardForAll() const = 0;  // CMainFrame::m_boardForAll
    virtual bool RecordForAll() const = 0; // CMainFrame::m_recordForAll
    virtual void SendAssistantPowers(uint32_t userId) = 0;

    // Windows of the frame.
    virtual IForumView* ForumView() = 0;
    virtual IDlgChat* DlgChat() = 0;
    virtual IAVView* AVView() = 0;
    virtual IRVideoBar* VideoBar(int index) = 0; // the eight video bars, 0 to 7
    virtual ILumivarentaView* WorkAreaView() = 0;
    virtual bool IsWhiteboardVisible() const = 0;
    // The screen broadcast window object, and whether its window exists.
    virtual IDlgCastScreen* CastScreen() = 0;
    virtual bool HasCastScreenWindow() const = 0;
    virtual void DestroyCastScreenWindow() = 0;
    // The frame's dialogs built with it (lock screen, send file).
    virtual IClassroomDialog* Dialog(ClassroomDialog which) = 0;
    // CMainFrame::m_auditionHost (-1 none); EndAudition ends it and destroys its window.
    virtual int32_t AuditionHost() const = 0;
    virtual void EndAudition() = 0;

    // The input hook's stop entry (when the library is loaded) and the release of any cursor
    // confinement: frame-held state of the input lock.
    virtual void StopInputHook() = 0;
    virtual void ReleaseCursorClip() = 0;

    // Repaints (without erasing) of the bottom pane and the work-area view; the bottom pane's banner.
    virtual void RepaintBottomPane() = 0;
    virtual void RepaintWorkArea() = 0;
    virtual void StartBanner() = 0;
    // Posts WM_RECONNECT to the frame itself.
    virtual void PostReconnect() = 0;
    // Shows whether the session is up (panes' texts, window title); false from the link's loss
    // until the next login.
    virtual void ShowConnectionState(bool online) = 0;

protected:
    ~ISessionEventFrame() = default;
};

// The network requests of the session events.
class ISessionEventNet
{
public:
    virtual void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set) = 0;
    // A one-user packet to userId with innerWord and no payload, on the session link.
    virtual void SendToUser(uint32_t userId, uint32_t innerWord) = 0;
    // The classroom entry request.
    virtual void EnterClassroom(uint32_t classroomId) = 0;
    // The class bandwidth limit of the UDP sender.
    virtual void SetBandWidth(int32_t kbps) = 0;
    // Connects the cast computer link to address (network order bytes) and port (host order) and
    // sends it the own UDP address; false when the connection failed.
    virtual bool ConnectCastComputer(uint32_t address, uint16_t port) = 0;

protected:
    ~ISessionEventNet() = default;
};

// ISessionEventNet over a network object.
class CSessionEventNet : public ISessionEventNet
{
public:
    CSessionEventNet(CNetLinkWnd& link, CClientEnv& env, CSessionCommands& session)
        : m_link(link), m_env(env), m_session(session)
    {
    }

    void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set) override;
    void SendToUser(uint32_t userId, uint32_t innerWord) override;
    void EnterClassroom(uint32_t classroomId) override;
    void SetBandWidth(int32_t kbps) override;
    bool ConnectCastComputer(uint32_t address, uint16_t port) override;

private:
    CNetLinkWnd& m_link;
    CClientEnv& m_env;
    CSessionCommands& m_session;
};

// Watches the session link once a second (the frame's timer 1).
class ISessionLinkWatch
{
public:
    virtual void OnSecondTimer() = 0;

protected:
    ~ISessionLinkWatch() = default;
};

// The frame's one-second check: a session link that dropped while the own flag word is not 0 (no
// lost-link command came) stops the frame's timer 1 and runs the same lost-link steps as the
// keep-alive's, so the links, the roster and the class state are cleared alike and the frame posts
// itself WM_RECONNECT. The login reply starts timer 1 again.
class CSessionLinkWatch : public ISessionLinkWatch
{
public:
    // frameTimers owns timer 1; all are borrowed.
    CSessionLinkWatch(CMessageTarget& frameTimers, CClientEnv& env, CSessionCommands& session, CNetLinkWnd& link)
        : m_frameTimers(frameTimers), m_env(env), m_session(session), m_link(link)
    {
    }

    void OnSecondTimer() override;

private:
    CMessageTarget& m_frameTimers;
    CClientEnv& m_env;
    CSessionCommands& m_session;
    CNetLinkWnd& m_link;
};

// The main frame's session events: brings the panes, lists, casts and the own state in line with the
// roster and session changes that the session handler posts (WM_NETEVENT), resets the class state,
// greets newcomers, and runs the classroom selection dialog.
//
// The frame owns it, builds it in its creation (before registering with the network object, whose
// selection window is SelectWnd()), and forwards: WM_NETEVENT to OnNetEvent, command 32817 to
// OnSelectClassroom, timer 2 (after stopping it) to OnSelectClassroomTimer, timer 1 to OnSecondTimer.
// Everything runs on the UI thread.
class CSessionEventHandler
{
public:
    // Requests go through g_netLink.
    CSessionEventHandler(ISessionEventFrame& frame, CClientEnv& env, CSessionCommands& session);
    // Requests go through link.
    CSessionEventHandler(ISessionEventFrame& frame, CClientEnv& env, CSessionCommands& session, CNetLinkWnd& link);
    // Requests go through net (borrowed).
    CSessionEventHandler(ISessionEventFrame& frame, CClientEnv& env, CSessionCommands& session, ISessionEventNet& net);
    ~CSessionEventHandler();
    CSessionEventHandler(const CSessionEventHandler&) = delete;
    CSessionEventHandler& operator=(const CSessionEventHandler&) = delete;

    // WM_NETEVENT: wParam the event code (low 16 bits) with the sub-code (high 16 bits), lParam the
    // plain value, payload the posted CPayloadOf<std::shared_ptr<const SessionEventData>> (may be none).
    void OnNetEvent(WPARAM wParam, LPARAM lParam, CMessagePayload* payload);
    // Timer 2, the one-shot 800 ms after the frame is shown or a login reply: opens the selection
    // dialog (which enters the command line's classroom by itself) and starts the banner.
    void OnSelectClassroomTimer();
    // Command 32817: opens the classroom selection dialog unless it is open.
    void OnSelectClassroom();
    // Timer 1, every second: runs the link watch when one is set.
    void OnSecondTimer();
    void SetLinkWatch(ISessionLinkWatch* watch) { m_linkWatch = watch; }

    // Stops whatever belongs to the class; full also stops the own media.
    void ResetClassState(bool full);
    // Brings a user who just joined up to date with the running casts, modes and rights.
    void GreetNewUser(uint32_t userId);

    // The selection dialog: the network object's selection window; exists as long as this object.
    CDlgSelectClass& SelectDialog() { return *m_select; }
    CMessageTarget* SelectWnd();

private:
    void OnUserJoined(const UserRecord& user);
    void OnClassroomEntered();
    void OnUserLeft(const UserRecord& user);
    void OnUserList();
    void OnLinkLost();
    // The session is down: nothing of the classroom stays on show, and the next login re-enters it.
    void LeaveSession();
    void LogInAgain();
    void OnUserFlags(const UserFlagsChange& change);
    void OnScores(const ScoreChange& change);
    void OnBandwidth(uint32_t subCode, uint32_t kbps);
    void OnCastComputerOffer(const CastComputerOffer& offer);
    void OnCastComputerClosed();
    void SystemMessage(int code, const void* block, size_t len);
    void SystemMessageFlag(int code, uint32_t userId, uint8_t flag);
    ITalkWnd* OwnTalk();
    IVideoCaptureWnd* Capture();
    void EndTutoring();
    void Init();

    ISessionEventFrame& m_frame;
    CClientEnv& m_env;
    CSessionCommands& m_session;
    std::unique_ptr<CSessionEventNet> m_ownNet;
    ISessionEventNet& m_net;
    std::unique_ptr<CDlgSelectClass> m_select;
    ISessionLinkWatch* m_linkWatch = nullptr;
    // The cast computer's record: shown in the student list and the chat's list, not in the roster.
    std::unique_ptr<UserRecord> m_castComputerRecord;
};
