#include "core/session/SessionCommands.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/CommandRights.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/MessageTarget.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// {u32 n, n x u32 id} with the count checked against the bytes before anything is allocated.
bool ReadIdList(ByteReader& r, std::vector<uint32_t>& out)
{
    const uint32_t n = r.U32();
    if (!r.Ok() || r.Remaining() / 4 < n) {
        r.Skip(r.Remaining() + 1); // mark the reader failed
        return false;
    }
    std::vector<uint32_t> ids(n);
    for (auto& id : ids)
        id = r.U32();
    if (!r.Ok())
        return false;
    out = std::move(ids);
    return true;
}

// Records lists: u32 n, n records; a count the bytes cannot hold rejects the whole list.
template <typename Record, typename Parse>
bool ReadRecordList(ByteReader& r, size_t recordSize, Parse parse, std::vector<Record>& out)
{
    const uint32_t n = r.U32();
    if (!r.Ok() || r.Remaining() / recordSize < n)
        return false;
    return parse(r, n, out);
}

} // namespace

CSessionCommands* g_pSessionCommands = nullptr;

bool ParseUserFlagsChange(const uint8_t* data, size_t len, UserFlagsChange& out)
{
    ByteReader r(data, len);
    UserFlagsChange change;
    change.mask = r.U32();
    change.set = r.U8() != 0;
    if (!r.Ok() || !ReadIdList(r, change.ids))
        return false;
    out = std::move(change);
    return true;
}

bool ParseScoreChange(const uint8_t* data, size_t len, ScoreChange& out)
{
    ByteReader r(data, len);
    ScoreChange change;
    change.classroomId = r.U32();
    change.delta = r.I32();
    if (!r.Ok() || !ReadIdList(r, change.ids))
        return false;
    out = std::move(change);
    return true;
}

bool ParseCastComputerOffer(const uint8_t* data, size_t len, CastComputerOffer& out)
{
    ByteReader r(data, len);
    CastComputerOffer offer;
    offer.address = r.U32();
    offer.port = r.U16();
    const uint16_t n = r.U16();
    auto name = r.Span(n);
    if (!r.Ok())
        return false;
    size_t end = 0;
    while (end < name.size() && name[end] != 0)
        ++end;
    offer.name.assign(reinterpret_cast<const char*>(name.data()), end);
    out = std::move(offer);
    return true;
}

bool PeekEnterClassroomId(const uint8_t* data, size_t len, uint32_t& id)
{
    ByteReader r(data, len);
    const uint32_t v = r.U32();
    if (!r.Ok())
        return false;
    id = v;
    return true;
}

bool ParseEnterClassroomReply(const uint8_t* data, size_t len, bool withClassParams, EnterClassroomReply& out)
{
    ByteReader r(data, len);
    EnterClassroomReply reply;
    reply.classroomId = r.U32();
    reply.groupAddress = r.U32();
    reply.groupPort = r.U16();
    if (withClassParams)
        reply.classParams = r.FixedText(kClassParamsWidth);
    const int32_t kbps = r.I32();
    reply.bandwidth = kbps < 0 ? 0 : kbps;
    const uint16_t n = r.U16();
    auto server = r.Span(n);
    if (!r.Ok())
        return false;
    if (n > 0 && n < 256)
        reply.fileServer.assign(reinterpret_cast<const char*>(server.data()), server.size());
    const uint16_t m = r.U16();
    if (!r.Ok())
        return false;
    // A welcome text of 250 bytes or more is neither taken nor skipped: nothing after it is read.
    if (m > 0 && m < kMaxClassText) {
        auto text = r.Span(m);
        if (!r.Ok())
            return false;
        reply.welcome.assign(reinterpret_cast<const char*>(text.data()), text.size());
    }
    out = std::move(reply);
    return true;
}

std::string MakeFileServerUrl(const std::string& given, const std::string& serverHost)
{
    std::string lower = given;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string url = given;
    if (lower.find("http://") == std::string::npos)
        url = "http://" + serverHost + "/Tempdir/";
    else if (url.back() != '/')
        url += '/';
    // The address is kept in a field of kFileServerUrlWidth bytes with its terminator: a longer one is
    // refused rather than cut to a different address.
    if (url.size() >= kFileServerUrlWidth)
        url.clear();
    return url;
}

std::string FormatKickOutText(const std::string& languageText, uint32_t seconds)
{
    char minutes[32];
    std::snprintf(minutes, sizeof minutes, "%.2f", seconds / 60.0);
    std::string text = languageText;
    const auto at = text.find("%.2");
    if (at != std::string::npos)
        text.replace(at, 3, minutes);
    return text;
}

SessionCommand DecodeSessionCommand(CommandWord word, const uint8_t* data, size_t len)
{
    SessionCommand cmd;
    cmd.command = word.Command();
    cmd.subCode = word.SubCode();
    if (!data)
        len = 0;
    cmd.payload = std::span<const uint8_t>(data, len);
    ByteReader r(data, len);
    auto decoded = [&](SessionKind kind, bool ok) {
        cmd.kind = ok ? kind : SessionKind::Malformed;
        return cmd;
    };

    switch (cmd.command) {
    case SessionLoginReply:
        // Only an accepting reply carries fields; a refusal is complete with its code.
        if (cmd.subCode != LoginReplyAccepted)
            return decoded(SessionKind::LoginReply, true);
        return decoded(SessionKind::LoginReply, LoginReply::Parse(data, len, cmd.login));
    case SessionUserJoined:
        return decoded(SessionKind::UserJoined, ParseUserRecord(r, cmd.user));
    case SessionEnterOrKickOut:
        if (cmd.subCode == 0) {
            cmd.value = r.U32();
            return decoded(SessionKind::KickOutNotice, r.Ok());
        }
        // The layout depends on the classroom and the role: the entry steps parse it.
        return decoded(SessionKind::EnterReply, len >= 4);
    case SessionUserLeft:
        cmd.value = r.U32();
        return decoded(SessionKind::UserLeft, r.Ok());
    case SessionClassroomList:
        return decoded(SessionKind::ClassroomList,
                       ReadRecordList(r, kClassroomRecordWireSize, ParseClassroomRecords, cmd.classrooms));
    case SessionUserList:
        r.Skip(4); // classroom id, not used
        return decoded(SessionKind::UserList, ReadRecordList(r, kUserRecordWireSize, ParseUserRecords, cmd.users));
    case SessionClassroomChanged: {
        ClassroomRecord room;
        const bool ok = ParseClassroomRecord(r, room);
        if (ok)
            cmd.classrooms.push_back(std::move(room));
        return decoded(SessionKind::ClassroomChanged, ok);
    }
    case SessionUserAddress:
        cmd.address.userId = r.U32();
        cmd.address.address = r.U32();
        cmd.address.port = r.U16();
        return decoded(SessionKind::UserAddress, r.Ok());
    case SessionKeepAliveAnswer:
        return decoded(SessionKind::KeepAliveAnswer, true);
    case SessionLinkLost:
        return decoded(SessionKind::LinkLost, true);
    case SessionUserFlags:
        return decoded(SessionKind::UserFlags, ParseUserFlagsChange(data, len, cmd.flags));
    case SessionFileDistribution:
        return decoded(SessionKind::FileDistribution, true);
    case SessionQuiz:
        // Relayed from a member: the payload begins with the sender the server stamped.
        return decoded(SessionKind::Quiz, len >= 4);
    case SessionScores:
        return decoded(SessionKind::Scores, ParseScoreChange(data, len, cmd.scores));
    case SessionOpenSecondLink:
        return decoded(SessionKind::OpenSecondLink, true);
    case SessionBandwidth:
        cmd.value = r.U32();
        return decoded(SessionKind::Bandwidth, r.Ok());
    case SessionClassText: {
        const uint16_t n = r.U16();
        if (!r.Ok())
            return decoded(SessionKind::ClassText, false);
        if (n > kMaxClassText)
            return decoded(SessionKind::Ignored, true);
        auto text = r.Span(n);
        if (!r.Ok())
            return decoded(SessionKind::ClassText, false);
        cmd.text.assign(reinterpret_cast<const char*>(text.data()), text.size());
        return decoded(SessionKind::ClassText, true);
    }
    case SessionCastComputerOffer:
        return decoded(SessionKind::CastComputerOffer, ParseCastComputerOffer(data, len, cmd.offer));
    case SessionCastComputerClosed:
        return decoded(SessionKind::CastComputerClosed, true);
    default:
        return decoded(SessionKind::Ignored, true);
    }
}

// ---- The session handler ----

namespace {

uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr uint32_t kCmdLogout = 0x01210200;
constexpr uint32_t kCmdEnterClassroom = 0x01210300;
constexpr uint32_t kCmdKeepAlive = 0x01211100;
constexpr int kDefaultPollingMs = 30000;

// The per-user folder below the receive folder: the last 13 characters of the login name with every
// character other than letters, digits and '.' replaced, as the settings file expects it; a name of only
// dots would climb out of the folder and is replaced too.
std::string ReceiveFolderName(const std::string& loginName)
{
    std::string t = loginName.size() > 13 ? loginName.substr(loginName.size() - 13) : loginName;
    for (char& ch : t) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.';
        if (!keep) {
            const int c = static_cast<signed char>(ch);
            ch = static_cast<char>('a' + std::abs(c % 25));
        }
    }
    if (t.empty() || t.find_first_not_of('.') == std::string::npos)
        return SanitizeFileName(t);
    return t;
}

std::vector<uint8_t> WordAndId(uint32_t word, uint32_t id)
{
    ByteWriter w(8);
    w.U32(word).U32(id);
    return w.Take();
}

// 256-byte block of system message 11: own id, then the text.
std::vector<uint8_t> TextBlock(uint32_t ownId, const std::string& text)
{
    std::vector<uint8_t> block(256, 0);
    StoreU32(block.data(), ownId);
    std::memcpy(block.data() + 4, text.data(), std::min<size_t>(text.size(), block.size() - 5));
    return block;
}

std::shared_ptr<SessionEventData> PayloadData(const SessionCommand& cmd)
{
    auto data = std::make_shared<SessionEventData>();
    data->payload.assign(cmd.payload.begin(), cmd.payload.end());
    return data;
}

} // namespace

CSessionCommands::CSessionCommands(CClientEnv& env)
    : m_env(env), m_timerPeriodMs(env.PollingLink), m_offerBusy(std::make_shared<std::atomic<bool>>(false)),
      m_exitProcess([](int code) { QCoreApplication::exit(code); })
{
}

CSessionCommands::~CSessionCommands()
{
    m_login.Cancel(3000);
}

void CSessionCommands::SetLoginTimeouts(int connectMs, uint32_t replyMs)
{
    m_connectTimeoutMs = connectMs;
    m_replyTimeoutMs = replyMs;
}

void CSessionCommands::OnSessionCommand(CNetLinkWnd& link, CommandWord word, const uint8_t* data, uint32_t length,
                                        CNetSocket*)
{
    Handle(link, DecodeSessionCommand(word, data, length));
}

namespace {

// A direct call on the window's own thread, as the handlers expect (records and lists stay as they are
// during the call); a window of another thread gets it posted.
void DeliverEvent(CMessageTarget& target, uint32_t code, LPARAM lParam, std::shared_ptr<const SessionEventData> data)
{
    if (target.IsOwnerThread()) {
        CPayloadOf<std::shared_ptr<const SessionEventData>> payload(std::move(data));
        target.SendMessage(WM_NETEVENT, code, lParam, &payload);
    } else {
        target.PostMessage(WM_NETEVENT, code, lParam, MakePayload(std::move(data)));
    }
}

} // namespace

void CSessionCommands::PostToFrame(CNetLinkWnd& link, uint32_t code, LPARAM lParam,
                                   std::shared_ptr<const SessionEventData> data)
{
    INetFrame* frame = link.FrameWnd();
    if (!frame)
        return;
    if (auto* target = dynamic_cast<CMessageTarget*>(frame))
        DeliverEvent(*target, code, lParam, std::move(data));
    else
        frame->PostNetEvent(code, lParam);
}

void CSessionCommands::PostToSelect(CNetLinkWnd& link, uint32_t code, LPARAM lParam,
                                    std::shared_ptr<const SessionEventData> data)
{
    if (CMessageTarget* select = link.m_selectWnd.load())
        DeliverEvent(*select, code, lParam, std::move(data));
}

bool CSessionCommands::MayObeyQuizCommand(const SessionCommand& cmd) const
{
    SenderFacts facts;
    facts.id = LoadU32(cmd.payload.data());
    if (facts.id == m_env.m_self.id)
        return false;
    if (const UserPtr user = m_env.m_userList.FindUser(facts.id)) {
        facts.listed = true;
        facts.role = user->role;
        facts.flags = user->flags;
    }
    return MayObeyRelayedSession(cmd.command, cmd.subCode, m_env.IsTeacher(), facts);
}

void CSessionCommands::Handle(CNetLinkWnd& link, const SessionCommand& cmd)
{
    CClientEnv& env = m_env;
    switch (cmd.kind) {
    case SessionKind::Ignored:
        return;
    case SessionKind::Malformed:
        // A login reply cut short still ends the attempt that waits for it, as a failure.
        if (cmd.command == SessionLoginReply)
            OnLoginReply(link, cmd);
        return;
    case SessionKind::LoginReply:
        OnLoginReply(link, cmd);
        return;
    case SessionKind::UserJoined: {
        UserPtr user = env.m_userList.JoinUser(cmd.user, env.m_classroom.owner, env.m_teacher.id != 0);
        if (!user)
            return;
        auto data = std::make_shared<SessionEventData>();
        data->user = user;
        PostToFrame(link, SessionEventUserJoined, static_cast<LPARAM>(user->id), std::move(data));
        return;
    }
    case SessionKind::KickOutNotice: {
        if (env.m_self.IsTeacherRole())
            return;
        // The refused entry must not stay pending behind the notice, with the frame held modal.
        PostToSelect(link, SessionEventEntryRefused, 0, nullptr);
        const std::string text = FormatKickOutText(
            LangString("You have been kickouted by the teacher,you can login the classroom after %.2 minute!"),
            cmd.value);
        LangMessageBox(nullptr, text, "Information", MB_OK | MB_ICONINFORMATION);
        return;
    }
    case SessionKind::EnterReply:
        OnEnterReply(link, cmd);
        return;
    case SessionKind::UserLeft: {
        UserPtr user = env.m_userList.FindUser(cmd.value);
        if (!user)
            return;
        auto data = std::make_shared<SessionEventData>();
        data->user = user;
        PostToFrame(link, SessionEventUserLeft, static_cast<LPARAM>(user->id), std::move(data));
        env.m_userList.RemoveUser(cmd.value);
        return;
    }
    case SessionKind::ClassroomList:
        env.m_classroomList.ReplaceAll(cmd.classrooms);
        PostToSelect(link, SessionEventClassroomList, 0, nullptr);
        return;
    case SessionKind::UserList:
        env.m_userList.TakeUserList(cmd.users, env.m_self.role, env.m_classroom.owner);
        PostToFrame(link, SessionEventUserList, 0, nullptr);
        return;
    case SessionKind::ClassroomChanged: {
        ClassroomPtr room = env.m_classroomList.UpdateClassroom(cmd.classrooms.front());
        if (!room)
            return;
        auto data = std::make_shared<SessionEventData>();
        data->classroom = room;
        PostToSelect(link, SessionEventClassroomChanged, static_cast<LPARAM>(room->id), std::move(data));
        return;
    }
    case SessionKind::UserAddress:
        env.m_userList.UpdateUser(cmd.address.userId, [&](UserRecord& u) {
            u.address = cmd.address.address;
            u.port = cmd.address.port;
        });
        return;
    case SessionKind::KeepAliveAnswer:
        env.m_lastServerTick = TickCount();
        return;
    case SessionKind::LinkLost:
        OnLinkLost(link);
        return;
    case SessionKind::UserFlags: {
        auto data = PayloadData(cmd);
        data->flags = cmd.flags;
        PostToFrame(link, SessionEventUserFlags, 0, std::move(data));
        return;
    }
    case SessionKind::FileDistribution:
        if (m_fileSink)
            m_fileSink(cmd.subCode, cmd.payload.data(), cmd.payload.size());
        else if (link.FrameWnd())
            ClassroomServices().OnFileDistribution(cmd.subCode, cmd.payload.data(), cmd.payload.size());
        return;
    case SessionKind::Quiz: {
        if (!MayObeyQuizCommand(cmd))
            return;
        if (m_quizSink)
            m_quizSink(cmd.subCode, cmd.payload.data(), cmd.payload.size());
        else if (link.FrameWnd())
            ClassroomServices().OnQuizCommand(cmd.subCode, cmd.payload.data(), cmd.payload.size());
        return;
    }
    case SessionKind::Scores: {
        auto data = PayloadData(cmd);
        data->scores = cmd.scores;
        PostToFrame(link, SessionEventScores, 0, std::move(data));
        return;
    }
    case SessionKind::OpenSecondLink:
        OpenSecondLink(link);
        return;
    case SessionKind::Bandwidth: {
        auto data = PayloadData(cmd);
        data->kbps = cmd.value;
        PostToFrame(link, SessionEventBandwidth | uint32_t{cmd.subCode} << 16, 0, std::move(data));
        return;
    }
    case SessionKind::ClassText:
        ShowClassText(cmd.text);
        return;
    case SessionKind::CastComputerOffer: {
        if (env.m_self.role != UserRoleAssistant || !env.m_castComputer.empty() || m_offerBusy->load())
            return;
        // The mark lives with the event: it clears when the frame has handled (or dropped) the offer.
        m_offerBusy->store(true);
        auto data = PayloadData(cmd);
        data->offer = cmd.offer;
        data->offerMark = std::shared_ptr<void>(nullptr, [busy = m_offerBusy](void*) { busy->store(false); });
        PostToFrame(link, SessionEventCastComputerOffer | uint32_t{cmd.subCode} << 16, 0, std::move(data));
        return;
    }
    case SessionKind::CastComputerClosed:
        PostToFrame(link, SessionEventCastComputerClosed | uint32_t{cmd.subCode} << 16, 0, PayloadData(cmd));
        return;
    }
}

void CSessionCommands::ShowClassText(const std::string& text)
{
    if (text.empty())
        return;
    if (m_systemMessage) {
        const std::vector<uint8_t> block = TextBlock(m_env.m_self.id, text);
        m_systemMessage(11, block.data(), block.size());
    }
    m_env.m_classText = text;
}

void CSessionCommands::OnLoginReply(CNetLinkWnd& link, const SessionCommand& cmd)
{
    // Only the attempt that waits takes a reply: an unsolicited or stale one changes nothing.
    if (!m_login.BeginReply())
        return;
    CClientEnv& env = m_env;
    const LoginResult result = LoginResultOfReply(cmd);
    link.m_loginReply = cmd.subCode;
    env.m_lastServerTick = TickCount();
    env.SetOwnFlags(result == LoginResultOk ? uint32_t{UserFlagLoggedIn} : 0u);
    if (result != LoginResultOk) {
        m_login.CompleteReply(result);
        return;
    }

    const LoginReply& reply = cmd.login;
    env.m_serverUdpPort = reply.serverUdpPort;
    env.m_self.role = reply.role;
    env.m_self.id = reply.userId;
    env.m_self.displayName = reply.displayName;
    env.m_ownAddr = reply.ownAddress;
    env.m_serverScreenPort = reply.serverScreenPort;
    env.PollingLink = static_cast<int32_t>(std::min<uint32_t>(reply.keepAliveMs, INT32_MAX));
    CUDPSocket::SetPackSize(reply.packSize);

    if (IsNewerVersion(reply.newestVersion, env.VersionID) && OfferUpdate(link, reply))
        return;

    // A reconnect: the frame's session watch and classroom dialog timers start again.
    if (auto* frame = dynamic_cast<CMessageTarget*>(link.FrameWnd())) {
        frame->SetTimer(1, 1000);
        frame->SetTimer(2, 800);
    }
    env.LoadSkinLayout(env.IsTeacher());
    env.LoadUserOptions();

    if (env.m_self.IsTeacherRole() && env.Connect == net::kConnectDirect) {
        auto listen = [&] {
            return link.m_listenSocket.Create(link.ReceiveCallback(),
                                              net::HostToNet16(static_cast<uint16_t>(env.ListenPort)));
        };
        link.m_listenSocket.Close();
        if (!listen()) {
            ++env.ListenPort;
            listen();
        }
    }
    if (env.m_self.role == UserRoleTeacher && env.ReceiveProtocol == 2)
        env.ReceiveProtocol = 1; // the teacher never receives by multicast

    if (!m_tempDir)
        m_tempDir = env.m_recvDir;
    env.m_recvDir = *m_tempDir + "/" + ReceiveFolderName(env.m_self.loginName);
    std::error_code ec;
    std::filesystem::create_directories(env.m_recvDir, ec);

    CUDPCastSocket& udp = link.m_udpCast;
    udp.Init(env.m_self.id);
    USER_TABLE server;
    server.id = kUserIdServer;
    server.address = server.address2 = env.m_serverAddr;
    server.port = server.port2 = static_cast<uint32_t>(env.m_serverUdpPort);
    udp.AddUser(server);
    // Behind an address translator, or receiving by multicast: open the path to the server first.
    if (udp.LocalIPAddress() != env.m_ownAddr || env.ReceiveProtocol == 2)
        udp.CallUser(kUserIdServer);
    if (env.ReceiveProtocol == 0)
        OpenSecondLink(link);

    m_login.CompleteReply(LoginResultOk);
}

bool CSessionCommands::OfferUpdate(CNetLinkWnd& link, const LoginReply& reply)
{
    if (!reply.forceUpdate && LangMessageBox(nullptr, "There is a new version,would you like to update your system?",
                                             "Information", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    std::string dir = m_env.m_programDir;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (!StartUpdater(dir)) {
        // Without the updater this version goes on running.
        LangMessageBox(nullptr, "Can not start the update program!", "Error", MB_OK | MB_ICONERROR);
        return false;
    }
    SetCurrentDir(dir);
    // The login thread is woken and ended before the process goes; it reports nothing.
    m_login.Release(3000);
    Logout(link);
    m_exitProcess(0);
    return true;
}

void CSessionCommands::OnEnterReply(CNetLinkWnd& link, const SessionCommand& cmd)
{
    CClientEnv& env = m_env;
    const uint8_t* data = cmd.payload.data();
    const size_t len = cmd.payload.size();
    uint32_t id = 0;
    if (!PeekEnterClassroomId(data, len, id))
        return;
    ClassroomPtr room = env.m_classroomList.FindClassroom(id);
    if (!room)
        return;
    // The role after entry decides whether the class parameters are in the reply; the whole reply is
    // checked before anything changes.
    uint32_t role = env.m_self.role;
    if (env.m_self.IsTeacherRole())
        role = env.m_self.id == room->owner ? UserRoleTeacher : UserRoleAssistant;
    EnterClassroomReply reply;
    if (!ParseEnterClassroomReply(data, len, role == UserRoleTeacher, reply))
        return;

    env.m_classroom = *room;
    env.m_self.role = role;
    // The copies are the new classroom's, from its roster on: none of the last one's stays.
    env.m_teacher = UserRecord{};
    env.m_assistant = UserRecord{};
    auto entered = std::make_shared<SessionEventData>();
    entered->classroomId = id;
    PostToSelect(link, SessionEventClassroomEntered, static_cast<LPARAM>(id), entered);
    PostToFrame(link, SessionEventClassroomEntered, static_cast<LPARAM>(id), entered);
    env.SetOwnFlags(env.OwnFlags() | UserFlagInClassroom);

    env.m_multicastGroup = reply.groupAddress;
    env.m_multicastPort = reply.groupPort;
    if (env.ReceiveProtocol == 2)
        env.RelayMultiData = 0;
    const char* bind = env.MulticastBindIP.empty() ? nullptr : env.MulticastBindIP.c_str();
    if (env.RelayMultiData || env.ReceiveProtocol == 2) {
        link.m_classMulticast.Close();
        link.m_classMulticast.Create(link.ReceiveCallback(), reply.groupAddress, reply.groupPort, bind);
    }
    if (role == UserRoleAssistant) {
        link.m_assistMulticast.Close();
        link.m_assistMulticast.Create(link.ReceiveCallback(), reply.groupAddress,
                                      static_cast<uint16_t>(env.AssisSearchPort), bind);
    }
    env.m_classEnterTime = TickCount();
    if (role == UserRoleTeacher && !reply.classParams.empty()) {
        std::vector<uint8_t> params(kClassParamsWidth, 0);
        std::memcpy(params.data(), reply.classParams.data(), std::min(reply.classParams.size(), params.size()));
        env.ParseClassParams(params.data());
    }
    env.m_classBandwidth = reply.bandwidth;
    CUDPSocket::SetBandWidth(reply.bandwidth);

    env.m_fileServerUrl = MakeFileServerUrl(reply.fileServer, env.ServerListenIP);
    ShowClassText(reply.welcome);
}

void CSessionCommands::OnLinkLost(CNetLinkWnd& link)
{
    CClientEnv& env = m_env;
    link.m_sessionLink.Close();
    for (auto& s : link.m_screenLinks)
        s.Close();
    for (auto& s : link.m_videoLinks)
        s.Close();
    link.m_udpCast.Close();
    link.m_classMulticast.Close();
    link.m_listenSocket.Close();
    env.SetOwnFlags(0);
    ForgetClass();
    PostToFrame(link, SessionEventLinkLost, 0, nullptr);
}

void CSessionCommands::OnKeepAliveTimer(CNetLinkWnd& link)
{
    CClientEnv& env = m_env;
    if (!(env.OwnFlags() & UserFlagLoggedIn))
        return;
    const std::vector<uint8_t> bytes = WordAndId(kCmdKeepAlive, env.m_self.id);
    link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    link.m_udpCast.Send(env.m_serverAddr, static_cast<uint32_t>(env.m_serverUdpPort), bytes.data(),
                        static_cast<int>(bytes.size()), 1, 1, 0);
    // The silence allowed is four intervals, never less than four of the timer's own periods (a short
    // server interval would otherwise lose every healthy link); counted in 64 bits.
    int64_t interval = std::max<int64_t>(env.PollingLink, m_timerPeriodMs);
    if (interval <= 0)
        interval = kDefaultPollingMs;
    const uint32_t silent = TickCount() - env.m_lastServerTick.load();
    if (static_cast<int64_t>(silent) > 4 * interval)
        Handle(link, DecodeSessionCommand(CommandWord(kCmdLinkLost), nullptr, 0));
}

void CSessionCommands::StartLogin(CNetLinkWnd& link, ILoginObserver* observer)
{
    CClientEnv& env = m_env;
    if (env.OwnFlags() & UserFlagLoggedIn)
        Logout(link);

    LoginSettings s;
    s.serverHost = env.ServerListenIP;
    s.serverPort = static_cast<uint16_t>(env.ServerListenPort);
    s.connectType = env.Connect;
    s.proxyHost = env.ProxyServerIP;
    s.proxyPort = static_cast<uint16_t>(env.ProxyServerPort);
    s.proxyUser = env.ProxyServerUSERNAME;
    s.proxyPassword = env.ProxyServerPASSWORD;
    s.sendSpeed = env.NetSendSpeed;
    s.request.loginName = env.m_self.loginName;
    s.request.password = env.m_self.password;
    s.request.networkSpeed = env.NetworkSpeed;
    s.request.connectType = env.Connect;
    s.request.receiveProtocol = env.ReceiveProtocol;
    s.connectTimeoutMs = m_connectTimeoutMs;
    s.replyTimeoutMs = m_replyTimeoutMs;

    LoginSockets sockets;
    sockets.sessionLink = &link.m_sessionLink;
    sockets.udp = &link.m_udpCast;
    sockets.receive = link.ReceiveCallback();
    sockets.notify = [](uint32_t, uint32_t, uint32_t) {};
    sockets.onConnected = [&env](uint32_t server, uint32_t local) {
        env.m_serverAddr = server;
        env.m_ownAddr = local;
    };
    m_login.Start(std::move(s), std::move(sockets), observer);
}

void CSessionCommands::CancelLogin(CNetLinkWnd&)
{
    m_login.Cancel(3000);
    m_env.SetOwnFlags(0);
}

void CSessionCommands::Logout(CNetLinkWnd& link)
{
    CClientEnv& env = m_env;
    if (env.m_self.role == UserRoleTeacher) {
        // The classroom keeps the teacher's last class parameters for the next lesson.
        std::vector<uint8_t> params(kClassParamsWidth, 0);
        env.FormatClassParams(params.data());
        ByteWriter w;
        w.U32(kCmdLogoutClassParams);
        w.U32(env.m_classroom.id);
        w.Bytes(params.data(), params.size());
        const std::vector<uint8_t> request = w.Take();
        link.m_sessionLink.Send(request.data(), static_cast<int>(request.size()), 1);
    }
    const std::vector<uint8_t> bytes = WordAndId(kCmdLogout, env.m_self.id);
    link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    // Let the request leave before the link closes, at most one second.
    for (int i = 0; i < 100 && link.m_sessionLink.GetRemainSize() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    link.m_sessionLink.Close();
    for (auto& s : link.m_screenLinks)
        s.Close();
    for (auto& s : link.m_videoLinks)
        s.Close();
    link.m_secondLink.Close();
    link.m_udpCast.Close();
    link.m_classMulticast.Close();
    m_env.SetOwnFlags(0);
}

void CSessionCommands::LogoutStayingOn(CNetLinkWnd& link)
{
    Logout(link);
    ForgetClass();
    PostToFrame(link, SessionEventLoggedOut, 0, nullptr);
}

void CSessionCommands::ForgetClass()
{
    m_env.m_userList.DeleteAll();
    m_env.m_classroomList.DeleteAll();
    // The copies go with the roster: a teacher rejoining after the next login is the teacher again.
    m_env.m_teacher = UserRecord{};
    m_env.m_assistant = UserRecord{};
}

void CSessionCommands::LogInAgain(CNetLinkWnd& link)
{
    PostToFrame(link, SessionEventLogInAgain, 0, nullptr);
}

void CSessionCommands::EnterClassroom(CNetLinkWnd& link, uint32_t classroomId)
{
    const std::vector<uint8_t> bytes = WordAndId(kCmdEnterClassroom, classroomId);
    link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CSessionCommands::OpenSecondLink(CNetLinkWnd& link)
{
    // Connecting blocks; it runs on its own worker so the UI thread goes on.
    if (m_secondLinkWorker.IsRunning())
        return;
    m_secondLinkWorker.Wait(0);
    CClientEnv& env = m_env;
    const std::string host = env.ServerListenIP;
    const auto port = net::HostToNet16(static_cast<uint16_t>(env.ServerListenPort));
    const int connectType = env.Connect;
    const std::string proxyHost = env.ProxyServerIP;
    const auto proxyPort = net::HostToNet16(static_cast<uint16_t>(env.ProxyServerPort));
    const std::string user = env.ProxyServerUSERNAME;
    const std::string password = env.ProxyServerPASSWORD;
    const std::vector<uint8_t> request = WordAndId(kCmdSecondLink, env.m_self.id);
    CConnectSocket* second = &link.m_secondLink;
    net::ReceiveCallback receive = link.ReceiveCallback();
    m_secondLinkWorker.Start([=] {
        if (second->Create(receive, host.c_str(), port, connectType, proxyHost.c_str(), proxyPort, user.c_str(),
                           password.c_str()))
            second->Send(request.data(), static_cast<int>(request.size()), 1);
    });
}
