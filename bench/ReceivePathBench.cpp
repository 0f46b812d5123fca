// CPU time per packet of the client's whole receive path (UDP socket -> receive callback -> routing
// and trust checks -> a feature handler that does nothing), beside bare receivers that only read
// each datagram, for small and full-size media packets. The packets come from a sender in a process
// of its own that paces them at a fixed rate to every receiver alike, and all receivers take their
// streams at the same time, so a change of machine load touches them all; the sender's own CPU time
// is not counted. The sender numbers its packets (the same numbers to every receiver), and each
// receiver counts the numbers it never saw: a stream that a loaded machine thins out or holds up is
// waited for, up to a bound, and what each receiver lost is printed; every receiver's figure is its
// CPU time over the packets it did receive in the same window.
//
// Anchors: a plain blocking recv loop (one syscall per datagram); a blocking recvmmsg loop with the
// batch the socket layer reads with (what a competent batching receiver of one socket does); and an
// epoll wait followed by one recvmmsg per wake-up (the least a receiver that serves many sockets on
// one thread does, as the socket layer's I/O thread does). The goal is ours >= 0.95 x the anchor, as
// anchor CPU per packet / our CPU per packet, at both sizes; it is judged against the epoll +
// recvmmsg loop of the same run, the like-for-like one, and the two blocking loops' ratios are
// printed beside it.

#include "bench/Median.h"
#include "bench/ProcessStat.h"
#include "core/session/NetLinkWnd.h"
#include "platform/net/NetEngine.h"
#include "platform/net/UDPSocket.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSenderId = 7;
// Packets per second of the paced sender, sent in 1 ms ticks, and packets per measured iteration.
constexpr int kRate = 50000;
constexpr int kPacketsPerIteration = 50000;
constexpr int kWarmUpPackets = 5000;
// How long an iteration waits for every receiver's packets (one second without load); past it the
// iteration is measured over what came.
constexpr auto kIterationBound = std::chrono::seconds(30);
// The batch the bare recvmmsg anchor reads with: the socket layer's own.
constexpr int kAnchorBatch = 32;
constexpr const char* kSenderFlag = "--paced-sender";

// A video frame (mode 0, handled on the receive thread) as the server routes it to the class, of
// the given total size. Its last four bytes carry the sender's packet number, where every receiver
// finds them whatever part of the packet it is handed.
std::vector<uint8_t> MediaPacket(size_t size)
{
    ByteWriter w;
    CommandHeader::ToGroup(kGroupWholeClass, kSenderId, CommandWord(0x01040200)).Write(w);
    w.Zeros(size - CommandHeader::kSize);
    return w.Take();
}

void StampNumber(std::vector<uint8_t>& packet, uint32_t number)
{
    StoreU32(packet.data() + packet.size() - 4, number);
}

uint32_t NumberOf(const uint8_t* packetEnd)
{
    return LoadU32(packetEnd - 4);
}

int OpenUdp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// ---- the paced sender, a process of its own ----

// Sends size-byte packets at rate packets per second to each of the ports on 127.0.0.1 until killed:
// every 1 ms the packets due by then, batch by batch, each batch to one port after the other (the
// order turning each tick), so that every receiver sees the same bursts. Packet n of the stream
// carries the number n to every port. A sender that the machine held up owes at most 20 ms of the
// stream and goes on at its pace from where it is: sending all it owes, one port after the other,
// made the others wait, and once the sender could not keep up that burst grew each tick until a
// receiver heard nothing for seconds.
[[noreturn]] void RunPacedSender(size_t size, int rate, const std::vector<uint16_t>& ports)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<sockaddr_in> to(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        to[i] = {};
        to[i].sin_family = AF_INET;
        to[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to[i].sin_port = htons(ports[i]);
    }
    constexpr unsigned kBatch = 64;
    // 20 ms of the stream: a burst that every receiver's socket buffer holds.
    const double maxOwed = rate / 50.0;
    std::vector<std::vector<uint8_t>> packets(kBatch, MediaPacket(size));
    std::vector<iovec> iovs(kBatch);
    std::vector<mmsghdr> msgs(kBatch);
    for (unsigned i = 0; i < kBatch; ++i) {
        iovs[i] = {packets[i].data(), packets[i].size()};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    timespec last{};
    ::clock_gettime(CLOCK_MONOTONIC, &last);
    timespec next = last;
    double owed = 0;
    uint32_t number = 0;
    for (size_t tick = 0;; ++tick) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        owed += (double(now.tv_sec - last.tv_sec) + double(now.tv_nsec - last.tv_nsec) / 1e9) * rate;
        owed = std::min(owed, maxOwed);
        last = now;
        while (owed >= 1) {
            const auto n = static_cast<unsigned>(std::min<double>(owed, kBatch));
            for (unsigned i = 0; i < n; ++i)
                StampNumber(packets[i], number + i);
            for (size_t k = 0; k < to.size(); ++k) {
                for (unsigned i = 0; i < n; ++i)
                    msgs[i].msg_hdr.msg_name = &to[(tick + k) % to.size()];
                for (unsigned done = 0; done < n;) {
                    const int r = ::sendmmsg(fd, msgs.data() + done, n - done, 0);
                    // A packet that could not be sent is lost: its number is not sent again.
                    done += r > 0 ? static_cast<unsigned>(r) : n - done;
                }
            }
            number += n;
            owed -= n;
        }
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        // A tick that ran late starts the next at once.
        if (next.tv_sec < now.tv_sec || (next.tv_sec == now.tv_sec && next.tv_nsec < now.tv_nsec))
            next = now;
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

// The sender process for one measurement, started from this program's own file.
class CPacedSender
{
public:
    CPacedSender(size_t size, const std::vector<uint16_t>& ports)
    {
        // This program's own file, read through the link (a tool that runs the program sees its
        // own file at /proc/self/exe).
        std::string self(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
        self.resize(n > 0 ? static_cast<size_t>(n) : 0);
        std::vector<std::string> texts = {self, kSenderFlag, std::to_string(size), std::to_string(kRate)};
        for (uint16_t port : ports)
            texts.push_back(std::to_string(port));
        std::vector<char*> args;
        for (std::string& t : texts)
            args.push_back(t.data());
        args.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execv(args[0], args.data());
            _exit(127);
        }
    }
    ~CPacedSender()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// ---- measuring the receiving threads ----

// What a receiving thread publishes: its CPU clock, once it runs, the packets it has read and the
// packets of the stream it never saw (the gaps in the sender's numbers).
struct ReceiverProbe
{
    std::atomic<bool> clockKnown{false};
    clockid_t clock{};
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> lost{0};

    // On the receiving thread, for each packet, given where it ends.
    void Count(const uint8_t* packetEnd)
    {
        if (!clockKnown.load(std::memory_order_relaxed)) {
            pthread_getcpuclockid(pthread_self(), &clock);
            clockKnown.store(true);
        }
        // Loopback neither reorders nor repeats; a number past the expected one follows a gap.
        const uint32_t number = NumberOf(packetEnd);
        if (m_expected && number > m_next)
            lost.fetch_add(number - m_next, std::memory_order_relaxed);
        if (!m_expected || number >= m_next)
            m_next = number + 1;
        m_expected = true;
        packets.fetch_add(1, std::memory_order_relaxed);
    }

private:
    // The receiving thread's own.
    bool m_expected = false;
    uint32_t m_next = 0;
};

// Waits until every receiver has reached its target, at most for bound; false when one has not.
bool WaitForPackets(const std::vector<ReceiverProbe*>& probes, const std::vector<uint64_t>& targets,
                    std::chrono::steady_clock::duration bound)
{
    const auto limit = std::chrono::steady_clock::now() + bound;
    for (size_t i = 0; i < probes.size(); ++i) {
        while (probes[i]->packets.load(std::memory_order_relaxed) < targets[i]) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

// ---- the bare receivers, each on a thread of its own ----

enum class BareKind {
    Recv,          // one blocking recv per datagram: the plain loop
    Recvmmsg,      // blocking recvmmsg batches, returning once one datagram has come
    EpollRecvmmsg, // an epoll wait, then one recvmmsg batch: the least a receiver of many sockets does
};

class CBareReceiver
{
public:
    explicit CBareReceiver(BareKind kind) : m_fd(OpenUdp())
    {
        if (m_fd >= 0)
            m_thread = std::thread([this, kind] { kind == BareKind::Recv ? RunRecv() : RunRecvmmsg(kind); });
    }
    ~CBareReceiver()
    {
        m_run.store(false);
        // Wakes a receive or wait that blocks, with no time-out armed meanwhile.
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    uint16_t Port() const { return LocalPort(m_fd); }
    ReceiverProbe& Probe() { return m_probe; }

private:
    // Looks at each datagram's command word.
    void RunRecv()
    {
        std::vector<uint8_t> buf(65536);
        while (m_run.load(std::memory_order_relaxed)) {
            const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
            if (n >= 8) {
                benchmark::DoNotOptimize(LoadU32(buf.data()));
                m_probe.Count(buf.data() + n);
            }
        }
    }
    // Into buffers of the largest datagram, as the socket layer reads; looks at each command word.
    void RunRecvmmsg(BareKind kind)
    {
        constexpr size_t kBufferSize = 65536;
        std::vector<uint8_t> buffers(kAnchorBatch * kBufferSize);
        std::vector<mmsghdr> msgs(kAnchorBatch);
        std::vector<iovec> iovs(kAnchorBatch);
        std::vector<sockaddr_in> sources(kAnchorBatch);
        const int epollFd = kind == BareKind::EpollRecvmmsg ? ::epoll_create1(EPOLL_CLOEXEC) : -1;
        if (epollFd >= 0) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ::epoll_ctl(epollFd, EPOLL_CTL_ADD, m_fd, &ev);
        }
        while (m_run.load(std::memory_order_relaxed)) {
            for (int i = 0; i < kAnchorBatch; ++i) {
                iovs[i] = {buffers.data() + i * kBufferSize, kBufferSize};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iovs[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_name = &sources[i];
                msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            }
            int flags = MSG_WAITFORONE;
            if (epollFd >= 0) {
                epoll_event ev{};
                if (::epoll_wait(epollFd, &ev, 1, -1) <= 0)
                    continue;
                flags = MSG_DONTWAIT;
            }
            const int n = ::recvmmsg(m_fd, msgs.data(), kAnchorBatch, flags, nullptr);
            for (int i = 0; i < n; ++i) {
                if (msgs[i].msg_len >= 8) {
                    const uint8_t* packet = buffers.data() + i * kBufferSize;
                    benchmark::DoNotOptimize(LoadU32(packet));
                    m_probe.Count(packet + msgs[i].msg_len);
                }
            }
        }
        if (epollFd >= 0)
            ::close(epollFd);
    }

    int m_fd;
    ReceiverProbe m_probe;
    std::atomic<bool> m_run{true};
    std::thread m_thread;
};

// ---- the client's receive path ----

// Counts the feature commands that reach the frame, on the receive thread.
class CCountingFrame : public INetFrame
{
public:
    // The command's bytes end where the datagram ends.
    void OnClassCommand(WPARAM, const PacketInfo& info) override
    {
        benchmark::DoNotOptimize(info.data);
        if (info.length >= 4)
            m_probe.Count(info.data + info.length);
    }
    void PostNetEvent(WPARAM, LPARAM) override {}
    ReceiverProbe& Probe() { return m_probe; }

private:
    ReceiverProbe m_probe;
};

// The sender stands for the classroom server on loopback, whose media datagrams the receive path
// takes without a roster look-up.
class CBenchLinkEnv : public INetLinkEnv
{
public:
    uint32_t OwnUserId() const override { return 1; }
    bool IsClosing() const override { return false; }
    bool RelayMultiData() const override { return false; }
    uint16_t MulticastPort() const override { return 0; }
    uint32_t PollingLinkMs() const override { return 30000; }
    uint32_t ServerAddress() const override { return htonl(INADDR_LOOPBACK); }
    bool IsServerDatagramSource(uint32_t address, uint16_t) const override { return address == htonl(INADDR_LOOPBACK); }
};

struct Anchor
{
    BareKind kind;
    const char* name;
};
constexpr Anchor kAnchors[] = {
    {BareKind::Recv, "recv"}, {BareKind::Recvmmsg, "recvmmsg"}, {BareKind::EpollRecvmmsg, "epoll"}};
constexpr size_t kReceivers = 1 + std::size(kAnchors);

// Ours and the anchors take the same paced stream at the same time, so that whatever the machine
// does meanwhile touches them all alike. Each iteration waits for kPacketsPerIteration packets at
// each receiver, at most kIterationBound, and divides each receiving thread's CPU time (user and
// system: the syscalls are the larger part of receiving) by the packets it read meanwhile; the
// figures are the medians over the iterations, and each ratio is that of the two figures printed.
// An iteration in which a receiver read nothing is left out and counted.
void BM_ReceivePath(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    CCountingFrame frame;
    CBenchLinkEnv env;
    g_netLink.SetEnv(&env);
    g_netLink.RegisterFrame(&frame, nullptr);
    CUDPCastSocket& socket = g_netLink.m_udpCast;
    std::vector<std::unique_ptr<CBareReceiver>> anchors;
    bool open = socket.Create(g_netLink.ReceiveCallback(), NetUdpNotifyCallback, 0, nullptr, net::kConnectDirect, "", 0,
                              "", "", "127.0.0.1") != 0;
    std::vector<ReceiverProbe*> probes = {&frame.Probe()};
    std::vector<uint16_t> ports = {socket.GetLocalPort()};
    for (const Anchor& a : kAnchors) {
        anchors.push_back(std::make_unique<CBareReceiver>(a.kind));
        open = open && anchors.back()->IsOpen();
        probes.push_back(&anchors.back()->Probe());
        ports.push_back(anchors.back()->Port());
    }
    if (!open) {
        state.SkipWithError("no loopback UDP socket");
    } else {
        CPacedSender sender(size, ports);
        std::vector<std::vector<double>> ns(kReceivers);
        // Each receiver's packets read and lost over the measured iterations.
        std::vector<uint64_t> read(kReceivers), lost(kReceivers);
        int cutShort = 0, leftOut = 0;
        double seconds = 0; // of the measured iterations
        WaitForPackets(probes, std::vector<uint64_t>(kReceivers, kWarmUpPackets), kIterationBound);
        const bool allHeard =
            std::all_of(probes.begin(), probes.end(), [](const ReceiverProbe* p) { return p->clockKnown.load(); });
        if (!sender.Started() || !allHeard) {
            state.SkipWithError("no packets arrived");
        } else {
            for (auto _ : state) {
                std::vector<uint64_t> n0(kReceivers), lost0(kReceivers), targets(kReceivers);
                std::vector<double> c0(kReceivers);
                for (size_t i = 0; i < kReceivers; ++i) {
                    n0[i] = probes[i]->packets.load();
                    lost0[i] = probes[i]->lost.load();
                    c0[i] = procstat::ClockSeconds(probes[i]->clock);
                    targets[i] = n0[i] + kPacketsPerIteration;
                }
                const auto start = std::chrono::steady_clock::now();
                cutShort += WaitForPackets(probes, targets, kIterationBound) ? 0 : 1;
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::vector<double> cpu(kReceivers);
                std::vector<uint64_t> got(kReceivers);
                for (size_t i = 0; i < kReceivers; ++i) {
                    cpu[i] = procstat::ClockSeconds(probes[i]->clock) - c0[i];
                    got[i] = probes[i]->packets.load() - n0[i];
                    read[i] += got[i];
                    lost[i] += probes[i]->lost.load() - lost0[i];
                }
                state.SetIterationTime(std::max(cpu[0], 1e-9));
                if (std::find(got.begin(), got.end(), 0) != got.end()) {
                    ++leftOut;
                    continue;
                }
                for (size_t i = 0; i < kReceivers; ++i)
                    ns[i].push_back(cpu[i] * 1e9 / double(got[i]));
            }
            state.SetItemsProcessed(static_cast<int64_t>(read[0]));
            state.counters["cut_short"] = cutShort;
            // The rate the stream came at, which a loaded machine may hold below the paced one.
            state.counters["stream_rate"] = seconds > 0 ? double(read[0] + lost[0]) / seconds : 0;
            state.counters["left_out"] = leftOut;
            state.counters["ours_lost"] = double(lost[0]);
            state.counters["ours_read"] = double(read[0]);
            for (size_t i = 1; i < kReceivers; ++i) {
                const std::string name = kAnchors[i - 1].name;
                state.counters[name + "_lost"] = double(lost[i]);
                state.counters[name + "_read"] = double(read[i]);
            }
            if (ns[0].empty()) {
                state.SkipWithError("a receiver read nothing in every iteration");
            } else {
                const double ours = Median(ns[0]);
                state.counters["ours_ns"] = ours;
                for (size_t i = 1; i < kReceivers; ++i) {
                    const double anchor = Median(ns[i]);
                    state.counters[std::string(kAnchors[i - 1].name) + "_ns"] = anchor;
                    state.counters[std::string("vs_") + kAnchors[i - 1].name] = ours > 0 ? anchor / ours : 0;
                }
            }
        }
    }
    anchors.clear();
    socket.Close();
    g_netLink.UnregisterFrame();
    g_netLink.SetEnv(nullptr);
}

// The network window's share alone: callback to handler, no socket.
void BM_RoutingOnly(benchmark::State& state)
{
    const auto packet = MediaPacket(static_cast<size_t>(state.range(0)));
    CCountingFrame frame;
    CBenchLinkEnv env;
    g_netLink.SetEnv(&env);
    g_netLink.RegisterFrame(&frame, nullptr);
    for (auto _ : state)
        NetReceiveCallback(packet.data(), static_cast<int32_t>(packet.size()), &g_netLink.m_secondLink);
    g_netLink.UnregisterFrame();
    g_netLink.SetEnv(nullptr);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RoutingOnly)->Arg(64)->Arg(1400);

BENCHMARK(BM_ReceivePath)->Arg(64)->Arg(1400)->UseManualTime()->Iterations(9);

// Keeps each size's figures so that they can be printed after the console table.
class CCpuReporter : public benchmark::ConsoleReporter
{
public:
    CCpuReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.counters.count("ours_read"))
                m_runs.emplace_back(run.run_name.args, run.counters);
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        constexpr double kGoal = 0.95;
        if (m_runs.empty())
            return;
        std::printf("CPU per packet at %d packets/s from a paced sender process, medians of the iterations that "
                    "every receiver took at the same time (anchor / ours; goal >= %.2f against the epoll + recvmmsg "
                    "anchor, one epoll_wait and one recvmmsg per wake-up, at each size)\n",
                    kRate, kGoal);
        for (const auto& [size, c] : m_runs) {
            if (c.count("ours_ns")) {
                // The ratios of the figures as printed, to the nanosecond.
                const double ours = std::round(c.at("ours_ns").value);
                const auto figure = [&](const char* name) { return std::round(c.at(std::string(name) + "_ns").value); };
                const auto ratio = [&](double anchor) { return ours > 0 ? anchor / ours : 0; };
                const double epoll = figure("epoll"), recvmmsg = figure("recvmmsg"), recv = figure("recv");
                std::printf("  %4s-byte packets: ours %.0f ns, anchor epoll + recvmmsg %.0f ns: %.0f / %.0f = %.3f "
                            "(goal >= %.2f)%s; beside it: blocking recvmmsg loop %.0f ns (%.3f), blocking recv loop "
                            "%.0f ns (%.3f)\n",
                            size.c_str(), ours, epoll, epoll, ours, ratio(epoll), kGoal,
                            ratio(epoll) >= kGoal ? "" : "  BELOW GOAL", recvmmsg, ratio(recvmmsg), recv, ratio(recv));
            } else {
                std::printf("  %4s-byte packets: no iteration in which every receiver read packets\n", size.c_str());
            }
            // What each receiver missed of the stream while it was measured, read + lost being what was sent.
            std::printf("        lost while measured:");
            for (size_t i = 0; i < kReceivers; ++i) {
                const std::string name = i == 0 ? "ours" : kAnchors[i - 1].name;
                const double lost = c.at(name + "_lost").value, read = c.at(name + "_read").value;
                std::printf("%s %s %.0f of %.0f (%.2f %%)", i == 0 ? "" : ",", name.c_str(), lost, lost + read,
                            lost + read > 0 ? 100.0 * lost / (lost + read) : 0.0);
            }
            std::printf("; the stream came at %.0f packets/s; iterations that reached the %lld s bound: %.0f, left "
                        "out as a receiver read nothing: %.0f\n",
                        c.at("stream_rate").value, static_cast<long long>(kIterationBound.count()),
                        c.at("cut_short").value, c.at("left_out").value);
        }
    }

private:
    std::vector<std::pair<std::string, benchmark::UserCounters>> m_runs;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], kSenderFlag) == 0) {
        std::vector<uint16_t> ports;
        for (int i = 4; i < argc; ++i)
            ports.push_back(static_cast<uint16_t>(std::atoi(argv[i])));
        RunPacedSender(static_cast<size_t>(std::atoi(argv[2])), std::atoi(argv[3]), ports);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!net::Startup()) {
        std::fprintf(stderr, "network layer did not start\n");
        return 1;
    }
    g_netLink.Create();
    CCpuReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    net::Cleanup();
    benchmark::Shutdown();
    return 0;
}
