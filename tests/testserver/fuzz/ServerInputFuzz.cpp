// The test server's input from any client: each input is a run of records {u8 op, u16 n, n bytes}
// that a fresh server takes as the transport hands them over, from eight links on two addresses and
// from the UDP socket: logins, entries, groups, flags, class parameters and
// text, routed packets, datagrams from member and stranger addresses, link closes and the passing
// of time. A test paper is handed out in classroom 1, so the quiz relay runs on every entry.
#include "tests/fuzz/FuzzRecords.h"
#include "tests/testserver/fuzz/FuzzServer.h"
#include "testserver/ClassroomServer.h"
#include "testserver/QuizRelay.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t kLinks = 8;
constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1, network order

// The transport: counts what goes out and never stores an upload (no file is written).
class Links : public IServerLinks
{
public:
    void SendToLink(uint32_t link, const std::vector<uint8_t>& packet) override
    {
        if (link == 0 || packet.size() < 4)
            std::abort();
        bytes += packet.size();
    }
    void SendUdp(uint32_t, uint16_t, const std::vector<uint8_t>& packet) override
    {
        if (packet.empty())
            std::abort();
        bytes += packet.size();
    }
    void RunOutside(std::function<bool()>, std::function<void(bool)> done) override { done(false); }
    size_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Links links;
    CClassroomServer server(FuzzServerConfig(), links);
    PrepareFuzzServer(server);
    auto now = CClassroomServer::Clock::now();
    // Links 1..4 from 127.0.0.1, 5..8 from 127.0.0.2; a closed link comes back as a new one.
    uint32_t next = kLinks + 1;
    uint32_t ids[kLinks];
    auto open = [&](uint32_t slot, uint32_t id) {
        ids[slot] = id;
        server.OnLinkOpened(id, slot < 4 ? kLoopback : kLoopback + (1u << 24), uint16_t(40000 + slot));
    };
    for (uint32_t i = 0; i < kLinks; ++i)
        open(i, i + 1);

    CFuzzRecords records(data, size);
    FuzzRecord record;
    while (records.Next(record)) {
        const auto [op, p, n] = record;
        const uint32_t slot = op >> 2 & (kLinks - 1);
        switch (op & 3) {
        case 0:
            // The transport breaks a link whose frame is above what it may send now.
            if (n == 0 || n > server.MaxPacketSize(ids[slot])) {
                server.OnLinkClosed(ids[slot]);
                open(slot, next++);
                break;
            }
            server.OnLinkPacket(ids[slot], p, n);
            break;
        case 1:
            // A datagram from a member's address (its UDP port as logged in is 4000 + slot) or not.
            server.OnUdpPacket(p, n, op & 0x20 ? kLoopback + (2u << 24) : kLoopback, uint16_t(op & 0x40 ? 4000 : 4001));
            break;
        case 2:
            server.OnLinkClosed(ids[slot]);
            open(slot, next++);
            break;
        case 3: {
            now += std::chrono::milliseconds((op >> 2) * 100);
            for (uint32_t id : server.ExpiredLinks(now)) {
                server.OnLinkClosed(id);
                for (uint32_t s = 0; s < kLinks; ++s)
                    if (ids[s] == id)
                        open(s, next++);
            }
            break;
        }
        }
    }
    for (uint32_t i = 0; i < kLinks; ++i)
        server.OnLinkClosed(ids[i]);
    return 0;
}
