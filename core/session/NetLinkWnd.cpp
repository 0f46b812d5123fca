#include "core/session/NetLinkWnd.h"

#include "core/settings/ClientEnv.h"
#include "core/wire/CommandRights.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/ExchangePeers.h"
#include "core/wire/GroupCommands.h"

#include <QtGlobal>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <vector>

CNetLinkWnd g_netLink;

namespace {

// The environment object's values; defaults while there is none (before start-up and in tests).
class CClientNetLinkEnv : public INetLinkEnv
{
public:
    uint32_t OwnUserId() const override { return g_env ? g_env->m_self.id : 0; }
    bool IsClosing() const override { return g_env && g_env->m_closing.load() != 0; }
    bool RelayMultiData() const override { return g_env && g_env->RelayMultiData != 0; }
    uint16_t MulticastPort() const override { return g_env ? static_cast<uint16_t>(g_env->m_multicastPort.load()) : 0; }
    uint32_t PollingLinkMs() const override
    {
        return g_env && g_env->PollingLink > 0 ? static_cast<uint32_t>(g_env->PollingLink) : kDefaultPollingLinkMs;
    }

private:
    static constexpr uint32_t kDefaultPollingLinkMs = 30000;
};

const CClientNetLinkEnv s_defaultEnv;

// Largest immediate packet handled from the receive thread's own buffer; larger ones get a heap copy.
constexpr uint32_t kImmediateBufferSize = 64 * 1024;

// Room for a request with n ids: the word, a few fixed fields and the list.
size_t RequestCapacity(size_t n)
{
    return 4 * n + 256;
}

// The roster of no classroom.
std::shared_ptr<const CUserList::Roster> EmptyRoster()
{
    static const auto empty = std::make_shared<const CUserList::Roster>();
    return empty;
}

// A member's roster record names this address, as it reported it or as the server sees it.
bool HasAddress(const UserRecord& user, uint32_t address)
{
    return address != 0 && (user.address == address || user.address2 == address);
}

// ... and this address with this UDP port.
bool HasEndpoint(const UserRecord& user, uint32_t address, uint16_t port)
{
    return address != 0 &&
           ((user.address == address && user.port == port) || (user.address2 == address && user.port2 == port));
}

// A member whose relayed group packets the class takes in other members' names: any member that does
// not receive by multicast, since entering the classroom clears the relay setting only of those that
// do. The usual relayer is a student's machine on the LAN of a server that is not. A teacher-role
// record may still name multicast, which its own login turned off, so those members relay whatever
// it says. What a relayer sends in another's name cannot be told from what the server routed to it.
bool MayRelay(const UserRecord& member)
{
    constexpr uint32_t kReceiveByMulticast = 2;
    return member.IsTeacherRole() || member.protocol != kReceiveByMulticast;
}

} // namespace

std::shared_ptr<const CUserList::Roster> INetLinkEnv::Roster() const
{
    return g_env ? g_env->m_userList.Snapshot() : EmptyRoster();
}

uint32_t INetLinkEnv::ServerAddress() const
{
    return g_env ? g_env->m_serverAddr.load() : 0;
}

bool INetLinkEnv::IsServerDatagramSource(uint32_t address, uint16_t port) const
{
    return g_env && IsServerDatagramSourceOf(*g_env, address, port);
}

bool IsServerDatagramSourceOf(const CClientEnv& env, uint32_t address, uint16_t port)
{
    if (address == 0 || address != env.m_serverAddr.load())
        return false;
    const int32_t udp = env.m_serverUdpPort.load();
    const int32_t screen = env.m_serverScreenPort.load();
    return (udp > 0 && port == udp) || (screen > 0 && port == screen);
}

void NetReceiveCallback(const uint8_t* data, int32_t length, CNetSocket* socket)
{
    g_netLink.OnNetReceive(data, length, socket);
}

void NetUdpNotifyCallback(uint32_t, uint32_t, uint32_t) {}

CNetLinkWnd::CNetLinkWnd() : m_env(&s_defaultEnv)
{
    m_backlog->SetOnDrained([this] { ResumeLinks(); });
}

CNetLinkWnd::~CNetLinkWnd()
{
    // The backlog may outlive this window in the shares of work still queued elsewhere.
    m_backlog->SetOnDrained(nullptr);
    // Sockets go in reverse order of their declaration; closing them first stops their callbacks
    // before the lock and the handlers they reach are gone.
    m_assistMulticast.Close();
    m_castComputerLink.Close();
    m_classMulticast.Close();
    m_udpCast.Close();
    m_listenSocket.Close();
    m_secondLink.Close();
    for (auto& link : m_videoLinks)
        link.Close();
    for (auto& link : m_screenLinks)
        link.Close();
    m_sessionLink.Close();
}

bool CNetLinkWnd::Create()
{
    if (m_created.load())
        return true;
    if (!SetTimer(kTimerKeepAlive, Env().PollingLinkMs()))
        return false;
    m_created.store(true);
    return true;
}

void CNetLinkWnd::SetEnv(const INetLinkEnv* env)
{
    m_env.store(env ? env : &s_defaultEnv);
}

void CNetLinkWnd::SetRelaySink(std::function<void(const uint8_t*, uint32_t)> sink)
{
    std::lock_guard lock(m_relayMutex);
    m_relaySink = std::move(sink);
}

net::ReceiveCallback CNetLinkWnd::ReceiveCallback()
{
    return net::BatchReceiving(*this);
}

// ---- Header builders ----

void CNetLinkWnd::BuildGroupHeader(uint8_t* buffer, uint32_t& offset, GroupId target, uint32_t innerWord) const
{
    const uint32_t self = Env().OwnUserId();
    for (uint32_t v : {kRouteToGroup, target, self, innerWord, self}) {
        StoreU32(buffer + offset, v);
        offset += 4;
    }
}

void CNetLinkWnd::BuildUserHeader(uint8_t* buffer, uint32_t& offset, uint32_t targetUser, uint32_t innerWord) const
{
    const uint32_t self = Env().OwnUserId();
    for (uint32_t v : {kRouteToUser, targetUser, self, innerWord, self}) {
        StoreU32(buffer + offset, v);
        offset += 4;
    }
}

void CNetLinkWnd::BuildShortHeader(uint8_t* buffer, uint32_t& offset, uint32_t word) const
{
    StoreU32(buffer + offset, word);
    StoreU32(buffer + offset + 4, Env().OwnUserId());
    offset += 8;
}

void CNetLinkWnd::BuildGroupHeader(ByteWriter& w, GroupId target, CommandWord innerWord) const
{
    CommandHeader::ToGroup(target, Env().OwnUserId(), innerWord).Write(w);
}

void CNetLinkWnd::BuildUserHeader(ByteWriter& w, uint32_t targetUser, CommandWord innerWord) const
{
    CommandHeader::ToUser(targetUser, Env().OwnUserId(), innerWord).Write(w);
}

void CNetLinkWnd::BuildShortHeader(ByteWriter& w, CommandWord word) const
{
    ShortCommandHeader{word, Env().OwnUserId()}.Write(w);
}

// ---- Receive path ----

void CNetLinkWnd::OnNetReceive(const uint8_t* data, int32_t length, CNetSocket* socket)
{
    if (Env().IsClosing())
        return;
    std::lock_guard lock(m_recvLock);
    if (!data) {
        if (length == 0)
            OnSocketClosed(socket);
        return;
    }
    if (length <= 0)
        return;
    TakePacket(data, static_cast<uint32_t>(length), socket, WithSource(OriginOf(socket), net::CurrentPacketSource()),
               false);
}

void CNetLinkWnd::OnNetReceiveBatch(std::span<const net::ReceivedDatagram> datagrams, CNetSocket* socket)
{
    if (Env().IsClosing())
        return;
    // The lock and what the socket tells of the origin hold for the batch; each datagram's source and
    // bytes are checked on their own.
    std::lock_guard lock(m_recvLock);
    const PacketOrigin socketOrigin = OriginOf(socket);
    for (const net::ReceivedDatagram& datagram : datagrams)
        if (datagram.data && datagram.length > 0)
            TakePacket(datagram.data, static_cast<uint32_t>(datagram.length), socket,
                       WithSource(socketOrigin, datagram.source), datagram.padded);
}

void CNetLinkWnd::TakePacket(const uint8_t* data, uint32_t size, CNetSocket* socket, const PacketOrigin& origin,
                             bool padded)
{
    // Malformed packets, and packets that may not come by this path or from this source, are
    // dropped before they are copied or relayed.
    const PacketRoute route = RoutePacket(data, size);
    if (route.target == PacketTarget::Drop)
        return;
    if (!origin.known || !IsTrusted(route, data, origin))
        return;

    // Group packets the server routed are forwarded as received, except those for chosen users
    // (mode 3). Nothing that came by another path is: not from the multicast group itself, which
    // would circle back and be handled twice, and nothing a peer sent straight here.
    const bool fromServer = origin.path == CommandPath::Session || origin.path == CommandPath::ServerMedia;
    if (route.outerWord.Class() == kClassToGroup && route.word.Mode() != kModeQueuedChosen && fromServer &&
        Env().RelayMultiData())
        Relay(data, size);

    // What this packet leaves for the UI thread, here or through the frame's dispatcher, is admitted
    // to the backlog; a datagram's may be refused.
    CUiBacklog::Intake intake(*m_backlog, origin.datagram);
    if (route.IsImmediateFeature() && m_frameWnd.load()) {
        if (padded) {
            // The handlers only borrow the bytes for the call, and the socket left the spare zeros
            // after them: they are lent where they were read.
            static_assert(net::kDatagramPadding >= PacketInfo::kSpareBytes);
            PacketInfo packet = PacketInfo::Borrow(data, size, 0);
            packet.socket = socket;
            packet.path = origin.path;
            HandlePacket(packet, route);
        } else if (size <= kImmediateBufferSize) {
            // Media frames run here at once; the handlers only borrow the bytes for the call, so one
            // buffer per receive thread serves them without a heap block per packet.
            thread_local std::vector<uint8_t> buffer(kImmediateBufferSize + PacketInfo::kSpareBytes);
            std::memcpy(buffer.data(), data, size);
            std::memset(buffer.data() + size, 0, PacketInfo::kSpareBytes);
            PacketInfo packet = PacketInfo::Borrow(buffer.data(), size, 0);
            packet.socket = socket;
            packet.path = origin.path;
            HandlePacket(packet, route);
        } else {
            std::unique_ptr<PacketInfo> packet = PacketInfo::Copy(data, size, socket);
            packet->path = origin.path;
            HandlePacket(*packet, route);
        }
    } else if (m_created.load()) {
        std::optional<CUiBacklog::Share> share = intake.Admit(size);
        if (!share)
            return;
        std::unique_ptr<PacketInfo> packet = PacketInfo::Copy(data, size, socket);
        packet->path = origin.path;
        if (m_queued.Push({std::move(packet), std::move(*share)}))
            PostMessage(WM_NETEVENT);
    }
    // A link is never dropped from: once the UI thread is that far behind, the link waits for it.
    if (intake.Charged() && !origin.datagram && m_backlog->IsFull())
        PauseReading(socket);
}

void CNetLinkWnd::PauseReading(CNetSocket* socket)
{
    const net::ReadingControl reading = socket->Reading();
    std::lock_guard lock(m_pauseMutex);
    if (std::find(m_paused.begin(), m_paused.end(), reading) == m_paused.end())
        m_paused.push_back(reading);
    reading.Pause();
    const auto now = std::chrono::steady_clock::now();
    ++m_pauses;
    if (now - m_lastPauseLog >= std::chrono::seconds(1)) {
        qWarning("The window is %zu kB behind what came in: links paused %u times until it catches up",
                 m_backlog->Bytes() >> 10, m_pauses);
        m_pauses = 0;
        m_lastPauseLog = now;
    }
    // The UI thread may have drained the backlog before the link was listed here.
    if (m_backlog->IsDrained())
        ResumeLinksLocked();
}

void CNetLinkWnd::ResumeLinks()
{
    std::lock_guard lock(m_pauseMutex);
    ResumeLinksLocked();
}

void CNetLinkWnd::ResumeLinksLocked()
{
    for (const net::ReadingControl& reading : m_paused)
        reading.Resume();
    m_paused.clear();
}

CNetLinkWnd::PacketOrigin CNetLinkWnd::OriginOf(CNetSocket* socket) const
{
    PacketOrigin origin;
    if (!socket)
        return origin;
    origin.known = true;
    if (socket == &m_sessionLink) {
        origin.path = CommandPath::Session;
    } else if (socket == &m_secondLink || socket == &m_videoLinks[0] || socket == &m_videoLinks[1]) {
        // Links this client opened to the server.
        origin.path = CommandPath::ServerMedia;
    } else if (socket == &m_udpCast) {
        origin.path = CommandPath::PeerDatagram;
        origin.datagram = true;
    } else if (socket == &m_classMulticast || socket == &m_assistMulticast) {
        origin.path = CommandPath::Multicast;
        origin.classGroup = socket == &m_classMulticast;
        origin.datagram = true;
    } else if (socket == &m_screenLinks[0] || socket == &m_screenLinks[1] || socket == &m_castComputerLink) {
        origin.path = CommandPath::PeerLink;
        origin.address = static_cast<const CConnectSocket*>(socket)->GetPeerAddress();
    } else if (auto* accepted = dynamic_cast<CAcceptedLink*>(socket);
               accepted && accepted->Listener() == &m_listenSocket) {
        origin.path = CommandPath::PeerLink;
        origin.address = accepted->GetPeerAddress();
    } else {
        origin.known = false;
    }
    return origin;
}

CNetLinkWnd::PacketOrigin CNetLinkWnd::WithSource(PacketOrigin origin, const net::PacketSource& source) const
{
    if (!origin.datagram)
        return origin;
    origin.address = source.address;
    origin.port = source.port;
    // The server's own UDP and screen ports are its media path; any other sender is a peer.
    if (origin.path == CommandPath::PeerDatagram && Env().IsServerDatagramSource(source.address, source.port))
        origin.path = CommandPath::ServerMedia;
    return origin;
}

bool CNetLinkWnd::IsTrusted(const PacketRoute& route, const uint8_t* data, const PacketOrigin& origin) const
{
    if (origin.path == CommandPath::Session)
        return true;
    // Session commands, and so every notice of the server, come only on the session link; but the
    // server sends a distribution's blocks to the class group too, for its multicast receivers to
    // write (bare, as it sends them, and from its own address). Whether a block fits the file being
    // received is the receiver's to judge.
    if (route.target == PacketTarget::Session)
        return origin.classGroup && route.outerWord == CommandWord(kCmdFileBlock) && origin.address != 0 &&
               origin.address == Env().ServerAddress();
    if (route.target != PacketTarget::Feature || !IsPathAllowed(route.word, origin.path))
        return false;
    const uint32_t sender = LoadU32(data + route.dataOffset);
    // Sender 0 is the own lesson replay, -1 the cast computer, and the own id never comes back: none
    // may come off the session link.
    if (sender == 0 || sender == kCastComputerId || sender == Env().OwnUserId())
        return false;
    if (origin.path == CommandPath::ServerMedia)
        return true;

    const std::shared_ptr<const CUserList::Roster> roster = Env().Roster();
    const UserPtr user = roster->FindUser(sender);
    if (!user)
        return false;
    switch (origin.path) {
    case CommandPath::PeerDatagram:
        return HasEndpoint(*user, origin.address, origin.port) ||
               ExchangePeers().IsRegisteredSource(sender, origin.address, origin.port, true);
    case CommandPath::PeerLink:
        return HasAddress(*user, origin.address) ||
               ExchangePeers().IsRegisteredSource(sender, origin.address, 0, false);
    case CommandPath::Multicast: {
        // A group datagram proves only the machine it left from. The server feeds the group, and a
        // member speaks there for itself from its own address.
        if (origin.address != 0 && origin.address == Env().ServerAddress())
            return true;
        if (HasAddress(*user, origin.address))
            return true;
        // Anyone else naming the sender must be a member that relays, passing on unchanged a group
        // packet the server routed (relaying carries nothing else).
        if (route.outerWord.Class() != kClassToGroup)
            return false;
        const auto& users = roster->Users();
        return std::any_of(users.begin(), users.end(), [&](const UserPtr& member) {
            return MayRelay(*member) && HasAddress(*member, origin.address);
        });
    }
    default:
        return false;
    }
}

void CNetLinkWnd::Relay(const uint8_t* data, uint32_t length)
{
    {
        std::lock_guard lock(m_relayMutex);
        if (m_relaySink) {
            m_relaySink(data, length);
            return;
        }
    }
    m_classMulticast.Send(Env().MulticastPort(), data, static_cast<int>(length), 1, 1);
}

void CNetLinkWnd::OnSocketClosed(CNetSocket* socket)
{
    if (!socket)
        return;
    if (socket == &m_sessionLink) {
        // The main frame's timer notices the lost link.
        m_sessionLink.Close();
    } else if (socket == &m_castComputerLink) {
        // Posted, never sent: this runs under the receive lock.
        if (INetFrame* frame = m_frameWnd.load())
            frame->PostNetEvent(kSessionEventCastComputerClosed, 0);
    }
}

LRESULT CNetLinkWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg != WM_NETEVENT)
        return CMessageTarget::OnMessage(msg, wParam, lParam, payload);
    // Once the main window closes nothing queued is carried out: it all goes at once, so that a
    // long backlog does not hold up the close.
    if (Env().IsClosing()) {
        m_queued.DropAll();
        return 0;
    }
    m_queued.OnToken(
        [this](QueuedPacket item) {
            ProcessPacket(0, std::move(item.packet));
            return true;
        },
        [this] { PostMessage(WM_NETEVENT); });
    return 0;
}

void CNetLinkWnd::OnTimer(UINT id)
{
    if (id != kTimerKeepAlive)
        return;
    if (INetSessionHandler* handler = m_sessionHandler.load())
        handler->OnKeepAliveTimer(*this);
}

void CNetLinkWnd::ProcessPacket(WPARAM, std::unique_ptr<PacketInfo> packet)
{
    if (packet && packet->data)
        HandlePacket(*packet, RoutePacket(packet->data, packet->length));
    // packet and its buffer go here, after the handlers returned.
}

void CNetLinkWnd::HandlePacket(const PacketInfo& packet, const PacketRoute& route)
{
    const uint8_t* data = packet.data + route.dataOffset;
    const auto length = static_cast<uint32_t>(packet.length - route.dataOffset);
    auto* socket = static_cast<CNetSocket*>(const_cast<void*>(packet.socket));
    switch (route.target) {
    case PacketTarget::Session:
        OnSessionCommand(route.word, data, length, socket);
        break;
    case PacketTarget::Feature:
        DispatchFeatureCommand(route.word.value, data, length, packet.path);
        break;
    case PacketTarget::Drop:
        break;
    }
}

void CNetLinkWnd::OnSessionCommand(CommandWord word, const uint8_t* data, uint32_t length, CNetSocket* socket)
{
    if (INetSessionHandler* handler = m_sessionHandler.load())
        handler->OnSessionCommand(*this, word, data, length, socket);
}

void CNetLinkWnd::DispatchFeatureCommand(uint32_t word, const uint8_t* data, uint32_t length, CommandPath path)
{
    INetFrame* frame = m_frameWnd.load();
    if (!frame || length < 4)
        return;
    const CommandWord w(word);
    PacketInfo q = PacketInfo::Borrow(data + 4, length - 4, LoadU32(data));
    q.path = path;
    const WPARAM wParam = w.Command() | static_cast<WPARAM>(w.SubCode()) << 16;
    // Modes 2 and 3 only ever come here on the UI thread (they are always queued), where sending the
    // command to the frame is a direct call; modes 0 and 1 are called on whichever thread runs them.
    assert(w.IsImmediate() || IsOwnerThread());
    frame->OnClassCommand(wParam, q);
}

void CNetLinkWnd::RegisterFrame(INetFrame* frame, CMessageTarget* selectWnd)
{
    std::lock_guard lock(m_recvLock);
    m_selectWnd.store(selectWnd);
    m_frameWnd.store(frame);
}

void CNetLinkWnd::UnregisterFrame()
{
    std::lock_guard lock(m_recvLock);
    m_frameWnd.store(nullptr);
    m_selectWnd.store(nullptr);
    m_loginWnd.store(nullptr);
}

// ---- Group and flag requests ----

std::vector<uint8_t> CNetLinkWnd::GroupRequest(uint32_t word, GroupId group, std::span<const uint32_t> ids)
{
    ByteWriter w(RequestCapacity(ids.size()));
    w.U32(word).U32(group).U32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids)
        w.U32(id);
    return w.Take();
}

std::vector<uint8_t> CNetLinkWnd::DeleteGroupRequest(GroupId group)
{
    ByteWriter w(RequestCapacity(0));
    w.U32(kCmdDeleteGroup).U32(group);
    return w.Take();
}

std::vector<uint8_t> CNetLinkWnd::UserFlagRequest(std::span<const uint32_t> ids, uint32_t flagMask, uint8_t set)
{
    ByteWriter w(RequestCapacity(ids.size()));
    w.U32(kCmdSetUserFlags).U32(flagMask).U8(set).U32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids)
        w.U32(id);
    return w.Take();
}

void CNetLinkWnd::SendSession(const std::vector<uint8_t>& bytes)
{
    m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CNetLinkWnd::CreateGroup(GroupId group, std::span<const uint32_t> ids)
{
    SendSession(GroupRequest(kCmdCreateGroup, group, ids));
}

void CNetLinkWnd::DeleteGroup(GroupId group)
{
    SendSession(DeleteGroupRequest(group));
}

void CNetLinkWnd::AddGroupMembers(GroupId group, std::span<const uint32_t> ids)
{
    SendSession(GroupRequest(kCmdAddGroupMembers, group, ids));
}

void CNetLinkWnd::RemoveGroupMembers(GroupId group, std::span<const uint32_t> ids)
{
    SendSession(GroupRequest(kCmdRemoveGroupMembers, group, ids));
}

void CNetLinkWnd::SetUsersFlag(std::span<const uint32_t> ids, uint32_t flagMask, uint8_t set)
{
    SendSession(UserFlagRequest(ids, flagMask, set));
}

void CNetLinkWnd::SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set)
{
    const uint32_t ids[] = {userId};
    SetUsersFlag(ids, flagMask, set);
}
