#include "platform/net/UdpEndpoint.h"

#include "platform/framework/ByteStream.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace net::detail {

namespace {
constexpr size_t kSocksUdpHeader = 10;
// Datagrams read in one turn of the I/O thread, and in one system call.
constexpr int kReadBudget = 256;
constexpr unsigned kReadBatch = 32;
constexpr size_t kMaxDatagram = 65536;
} // namespace

// Each buffer holds the largest datagram and the zeros a batch receiver may read past it.
constexpr size_t kSlotSize = kMaxDatagram + kDatagramPadding;

// Where the I/O thread reads datagrams into: one batch of buffers of the largest datagram, shared
// by every endpoint the thread serves (one is read at a time).
struct ReadBatch
{
    ReadBatch() : buffers(kReadBatch * kSlotSize)
    {
        for (unsigned i = 0; i < kReadBatch; ++i) {
            iovs[i] = {buffers.data() + i * kSlotSize, kMaxDatagram};
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = &sources[i];
        }
    }
    // The kernel writes back the lengths of the names it filled in.
    void Rearm()
    {
        for (auto& m : msgs)
            m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    uint8_t* Data(unsigned i) { return buffers.data() + i * kSlotSize; }
    // Each buffer knows from where on it is all zeros (it starts so), so that datagrams of one size
    // clear nothing: the first n buffers were read into, whichever endpoint read them.
    void Written(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            zerosFrom[i] = std::max<size_t>(zerosFrom[i], msgs[i].msg_len);
    }
    // Leaves kDatagramPadding zeros after the length bytes datagram i holds.
    void ClearPadding(unsigned i, size_t length)
    {
        if (zerosFrom[i] > length)
            std::memset(Data(i) + length, 0, std::min(zerosFrom[i], length + kDatagramPadding) - length);
        if (zerosFrom[i] <= length + kDatagramPadding)
            zerosFrom[i] = length;
    }

    std::vector<uint8_t> buffers;
    std::array<iovec, kReadBatch> iovs{};
    std::array<mmsghdr, kReadBatch> msgs{};
    std::array<sockaddr_in, kReadBatch> sources{};
    std::array<size_t, kReadBatch> zerosFrom{};
    // The packets of a run, as a batch receiver is given them.
    std::array<ReceivedDatagram, kReadBatch> run;
};

namespace {

uint64_t SourceKey(uint32_t address, uint16_t port)
{
    return uint64_t(address) << 16 | port;
}

thread_local PacketSource t_source;

double BurstFor(double rate)
{
    return std::max(rate / 50.0, 4096.0);
}
} // namespace

// Class-wide settings of CUDPSocket.
std::atomic<int> g_packSize{1400};
std::atomic<int> g_classBandwidthKbps{0};

void Bucket::Refill(Clock::time_point now, double rate)
{
    if (!started) {
        started = true;
        tokens = BurstFor(rate);
        last = now;
        return;
    }
    double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    tokens = std::min(BurstFor(rate), tokens + dt * rate);
}

UdpEndpoint::UdpEndpoint(int fd, CNetSocket* owner, ReceiveCallback cb, NotifyCallback notify)
    : m_fd(fd), m_owner(owner), m_callback(std::move(cb)), m_batchReceiver(BatchReceiverOf(m_callback)),
      m_notify(std::move(notify))
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        m_localPort = ntohs(sa.sin_port);
        m_boundAddress = sa.sin_addr.s_addr;
    }
}

UdpEndpoint::~UdpEndpoint()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_controlFd >= 0)
        ::close(m_controlFd);
}

void UdpEndpoint::UseRelay(uint32_t relayAddress, uint16_t relayPortNetOrder, int controlFd)
{
    m_relayAddress = relayAddress;
    m_relayPort = relayPortNetOrder;
    m_controlFd = controlFd;
}

void UdpEndpoint::SetSendSpeedLevel(int level)
{
    static constexpr double kMbit = 1024.0 * 1024.0 / 8.0; // bytes per second
    static constexpr double kCaps[] = {1 * kMbit, 2 * kMbit, 5 * kMbit, 10 * kMbit, 20 * kMbit};
    m_speedRate = (level >= 0 && level < 5) ? kCaps[level] : (level < 0 ? kCaps[0] : 0.0);
    RequestTick(Clock::now());
}

double UdpEndpoint::SocketRate() const
{
    double rate = m_speedRate;
    if (m_classBandwidthApplies) {
        int kbps = g_classBandwidthKbps;
        if (kbps > 0) {
            double r = kbps * 128.0;
            rate = rate > 0 ? std::min(rate, r) : r;
        }
    }
    return rate;
}

void UdpEndpoint::RawSend(const std::vector<uint8_t>& bytes, uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (m_relayAddress) {
        // RFC 1928 UDP request header: RSV, FRAG 0, ATYP 1, DST.ADDR, DST.PORT.
        ByteWriter w(kSocksUdpHeader + bytes.size());
        w.U16(0).U8(0).U8(1).U32(address); // the u32 holds the four bytes in network order already
        w.U8(static_cast<uint8_t>(port >> 8)).U8(static_cast<uint8_t>(port));
        w.Bytes(bytes.data(), bytes.size());
        sa.sin_addr.s_addr = m_relayAddress;
        sa.sin_port = m_relayPort;
        ::sendto(m_fd, w.Buffer().data(), w.Size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        return;
    }
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    ::sendto(m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

int UdpEndpoint::SendTo(uint32_t address, uint16_t port, const void* data, int length, int bandwidthKbps)
{
    if (m_closed || !data || length <= 0 || address == 0 || port == 0)
        return 0;
    size_t packSize = static_cast<size_t>(g_packSize.load());
    if (m_relayAddress)
        packSize -= kSocksUdpHeader;
    auto parts = SplitPacket(static_cast<const uint8_t*>(data), static_cast<size_t>(length), packSize,
                             m_nextPacketId.fetch_add(1));
    if (parts.empty())
        return 0;
    bandwidthKbps = std::max(bandwidthKbps, 0);
    double socketRate = SocketRate();
    std::lock_guard lk(m_sendMutex);
    if (bandwidthKbps == 0 && socketRate <= 0 && m_flows.empty()) {
        for (auto& p : parts)
            RawSend(p, address, port);
        return length;
    }
    Flow& flow = m_flows[FlowKey{address, port, bandwidthKbps}];
    if (flow.queuedBytes + static_cast<size_t>(length) > kMaxQueuedPerFlow)
        return 0; // the flow is far behind its pace: drop rather than grow
    for (auto& p : parts) {
        flow.queuedBytes += p.size();
        flow.queue.push_back(Datagram{std::move(p), address, port});
    }
    auto next = PumpLocked(Clock::now());
    if (next)
        RequestTick(*next);
    return length;
}

std::optional<Clock::time_point> UdpEndpoint::PumpLocked(Clock::time_point now)
{
    double socketRate = SocketRate();
    if (socketRate > 0)
        m_socketBucket.Refill(now, socketRate);
    std::optional<Clock::time_point> next;
    auto wantAt = [&](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    // Round robin: one datagram per flow per pass, while the socket bucket allows.
    bool progress = true;
    while (progress) {
        progress = false;
        for (auto& [key, flow] : m_flows) {
            if (flow.queue.empty())
                continue;
            if (socketRate > 0 && m_socketBucket.tokens <= 0)
                break;
            int bw = std::get<2>(key);
            double flowRate = bw * 128.0;
            if (bw > 0) {
                flow.bucket.Refill(now, flowRate);
                if (flow.bucket.tokens <= 0) {
                    wantAt(now + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(-flow.bucket.tokens / flowRate + 1e-4)));
                    continue;
                }
            }
            Datagram d = std::move(flow.queue.front());
            flow.queue.pop_front();
            flow.queuedBytes -= d.bytes.size();
            flow.lastUsed = now;
            RawSend(d.bytes, d.address, d.port);
            if (bw > 0)
                flow.bucket.tokens -= static_cast<double>(d.bytes.size());
            if (socketRate > 0)
                m_socketBucket.tokens -= static_cast<double>(d.bytes.size());
            progress = true;
        }
    }
    bool pending = false;
    for (auto it = m_flows.begin(); it != m_flows.end();) {
        if (!it->second.queue.empty()) {
            pending = true;
            ++it;
        } else if (now - it->second.lastUsed > std::chrono::seconds(2)) {
            it = m_flows.erase(it); // idle long enough for its bucket to be full again
        } else {
            ++it;
        }
    }
    if (pending && socketRate > 0 && m_socketBucket.tokens <= 0)
        wantAt(now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(-m_socketBucket.tokens / socketRate + 1e-4)));
    if (!pending && !m_flows.empty())
        wantAt(now + std::chrono::seconds(3)); // sweep idle flows
    return next;
}

void UdpEndpoint::Close()
{
    if (m_engine) {
        m_engine->CloseGate(*this);
        m_engine->Unregister(m_fd, *this);
    }
    m_closed = true;
    std::lock_guard lk(m_sendMutex);
    m_flows.clear();
}

int UdpEndpoint::AddUser(const USER_TABLE& u)
{
    std::lock_guard lk(m_peerMutex);
    Peer& p = m_peers[u.id];
    if (p.table.address != u.address || p.table.port != u.port || p.table.address2 != u.address2 ||
        p.table.port2 != u.port2)
        p = Peer{};
    p.table = u;
    return 1;
}

int UdpEndpoint::DeleteUser(uint32_t id)
{
    std::lock_guard lk(m_peerMutex);
    return m_peers.erase(id) ? 1 : 0;
}

void UdpEndpoint::SendCalls(Peer& p)
{
    CallMessage m;
    m.kind = kKindCall;
    m.callerId = m_ownId;
    m.calleeId = p.table.id;
    m.token = p.token;
    auto bytes = EncodeCall(m);
    if (p.table.address && p.table.port && p.table.port <= 0xFFFF)
        RawSend(bytes, p.table.address, static_cast<uint16_t>(p.table.port));
    if (p.table.address2 && p.table.port2 && p.table.port2 <= 0xFFFF &&
        (p.table.address2 != p.table.address || p.table.port2 != p.table.port))
        RawSend(bytes, p.table.address2, static_cast<uint16_t>(p.table.port2));
}

int UdpEndpoint::CallUser(uint32_t id)
{
    if (m_closed)
        return 0;
    std::lock_guard lk(m_peerMutex);
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return 0;
    Peer& p = it->second;
    static std::mt19937 rng{std::random_device{}()};
    p.token = static_cast<uint32_t>(rng()) | 1u;
    p.called = false;
    p.triesLeft = kCallTries - 1;
    p.nextTry = Clock::now() + kCallInterval;
    SendCalls(p);
    RequestTick(p.nextTry);
    return 1;
}

bool UdpEndpoint::FindUser(uint32_t id, USER_TABLE* out)
{
    std::lock_guard lk(m_peerMutex);
    auto it = m_peers.find(id);
    if (it == m_peers.end())
        return false;
    *out = it->second.table;
    return true;
}

bool UdpEndpoint::IsUserCalled(uint32_t id)
{
    std::lock_guard lk(m_peerMutex);
    auto it = m_peers.find(id);
    return it != m_peers.end() && it->second.called;
}

uint32_t UdpEndpoint::LocalIPAddress()
{
    if (m_boundAddress != 0)
        return m_boundAddress;
    // The address the route to the server leaves from, when the server is known.
    uint32_t server = 0;
    uint16_t serverPort = 0;
    {
        std::lock_guard lk(m_peerMutex);
        auto it = m_peers.find(0);
        if (it != m_peers.end()) {
            server = it->second.table.address;
            serverPort = static_cast<uint16_t>(it->second.table.port);
        }
    }
    if (server == 0 && m_engine)
        return m_engine->LastLocalAddress() ? m_engine->LastLocalAddress() : htonl(INADDR_LOOPBACK);
    if (server != 0) {
        int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (probe >= 0) {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = server;
            sa.sin_port = htons(serverPort ? serverPort : 9);
            uint32_t local = 0;
            socklen_t len = sizeof sa;
            if (::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                ::getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
                local = sa.sin_addr.s_addr;
            ::close(probe);
            if (local)
                return local;
        }
    }
    return htonl(INADDR_LOOPBACK);
}

void UdpEndpoint::DeliverPacket(const uint8_t* data, size_t len, uint32_t address, uint16_t port)
{
    if (m_batchReceiver) {
        const ReceivedDatagram one{data, static_cast<int32_t>(len), {address, port}, false};
        m_batchReceiver->OnReceiveBatch({&one, 1}, m_owner);
        return;
    }
    const PacketSourceScope source(address, port);
    m_callback(data, static_cast<int32_t>(len), m_owner);
}

void UdpEndpoint::HandleDatagram(const uint8_t* data, size_t len, uint32_t address, uint16_t port)
{
    switch (DatagramKind(data, len)) {
    case 0:
        DeliverPacket(data, len, address, port);
        return;
    case kKindFragment: {
        FragmentHeader h;
        std::span<const uint8_t> payload;
        if (!ParseFragment(data, len, &h, &payload))
            return;
        auto whole = m_reassembler.Feed(SourceKey(address, port), h, payload, Clock::now());
        if (whole)
            DeliverPacket(whole->data(), whole->size(), address, port);
        if (auto t = m_reassembler.NextExpiry())
            RequestTick(*t);
        return;
    }
    case kKindCall: {
        CallMessage m;
        if (!ParseCall(data, len, &m))
            return;
        CallMessage answer{kKindAnswer, m.callerId, m_ownId, m.token};
        RawSend(EncodeCall(answer), address, port);
        std::lock_guard lk(m_peerMutex);
        auto it = m_peers.find(m.callerId);
        if (it != m_peers.end()) {
            it->second.pathAddress = address;
            it->second.pathPort = port;
        }
        return;
    }
    case kKindAnswer: {
        CallMessage m;
        if (!ParseCall(data, len, &m) || m.callerId != m_ownId)
            return;
        bool opened = false;
        {
            std::lock_guard lk(m_peerMutex);
            auto it = m_peers.find(m.calleeId);
            if (it == m_peers.end() || it->second.token != m.token || it->second.token == 0)
                return;
            opened = !it->second.called;
            it->second.called = true;
            it->second.triesLeft = 0;
            it->second.pathAddress = address;
            it->second.pathPort = port;
        }
        if (opened && m_notify)
            m_notify(kNotifyPathOpen, m.calleeId, address);
        return;
    }
    default:
        return;
    }
}

void UdpEndpoint::OnIo(uint32_t events)
{
    if (!(events & EPOLLIN))
        return;
    thread_local ReadBatch batch;
    for (int read = 0; read < kReadBudget && !m_closed;) {
        batch.Rearm();
        const int n = ::recvmmsg(m_fd, batch.msgs.data(), kReadBatch, MSG_DONTWAIT, nullptr);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        batch.Written(static_cast<unsigned>(n));
        read += n;
        // One hand-off for the batch; a Close meanwhile stops it before the next datagram (before the
        // next batch, for a batch receiver).
        m_engine->Deliver(*this, [&] {
            if (m_batchReceiver) {
                DeliverBatch(batch, static_cast<unsigned>(n));
                return;
            }
            for (unsigned i = 0; i < static_cast<unsigned>(n) && !m_closed; ++i)
                HandleReceived(batch.Data(i), batch.msgs[i].msg_len, batch.sources[i]);
        });
        // A short batch emptied the queue; the level-triggered wait reports whatever comes next.
        if (static_cast<unsigned>(n) < kReadBatch)
            return;
    }
}

inline bool UdpEndpoint::Unwrap(const uint8_t*& p, size_t& len, const sockaddr_in& from, uint32_t& address,
                                uint16_t& port) const
{
    address = from.sin_addr.s_addr;
    port = ntohs(from.sin_port);
    if (m_relayAddress && !UnwrapRelayed(p, len, from, address, port))
        return false;
    return len != 0;
}

bool UdpEndpoint::UnwrapRelayed(const uint8_t*& p, size_t& len, const sockaddr_in& from, uint32_t& address,
                                uint16_t& port) const
{
    // Only the relay may send to us; its header names the real sender.
    if (address != m_relayAddress || from.sin_port != m_relayPort)
        return false;
    ByteReader r(p, len);
    r.U16();
    uint8_t frag = r.U8();
    uint8_t atyp = r.U8();
    address = r.U32();
    uint8_t hi = r.U8(), lo = r.U8();
    if (!r.Ok() || frag != 0 || atyp != 1)
        return false;
    port = static_cast<uint16_t>(hi << 8 | lo);
    p += kSocksUdpHeader;
    len -= kSocksUdpHeader;
    return true;
}

void UdpEndpoint::HandleReceived(const uint8_t* p, size_t len, const sockaddr_in& from)
{
    uint32_t address;
    uint16_t port;
    if (Unwrap(p, len, from, address, port))
        HandleDatagram(p, len, address, port);
}

void UdpEndpoint::DeliverBatch(ReadBatch& batch, unsigned n)
{
    // The packets among the datagrams go to the receiver in runs, in one call each; a datagram of the
    // layer's own (a fragment, a call) ends a run and is handled in its place.
    size_t count = 0;
    auto flush = [&] {
        if (count)
            m_batchReceiver->OnReceiveBatch({batch.run.data(), count}, m_owner);
        count = 0;
    };
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* p = batch.Data(i);
        size_t len = batch.msgs[i].msg_len;
        uint32_t address;
        uint16_t port;
        if (!Unwrap(p, len, batch.sources[i], address, port))
            continue;
        if (DatagramKind(p, len) != 0) {
            flush();
            HandleDatagram(p, len, address, port);
            continue;
        }
        batch.ClearPadding(i, batch.msgs[i].msg_len);
        batch.run[count++] = {p, static_cast<int32_t>(len), {address, port}, true};
    }
    flush();
}

void UdpEndpoint::OnTick(Clock::time_point now)
{
    m_reassembler.Expire(now);
    if (auto t = m_reassembler.NextExpiry())
        RequestTick(*t);
    {
        std::lock_guard lk(m_peerMutex);
        for (auto& [id, p] : m_peers) {
            if (p.called || p.triesLeft <= 0)
                continue;
            if (now >= p.nextTry) {
                --p.triesLeft;
                p.nextTry = now + kCallInterval;
                SendCalls(p);
            }
            RequestTick(p.nextTry);
        }
    }
    std::lock_guard lk(m_sendMutex);
    if (auto t = PumpLocked(now))
        RequestTick(*t);
}

} // namespace net::detail

namespace {
// The receive callback BatchReceiving makes: packet by packet for the sockets that deliver so.
struct BatchReceiverCall
{
    net::IBatchReceiver* receiver;
    void operator()(const uint8_t* data, int32_t length, CNetSocket* socket) const
    {
        receiver->OnReceive(data, length, socket);
    }
};
} // namespace

net::ReceiveCallback net::BatchReceiving(IBatchReceiver& receiver)
{
    return BatchReceiverCall{&receiver};
}

net::IBatchReceiver* net::BatchReceiverOf(const ReceiveCallback& callback)
{
    const auto* call = callback.target<BatchReceiverCall>();
    return call ? call->receiver : nullptr;
}

net::PacketSource net::CurrentPacketSource()
{
    return net::detail::t_source;
}

net::PacketSourceScope::PacketSourceScope(uint32_t address, uint16_t port) : m_previous(net::detail::t_source)
{
    net::detail::t_source = {address, port};
}

net::PacketSourceScope::~PacketSourceScope()
{
    net::detail::t_source = m_previous;
}
