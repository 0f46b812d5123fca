// A 20 MiB file distributed to 40 receivers in multicast mode through the test server, inside a
// network namespace of its own (loopback only, the multicast route on it), each receiver losing 5 % of
// the block datagrams at random and asking the server again for what it lacks. Reports the time to
// the last complete file beside the ideal of the sender's pacing, and checks every file: the file goes
// in 800-byte blocks, each block packet (data and its 16-byte head) given L x 8000 / R milliseconds
// (integer division) of the rate R, so the ideal is the sum of those shares. Goal: the last file
// complete within 1.3 times that ideal. The plain size x 8 / R is printed beside it.
// Where network namespaces are refused the benchmark says so and runs nothing.

#include "classroom/FileReceiver.h"
#include "classroom/FileSender.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReceivers = 40;
constexpr uint32_t kFileBytes = 20u << 20;
constexpr double kLoss = 0.05;
constexpr int64_t kRate = 3000000;      // bits per second
constexpr uint32_t kGroup = 0x094DFFEF; // 239.255.77.9
constexpr uint16_t kGroupPort = 12109;
constexpr uint32_t kTeacher = 101;

int JoinGroup()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int size = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kGroupPort);
    sa.sin_addr.s_addr = kGroup;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = kGroup;
    mreq.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq);
    return fd;
}

class PeerLink : public IFileSendLink
{
public:
    explicit PeerLink(ServerPeer& peer) : m_peer(peer) {}
    bool Send(std::span<const uint8_t> packet) override
    {
        return m_peer.Send(ServerPeer::Packet(packet.begin(), packet.end()));
    }
    int RemainSize() const override { return 0; }

private:
    ServerPeer& m_peer;
};

struct Receiver
{
    ServerPeer peer;
    int group = -1;
    std::unique_ptr<CFileReceiver> file;
    bool done = false;
    Clock::time_point doneAt;
};

// The time the sender's pacing spreads the file over: each block packet's share of the rate.
double PacedIdealSeconds()
{
    int64_t ms = 0;
    for (uint32_t offset = 0; offset < kFileBytes; offset += kFileBlockBytes) {
        const int64_t length = int64_t(std::min(kFileBlockBytes, kFileBytes - offset) + kFileBlockHeaderBytes);
        ms += BlockShareMs(length, kRate);
    }
    return double(ms) / 1000.0;
}

constexpr double kGoalRatio = 1.3;
double g_seconds = -1;
bool g_complete = false;

void BM_Distribution(benchmark::State& state)
{
    const fs::path base = fs::temp_directory_path() / ("distribution-bench-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    std::string content(kFileBytes, '\0');
    std::mt19937 random(7);
    for (char& c : content)
        c = static_cast<char>(random());
    const fs::path source = base / "lesson.bin";
    std::ofstream(source, std::ios::binary) << content;

    ServerConfig config;
    config.port = 0;
    config.fileFolder = (base / "server").string();
    config.accounts.push_back({kTeacher, "teacher", "t", "Teacher", 1});
    for (int i = 0; i < kReceivers; ++i)
        config.accounts.push_back({uint32_t(1000 + i), "s" + std::to_string(i), "p", "S", 2});
    ServerClassroom room;
    room.id = 1;
    room.name = "Bench";
    room.ownerLogin = "teacher";
    room.ownerId = kTeacher;
    room.capacity = 100;
    room.groupAddress = kGroup;
    room.groupPort = kGroupPort;
    config.classrooms = {room};

    for (auto _ : state) {
        CTestServer server(config);
        std::string error;
        if (!server.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        ServerPeer teacher;
        teacher.Connect(server.Port());
        teacher.Login("teacher", "t");
        teacher.Enter(1);
        std::vector<std::unique_ptr<Receiver>> receivers;
        for (int i = 0; i < kReceivers; ++i) {
            auto r = std::make_unique<Receiver>();
            r->peer.Connect(server.Port());
            r->peer.Login("s" + std::to_string(i), "p");
            r->peer.Enter(1);
            r->group = JoinGroup();
            Receiver* self = r.get();
            r->file = std::make_unique<CFileReceiver>((base / ("r" + std::to_string(i))).string(),
                                                      [self](std::vector<uint8_t> p) { self->peer.Send(p); },
                                                      [self] {
                                                          self->done = true;
                                                          self->doneAt = Clock::now();
                                                      });
            receivers.push_back(std::move(r));
        }
        PeerLink link(teacher);
        CFileSender sender(link, [](int, int) {});
        sender.SetSettings({kTeacher, "teacher", true, kRate});
        sender.Offer(source.string(), 1);
        std::bernoulli_distribution lost(kLoss);
        Clock::time_point start;
        bool started = false;
        Clock::time_point nextTick = Clock::now() + std::chrono::seconds(1);
        int finished = 0;
        const auto deadline = Clock::now() + std::chrono::minutes(10);
        auto feed = [](Receiver& r, const ServerPeer::Packet& p) {
            const CommandWord word(WordOf(p));
            // The server's notices name their sender before the file, as the client reads them;
            // only blocks come bare.
            if (word.Class() == kClassSession && word.Command() == 0x16 && p.size() >= 8)
                r.file->OnNetCommand(word.SubCode(),
                                     std::span<const uint8_t>(p).subspan(word.SubCode() == DistributionBlock ? 4 : 8));
            else if (word.Class() == kClassToGroup && p.size() >= 20 && CommandWord(U32At(p, 12)).Command() == 0x16)
                r.file->OnNetCommand(CommandWord(U32At(p, 12)).SubCode(), std::span<const uint8_t>(p).subspan(20));
        };
        std::vector<pollfd> fds;
        while (finished < kReceivers && Clock::now() < deadline) {
            while (auto p = teacher.Receive(0)) {
                const CommandWord word(WordOf(*p));
                if (word.Class() == kClassSession && word.Command() == 0x16 &&
                    sender.OnServerReply(word.SubCode(), std::span<const uint8_t>(*p).subspan(4)) ==
                        CFileSender::ReplyAction::StartUpload) {
                    start = Clock::now();
                    started = true;
                    sender.StartUpload();
                }
            }
            fds.clear();
            for (auto& r : receivers) {
                fds.push_back({r->group, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 2);
            uint8_t buffer[2048];
            for (auto& r : receivers) {
                for (;;) {
                    const ssize_t n = ::recv(r->group, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    if (lost(random))
                        continue;
                    r->file->OnNetCommand(DistributionBlock, std::span<const uint8_t>(buffer + 4, size_t(n) - 4));
                }
                while (auto p = r->peer.Receive(0))
                    feed(*r, *p);
                if (!r->peer.Skipped().empty()) {
                    for (const auto& p : r->peer.Skipped())
                        feed(*r, p);
                    r->peer.ClearSkipped();
                }
            }
            if (Clock::now() >= nextTick) {
                nextTick += std::chrono::seconds(1);
                for (auto& r : receivers)
                    r->file->OnSecondTick();
            }
            finished = 0;
            for (auto& r : receivers)
                finished += r->done ? 1 : 0;
        }
        Clock::time_point last = start;
        bool identical = started && finished == kReceivers;
        for (auto& r : receivers) {
            last = std::max(last, r->doneAt);
            std::ifstream in(r->file->LocalPath(), std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            identical = identical && got == content;
            ::close(r->group);
        }
        const double seconds = std::chrono::duration<double>(last - start).count();
        const double ideal = PacedIdealSeconds();
        state.SetIterationTime(seconds);
        state.counters["ideal_s"] = ideal;
        state.counters["ratio"] = seconds / ideal;
        g_seconds = seconds;
        g_complete = identical;
        state.counters["complete"] = finished;
        state.counters["identical"] = identical ? 1 : 0;
        state.counters["resent_blocks"] =
            double(server.Inspect([](const CClassroomServer& s) { return s.FileRelay().MissingBlocksAnswered(); }));
        sender.Stop(3000);
    }
    fs::remove_all(base);
}
BENCHMARK(BM_Distribution)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Runs the benchmark again inside a new network namespace with loopback and the multicast route up.
bool EnterNetworkNamespace(char** argv)
{
    if (std::getenv("ORVANTA_BENCH_NETNS"))
        return true;
    if (std::system("unshare -n true >/dev/null 2>&1") != 0) {
        std::printf("TestServerDistributionBench: skipped, network namespaces are refused here\n");
        return false;
    }
    ::setenv("ORVANTA_BENCH_NETNS", "1", 1);
    std::vector<const char*> args = {"unshare", "-n", "sh", "-c",
                                     "ip link set lo up && ip link set lo multicast on && "
                                     "ip route add 224.0.0.0/4 dev lo && exec \"$0\" \"$@\""};
    for (char** a = argv; *a; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    ::execvp("unshare", const_cast<char* const*>(args.data()));
    std::printf("TestServerDistributionBench: skipped, unshare could not be run\n");
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!EnterNetworkNamespace(argv))
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds >= 0) {
        const double ideal = PacedIdealSeconds();
        const double ratio = g_seconds / ideal;
        std::printf(
            "20 MiB to %d receivers losing %.0f %% at %.1f Mbit/s: last file complete%s after %.1f s; the paced "
            "ideal %.1f s (size x 8 / rate: %.1f s); %.2f x the ideal (goal <= %.2f)%s\n",
            kReceivers, kLoss * 100, double(kRate) / 1e6, g_complete ? " and identical" : " NOT ALL IDENTICAL",
            g_seconds, ideal, double(kFileBytes) * 8 / double(kRate), ratio, kGoalRatio,
            ratio <= kGoalRatio ? "" : "  ABOVE GOAL");
    }
    return 0;
}
