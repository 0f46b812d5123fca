// What one member's send group costs the test server: a group request naming millions of ids, then
// packets routed to that group, in a classroom of 40 members. The server's logic alone, without
// sockets; every packet it sends is only counted.

#include "core/ByteStream.h"
#include "core/Protocol.h"
#include "testserver/ClassroomServer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kMembers = 40;
constexpr uint32_t kFirstId = 1000;
constexpr uint32_t kGroup = 9;

class CountingLinks : public IServerLinks
{
public:
    void SendToLink(uint32_t, const std::vector<uint8_t>&) override { ++sent; }
    void SendUdp(uint32_t, uint16_t, const std::vector<uint8_t>&) override {}
    uint64_t sent = 0;
};

ServerConfig Config()
{
    ServerConfig c;
    for (uint32_t i = 0; i < kMembers; ++i)
        c.accounts.push_back({kFirstId + i, "user" + std::to_string(i), "pw", "User", 2});
    ServerClassroom room;
    room.id = 1;
    room.name = "Room";
    room.capacity = kMembers;
    c.classrooms = {room};
    return c;
}

std::vector<uint8_t> Login(uint32_t i)
{
    ByteWriter w;
    w.U32(0x01210000).FixedText("user" + std::to_string(i), 32).FixedText("pw", 32);
    w.U8(0xFF).U8(0x01).U32(0x0100007F).U16(0).U8(4);
    return w.Take();
}

std::vector<uint8_t> WordAndU32(uint32_t word, uint32_t value)
{
    ByteWriter w;
    w.U32(word).U32(value);
    return w.Take();
}

// A classroom of kMembers on links 1..kMembers.
void Fill(CClassroomServer& server)
{
    for (uint32_t i = 0; i < kMembers; ++i) {
        server.OnLinkOpened(i + 1, 0x0100007F, static_cast<uint16_t>(40000 + i));
        const auto login = Login(i);
        server.OnLinkPacket(i + 1, login.data(), login.size());
        const auto enter = WordAndU32(0x01210300, 1);
        server.OnLinkPacket(i + 1, enter.data(), enter.size());
    }
}

void BM_HugeGroupThenTenPackets(benchmark::State& state)
{
    const auto ids = static_cast<uint32_t>(state.range(0));
    ByteWriter create;
    create.U32(0x01210600).U32(kGroup).U32(ids);
    for (uint32_t i = 0; i < ids; ++i)
        create.U32(kFirstId + (i % (kMembers * 4))); // members and strangers, many times over
    const std::vector<uint8_t> request = create.Take();
    ByteWriter routed;
    routed.U32(0x01230000).U32(kGroup).U32(kFirstId).U32(0x01341D00).U32(kFirstId).U8(1);
    const std::vector<uint8_t> packet = routed.Take();

    CountingLinks links;
    CClassroomServer server(Config(), links);
    Fill(server);
    for (auto _ : state) {
        server.OnLinkPacket(1, request.data(), request.size());
        for (int i = 0; i < 10; ++i)
            server.OnLinkPacket(1, packet.data(), packet.size());
    }
    benchmark::DoNotOptimize(links.sent);
    state.counters["group"] = server.GroupSize(kFirstId, kGroup);
}
BENCHMARK(BM_HugeGroupThenTenPackets)->Arg(1000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
