#include "testserver/ClassroomServer.h"

#include "core/wire/PasswordChange.h"

#include "core/wire/ClassCommands.h"
#include "core/wire/ClassroomRecord.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/ByteStream.h"
#include "platform/net/NetWire.h"
#include "testserver/ServerCommands.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace testserver;

namespace {

// Groups one creator may hold at a time; requests beyond it are dropped.
constexpr size_t kMaxGroupsPerCreator = 1024;
// Longest ban kept; a longer acknowledgement is held to it.
constexpr uint64_t kMaxBanSeconds = 366ull * 24 * 3600;

// Flags the server keeps itself: no request sets or clears them.
constexpr uint32_t kServerFlags = UserFlagLoggedIn | UserFlagInClassroom;
// What a student's own client sets on itself: its voice and video casts, its hand, its screen cast.
constexpr uint32_t kStudentMaySet = UserFlagVoice | UserFlagVideo | UserFlagHandUp | UserFlagScreenCast;
// What it gives up by itself besides: the speaker's role when a teacher comes in, the lock when the
// last teacher-role member has gone.
constexpr uint32_t kStudentMayClear = kStudentMaySet | UserFlagSpeaker | UserFlagLocked;

// What the clients send by datagram or on the links that name their user: frames that may be lost
// or are taken at once. Receivers take nothing else from those paths, so neither does the server.
bool IsMediaFrame(CommandWord inner)
{
    if (inner.Class() != kClassFeature || !inner.IsImmediate())
        return false;
    switch (inner.Command()) {
    case ClassCommandVideoFrame:
    case ClassCommandVoice:
    case ClassCommandScreenFrame:
    case ClassCommandCursor:
    case ClassCommandNetMovieOp:
        return true;
    default:
        return false;
    }
}

bool IsFeature(CommandWord inner, uint8_t command)
{
    return inner.Class() == kClassFeature && inner.IsImmediate() && inner.Command() == command;
}

// What a screen sender sends: frames and the cursor.
bool IsScreenFrame(CommandWord inner)
{
    return IsFeature(inner, ClassCommandScreenFrame) || IsFeature(inner, ClassCommandCursor);
}

// Reads a u32 count followed by that many u32 ids; false when the packet is shorter than its count.
bool ReadIds(ByteReader& r, std::vector<uint32_t>& ids)
{
    const uint32_t n = r.U32();
    if (!r.Ok() || n > r.Remaining() / 4)
        return false;
    ids.resize(n);
    for (uint32_t& id : ids)
        id = r.U32();
    return r.Ok();
}

void WriteIds(ByteWriter& w, const std::vector<uint32_t>& ids)
{
    w.U32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids)
        w.U32(id);
}

} // namespace

CClassroomServer::CClassroomServer(ServerConfig config, IServerLinks& links)
    : m_config(std::move(config)), m_links(links), m_stampSender(m_config.stampSender)
{
    for (const ServerClassroom& c : m_config.classrooms) {
        Room& room = m_rooms[c.id];
        room.config = &c;
        room.params = c.params;
    }
    m_fileRelay = std::make_unique<CFileRelay>(m_config.fileFolder, FileRelaySinks());
}

CFileRelay::Sinks CClassroomServer::FileRelaySinks()
{
    CFileRelay::Sinks sinks;
    sinks.toUser = [this](uint32_t userId, const std::vector<uint8_t>& packet) {
        uint32_t linkId = 0;
        if (FindUser(userId, &linkId))
            m_links.SendToLink(linkId, packet);
    };
    sinks.toGroup = [this](uint32_t classroom, const std::vector<uint8_t>& packet) {
        auto it = m_rooms.find(classroom);
        if (it != m_rooms.end())
            m_links.SendUdp(it->second.config->groupAddress, it->second.config->groupPort, packet);
    };
    sinks.toClass = [this](uint32_t classroom, uint32_t exceptUser, const std::vector<uint8_t>& packet) {
        uint32_t except = 0;
        FindUser(exceptUser, &except);
        for (uint32_t member : Members(classroom))
            if (member != except)
                m_links.SendToLink(member, packet);
    };
    sinks.runOutside = [this](std::function<bool()> work, std::function<void(bool)> done) {
        m_links.RunOutside(std::move(work), std::move(done));
    };
    return sinks;
}

void CClassroomServer::OnLinkOpened(uint32_t link, uint32_t peerAddress, uint16_t peerPort)
{
    Link& state = m_linkStates[link];
    state = Link{};
    state.peerAddress = peerAddress;
    state.peerPort = peerPort;
    state.opened = state.lastSeen = Clock::now();
}

void CClassroomServer::OnLinkClosed(uint32_t linkId)
{
    auto it = m_linkStates.find(linkId);
    if (it == m_linkStates.end())
        return;
    Link& link = it->second;
    if (link.loggedIn) {
        Log(link.account->login + "'s link closed");
        LogOut(linkId, link);
    } else if (Link* session = BoundSession(link); session && session->secondLink == linkId) {
        session->secondLink = 0;
    }
    m_linkStates.erase(it);
}

uint32_t CClassroomServer::MaxPacketSize(uint32_t linkId) const
{
    auto it = m_linkStates.find(linkId);
    if (it == m_linkStates.end())
        return static_cast<uint32_t>(kLoginRequestSize);
    const Link& link = it->second;
    // A logged-in link, and a screen or video link of a logged-in user (the screen sender's links
    // carry whole frames); the second link carries nothing in.
    if (link.loggedIn || (link.kind != LinkKind::Open && link.kind != LinkKind::Second && BoundSession(link)))
        return net::kMaxFrameSize;
    if (link.kind == LinkKind::Open && IsMemberAddress(link.peerAddress))
        return kMaxUnnamedMediaFrame;
    return static_cast<uint32_t>(kLoginRequestSize);
}

bool CClassroomServer::IsMemberLink(uint32_t linkId) const
{
    auto it = m_linkStates.find(linkId);
    if (it == m_linkStates.end())
        return false;
    return it->second.loggedIn || (it->second.kind != LinkKind::Open && BoundSession(it->second));
}

bool CClassroomServer::LoginBegun(uint32_t linkId) const
{
    auto it = m_linkStates.find(linkId);
    return it != m_linkStates.end() && it->second.loginSent;
}

std::vector<uint32_t> CClassroomServer::ExpiredLinks(Clock::time_point now) const
{
    const auto loginLimit = std::chrono::milliseconds(m_config.loginTimeoutMs);
    const auto idleLimit = std::chrono::milliseconds(m_config.idleTimeoutMs);
    std::vector<uint32_t> expired;
    for (const auto& [id, link] : m_linkStates) {
        bool late = false;
        if (link.closing)
            late = true;
        else if (link.loggedIn)
            late = m_config.idleTimeoutMs != 0 && now - link.lastSeen > idleLimit;
        else if (link.kind != LinkKind::Open)
            late = !BoundSession(link);
        else
            late = m_config.loginTimeoutMs != 0 && now - link.opened > loginLimit;
        if (late)
            expired.push_back(id);
    }
    return expired;
}

void CClassroomServer::OnLinkPacket(uint32_t linkId, const uint8_t* data, size_t length)
{
    Link* link = FindLink(linkId);
    if (!link || link->closing)
        return Drop();
    link->lastSeen = Clock::now();
    if (!data || length < 4)
        return Drop();
    const CommandWord word(LoadU32(data));
    if (!word.HasMarker())
        return Drop();
    switch (word.Class()) {
    case kClassSession:
        HandleSession(linkId, *link, word.value, data + 4, length - 4);
        break;
    case kClassToUser:
    case kClassToGroup:
        if (!link->loggedIn)
            return TakeAddressLinkFrame(*link, data, length);
        HandleRouted(linkId, *link, data, length);
        break;
    default:
        Drop();
        break;
    }
}

CClassroomServer::Link* CClassroomServer::SessionAt(const Link& link, uint32_t userId, uint32_t* sessionId)
{
    Link* session = FindUser(userId, sessionId);
    return session && session->peerAddress == link.peerAddress ? session : nullptr;
}

CClassroomServer::Link* CClassroomServer::BoundSession(const Link& link, uint32_t* sessionId)
{
    return const_cast<Link*>(std::as_const(*this).BoundSession(link, sessionId));
}

const CClassroomServer::Link* CClassroomServer::BoundSession(const Link& link, uint32_t* sessionId) const
{
    if (link.kind == LinkKind::Open || link.closing)
        return nullptr;
    auto it = m_linkStates.find(link.sessionLink);
    if (it == m_linkStates.end() || !it->second.loggedIn || it->second.closing)
        return nullptr;
    if (sessionId)
        *sessionId = it->first;
    return &it->second;
}

size_t CClassroomServer::BoundLinks(uint32_t sessionId, LinkKind kind) const
{
    return static_cast<size_t>(std::count_if(m_linkStates.begin(), m_linkStates.end(), [&](const auto& l) {
        return l.second.kind == kind && l.second.sessionLink == sessionId && !l.second.closing;
    }));
}

void CClassroomServer::CloseSoon(uint32_t linkId, Link& link)
{
    if (link.closing)
        return;
    if (Link* session = BoundSession(link); session && session->secondLink == linkId)
        session->secondLink = 0;
    link.closing = true;
    m_toClose.push_back(linkId);
}

void CClassroomServer::CloseBoundLinks(uint32_t sessionId, std::optional<LinkKind> kind)
{
    for (auto& [id, link] : m_linkStates)
        if (link.kind != LinkKind::Open && link.sessionLink == sessionId && (!kind || link.kind == *kind))
            CloseSoon(id, link);
}

void CClassroomServer::TakeGreeting(uint32_t linkId, Link& link, const uint8_t* data, size_t length)
{
    // The second link and the screen links greet alike, with the id of the session they belong to,
    // from its address. The second link comes right after the login of a member receiving by TCP,
    // before that member can have a screen view announced; the screen links come once the screen
    // view is announced, two at most. Anything else naming the session is not its.
    ByteReader r(data, length);
    const uint32_t owner = r.U32();
    uint32_t sessionId = 0;
    Link* session = r.Ok() ? SessionAt(link, owner, &sessionId) : nullptr;
    if (!session) {
        Drop();
        return CloseSoon(linkId, link);
    }
    const bool secondFree = session->secondLink == 0 && (session->connection & 0x0F) == 0;
    const bool screenFree = session->screenViewOn && BoundLinks(sessionId, LinkKind::Screen) < 2;
    if (screenFree || secondFree) {
        link.kind = screenFree ? LinkKind::Screen : LinkKind::Second;
        link.sessionLink = sessionId;
        if (link.kind == LinkKind::Second)
            session->secondLink = linkId;
        return;
    }
    Drop();
    CloseSoon(linkId, link);
}

void CClassroomServer::TakeAddressLinkFrame(Link& link, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    CommandHeader header;
    if (!header.Read(r))
        return Drop();
    if (link.kind == LinkKind::Open) {
        // A video link names its user with its first frame: a video frame of a logged-in member
        // whose session link comes from the same address, to a viewer group that session made (a
        // cast or a watch request makes one before its frames), while the session has fewer than its
        // two video links. A frame that does not qualify leaves the link as it was.
        uint32_t sessionId = 0;
        Link* session = IsFeature(header.innerWord, ClassCommandVideoFrame) &&
                                CommandWord(header.routingWord).Class() == kClassToGroup
                            ? SessionAt(link, header.sender, &sessionId)
                            : nullptr;
        if (!session || !m_groups.count({header.sender, header.target}) || BoundLinks(sessionId, LinkKind::Video) >= 2)
            return Drop();
        link.kind = LinkKind::Video;
        link.sessionLink = sessionId;
    }
    uint32_t sessionId = 0;
    Link* session = BoundSession(link, &sessionId);
    bool taken = false;
    if (session && link.kind == LinkKind::Screen)
        taken = session->screenViewOn && IsScreenFrame(header.innerWord);
    else if (session && link.kind == LinkKind::Video)
        taken = IsFeature(header.innerWord, ClassCommandVideoFrame);
    if (!taken)
        return Drop();
    HandleRouted(sessionId, *session, data, length, Intake::AddressLink);
}

void CClassroomServer::HandleSession(uint32_t linkId, Link& link, uint32_t word, const uint8_t* data, size_t length)
{
    const uint8_t command = CommandWord(word).Command();
    // Before the login only the login itself and the greeting of a link that names its session are
    // taken; a link bound to a session takes neither.
    if (!link.loggedIn) {
        if (link.kind != LinkKind::Open)
            return Drop();
        if (command == CommandWord(kReqLogin).Command())
            return HandleLogin(linkId, link, data, length);
        if (command == CommandWord(kReqSecondLink).Command())
            return TakeGreeting(linkId, link, data, length);
        return Drop();
    }

    switch (command) {
    case CommandWord(kReqLogout).Command():
        // The id in the request is not trusted: a link only ever logs itself out.
        Log(link.account->login + " logged out");
        LogOut(linkId, link);
        break;
    case CommandWord(kReqEnterClassroom).Command():
        HandleEnter(linkId, link, data, length);
        break;
    case CommandWord(kReqCreateGroup).Command():
    case CommandWord(kReqDeleteGroup).Command():
    case CommandWord(kReqAddGroupMembers).Command():
    case CommandWord(kReqRemoveGroupMembers).Command():
        HandleGroup(link, command, data, length);
        break;
    case CommandWord(kReqKeepAlive).Command():
        if (length < 4) {
            Drop();
            break;
        }
        if (m_keepAliveSilent)
            break;
        {
            ByteWriter w(4);
            w.U32(kNoticeKeepAliveAnswer);
            m_links.SendToLink(linkId, w.Buffer());
        }
        break;
    case CommandWord(kReqSetUserFlags).Command():
        HandleFlags(link, word, data, length);
        break;
    case CommandWord(kReqUserUpdate).Command():
        HandleUserUpdate(link, data, length);
        break;
    case CommandWord(kReqKickOutAck).Command():
        HandleKickOutAck(link, data, length);
        break;
    case CommandWord(kReqClassParams).Command():
        HandleClassParams(link, data, length);
        break;
    case CommandWord(kReqClassState).Command():
        // Taken without an answer.
        if (length < 5)
            Drop();
        break;
    case CommandWord(kReqClassText).Command():
        HandleClassText(link, data, length);
        break;
    case kRelayedFileDistribution:
        // Offers, blocks, the end and stop of an upload, and the receivers' missing-block requests.
        m_fileRelay->OnRequest(UserId(link), link.classroom,
                               link.classroom != 0 && (IsTeacherRole(link) || (link.flags & UserFlagSpeaker)),
                               CFileRelay::OwnFolder(link.account->login), CommandWord(word).SubCode(),
                               std::span<const uint8_t>(data, length));
        break;
    default:
        Drop();
        break;
    }
}

void CClassroomServer::HandleLogin(uint32_t linkId, Link& link, const uint8_t* data, size_t length)
{
    if (length < kLoginRequestSize - 4)
        return Drop();
    ByteReader r(data, length);
    std::string name = r.FixedText(kNameWidth);
    name.resize(Utf8PrefixLength(name, kNameWidth - 1));
    const CPasswordStore::Field password = CPasswordStore::FieldOf(r.Current());
    r.Skip(kNameWidth);
    const uint8_t speed = r.U8();
    const uint8_t connection = r.U8();
    const uint32_t udpAddress = r.U32();
    const uint16_t udpPort = r.U16();
    const uint8_t version = r.U8();
    if (!r.Ok())
        return Drop();
    link.loginSent = true;

    auto reply = [&](uint8_t code) {
        ByteWriter w(4);
        w.U32(kNoticeLoginReply | code);
        m_links.SendToLink(linkId, w.Buffer());
    };
    if (m_refuseVersion || version != m_config.clientVersion)
        return reply(kLoginVersionRefused);

    const ServerAccount* account = m_config.FindAccount(name);
    // An unknown name costs the same comparison as a known one.
    const bool match = m_passwords.Matches(account, password);
    if (!account || !match)
        return reply(kLoginBadCredentials);
    if (FindUser(account->id))
        return reply(kLoginAlreadyIn);

    link.loggedIn = true;
    link.account = account;
    m_userLinks[account->id] = linkId;
    Log(account->login + " logged in");
    link.flags = UserFlagLoggedIn;
    link.speed = speed;
    link.connection = connection;
    link.udpAddress = udpAddress;
    link.udpPort = udpPort;
    link.seenAddress = link.peerAddress;
    link.seenPort = udpPort;
    link.classroom = 0;

    const bool force = m_forceVersion != 0;
    ByteWriter w(4 + kLoginReplyFieldsSize);
    w.U32(kNoticeLoginReply | kLoginAccepted);
    w.U16(m_udpPort);
    w.U8(static_cast<uint8_t>(account->role));
    w.U32(account->id);
    w.FixedText(account->displayName, kNameWidth);
    w.U32(link.peerAddress);
    w.U16(m_udpPort); // screen data come to the same socket
    w.U32(m_config.keepAliveMs);
    w.U16(m_config.packSize);
    w.U16(force ? m_forceVersion : m_config.newestVersion);
    w.U8(force || m_config.forceUpdate ? 1 : 0);
    m_links.SendToLink(linkId, w.Buffer());

    ByteWriter list;
    list.U32(kNoticeClassroomList);
    list.U32(static_cast<uint32_t>(m_rooms.size()));
    for (const auto& [id, room] : m_rooms)
        PackClassroomRecord(list, MakeClassroomRecord(room));
    m_links.SendToLink(linkId, list.Buffer());

    BroadcastRoomsOwnedBy(account->id);
}

void CClassroomServer::HandleEnter(uint32_t linkId, Link& link, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    const uint32_t id = r.U32();
    auto roomIt = m_rooms.find(id);
    if (!r.Ok() || roomIt == m_rooms.end())
        return Drop();
    Room& room = roomIt->second;

    if (const uint32_t seconds = BanSecondsLeft(link.account->login, id)) {
        ByteWriter w(8);
        w.U32(kNoticeKickedOut).U32(seconds);
        m_links.SendToLink(linkId, w.Buffer());
        return;
    }

    const bool again = link.classroom == id;
    if (!again) {
        if (link.classroom != 0)
            LeaveClassroom(linkId, link);
        link.classroom = id;
        link.flags = UserFlagLoggedIn | UserFlagInClassroom;
        m_members[id].push_back(linkId);
    }

    // The entry reply goes before the roster: the client's role rule for the roster reads the
    // classroom's owner that the reply makes current.
    const ServerClassroom& c = *room.config;
    ByteWriter w(512);
    w.U32(kNoticeEntryReply);
    w.U32(c.id).U32(c.groupAddress).U16(c.groupPort);
    if (IsTeacherRole(link) && UserId(link) == c.ownerId)
        w.FixedText(room.params, kClassParamsWidth);
    w.I32(c.bandwidth);
    w.Text16(c.fileServerUrl.empty() ? m_fileServerUrl : c.fileServerUrl);
    w.Text16(c.welcome);
    m_links.SendToLink(linkId, w.Buffer());

    const std::vector<uint32_t> members = Members(id);
    ByteWriter roster(12 + members.size() * kUserRecordWireSize);
    roster.U32(kNoticeUserList).U32(id).U32(static_cast<uint32_t>(members.size()));
    for (uint32_t member : members)
        PackUserRecord(roster, MakeUserRecord(m_linkStates.at(member)));
    m_links.SendToLink(linkId, roster.Buffer());

    if (again)
        return;
    Log(link.account->login + " entered classroom " + std::to_string(id));
    ByteWriter joined(4 + kUserRecordWireSize);
    joined.U32(kNoticeUserJoined);
    PackUserRecord(joined, MakeUserRecord(link));
    SendToClassroom(id, joined.Buffer(), linkId);
    BroadcastClassroomChanged(id);
    OfferTestPaper(linkId, link);
}

void CClassroomServer::OfferTestPaper(uint32_t linkId, const Link& link)
{
    if (!m_testPaper || link.classroom != m_testPaper->Classroom())
        return;
    auto room = m_rooms.find(link.classroom);
    uint32_t teacherLink = 0;
    const Link* teacher = room == m_rooms.end() ? nullptr : FindUser(room->second.config->ownerId, &teacherLink);
    if (!teacher || teacher->classroom != link.classroom)
        return;
    const auto send = [this](uint32_t to, const std::vector<uint8_t>& packet) { m_links.SendToLink(to, packet); };
    const std::vector<uint32_t> targets = linkId == teacherLink ? Members(link.classroom) : std::vector{linkId};
    for (uint32_t target : targets) {
        const Link& member = m_linkStates.at(target);
        if (RoleIn(member) == UserRoleStudent)
            m_testPaper->Hand(target, (member.connection & 0x0F) == 2, UserId(*teacher), teacher->account->login, send);
    }
}

void CClassroomServer::HandleFlags(Link& link, uint32_t word, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    const uint32_t mask = r.U32();
    const uint8_t set = r.U8();
    std::vector<uint32_t> ids;
    if (!r.Ok() || !ReadIds(r, ids))
        return Drop();

    // A teacher or assistant changes the flags of the members of its classroom; a student only its
    // own, and only those its own client changes on itself: the rights (speaker, record, whiteboard)
    // are the teacher's to give. The server's own flags are nobody's to change.
    if (mask & kServerFlags)
        return Drop();
    if (!IsTeacherRole(link) && (mask & ~(set ? kStudentMaySet : kStudentMayClear)))
        return Drop();
    const uint32_t self = UserId(link);
    // A student's screen-cast flag marks its own running cast, which it may start only as the speaker
    // or with the teacher's grant of the flag: without either it would only block others' broadcasts.
    if (!IsTeacherRole(link) && set && (mask & UserFlagScreenCast)) {
        const Link* own = FindUser(self);
        if (!own || !(own->flags & (UserFlagSpeaker | UserFlagScreenCast)))
            return Drop();
    }
    const bool leader = link.classroom != 0 && IsTeacherRole(link);
    std::vector<uint32_t> applied;
    for (uint32_t id : ids) {
        Link* target = FindUser(id);
        if (!target || (id != self && !(leader && target->classroom == link.classroom)))
            continue;
        if (std::find(applied.begin(), applied.end(), id) != applied.end())
            continue;
        target->flags = set ? (target->flags | mask) : (target->flags & ~mask);
        applied.push_back(id);
    }
    if (applied.empty())
        return Drop();

    ByteWriter w(13 + 4 * applied.size());
    w.U32(kNoticeUserFlags | CommandWord(word).SubCode()).U32(mask).U8(set);
    WriteIds(w, applied);
    if (link.classroom != 0) {
        SendToClassroom(link.classroom, w.Buffer(), 0);
    } else {
        uint32_t linkId = 0;
        if (FindUser(self, &linkId))
            m_links.SendToLink(linkId, w.Buffer());
    }
}

void CClassroomServer::HandleGroup(Link& link, uint8_t command, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    const uint32_t group = r.U32();
    if (!r.Ok())
        return Drop();
    const GroupKey key{UserId(link), group};
    if (command == CommandWord(kReqDeleteGroup).Command()) {
        m_groups.erase(key);
        return;
    }
    std::vector<uint32_t> ids;
    if (!ReadIds(r, ids))
        return Drop();

    // A group holds members of the creator's classroom only, so it is never larger than the
    // classroom, however many ids the request names.
    auto members = [&] {
        std::set<uint32_t> in;
        for (uint32_t id : ids) {
            const Link* to = FindUser(id);
            if (to && link.classroom != 0 && to->classroom == link.classroom)
                in.insert(id);
        }
        return in;
    };
    auto it = m_groups.find(key);
    if (command == CommandWord(kReqCreateGroup).Command()) {
        if (it == m_groups.end()) {
            const size_t held = std::count_if(m_groups.begin(), m_groups.end(),
                                              [&](const auto& g) { return g.first.first == key.first; });
            if (held >= kMaxGroupsPerCreator)
                return Drop();
            it = m_groups.emplace(key, std::set<uint32_t>{}).first;
        }
        it->second = members();
        return;
    }
    // Adding to or removing from a group never registered is dropped.
    if (it == m_groups.end())
        return Drop();
    if (command == CommandWord(kReqAddGroupMembers).Command()) {
        it->second.merge(members());
        return;
    }
    for (uint32_t id : ids)
        it->second.erase(id);
}

void CClassroomServer::HandleUserUpdate(Link& link, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    const uint8_t kind = r.U8();
    if (r.Ok() && kind == kUpdatePassword)
        return HandlePasswordChange(link, data, length);
    if (!r.Ok() || kind != kUpdateScore)
        return Drop();
    const uint32_t classroom = r.U32();
    const int32_t delta = r.I32();
    std::vector<uint32_t> ids;
    if (!r.Ok() || !ReadIds(r, ids))
        return Drop();
    // Only the classroom's teacher or assistant gives and takes scores.
    if (classroom == 0 || link.classroom != classroom || !IsTeacherRole(link))
        return Drop();

    std::vector<uint32_t> applied;
    for (uint32_t id : ids) {
        const Link* target = FindUser(id);
        if (!target || target->classroom != classroom)
            continue;
        if (std::find(applied.begin(), applied.end(), id) != applied.end())
            continue;
        m_scores[id] = ScoreAfterDelta(m_scores[id], delta);
        applied.push_back(id);
    }
    if (applied.empty())
        return;
    ByteWriter w(16 + 4 * applied.size());
    w.U32(kNoticeScores).U32(classroom).I32(delta);
    WriteIds(w, applied);
    SendToClassroom(classroom, w.Buffer(), 0);
}

void CClassroomServer::HandlePasswordChange(Link& link, const uint8_t* data, size_t length)
{
    // The request carries no old password: it is the session that logged in with it that may
    // change it, and only for its own account, whatever ids the payload names.
    const std::optional<PasswordChangeRequest> request = PasswordChangeRequest::ReadPayload(data, length);
    if (!request || !link.loggedIn || !link.account || request->userId != link.account->id ||
        request->loginName != link.account->login)
        return Drop();
    m_passwords.Change(link.account->id, CPasswordStore::FieldOf(request->newPassword));
}

void CClassroomServer::HandleKickOutAck(Link& link, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    const uint32_t minutes = r.U32();
    if (!r.Ok())
        return Drop();
    if (link.classroom == 0 || minutes == 0)
        return;
    // A ban is the teacher's word: only a kick-out the classroom's teacher sent this member bans it,
    // for no longer than the teacher said. Nobody kicks out the teacher, so it is never banned.
    Room& room = m_rooms[link.classroom];
    auto kick = room.kickedOut.find(UserId(link));
    if (kick == room.kickedOut.end() || IsClassroomTeacher(link))
        return Drop();
    const uint32_t named = kick->second;
    room.kickedOut.erase(kick);
    const uint64_t seconds = std::min<uint64_t>(uint64_t(std::min(minutes, named)) * 60, kMaxBanSeconds);
    if (seconds == 0)
        return;
    Clock::time_point& until = room.bans[link.account->login];
    until = std::max(until, Clock::now() + std::chrono::seconds(seconds));
}

void CClassroomServer::HandleClassParams(Link& link, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    const uint32_t classroom = r.U32();
    std::string params = r.FixedText(kClassParamsWidth);
    auto it = m_rooms.find(classroom);
    if (!r.Ok() || it == m_rooms.end())
        return Drop();
    // The parameters belong to the classroom's own teacher.
    if (!IsTeacherRole(link) || UserId(link) != it->second.config->ownerId)
        return Drop();
    params.resize(Utf8PrefixLength(params, kClassParamsWidth - 1));
    it->second.params = std::move(params);
}

void CClassroomServer::HandleClassText(Link& link, const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    const uint16_t n = r.U16();
    const std::span<const uint8_t> text = r.Span(n);
    if (!r.Ok())
        return Drop();
    if (link.classroom == 0 || !IsTeacherRole(link))
        return Drop();
    ByteWriter w(6 + n);
    w.U32(kNoticeClassText).U16(n).Bytes(text);
    SendToClassroom(link.classroom, w.Buffer(), 0);
}

void CClassroomServer::HandleRouted(uint32_t linkId, Link& link, const uint8_t* data, size_t length, Intake intake)
{
    if (length < CommandHeader::kSize || !link.loggedIn || link.classroom == 0)
        return Drop();
    const CommandWord inner(LoadU32(data + CommandHeader::kInnerWordOffset));
    if (!inner.HasMarker())
        return Drop();
    // Off the session link nothing but media frames: a datagram or a link that names its user proves
    // only an address, which any host on the network can forge.
    const bool media = IsMediaFrame(inner);
    if (intake != Intake::Session && !media)
        return Drop();
    // Inner session commands reach the receiver's session handler; only the families that clients
    // relay to each other may pass, or a member could forge the server's own notices.
    if (inner.Class() == kClassSession) {
        const uint8_t c = inner.Command();
        if (c != kRelayedUserUpdate && c != kRelayedFileDistribution && c != kRelayedQuiz)
            return Drop();
    } else if (inner.Class() != kClassFeature) {
        return Drop();
    }

    // A member announces to the class only files of its own folder, which the receivers file and
    // fetch by the name it gives: never one in another member's name.
    if (inner.Class() == kClassSession && inner.Command() == kRelayedFileDistribution &&
        (inner.SubCode() == DistributionAnnounce || inner.SubCode() == DistributionComplete)) {
        // Read as the receivers read it, so that the name judged is the name they file.
        const std::optional<FileNotice> notice = FileNotice::Read(
            std::span<const uint8_t>(data + CommandHeader::kSize, length - CommandHeader::kSize), kMaxSentNameBytes);
        if (!notice || !CFileRelay::IsInFolder(notice->name, CFileRelay::OwnFolder(link.account->login)))
            return Drop();
    }

    // The uploader's notice that its file is complete goes on once the server holds the file.
    if (inner.Class() == kClassSession && inner.Command() == kRelayedFileDistribution &&
        inner.SubCode() == DistributionComplete && length >= CommandHeader::kSize + 4) {
        const uint32_t sender = UserId(link);
        std::vector<uint8_t> held(data, data + length);
        const bool holding = m_fileRelay->HoldWhileStoring(
            LoadU32(data + CommandHeader::kSize), [this, sender, held = std::move(held)](bool stored) {
                uint32_t senderLink = 0;
                if (Link* from = FindUser(sender, &senderLink); from && stored)
                    HandleRouted(senderLink, *from, held.data(), held.size());
            });
        if (holding)
            return;
    }

    std::vector<uint8_t> packet(data, data + length);
    const uint32_t self = UserId(link);
    if (m_stampSender) {
        StoreU32(packet.data() + 8, self);
        StoreU32(packet.data() + CommandHeader::kInnerCommandOffset, self);
    }
    const uint32_t target = LoadU32(data + 4);
    const uint32_t classroom = link.classroom;
    // Nobody kicks out the classroom's teacher; the kick-outs the teacher sends are remembered, for
    // the ban that the kicked member's acknowledgement asks for.
    const bool kickOut = inner.Class() == kClassFeature && inner.Command() == ClassCommandKickOut;
    const uint32_t kickMinutes = length >= CommandHeader::kSize + 4 ? LoadU32(data + CommandHeader::kSize) : 0;
    const bool teacherKicks = kickOut && IsClassroomTeacher(link);
    // What the member announces on its session (a screen view, a voice cast) counts once the
    // packet is known to reach someone: it opens the member's screen links and datagrams.
    const auto noteAnnouncement = [&] {
        if (intake == Intake::Session && inner.Class() == kClassFeature)
            NoteAnnouncement(linkId, link, inner.value);
    };
    const auto deliver = [&](uint32_t toLink, const Link& to) {
        if (kickOut) {
            if (IsClassroomTeacher(to)) {
                Drop();
                return;
            }
            if (teacherKicks)
                m_rooms[classroom].kickedOut[UserId(to)] = kickMinutes;
        }
        if (intake == Intake::Datagram)
            SendOnMediaPath(to, packet);
        else if (media)
            m_links.SendMediaToLink(toLink, packet);
        else if (!IsTeacherRole(link))
            m_links.SendClassmateToLink(toLink, packet, linkId);
        else
            m_links.SendToLink(toLink, packet);
    };

    if (CommandWord(LoadU32(data)).Class() == kClassToUser) {
        uint32_t targetLink = 0;
        const Link* to = FindUser(target, &targetLink);
        if (!to || to->classroom != classroom || target == self)
            return Drop();
        noteAnnouncement();
        deliver(targetLink, *to);
        return;
    }

    if (target == kGroupWholeClass) {
        noteAnnouncement();
        for (uint32_t member : Members(classroom))
            if (member != linkId)
                deliver(member, m_linkStates.at(member));
        return;
    }
    auto it = m_groups.find({self, target});
    if (it == m_groups.end())
        return Drop();
    noteAnnouncement();
    for (uint32_t member : it->second) {
        uint32_t memberLink = 0;
        const Link* to = FindUser(member, &memberLink);
        if (to && to->classroom == classroom && member != self)
            deliver(memberLink, *to);
    }
}

void CClassroomServer::NoteAnnouncement(uint32_t linkId, Link& link, uint32_t innerWord)
{
    const CommandWord inner(innerWord);
    switch (inner.Command()) {
    case ClassCommandScreenBroadcast:
        // A screen view starts for the class, a send group or (a viewer who came in later) one
        // member; it ends when the class or group is told. Its screen links go with it.
        if (inner.SubCode() == 1) {
            link.screenViewOn = true;
        } else if (inner.SubCode() == 0) {
            link.screenViewOn = false;
            CloseBoundLinks(linkId, LinkKind::Screen);
        }
        break;
    case ClassCommandVoiceCast:
        if (inner.SubCode() == 1)
            link.voiceCastOn = true;
        else if (inner.SubCode() == 0)
            link.voiceCastOn = false;
        break;
    default:
        break;
    }
}

bool CClassroomServer::IsClassroomTeacher(const Link& link) const
{
    return link.loggedIn && link.classroom != 0 && RoleIn(link) == UserRoleTeacher;
}

void CClassroomServer::SendOnMediaPath(const Link& to, const std::vector<uint8_t>& packet)
{
    if ((to.connection & 0x0F) == 0 && to.secondLink != 0) {
        m_links.SendMediaToLink(to.secondLink, packet);
        return;
    }
    m_links.SendUdp(to.seenAddress, to.seenPort, packet);
}

bool CClassroomServer::IsMemberAddress(uint32_t address) const
{
    return std::any_of(m_linkStates.begin(), m_linkStates.end(),
                       [&](const auto& l) { return l.second.loggedIn && l.second.peerAddress == address; });
}

void CClassroomServer::OnUdpPacket(const uint8_t* data, size_t length, uint32_t address, uint16_t port)
{
    if (data && length >= CommandHeader::kSize) {
        const CommandWord outer(LoadU32(data));
        if (outer.HasMarker() && (outer.Class() == kClassToUser || outer.Class() == kClassToGroup)) {
            // Media frames by UDP: the sender named in the header must be the one the datagram
            // came from, or anyone could pose as the teacher.
            uint32_t linkId = 0;
            Link* link = FindUser(LoadU32(data + 8), &linkId);
            if (!link || address == 0 || link->seenAddress != address || link->seenPort != port)
                return Drop();
            // Screen frames come by datagram while the member casts its screen, or replays a lesson,
            // which announces a voice cast first: at any other time they are not its.
            const CommandWord inner(LoadU32(data + CommandHeader::kInnerWordOffset));
            if (IsScreenFrame(inner) && !link->screenViewOn && !link->voiceCastOn)
                return Drop();
            return HandleRouted(linkId, *link, data, length, Intake::Datagram);
        }
    }
    ByteReader r(data, length);
    const uint32_t word = r.U32();
    const uint32_t id = r.U32();
    if (!r.Ok() || word != kReqKeepAlive)
        return Drop();
    const Link* link = FindUser(id);
    if (!link)
        return Drop();
    if (m_keepAliveSilent)
        return;
    // The answer goes to the address the server holds for that user, never to one the datagram
    // names, so a forged id cannot point the server at a third party.
    ByteWriter w(4);
    w.U32(kNoticeKeepAliveAnswer);
    m_links.SendUdp(link->seenAddress, link->seenPort, w.Buffer());
}

void CClassroomServer::LogOut(uint32_t linkId, Link& link)
{
    if (!link.loggedIn)
        return;
    const uint32_t self = UserId(link);
    if (link.classroom != 0)
        LeaveClassroom(linkId, link);
    std::erase_if(m_groups, [&](const auto& g) { return g.first.first == self; });
    // Its second, screen and video links end with it.
    CloseBoundLinks(linkId);
    link.secondLink = 0;
    m_fileRelay->OnUserGone(self);
    if (auto it = m_userLinks.find(self); it != m_userLinks.end() && it->second == linkId)
        m_userLinks.erase(it);
    link.loggedIn = false;
    link.flags = 0;
    link.account = nullptr;
    BroadcastRoomsOwnedBy(self);
}

void CClassroomServer::LeaveClassroom(uint32_t linkId, Link& link)
{
    const uint32_t classroom = link.classroom;
    if (auto room = m_rooms.find(classroom); room != m_rooms.end())
        room->second.kickedOut.erase(UserId(link));
    link.classroom = 0;
    link.flags &= ~UserFlagInClassroom;
    // What it announced to the class ends with its stay there.
    link.screenViewOn = false;
    link.voiceCastOn = false;
    CloseBoundLinks(linkId, LinkKind::Screen);
    if (auto members = m_members.find(classroom); members != m_members.end()) {
        std::erase(members->second, linkId);
        if (members->second.empty())
            m_members.erase(members);
    }
    if (m_testPaper)
        m_testPaper->Forget(linkId);
    ByteWriter w(8);
    w.U32(kNoticeUserLeft).U32(UserId(link));
    SendToClassroom(classroom, w.Buffer(), linkId);
    BroadcastClassroomChanged(classroom);
}

CClassroomServer::Link* CClassroomServer::FindLink(uint32_t linkId)
{
    auto it = m_linkStates.find(linkId);
    return it == m_linkStates.end() ? nullptr : &it->second;
}

CClassroomServer::Link* CClassroomServer::FindUser(uint32_t userId, uint32_t* linkId)
{
    return const_cast<Link*>(std::as_const(*this).FindUser(userId, linkId));
}

const CClassroomServer::Link* CClassroomServer::FindUser(uint32_t userId, uint32_t* linkId) const
{
    auto user = m_userLinks.find(userId);
    if (user == m_userLinks.end())
        return nullptr;
    auto it = m_linkStates.find(user->second);
    if (it == m_linkStates.end() || !it->second.loggedIn)
        return nullptr;
    if (linkId)
        *linkId = user->second;
    return &it->second;
}

uint32_t CClassroomServer::RoleIn(const Link& link) const
{
    if (!link.account)
        return 0;
    if (link.account->role == UserRoleStudent)
        return UserRoleStudent;
    auto it = m_rooms.find(link.classroom);
    const bool owner = it != m_rooms.end() && it->second.config->ownerId == link.account->id;
    return owner ? UserRoleTeacher : UserRoleAssistant;
}

bool CClassroomServer::IsTeacherRole(const Link& link) const
{
    return link.account && link.account->role != UserRoleStudent;
}

UserRecord CClassroomServer::MakeUserRecord(const Link& link) const
{
    UserRecord rec;
    rec.id = UserId(link);
    rec.loginName = link.account ? link.account->login : std::string();
    rec.displayName = link.account ? link.account->displayName : std::string();
    rec.role = RoleIn(link);
    rec.flags = link.flags;
    rec.speed = link.speed;
    rec.protocol = link.connection & 0x0F;
    rec.connectType = link.connection >> 4;
    rec.address = link.udpAddress;
    rec.port = link.udpPort;
    rec.address2 = link.seenAddress;
    rec.port2 = link.seenPort;
    auto score = m_scores.find(rec.id);
    rec.score = score == m_scores.end() ? 0 : score->second;
    return rec;
}

ClassroomRecord CClassroomServer::MakeClassroomRecord(const Room& room) const
{
    const ServerClassroom& c = *room.config;
    ClassroomRecord rec;
    rec.id = c.id;
    rec.name = c.name;
    rec.owner = c.ownerId;
    if (const ServerAccount* owner = m_config.FindAccountById(c.ownerId))
        rec.name2 = owner->displayName;
    rec.teacherOnline = (c.ownerId != 0 && FindUser(c.ownerId)) ? 1 : 0;
    rec.onlineCount = static_cast<uint32_t>(Members(c.id).size());
    rec.capacity = c.capacity;
    return rec;
}

const std::vector<uint32_t>& CClassroomServer::Members(uint32_t classroom) const
{
    static const std::vector<uint32_t> kNone;
    auto it = m_members.find(classroom);
    return it == m_members.end() || classroom == 0 ? kNone : it->second;
}

void CClassroomServer::SendToClassroom(uint32_t classroom, const std::vector<uint8_t>& packet, uint32_t exceptLink)
{
    for (uint32_t member : Members(classroom)) {
        if (member != exceptLink || exceptLink == 0)
            m_links.SendToLink(member, packet);
    }
}

void CClassroomServer::SendToAll(const std::vector<uint8_t>& packet)
{
    for (const auto& [id, link] : m_linkStates) {
        if (link.loggedIn)
            m_links.SendToLink(id, packet);
    }
}

void CClassroomServer::BroadcastClassroomChanged(uint32_t classroom)
{
    auto it = m_rooms.find(classroom);
    if (it == m_rooms.end())
        return;
    ByteWriter w(4 + kClassroomRecordWireSize);
    w.U32(kNoticeClassroomChanged);
    PackClassroomRecord(w, MakeClassroomRecord(it->second));
    SendToAll(w.Buffer());
}

void CClassroomServer::BroadcastRoomsOwnedBy(uint32_t userId)
{
    for (const auto& [id, room] : m_rooms) {
        if (room.config->ownerId == userId)
            BroadcastClassroomChanged(id);
    }
}

bool CClassroomServer::FindLinkOfUser(uint32_t userId, uint32_t* link) const
{
    return FindUser(userId, link) != nullptr;
}

bool CClassroomServer::IsLoggedIn(uint32_t userId) const
{
    return FindUser(userId) != nullptr;
}

uint32_t CClassroomServer::ClassroomOf(uint32_t userId) const
{
    const Link* link = FindUser(userId);
    return link ? link->classroom : 0;
}

uint32_t CClassroomServer::UserFlags(uint32_t userId) const
{
    const Link* link = FindUser(userId);
    return link ? link->flags : 0;
}

uint32_t CClassroomServer::UserScore(uint32_t userId) const
{
    auto it = m_scores.find(userId);
    return it == m_scores.end() ? 0 : it->second;
}

std::string CClassroomServer::ClassParams(uint32_t classroom) const
{
    auto it = m_rooms.find(classroom);
    return it == m_rooms.end() ? std::string() : it->second.params;
}

uint32_t CClassroomServer::BanSecondsLeft(const std::string& login, uint32_t classroom) const
{
    auto room = m_rooms.find(classroom);
    if (room == m_rooms.end())
        return 0;
    auto ban = room->second.bans.find(login);
    if (ban == room->second.bans.end())
        return 0;
    const auto left = ban->second - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up, so a ban with a fraction of a second left still counts.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return static_cast<uint32_t>(std::min<int64_t>(seconds, UINT32_MAX));
}

int CClassroomServer::GroupSize(uint32_t creator, uint32_t group) const
{
    auto it = m_groups.find({creator, group});
    return it == m_groups.end() ? -1 : static_cast<int>(it->second.size());
}
