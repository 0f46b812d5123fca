// What one multicast screen stream costs its sender with one receiver and with forty: the CPU time
// of the sending thread for the same frames, in rounds that take turns between the two classrooms,
// both made before the first; the median of the rounds' ratios is the figure (goal: at most 1.1). As in a
// classroom, every receiver is a machine of its own: a process in a network namespace of its own,
// joined to the sender's namespace through a bridge in a namespace of its own (veth pairs,
// multicast routed over them), all made by the benchmark and removed when it ends. The bridge's
// copies for its ports are made on the other processors (receive packet steering on the bridge's
// port to the sender), as a switch makes them outside the sending machine; the sender is kept on
// one processor. Each receiver counts what it got, so a stream that did not arrive shows.
// Needs root (CAP_NET_ADMIN and CAP_SYS_ADMIN) and the ip tool.

#include "bench/Median.h"
#include "bench/ProcessStat.h"
#include "core/wire/Protocol.h"
#include "media/ScreenSender.h"
#include "platform/net/MultiCastSocket.h"
#include "platform/net/NetEngine.h"
#include "tests/capture/FakeScreenDevice.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGroup = 0x014DFFEF; // 239.255.77.1
constexpr uint16_t kPort = 12400;
constexpr int kFrames = 40;
constexpr char kSenderAddress[] = "10.77.0.1";

bool Run(const std::string& script)
{
    return std::system(("set -e\n" + script).c_str()) == 0;
}

// The processors the process may use, for the receivers and the bridge (the sender keeps to one).
cpu_set_t g_allProcessors;

// The processors the sender does not use: all the process may use but the sender's, as the
// hexadecimal mask of /sys/class/net/*/queues/rx-*/rps_cpus (32-bit groups, comma-separated).
std::string OtherProcessors(int sender)
{
    const cpu_set_t& set = g_allProcessors;
    int highest = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            highest = cpu;
    std::string mask;
    for (int group = highest / 32; group >= 0; --group) {
        uint32_t bits = 0;
        for (int i = 0; i < 32; ++i) {
            const int cpu = group * 32 + i;
            if (cpu != sender && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set))
                bits |= 1u << i;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%s%08x", mask.empty() ? "" : ",", bits);
        mask += text;
    }
    return mask;
}

// The sender's namespace, the bridge's and one per receiver, and the links between them.
class Classroom
{
public:
    Classroom(int receivers, int senderCpu, const std::string& tag)
        : m_prefix("orvmc" + std::to_string(getpid()) + tag + "-")
    {
        std::string script;
        const std::string sender = Name("s"), bridge = Name("b");
        script += "ip netns add " + sender + "\nip netns add " + bridge + "\n";
        m_names = {sender, bridge};
        script += "ip -n " + bridge + " link add br0 type bridge mcast_snooping 0\n";
        script += "ip -n " + bridge + " link set br0 up\n";
        script += "ip link add eth0 netns " + sender + " type veth peer name port0 netns " + bridge + "\n";
        script += "ip -n " + bridge + " link set port0 master br0 up\n";
        script += "ip -n " + sender + " addr add " + kSenderAddress + "/16 dev eth0\n";
        script += "ip -n " + sender + " link set eth0 up\n";
        script += "ip -n " + sender + " route add 224.0.0.0/4 dev eth0\n";
        for (int i = 1; i <= receivers; ++i) {
            const std::string ns = Name("r" + std::to_string(i)), port = "port" + std::to_string(i);
            m_names.push_back(ns);
            script += "ip netns add " + ns + "\n";
            script += "ip link add eth0 netns " + ns + " type veth peer name " + port + " netns " + bridge + "\n";
            script += "ip -n " + bridge + " link set " + port + " master br0 up\n";
            script += "ip -n " + ns + " addr add 10.77." + std::to_string(1 + i / 250) + "." +
                      std::to_string(1 + i % 250) + "/16 dev eth0\n";
            script += "ip -n " + ns + " link set eth0 up\n";
            script += "ip -n " + ns + " route add 224.0.0.0/4 dev eth0\n";
        }
        // What the sender puts on the wire is taken on by the other processors.
        script += "ip netns exec " + bridge + " sh -c 'echo " + OtherProcessors(senderCpu) +
                  " > /sys/class/net/port0/queues/rx-0/rps_cpus'\n";
        m_ok = Run(script);
    }
    ~Classroom()
    {
        std::string script;
        for (const std::string& name : m_names)
            script += "ip netns del " + name + " 2>/dev/null || true\n";
        Run(script);
    }
    bool Ok() const { return m_ok; }
    std::string Name(const std::string& part) const { return m_prefix + part; }
    // Moves the calling thread into the named namespace.
    bool Enter(const std::string& part) const { return EnterPath("/run/netns/" + Name(part)); }
    static bool EnterPath(const std::string& path)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return ok;
    }

private:
    std::string m_prefix;
    std::vector<std::string> m_names;
    bool m_ok = false;
};

volatile sig_atomic_t g_stop = 0;

// A receiver of the group in its own namespace, in a process of its own, until it is told to stop;
// then it writes the number of datagrams it got to report.
pid_t StartReceiver(const Classroom& room, int index, int report)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sched_setaffinity(0, sizeof g_allProcessors, &g_allProcessors);
    struct sigaction stop
    {
    };
    stop.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGTERM, &stop, nullptr); // no restart: recv returns
    if (!room.Enter("r" + std::to_string(index)))
        _exit(1);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int room8 = 8 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &room8, sizeof room8);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = kGroup;
    setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    char buf[65536];
    uint64_t got = 0;
    while (!g_stop)
        if (recv(s, buf, sizeof buf, 0) > 0)
            ++got;
    [[maybe_unused]] const ssize_t n = write(report, &got, sizeof got);
    _exit(0);
}

struct Sent
{
    double seconds = 0; // the sending thread's CPU time
};

// kFrames full frames of block packets to the group; only the sends are timed.
Sent SendFrames(CMultiCastSocket& socket)
{
    auto device = std::make_shared<FakeScreenDevice>(QSize(1024, 768));
    CScreenSender sender(device, ORVANTA_BUILD_DIR "/bin/");
    ScreenCastSettings s;
    s.blockByBlock = 1;
    sender.SetSettings(s);
    sender.SetFormat(2, 50);
    sender.StartGetScreen();
    std::vector<uint8_t> out(CScreenSender::kFrameBufferSize);
    Sent sent;
    for (int f = 0; f < kFrames; ++f) {
        device->Fill(QRect((f * 37) % 900, (f * 23) % 600, 120, 90), QColor(f * 6, 255 - f * 6, 128));
        const uint32_t n = sender.CaptureFrame(out.data() + 20, out.size() - 20, 1);
        ByteWriter head(20);
        CommandHeader::ToGroup(kGroupWholeClass, 101, CommandWord(kCmdScreenFrame)).Write(head);
        std::memcpy(out.data(), head.Buffer().data(), 20);
        const double t0 = procstat::ThreadCpuSeconds();
        socket.Send(kPort, out.data(), int(20 + n));
        sent.seconds += procstat::ThreadCpuSeconds() - t0;
        usleep(20000);
    }
    return sent;
}

// A classroom made once, its receivers started and the sender's socket opened in its namespace;
// rounds of frames are then sent on it, and at the end the receivers report what they got.
class Room
{
public:
    Room(int receivers, int senderCpu, const std::string& tag) : m_room(receivers, senderCpu, tag)
    {
        if (!m_room.Ok() || pipe(m_report) != 0)
            return;
        for (int i = 1; i <= receivers; ++i)
            m_pids.push_back(StartReceiver(m_room, i, m_report[1]));
        const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        // The socket keeps the namespace it was made in.
        if (m_room.Enter("s"))
            m_ok = m_socket.Create([](const uint8_t*, int32_t, CNetSocket*) {}, kGroup, uint16_t(kPort + 1),
                                   kSenderAddress);
        setns(home, CLONE_NEWNET);
        close(home);
    }
    ~Room() { Stop(); }
    bool Ok() const { return m_ok; }
    CMultiCastSocket& Socket() { return m_socket; }
    // Stops the receivers; the datagrams of the one that got the fewest.
    uint64_t Stop()
    {
        if (m_stopped)
            return m_fewest;
        m_stopped = true;
        usleep(200000);
        m_socket.Close();
        for (pid_t p : m_pids)
            kill(p, SIGTERM);
        m_fewest = m_pids.empty() ? 0 : UINT64_MAX;
        for (size_t i = 0; i < m_pids.size(); ++i) {
            uint64_t got = 0;
            if (read(m_report[0], &got, sizeof got) != sizeof got)
                got = 0;
            m_fewest = std::min(m_fewest, got);
        }
        for (pid_t p : m_pids)
            waitpid(p, nullptr, 0);
        if (m_report[0] >= 0) {
            close(m_report[0]);
            close(m_report[1]);
        }
        return m_fewest;
    }

private:
    Classroom m_room;
    int m_report[2] = {-1, -1};
    std::vector<pid_t> m_pids;
    CMultiCastSocket m_socket;
    bool m_ok = false;
    bool m_stopped = false;
    uint64_t m_fewest = 0;
};

constexpr int kRounds = 9;

void BM_MulticastReceivers(benchmark::State& state)
{
    net::Startup();
    // The sender on one processor; the bridge's work goes to the others.
    sched_getaffinity(0, sizeof g_allProcessors, &g_allProcessors);
    const int senderCpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(senderCpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    std::vector<double> few, many, ratios;
    uint64_t fewest1 = 0, fewest40 = 0;
    bool ok = false;
    for (auto _ : state) {
        // Both classrooms stand before the first round: their making is not measured, and the
        // rounds of one and of forty receivers take turns, each going first in every other round.
        Room one(1, senderCpu, "a"), forty(40, senderCpu, "b");
        ok = one.Ok() && forty.Ok();
        if (!ok)
            break;
        usleep(300000);
        for (int round = 0; round < kRounds; ++round) {
            double a = 0, b = 0;
            if (round % 2 == 0) {
                a = SendFrames(one.Socket()).seconds;
                b = SendFrames(forty.Socket()).seconds;
            } else {
                b = SendFrames(forty.Socket()).seconds;
                a = SendFrames(one.Socket()).seconds;
            }
            few.push_back(a / kFrames * 1e6);
            many.push_back(b / kFrames * 1e6);
            ratios.push_back(a > 0 ? b / a : 0);
        }
        fewest1 = one.Stop();
        fewest40 = forty.Stop();
    }
    sched_setaffinity(0, sizeof g_allProcessors, &g_allProcessors);
    if (!ok) {
        state.SkipWithError("the namespaces and the bridge could not be made (needs root and ip)");
        return;
    }
    const double ratio = Median(ratios);
    state.counters["cpu_us_1"] = Median(few);
    state.counters["cpu_us_40"] = Median(many);
    state.counters["ratio"] = ratio;
    state.counters["received_fewest_1"] = double(fewest1);
    state.counters["received_fewest_40"] = double(fewest40);
    std::printf("sender CPU per frame, median of %d interleaved rounds: %.1f us to 1 receiver (the anchor), %.1f us "
                "to 40; median ratio %.2f (rounds %.2f to %.2f; goal <= 1.10)%s; the fewest datagrams a receiver "
                "got: %llu of 1, %llu of 40\n",
                kRounds, Median(few), Median(many), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), ratio <= 1.1 ? "" : "  ABOVE GOAL",
                static_cast<unsigned long long>(fewest1), static_cast<unsigned long long>(fewest40));
}

BENCHMARK(BM_MulticastReceivers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
