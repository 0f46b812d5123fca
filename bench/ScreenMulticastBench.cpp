// What one multicast screen stream costs its sender with one receiver and with forty: the CPU time
// of the sending thread for the same frames, in rounds that take turns between the two classrooms,
// both made before the first; the median of the rounds' ratios is the figure (goal: at most 1.1). As in a
// classroom, every receiver is a machine of its own: a process in a network namespace of its own,
// joined to the sender's namespace through a bridge in a namespace of its own (veth pairs,
// multicast routed over them), all made by the benchmark and removed when it ends. The sender is
// kept on one processor and the rest on the others: the bridge's copies for its ports (receive
// packet steering on the bridge's port to the sender), as a switch makes them outside the sending
// machine, and the receivers.
//
// One machine's kernel still hands a received buffer back to the processor that made it, to be
// freed there (net.core.skb_defer_max): every receiver's copies of the sender's packets come back
// to the sender's processor and are freed in the sending thread's time, forty times over at forty
// receivers, where on a class's network each receiver frees its own. So each round measures both
// ways: with that hand-back off, each receiver freeing what it read (the figure judged), and with the
// machine's setting (the figure as it was, printed beside). Turning it off is for the whole machine,
// for the rounds that need it (about 30 s); one run at a time does it, and a guard process puts the
// setting found back and removes the run's namespaces when the benchmark ends, however it ends. Before
// each timed round a datagram to the sender itself on loopback has its processor free what an earlier
// round handed back. Each receiver counts what it got, so a stream that did not arrive shows. Needs
// root (CAP_NET_ADMIN and CAP_SYS_ADMIN) and the ip tool.

#include "bench/MachineSettingGuard.h"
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
#include <cerrno>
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

// The processors the process may use, and of them those the sender does not use, for the receivers
// and the bridge.
cpu_set_t g_allProcessors;
cpu_set_t g_otherProcessors;

// A set of processors as the hexadecimal mask of /sys/class/net/*/queues/rx-*/rps_cpus (32-bit
// groups, comma-separated).
std::string MaskText(const cpu_set_t& set)
{
    int highest = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            highest = cpu;
    std::string mask;
    for (int group = highest / 32; group >= 0; --group) {
        uint32_t bits = 0;
        for (int i = 0; i < 32; ++i) {
            const int cpu = group * 32 + i;
            if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set))
                bits |= 1u << i;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%s%08x", mask.empty() ? "" : ",", bits);
        mask += text;
    }
    return mask;
}

// Whether the kernel hands received buffers back to the processor that made them, for the whole
// machine: net.core.skb_defer_max, 0 for off. One run at a time changes it; the value found is put back,
// and the run's namespaces removed, by a guard process however the run ends.
constexpr char kHandBackSetting[] = "/proc/sys/net/core/skb_defer_max";
constexpr char kLockPath[] = "/run/orvanta-screen-multicast-bench.lock";
constexpr char kKeptPath[] = "/run/orvanta-screen-multicast-bench.skb_defer_max";

// The names of this run's network namespaces begin with it, and no other run's do.
std::string NamespacePrefix()
{
    return "orvmc" + std::to_string(getpid()) + "-";
}

// Has the calling thread's processor free the buffers handed back to it: a datagram to itself on
// loopback runs the processor's network receive work, which frees them first.
class CFreeHandedBack
{
public:
    CFreeHandedBack() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_self), &length) != 0) {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = -1;
        }
    }
    ~CFreeHandedBack()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    void operator()() const
    {
        if (m_fd < 0)
            return;
        const char byte = 0;
        char in;
        sendto(m_fd, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&m_self), sizeof m_self);
        recv(m_fd, &in, 1, MSG_DONTWAIT);
    }

private:
    int m_fd;
    sockaddr_in m_self{};
};

// The sender's namespace, the bridge's and one per receiver, and the links between them.
class Classroom
{
public:
    Classroom(int receivers, const std::string& tag) : m_prefix(NamespacePrefix() + tag + "-")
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
        script += "ip netns exec " + bridge + " sh -c 'echo " + MaskText(g_otherProcessors) +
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
    sched_setaffinity(0, sizeof g_otherProcessors, &g_otherProcessors);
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
    Room(int receivers, const std::string& tag) : m_room(receivers, tag)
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

// The rounds of one way of measuring: the sender's CPU per frame to one receiver and to forty, and
// the ratio of each round.
struct Rounds
{
    std::vector<double> few, many, ratios;

    // The sending thread's CPU seconds for a round's frames.
    void Add(double one, double forty)
    {
        few.push_back(one / kFrames * 1e6);
        many.push_back(forty / kFrames * 1e6);
        ratios.push_back(one > 0 ? forty / one : 0);
    }
    // Only the judged way is held against the goal.
    void Print(const char* name, bool judged) const
    {
        const double ratio = Median(ratios);
        const char* verdict = !judged ? "  not judged" : ratio <= 1.1 ? "" : "  ABOVE GOAL";
        std::printf("  %s: %.1f us to 1 receiver (the anchor), %.1f us to 40; median ratio %.2f (rounds %.2f to "
                    "%.2f)%s\n",
                    name, Median(few), Median(many), ratio, *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), verdict);
    }
};

void BM_MulticastReceivers(benchmark::State& state)
{
    // Before any thread starts: the guard is a child of this process.
    const CMachineSettingGuard handBack({kHandBackSetting, kLockPath, kKeptPath, NamespacePrefix()}, [] {
        std::printf("another run of this benchmark holds %s; waiting for it to end\n", kLockPath);
        std::fflush(stdout);
    });
    if (handBack.FoundKept())
        std::printf("an earlier run ended before putting net.core.skb_defer_max back: %d, kept in %s, is taken as "
                    "the machine's value\n",
                    handBack.Found(), kKeptPath);
    if (handBack.Ok())
        std::printf("this benchmark turns net.core.skb_defer_max (the whole machine's) off and back to %d in turns "
                    "for about 30 s; a guard process puts %d back however the run ends\n",
                    handBack.Found(), handBack.Found());
    std::fflush(stdout);
    net::Startup();
    const CFreeHandedBack freeHandedBack;
    // The sender on one processor; the bridge's work and the receivers go to the others.
    sched_getaffinity(0, sizeof g_allProcessors, &g_allProcessors);
    const int senderCpu = sched_getcpu();
    g_otherProcessors = g_allProcessors;
    CPU_CLR(senderCpu, &g_otherProcessors);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(senderCpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    // Each receiver freeing what it read, as on a class's network; the machine's setting.
    Rounds ownFreeing, handedBack;
    uint64_t fewest1 = 0, fewest40 = 0;
    bool ok = false;
    for (auto _ : state) {
        // Both classrooms stand before the first round: their making is not measured, and the
        // rounds of one and of forty receivers take turns, each going first in every other round;
        // so do the two ways of measuring.
        Room one(1, "a"), forty(40, "b");
        ok = one.Ok() && forty.Ok();
        if (!ok)
            break;
        usleep(300000);
        auto send = [&](Room& room) {
            freeHandedBack();
            return SendFrames(room.Socket()).seconds;
        };
        for (int round = 0; round < kRounds; ++round) {
            for (const bool own : {round % 2 == 0, round % 2 != 0}) {
                if (own)
                    handBack.Set(0);
                else
                    handBack.SetFound();
                double a = 0, b = 0;
                if (round % 2 == 0) {
                    a = send(one);
                    b = send(forty);
                } else {
                    b = send(forty);
                    a = send(one);
                }
                (own ? ownFreeing : handedBack).Add(a, b);
            }
        }
        handBack.SetFound();
        fewest1 = one.Stop();
        fewest40 = forty.Stop();
    }
    sched_setaffinity(0, sizeof g_allProcessors, &g_allProcessors);
    if (!ok) {
        state.SkipWithError("the namespaces and the bridge could not be made (needs root and ip)");
        return;
    }
    const Rounds& judged = ownFreeing;
    state.counters["cpu_us_1"] = Median(judged.few);
    state.counters["cpu_us_40"] = Median(judged.many);
    state.counters["ratio"] = Median(judged.ratios);
    state.counters["cpu_us_1_handed_back"] = Median(handedBack.few);
    state.counters["cpu_us_40_handed_back"] = Median(handedBack.many);
    state.counters["ratio_handed_back"] = Median(handedBack.ratios);
    state.counters["received_fewest_1"] = double(fewest1);
    state.counters["received_fewest_40"] = double(fewest40);
    std::printf("sender CPU per frame in its sending calls, on processor %d, the receivers and the bridge's copies on "
                "the other %d; medians of %d rounds that take turns (goal: ratio <= 1.10)\n",
                senderCpu, CPU_COUNT(&g_otherProcessors), kRounds);
    // Where the setting cannot be changed, or the machine hands nothing back, both ways measured the
    // same, and the lines say so.
    std::string own = "each receiver frees the buffers it read, as on a class's network (net.core.skb_defer_max 0)";
    std::string found = "as the machine is set (net.core.skb_defer_max " + std::to_string(handBack.Found()) +
                        (handBack.Found() > 0 ? ": the receivers' buffers are freed on the sender's processor; "
                                                "the old figure)"
                                              : ", which hands nothing back either)");
    if (!handBack.Ok()) {
        own = std::string("net.core.skb_defer_max could not be read and set here (root, in the machine's first "
                          "network namespace): as the machine is set");
        found = "the same, measured again";
    }
    judged.Print((own + "; judged").c_str(), true);
    handedBack.Print(found.c_str(), false);
    std::printf("  the fewest datagrams a receiver got: %llu of 1, %llu of 40\n",
                static_cast<unsigned long long>(fewest1), static_cast<unsigned long long>(fewest40));
}

BENCHMARK(BM_MulticastReceivers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
