// What one multicast screen stream costs its sender with one receiver and with forty, inside a
// network namespace of its own (multicast routed on loopback): the sender's CPU time for the same
// frames, and their ratio (goal: at most 1.1). The receivers are processes of their own that join
// the class group and drain it.

#include "core/Protocol.h"
#include "media/ScreenSender.h"
#include "platform/net/MultiCastSocket.h"
#include "platform/net/NetEngine.h"
#include "tests/capture/FakeScreenDevice.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGroup = 0x014DFFEF; // 239.255.77.1
constexpr uint16_t kPort = 12400;
constexpr int kFrames = 40;

// A receiver of the group in a process of its own, until it is told to stop.
pid_t StartReceiver()
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = kGroup;
    m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    char buf[65536];
    for (;;)
        if (recv(s, buf, sizeof buf, 0) < 0)
            _exit(0);
}

struct Cpu
{
    double user = 0;
    double system = 0;
};

Cpu CpuNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6};
}

// The sender's CPU time for kFrames full frames of block packets to the group. On loopback the
// kernel hands every datagram to each local receiver in the sender's own context, so the system
// time grows with the receivers there; the user time is what the program itself spends.
Cpu SendFrames(CMultiCastSocket& socket)
{
    auto device = std::make_shared<FakeScreenDevice>(QSize(1024, 768));
    CScreenSender sender(device, ORVANTA_BUILD_DIR "/bin/");
    ScreenCastSettings s;
    s.blockByBlock = 1;
    sender.SetSettings(s);
    sender.SetFormat(2, 50);
    sender.StartGetScreen();
    std::vector<uint8_t> out(CScreenSender::kFrameBufferSize);
    Cpu cpu;
    for (int f = 0; f < kFrames; ++f) {
        device->Fill(QRect((f * 37) % 900, (f * 23) % 600, 120, 90), QColor(f * 6, 255 - f * 6, 128));
        const uint32_t n = sender.CaptureFrame(out.data() + 20, out.size() - 20, 1);
        ByteWriter head(20);
        CommandHeader::ToGroup(kGroupWholeClass, 101, CommandWord(kCmdScreenFrame)).Write(head);
        std::memcpy(out.data(), head.Buffer().data(), 20);
        const Cpu t0 = CpuNow();
        socket.Send(kPort, out.data(), int(20 + n));
        const Cpu t1 = CpuNow();
        cpu.user += t1.user - t0.user;
        cpu.system += t1.system - t0.system;
        usleep(20000);
    }
    return cpu;
}

void BM_MulticastReceivers(benchmark::State& state)
{
    if (!std::getenv("ORVANTA_IN_NETNS")) {
        state.SkipWithError("runs inside its own network namespace only");
        return;
    }
    net::Startup();
    CMultiCastSocket socket;
    socket.SetLoopback(true);
    if (!socket.Create([](const uint8_t*, int32_t, CNetSocket*) {}, kGroup, uint16_t(kPort + 1), "127.0.0.1")) {
        state.SkipWithError("no multicast socket");
        return;
    }
    Cpu cpu[2];
    for (auto _ : state) {
        int index = 0;
        for (int receivers : {1, 40}) {
            std::vector<pid_t> pids;
            for (int i = 0; i < receivers; ++i)
                pids.push_back(StartReceiver());
            usleep(200000);
            cpu[index++] = SendFrames(socket);
            for (pid_t p : pids)
                kill(p, SIGTERM);
            for (pid_t p : pids)
                waitpid(p, nullptr, 0);
        }
    }
    const double all1 = cpu[0].user + cpu[0].system, all40 = cpu[1].user + cpu[1].system;
    state.counters["cpu_ms_1"] = all1 * 1000;
    state.counters["cpu_ms_40"] = all40 * 1000;
    state.counters["ratio"] = all1 > 0 ? all40 / all1 : 0;
    state.counters["user_ms_1"] = cpu[0].user * 1000;
    state.counters["user_ms_40"] = cpu[1].user * 1000;
}

BENCHMARK(BM_MulticastReceivers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("ORVANTA_IN_NETNS")) {
        // Again inside a private network namespace with multicast routed on loopback.
        std::string cmd =
            "ORVANTA_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && ip route add 224.0.0.0/4 dev lo && exec \"" +
            std::filesystem::read_symlink("/proc/self/exe").string() + "\"";
        for (int i = 1; i < argc; ++i)
            cmd += std::string(" \"") + argv[i] + "\"";
        cmd += "'";
        return std::system(cmd.c_str()) == 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
