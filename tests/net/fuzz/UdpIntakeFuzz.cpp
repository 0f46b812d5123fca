// The UDP endpoint's intake as the I/O thread runs it: each input is a run of datagrams
// {u8 flags, u16 n, n bytes} sent over loopback to a plain endpoint or to one behind a SOCKS5 relay
// (whose datagrams carry the relay's header), then read by the endpoint's own receive path: packets,
// fragments and their reassembly, calls and answers. Flag bit 0 picks the endpoint; bit 1 writes the
// own id and the token of the endpoint's open call into an answer, so that a path can open.
#include "platform/net/IoEngine.h"
#include "platform/net/NetSocket.h"
#include "platform/net/NetWire.h"
#include "platform/net/UdpEndpoint.h"
#include "tests/fuzz/FuzzRecords.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace net;
using namespace net::detail;

namespace {

constexpr uint32_t kOwnId = 7;
constexpr uint32_t kPeerId = 5;

int BoundSocket(uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        std::abort();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        std::abort();
    *port = sa.sin_port; // network order
    return fd;
}

struct Side
{
    std::shared_ptr<UdpEndpoint> endpoint;
    uint16_t port = 0; // network order
    uint32_t token = 0;
};

struct Harness
{
    int peer = -1;
    uint16_t peerPort = 0;
    Side sides[2];
    size_t delivered = 0;

    Harness()
    {
        if (!Engine::Start())
            std::abort();
        peer = BoundSocket(&peerPort);
        for (int i = 0; i < 2; ++i) {
            Side& s = sides[i];
            const int fd = BoundSocket(&s.port);
            s.endpoint = std::make_shared<UdpEndpoint>(
                fd, nullptr,
                [this](const uint8_t* data, int32_t length, CNetSocket*) {
                    if (!data || length <= 0)
                        std::abort();
                    // Every byte handed on must be readable.
                    uint8_t sum = 0;
                    for (int32_t k = 0; k < length; ++k)
                        sum = uint8_t(sum + data[k]);
                    delivered += sum | 1u;
                },
                [](uint32_t event, uint32_t userId, uint32_t) {
                    if (event != kNotifyPathOpen || userId != kPeerId)
                        std::abort();
                });
            // Read by hand below: the endpoint has the engine for its hand-offs but is not watched.
            s.endpoint->m_engine = Engine::Current();
            s.endpoint->Init(kOwnId);
            if (i == 1)
                s.endpoint->UseRelay(htonl(INADDR_LOOPBACK), peerPort, -1);
            USER_TABLE u;
            u.id = kPeerId;
            u.address = htonl(INADDR_LOOPBACK);
            u.port = ntohs(peerPort);
            s.endpoint->AddUser(u);
            s.endpoint->CallUser(kPeerId);
            s.token = ReadCallToken(i == 1);
        }
    }

    // The token of the call the endpoint just sent to the peer.
    uint32_t ReadCallToken(bool relayed)
    {
        uint8_t buf[256];
        const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
        const size_t head = relayed ? 10 : 0;
        CallMessage m;
        if (n < 0 || !ParseCall(buf + head, size_t(n) - head, &m))
            std::abort();
        return m.token;
    }

    void Drain()
    {
        uint8_t buf[2048];
        while (::recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
};

Harness& TheHarness()
{
    static Harness h;
    return h;
}

void Put32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = TheHarness();
    int unread[2] = {0, 0};
    std::vector<uint8_t> datagram;
    CFuzzRecords records(data, size);
    FuzzRecord record;
    while (records.Next(record)) {
        const uint8_t flags = record.op;
        datagram.assign(record.data, record.data + record.size);
        const int which = flags & 1;
        Side& side = h.sides[which];
        const size_t head = which == 1 ? 10 : 0;
        // A fragment's packet stays below 64 KiB: the reassembler sets the whole length aside on the
        // first fragment, and its bounds up to 16 MiB are the link layer target's part.
        if (datagram.size() >= head + kFragmentHeaderSize &&
            DatagramKind(datagram.data() + head, datagram.size() - head) == kKindFragment) {
            datagram[head + 16] = 0;
            datagram[head + 17] = 0;
        }
        if ((flags & 2) && datagram.size() >= head + kCallSize) {
            Put32(datagram.data() + head + 6, kOwnId);
            Put32(datagram.data() + head + 10, kPeerId);
            Put32(datagram.data() + head + 14, side.token);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = side.port;
        ::sendto(h.peer, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Read before the socket's buffer could drop any.
        if (++unread[which] == 32) {
            side.endpoint->OnIo(EPOLLIN);
            unread[which] = 0;
        }
    }
    for (Side& s : h.sides) {
        s.endpoint->OnIo(EPOLLIN);
        // Whatever is left half-assembled goes, so that inputs do not build on each other.
        s.endpoint->OnTick(Clock::now() + std::chrono::seconds(10));
    }
    h.Drain();
    return 0;
}
