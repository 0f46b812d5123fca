#include "core/session/SessionEventHandler.h"

#include "core/services/ServiceRegistry.h"
#include "core/session/DlgSelectClass.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ExchangePeers.h"
#include "platform/desktop/MessageBox.h"

#include <QTime>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kVideoBars = 8;
constexpr UINT kSessionWatchTimer = 1; // the frame's one-second timer
constexpr uint32_t kCmdCastComputerHello = 0x01212300;
constexpr uint32_t kCmdWhiteboardModeTo = 0x01241101;
constexpr uint32_t kCmdMasterModeTo = 0x01241400;
constexpr uint32_t kCmdFreeSpeakModeTo = 0x01242700;
constexpr size_t kMaxCastComputerName = 127;
// Operation byte of the computer command that unlocks the keyboard and mouse.
constexpr uint8_t kComputerUnlock = 1;
// Bits of the own flag word that the client keeps itself: the session's state, not the server's.
constexpr uint32_t kOwnSessionBits = UserFlagLoggedIn | UserFlagInClassroom;

using EventPayload = CPayloadOf<std::shared_ptr<const SessionEventData>>;

std::vector<uint8_t> FlagBlock(uint32_t userId, uint8_t flag)
{
    ByteWriter w(5);
    w.U32(userId).U8(flag);
    return w.Take();
}

std::string ReplaceName(std::string text, const std::string& name)
{
    // The name comes from the network: it fills the placeholder and is never read as a format.
    const auto at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

} // namespace

// ---- network requests ----

void CSessionEventNet::SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set)
{
    m_link.SetUserFlag(userId, flagMask, set);
}

void CSessionEventNet::SendToUser(uint32_t userId, uint32_t innerWord)
{
    ByteWriter w(20);
    m_link.BuildUserHeader(w, userId, CommandWord(innerWord));
    const std::vector<uint8_t> bytes = w.Take();
    m_link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CSessionEventNet::EnterClassroom(uint32_t classroomId)
{
    m_session.EnterClassroom(m_link, classroomId);
}

void CSessionEventNet::SetBandWidth(int32_t kbps)
{
    CUDPSocket::SetBandWidth(kbps);
}

bool CSessionEventNet::ConnectCastComputer(uint32_t address, uint16_t port)
{
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&address);
    const std::string dotted =
        std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
    const auto proxyPort = net::HostToNet16(static_cast<uint16_t>(m_env.ProxyServerPort));
    if (!m_link.m_castComputerLink.Create(m_link.ReceiveCallback(), dotted.c_str(), net::HostToNet16(port),
                                          m_env.Connect, m_env.ProxyServerIP.c_str(), proxyPort,
                                          m_env.ProxyServerUSERNAME.c_str(), m_env.ProxyServerPASSWORD.c_str()))
        return false;
    ByteWriter w(10);
    w.U32(kCmdCastComputerHello).U32(m_link.m_udpCast.LocalIPAddress()).U16(m_link.m_udpCast.GetLocalPort());
    const std::vector<uint8_t> bytes = w.Take();
    m_link.m_castComputerLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    return true;
}

// ---- the handler ----

CSessionEventHandler::CSessionEventHandler(ISessionEventFrame& frame, CClientEnv& env, CSessionCommands& session)
    : CSessionEventHandler(frame, env, session, g_netLink)
{
}

CSessionEventHandler::CSessionEventHandler(ISessionEventFrame& frame, CClientEnv& env, CSessionCommands& session,
                                           CNetLinkWnd& link)
    : m_frame(frame), m_env(env), m_session(session), m_ownNet(std::make_unique<CSessionEventNet>(link, env, session)),
      m_net(*m_ownNet)
{
    Init();
}

CSessionEventHandler::CSessionEventHandler(ISessionEventFrame& frame, CClientEnv& env, CSessionCommands& session,
                                           ISessionEventNet& net)
    : m_frame(frame), m_env(env), m_session(session), m_net(net)
{
    Init();
}

void CSessionEventHandler::Init()
{
    m_select = std::make_unique<CDlgSelectClass>(
        m_env, [net = &m_net](uint32_t id) { net->EnterClassroom(id); }, m_frame.FrameWidget());
    m_session.SetSystemMessageSink(
        [this](int code, const uint8_t* block, size_t len) { SystemMessage(code, block, len); });
}

CSessionEventHandler::~CSessionEventHandler()
{
    m_session.SetSystemMessageSink(nullptr);
}

CMessageTarget* CSessionEventHandler::SelectWnd()
{
    return m_select.get();
}

void CSessionEventHandler::OnNetEvent(WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    const uint32_t code = static_cast<uint32_t>(wParam & 0xFFFF);
    const uint32_t subCode = static_cast<uint32_t>(wParam >> 16) & 0xFFFF;
    std::shared_ptr<const SessionEventData> data;
    if (auto* p = dynamic_cast<EventPayload*>(payload))
        data = p->value;

    switch (code) {
    case SessionEventUserJoined:
        if (data && data->user)
            OnUserJoined(*data->user);
        else if (UserPtr user = m_env.m_userList.FindUser(static_cast<uint32_t>(lParam)))
            OnUserJoined(*user);
        break;
    case SessionEventClassroomEntered:
        OnClassroomEntered();
        break;
    case SessionEventUserLeft:
        if (data && data->user)
            OnUserLeft(*data->user);
        else if (UserPtr user = m_env.m_userList.FindUser(static_cast<uint32_t>(lParam)))
            OnUserLeft(*user);
        break;
    case SessionEventUserList:
        OnUserList();
        break;
    case SessionEventLinkLost:
        OnLinkLost();
        break;
    case SessionEventLoggedOut:
        LeaveSession();
        break;
    case SessionEventLogInAgain:
        LogInAgain();
        break;
    case SessionEventUserFlags:
        if (data)
            OnUserFlags(data->flags);
        break;
    case SessionEventScores:
        if (data)
            OnScores(data->scores);
        break;
    case SessionEventBandwidth:
        if (data)
            OnBandwidth(subCode, data->kbps);
        break;
    case SessionEventCastComputerOffer:
        if (data)
            OnCastComputerOffer(data->offer);
        break;
    case SessionEventCastComputerClosed:
        OnCastComputerClosed();
        break;
    default:
        break;
    }
}

void CSessionEventHandler::OnSelectClassroomTimer()
{
    // Runs after every successful login reply.
    m_frame.ShowConnectionState(true);
    OnSelectClassroom();
    m_frame.StartBanner();
}

void CSessionEventHandler::OnSelectClassroom()
{
    if (m_select->IsOpen() && m_select->isVisible())
        return;
    // Opening holds the frame modal until the dialog ends, whichever way it ends.
    if (m_select->IsOpen())
        m_select->CloseWindow();
    m_select->OpenWindow();
    if (ILumivarentaView* view = m_frame.WorkAreaView())
        if (IDrawCanvasWnd* canvas = view->Canvas())
            canvas->Redraw();
    m_frame.RepaintWorkArea();
}

void CSessionEventHandler::OnSecondTimer()
{
    if (m_linkWatch)
        m_linkWatch->OnSecondTimer();
}

void CSessionLinkWatch::OnSecondTimer()
{
    if (m_link.m_sessionLink.IsConnected() || m_env.OwnFlags() == 0)
        return;
    m_frameTimers.KillTimer(kSessionWatchTimer);
    m_session.OnLinkLost(m_link);
}

ITalkWnd* CSessionEventHandler::OwnTalk()
{
    IAVView* view = m_frame.AVView();
    return view ? &view->OwnTalkWnd() : nullptr;
}

IVideoCaptureWnd* CSessionEventHandler::Capture()
{
    IAVView* view = m_frame.AVView();
    return view ? &view->CaptureWnd() : nullptr;
}

void CSessionEventHandler::SystemMessage(int code, const void* block, size_t len)
{
    if (IForumView* forum = m_frame.ForumView())
        forum->AddSystemMessage(code, block, len);
}

void CSessionEventHandler::SystemMessageFlag(int code, uint32_t userId, uint8_t flag)
{
    const std::vector<uint8_t> block = FlagBlock(userId, flag);
    SystemMessage(code, block.data(), block.size());
}

namespace {

// Blocks of system messages 0 and 1: the member's record in its wire form, which starts with its id.
std::vector<uint8_t> UserBlock(const UserRecord& user)
{
    ByteWriter w(kUserRecordWireSize);
    PackUserRecord(w, user);
    return w.Take();
}

} // namespace

void CSessionEventHandler::OnUserJoined(const UserRecord& user)
{
    CClientEnv& env = m_env;
    env.m_assistantGreeting.OnUserJoined(user.id);
    m_frame.AddOrUpdateUser(user);
    if (IDlgChat* chat = m_frame.DlgChat())
        chat->AddMember(user);
    GreetNewUser(user.id);
    const std::vector<uint8_t> block = UserBlock(user);
    SystemMessage(0, block.data(), block.size());

    if (user.role == UserRoleTeacher) {
        // A student does not cast voice while a teacher is present.
        const uint32_t own = env.OwnFlags();
        if (own & UserFlagVoice) {
            if (ITalkWnd* talk = OwnTalk())
                talk->StopTalk();
            m_frame.SetSeatButtonCheck(kCmdSeatVoiceCast, false);
            m_net.SetUserFlag(env.m_self.id, UserFlagVoice, 0);
        }
        if (own & UserFlagSpeaker)
            m_net.SetUserFlag(env.m_self.id, UserFlagSpeaker, 0);
        m_frame.SetSeatButtonEnabled(kCmdSeatVoiceCast, false);
    } else {
        env.m_userList.UpdateUser(user.id, [](UserRecord& u) { u.flags |= UserFlagRecord; });
    }
}

void CSessionEventHandler::OnClassroomEntered()
{
    CClientEnv& env = m_env;
    env.m_assistantGreeting.OnClassroomEntered();
    ResetClassState(true);
    env.SetOwnFlags(UserFlagLoggedIn | UserFlagRecord | (env.OwnFlags() & UserFlagInClassroom));
    if (ILumivarentaView* view = m_frame.WorkAreaView())
        if (IDrawCanvasWnd* canvas = view->Canvas())
            canvas->OnClassroomEntered(env.m_classroom.id);
    if (env.m_self.role == UserRoleTeacher) {
        m_net.SetUserFlag(env.m_self.id, UserFlagSpeaker, 1);
    } else {
        m_frame.SetToolBarButtonState(kCmdToolMasterControl, 0);
        m_frame.SetToolBarButtonState(kCmdToolFreeSpeak, 0);
        m_frame.SetSeatButtonEnabled(kCmdSeatStartClass, false);
    }
    if (IVideoCaptureWnd* capture = Capture()) {
        if (!capture->OpenCapture())
            LangMessageBox(m_frame.FrameWidget(), "Failed to initialize the video device!", "Error",
                           MB_OK | MB_ICONINFORMATION);
        m_frame.SetSeatButtonCheck(kCmdSeatVideoWindow, capture->IsCaptureOpen());
    }
    if (env.ShowWebFirst && !env.m_homePage.empty())
        if (ILumivarentaView* view = m_frame.WorkAreaView())
            if (IVExplorer* explorer = view->Explorer())
                explorer->NavigateFile(env.m_homePage, "");
    m_frame.RepaintBottomPane();
    m_frame.ShowConnectionState(true);
}

void CSessionEventHandler::OnUserLeft(const UserRecord& user)
{
    CClientEnv& env = m_env;
    const uint32_t id = user.id;
    env.m_assistantGreeting.OnUserLeft(id);
    if (env.IsTeacher() && user.HasFlag(UserFlagHandUp))
        m_frame.CountHandUp(false);

    m_frame.RemoveUser(id);
    if (IDlgChat* chat = m_frame.DlgChat())
        chat->RemoveMember(user);
    if (IForumView* forum = m_frame.ForumView())
        forum->OpenUserTab(id, 0, 0);

    bool noLeader = false;
    if (user.role == UserRoleAssistant) {
        env.m_assistant = UserRecord{};
        noLeader = env.m_teacher.id == 0;
    } else if (user.role == UserRoleTeacher) {
        env.m_teacher = UserRecord{};
        noLeader = env.m_assistant.id == 0;
        if (env.OwnFlags() & UserFlagSpeaker)
            m_net.SetUserFlag(env.m_self.id, UserFlagSpeaker, 0);
        m_frame.SetSeatButtonEnabled(kCmdSeatVoiceCast, true);
    }
    if (noLeader) {
        if (env.OwnFlags() & UserFlagLocked) {
            const uint8_t unlock = kComputerUnlock;
            ClassroomServices().OnComputerCommand(id, &unlock, 1);
            m_net.SetUserFlag(env.m_self.id, UserFlagLocked, 0);
            SystemMessageFlag(10, env.m_self.id, 0);
        }
        ResetClassState(false);
    }

    if (!env.IsTeacher()) {
        // A remote tutor from the leaving user ends with it.
        IDlgCastScreen* cast = m_frame.CastScreen();
        if (cast && m_frame.HasCastScreenWindow() && cast->Targets() == std::vector<uint32_t>{id}) {
            m_frame.StopInputHook();
            env.m_tutorPartner.store(-1);
            m_frame.DestroyCastScreenWindow();
        }
    } else {
        const auto signedId = static_cast<int32_t>(id);
        if (env.m_shareTarget.load() == signedId)
            env.m_shareTarget.store(-1);
        if (env.m_tutorPartner.load() == signedId)
            env.m_tutorPartner.store(-1);
    }
    if (m_frame.AuditionHost() == static_cast<int32_t>(id))
        m_frame.EndAudition();
    if (IVideoCaptureWnd* capture = Capture(); capture && capture->IsCastRunning())
        capture->RemoveViewer(static_cast<int32_t>(id));
    for (int i = 0; i < kVideoBars; ++i) {
        IRVideoBar* bar = m_frame.VideoBar(i);
        if (bar && bar->IsPlaying() && bar->GetUserId() == id) {
            MediaServices().RemoveMonitoredId(id);
            bar->StopWatch();
            return;
        }
    }
    const std::vector<uint8_t> block = UserBlock(user);
    SystemMessage(1, block.data(), block.size());
}

void CSessionEventHandler::OnUserList()
{
    // The assistant the entry's list names is the one that greets this newcomer.
    uint32_t assistant = 0;
    for (const UserPtr& user : m_env.m_userList.Snapshot()->Users())
        if (user->role == UserRoleAssistant && user->id != m_env.m_self.id)
            assistant = user->id;
    m_env.m_assistantGreeting.OnUserList(assistant);
    m_frame.FillUsers();
    if (IDlgChat* chat = m_frame.DlgChat())
        chat->FillMemberList();
}

void CSessionEventHandler::OnLinkLost()
{
    LeaveSession();
    LogInAgain();
}

void CSessionEventHandler::LogInAgain()
{
    m_env.m_autoReconnect.store(1);
    m_frame.PostReconnect();
}

void CSessionEventHandler::LeaveSession()
{
    CClientEnv& env = m_env;
    env.m_assistantGreeting.OnLinkLost();
    // The classroom is entered again by itself after the next login.
    const auto classroom = static_cast<int32_t>(env.m_classroom.id);
    env.m_commandLine = std::to_string(classroom);
    env.m_cmdClassroom = classroom;
    // Nothing of the classroom stays on show: the panes tell the session is down instead.
    env.m_classroom = ClassroomRecord{};
    env.m_classroom.id = kNoClassroomId;
    env.m_classEnterTime = 0;
    if (m_select->IsOpen())
        m_select->FillList();
    OnUserList();
    env.SetOwnFlags(0);
    ResetClassState(true);
    if (m_select->IsOpen())
        m_select->PostCommand(IDCANCEL);
    if (IClassroomDialog* sendFile = m_frame.Dialog(ClassroomDialog::SendFile); sendFile && sendFile->HasWindow())
        sendFile->DestroyWindow();
    m_frame.RemoveAllUsers();
    if (IDlgChat* chat = m_frame.DlgChat())
        chat->Reset();
    m_frame.ShowConnectionState(false);
}

void CSessionEventHandler::OnUserFlags(const UserFlagsChange& change)
{
    CClientEnv& env = m_env;
    const uint32_t m = change.mask;
    const bool s = change.set;
    std::vector<uint32_t> changed;
    for (uint32_t id : change.ids) {
        UserPtr u = env.m_userList.FindUser(id);
        if (!u)
            continue;
        std::array<uint8_t, 3> handUpTime = u->handUpTime;
        if ((m & UserFlagHandUp) && env.IsTeacher()) {
            m_frame.CountHandUp(s);
            if (!m_frame.IsStatusPanelVisible())
                m_frame.ShowStatusPanel(true);
            if (m_frame.HandUpCount() == 0)
                m_frame.ShowStatusPanel(false);
            if (s) {
                const QTime now = QTime::currentTime();
                handUpTime = {static_cast<uint8_t>(now.hour()), static_cast<uint8_t>(now.minute()),
                              static_cast<uint8_t>(now.second())};
            } else {
                handUpTime = {0, 0, 0};
            }
        } else if (m & UserFlagRecord) {
            SystemMessageFlag(4, id, s ? 1 : 0);
            // Only the own loss of the right stops the recording this client makes.
            if (!s && id == env.m_self.id && env.m_recorder && env.m_recorder->IsRecording())
                BoardServices().OnRecordCourse();
        } else if ((m & UserFlagNoDrawing) && env.m_self.role != UserRoleTeacher) {
            SystemMessageFlag(3, id, s ? 0 : 1);
        }
        env.m_userList.UpdateUser(id, [&](UserRecord& r) {
            r.flags = s ? (r.flags | m) : (r.flags & ~m);
            r.handUpTime = handUpTime;
        });
        if (id == env.m_self.id) {
            // The server's copy, except the session bits the client keeps itself: an echo that lacks
            // the logged-in bit would otherwise stop the keep-alive and the logout.
            const uint32_t flags = s ? (u->flags | m) : (u->flags & ~m);
            env.SetOwnFlags((flags & ~kOwnSessionBits) | (env.OwnFlags() & kOwnSessionBits));
            const uint32_t own = env.OwnFlags();
            if (m == UserFlagNoDrawing && env.m_self.role != UserRoleTeacher)
                if (ILumivarentaView* view = m_frame.WorkAreaView())
                    if (IDrawCanvasWnd* canvas = view->Canvas())
                        canvas->SetDrawAllowed((own & UserFlagNoDrawing) ? 0 : 1);
            if ((m & UserFlagVoice) && env.IsTeacher())
                m_frame.SetSeatButtonCheck(kCmdSeatVoiceCast, (own & UserFlagVoice) != 0);
        }
        changed.push_back(id);
    }
    m_frame.RefreshUsers(changed);
}

void CSessionEventHandler::OnScores(const ScoreChange& change)
{
    std::vector<uint32_t> changed;
    for (uint32_t id : change.ids)
        if (m_env.m_userList.UpdateUser(id, [&](UserRecord& u) { u.score = ScoreAfterDelta(u.score, change.delta); }))
            changed.push_back(id);
    m_frame.RefreshUsers(changed);
}

void CSessionEventHandler::OnBandwidth(uint32_t subCode, uint32_t kbps)
{
    if (subCode != 0)
        return;
    const auto value = static_cast<int32_t>(std::min<uint32_t>(kbps, INT32_MAX));
    m_env.m_classBandwidth.store(value);
    m_net.SetBandWidth(value);
    ByteWriter w(8);
    w.U32(m_env.m_self.id).U32(kbps);
    const std::vector<uint8_t> block = w.Take();
    SystemMessage(9, block.data(), block.size());
}

void CSessionEventHandler::OnCastComputerOffer(const CastComputerOffer& offer)
{
    CClientEnv& env = m_env;
    if (offer.name.empty())
        return;
    const std::string name = offer.name.substr(0, kMaxCastComputerName);
    if (name == env.m_castComputer)
        return;
    const std::string question = ReplaceName(
        LangString("There are on computer search the assistant,Would you like to add it?\\nComputer name:%s"), name);
    // Copies only across the box: its message loop may handle further events.
    if (LangMessageBox(m_frame.FrameWidget(), question, "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    env.m_castComputer = name;
    if (!m_net.ConnectCastComputer(offer.address, offer.port)) {
        LangMessageBox(m_frame.FrameWidget(), "Failed to connect the computer!", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    auto record = std::make_unique<UserRecord>();
    record->id = kCastComputerId;
    record->loginName = name.substr(0, kUserNameWidth - 1);
    record->displayName = record->loginName;
    record->role = UserRoleTeacher;
    record->attribute = 1;
    m_frame.AddOrUpdateUser(*record);
    if (IDlgChat* chat = m_frame.DlgChat())
        chat->AddMember(*record);
    m_castComputerRecord = std::move(record);
}

void CSessionEventHandler::OnCastComputerClosed()
{
    m_env.m_castComputer.clear();
    // The cast computer's record is kept here, not in the roster, so its rows are removed from it.
    std::unique_ptr<UserRecord> record = std::move(m_castComputerRecord);
    if (!record)
        if (UserPtr listed = m_env.m_userList.FindUser(kCastComputerId))
            record = std::make_unique<UserRecord>(*listed);
    if (!record)
        return;
    m_frame.RemoveUser(kCastComputerId);
    if (IDlgChat* chat = m_frame.DlgChat())
        chat->RemoveMember(*record);
}

void CSessionEventHandler::EndTutoring()
{
    m_frame.StopInputHook();
    m_env.m_tutorPartner.store(-1);
    if (m_frame.HasCastScreenWindow())
        m_frame.DestroyCastScreenWindow();
}

void CSessionEventHandler::ResetClassState(bool full)
{
    CClientEnv& env = m_env;
    if (full) {
        // No exchange with a member outlives the class it ran in.
        ExchangePeers().Clear();
        IVideoCaptureWnd* capture = Capture();
        if (capture && capture->IsCaptureOpen()) {
            capture->CloseCapture();
            m_frame.SetSeatButtonCheck(kCmdSeatVideoWindow, false);
        }
        for (int i = 0; i < kVideoBars; ++i)
            if (IRVideoBar* bar = m_frame.VideoBar(i))
                bar->StopWatch();
        if (capture && capture->IsCastRunning()) {
            capture->StopCast();
            m_frame.SetSeatButtonCheck(kCmdSeatVideoCast, false);
        }
        if (ITalkWnd* talk = OwnTalk(); talk && talk->IsTalking()) {
            talk->StopTalk();
            m_frame.SetSeatButtonCheck(kCmdSeatVoiceCast, false);
            m_net.SetUserFlag(env.m_self.id, UserFlagVoice, 0);
        }
    }
    if (IDlgCastScreen* cast = m_frame.CastScreen(); cast && cast->IsRunning() && m_frame.HasCastScreenWindow())
        m_frame.DestroyCastScreenWindow();

    env.m_masterMode.store(0);
    m_frame.ApplyMasterMode();
    env.m_freeSpeakMode.store(0);
    m_frame.ApplyFreeSpeakMode();

    if (!env.IsTeacher()) {
        if (env.m_tutorPartner.load() != -1)
            EndTutoring();
        if (IClassroomDialog* lock = m_frame.Dialog(ClassroomDialog::LockScreen); lock && lock->HasWindow()) {
            lock->Hide();
            lock->DestroyWindow();
        }
        ClassroomServices().HookLock(0, 0);
        m_frame.ReleaseCursorClip();
    }
    ClassroomServices().SendRemoteTutorStop();
    if (env.m_shareTarget.load() != -1) {
        env.m_shareTarget.store(-1);
        if (ILumivarentaView* view = m_frame.WorkAreaView())
            if (IScreenWnd* screen = view->ScreenWnd())
                screen->StopRemoteControl();
        m_frame.SetToolBarButtonState(kCmdToolShareProgram, 1);
    }
    ClassroomServices().ResetReceiveDialogs();
    // A movie course ends with the class it was opened in.
    if (ILumivarentaView* view = m_frame.WorkAreaView())
        if (IVExplorer* explorer = view->Explorer())
            explorer->StopMovie();
}

void CSessionEventHandler::GreetNewUser(uint32_t userId)
{
    CClientEnv& env = m_env;
    UserPtr user = env.m_userList.FindUser(userId);
    if (!user)
        return;
    if (IVideoCaptureWnd* capture = Capture(); capture && capture->IsCastRunning())
        capture->AddViewer(userId);
    if (IDlgCastScreen* cast = m_frame.CastScreen(); cast && cast->IsRunning())
        cast->AddViewer(userId);
    if (ITalkWnd* talk = OwnTalk(); talk && talk->IsTalking())
        talk->AddListener(userId);

    const uint32_t ownRole = env.m_self.role;
    const bool drivesCourse = (env.m_assistantPowers.load() & AssistantPowerCourse) != 0;
    if ((ownRole == UserRoleTeacher && !drivesCourse) || (ownRole == UserRoleAssistant && drivesCourse))
        if (ILumivarentaView* view = m_frame.WorkAreaView())
            if (IVExplorer* explorer = view->Explorer())
                explorer->SendCurrentPageTo(userId);
    if (m_frame.IsWhiteboardVisible())
        m_net.SendToUser(userId, kCmdWhiteboardModeTo);

    if (env.IsTeacher()) {
        m_net.SendToUser(userId, kCmdMasterModeTo | (env.m_masterMode.load() & 0xFF));
        m_net.SendToUser(userId, kCmdFreeSpeakModeTo | (env.m_freeSpeakMode.load() & 0xFF));
        if (!m_frame.BoardForAll())
            m_net.SetUserFlag(userId, UserFlagNoDrawing, 1);
        if (!m_frame.RecordForAll())
            m_net.SetUserFlag(userId, UserFlagRecord, 0);
    }
    if (ownRole == UserRoleTeacher && user->role == UserRoleAssistant) {
        uint32_t powers = 0;
        if (env.AutoAuthoizeCastVideo)
            powers |= AssistantPowerVideo;
        if (env.AutoAuthoizeCastVoice)
            powers |= AssistantPowerVoice;
        if (env.AutoAuthoizeCastScr)
            powers |= AssistantPowerScreen;
        if (env.AutoAuthoizeRunCourse)
            powers |= AssistantPowerCourse;
        if (env.AutoAuthoizeControlStu)
            powers |= AssistantPowerControl;
        env.m_assistantPowers.fetch_or(powers);
        // The assistant came after this teacher: the teacher's word is the one that counts.
        env.m_assistantGreeting.OnOwnWord();
    }
    if ((ownRole == UserRoleAssistant && user->role == UserRoleTeacher) ||
        (user->role == UserRoleAssistant && env.m_assistantPowers.load() != 0))
        m_frame.SendAssistantPowers(userId);
}
