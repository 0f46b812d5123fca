// Packets per second through the client's whole receive path (UDP socket -> receive callback ->
// PacketInfo -> routing -> a feature handler that does nothing), beside a bare recv loop on the same
// loopback link, for small and full-size media packets. Prints the ratio of the two rates.

#include "core/NetLinkWnd.h"
#include "platform/net/NetEngine.h"
#include "platform/net/UDPSocket.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPacketsPerIteration = 20000;
constexpr uint32_t kSenderId = 7;

// A video frame (mode 0, handled on the receive thread) of the given total size.
std::vector<uint8_t> MediaPacket(size_t size)
{
    ByteWriter w;
    ShortCommandHeader{CommandWord(0x01040200), kSenderId}.Write(w);
    w.Zeros(size - ShortCommandHeader::kSize);
    return w.Take();
}

int OpenUdp(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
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

// Sends the packet to 127.0.0.1:port as fast as the kernel takes it, in batches, from several threads
// until stopped, so the receiver and not the sender sets the rate (the excess is dropped by the kernel).
class CBlaster
{
public:
    CBlaster(uint16_t port, std::vector<uint8_t> packet) : m_packet(std::move(packet))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        for (auto& t : m_threads)
            t = std::thread([this] { Run(); });
    }
    ~CBlaster()
    {
        m_run.store(false);
        for (auto& t : m_threads)
            t.join();
        ::close(m_fd);
    }

private:
    void Run()
    {
        constexpr int kBatch = 64;
        std::vector<mmsghdr> msgs(kBatch);
        iovec iov{m_packet.data(), m_packet.size()};
        for (auto& m : msgs) {
            m = {};
            m.msg_hdr.msg_iov = &iov;
            m.msg_hdr.msg_iovlen = 1;
        }
        while (m_run.load(std::memory_order_relaxed))
            ::sendmmsg(m_fd, msgs.data(), kBatch, 0);
    }

    std::vector<uint8_t> m_packet;
    int m_fd = -1;
    std::atomic<bool> m_run{true};
    std::thread m_threads[3];
};

// Counts the feature commands that reach the frame.
class CCountingFrame : public INetFrame
{
public:
    void OnClassCommand(WPARAM, const PacketInfo& info) override
    {
        benchmark::DoNotOptimize(info.data);
        m_count.fetch_add(1, std::memory_order_relaxed);
    }
    void PostNetEvent(WPARAM, LPARAM) override {}
    uint64_t Count() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> m_count{0};
};

// Runs until count() has grown by kPacketsPerIteration per iteration.
template <typename CountFn> void MeasureRate(benchmark::State& state, CountFn count)
{
    uint64_t total = 0;
    for (auto _ : state) {
        const uint64_t start = count();
        while (count() - start < kPacketsPerIteration)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        total += kPacketsPerIteration;
    }
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["pps"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

void BM_BareRecv(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    int fd = OpenUdp(0);
    if (fd < 0) {
        state.SkipWithError("no loopback UDP socket");
        return;
    }
    // A receive timeout lets the loop notice the stop request when the sender has already gone.
    timeval tv{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::atomic<uint64_t> received{0};
    std::atomic<bool> run{true};
    std::thread reader([&] {
        std::vector<uint8_t> buf(65536);
        while (run.load(std::memory_order_relaxed)) {
            if (::recv(fd, buf.data(), buf.size(), 0) > 0)
                received.fetch_add(1, std::memory_order_relaxed);
        }
    });
    {
        CBlaster blaster(LocalPort(fd), MediaPacket(size));
        MeasureRate(state, [&] { return received.load(std::memory_order_relaxed); });
    }
    run.store(false);
    reader.join();
    ::close(fd);
}

// The blasters stand for the classroom server on loopback, whose media datagrams the receive path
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

void BM_ReceivePath(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    CCountingFrame frame;
    CBenchLinkEnv env;
    g_netLink.SetEnv(&env);
    g_netLink.RegisterFrame(&frame, nullptr);
    CUDPCastSocket& socket = g_netLink.m_udpCast;
    if (!socket.Create(NetReceiveCallback, NetUdpNotifyCallback, 0, nullptr, net::kConnectDirect, "", 0, "", "",
                       "127.0.0.1")) {
        g_netLink.UnregisterFrame();
        g_netLink.SetEnv(nullptr);
        state.SkipWithError("no UDP socket of the network layer");
        return;
    }
    {
        CBlaster blaster(socket.GetLocalPort(), MediaPacket(size));
        MeasureRate(state, [&] { return frame.Count(); });
    }
    socket.Close();
    g_netLink.UnregisterFrame();
    g_netLink.SetEnv(nullptr);
}

// The network window's share alone: callback to handler, no socket.
void BM_RoutingOnly(benchmark::State& state)
{
    const auto packet = MediaPacket(static_cast<size_t>(state.range(0)));
    CCountingFrame frame;
    g_netLink.RegisterFrame(&frame, nullptr);
    for (auto _ : state)
        NetReceiveCallback(packet.data(), static_cast<int32_t>(packet.size()), &g_netLink.m_sessionLink);
    g_netLink.UnregisterFrame();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RoutingOnly)->Arg(64)->Arg(1400);

// Interleaved, so that a change of machine load touches both sides of a ratio alike.
BENCHMARK(BM_BareRecv)->Arg(64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReceivePath)->Arg(64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BareRecv)->Arg(1400)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReceivePath)->Arg(1400)->UseRealTime()->MinTime(1.0);

// Keeps each run's packet rate so the ratios can be printed after the console table.
class CRateReporter : public benchmark::ConsoleReporter
{
public:
    CRateReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the median stands for the run; otherwise the one iteration run.
        for (const Run& run : runs) {
            auto it = run.counters.find("pps");
            if (it == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_rates[run.run_name.str()] = it->second.value;
            else if (run.run_type == Run::RT_Iteration && runs.size() == 1)
                m_rates[run.run_name.str()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        for (const char* size : {"64", "1400"}) {
            const double bare = Rate(std::string("BM_BareRecv/") + size + "/");
            const double path = Rate(std::string("BM_ReceivePath/") + size + "/");
            if (bare <= 0 || path <= 0)
                continue;
            const double ratio = path / bare;
            std::printf("receive path / bare recv, %s-byte packets: %.0f / %.0f pps = %.2f (goal >= 0.80)%s\n", size,
                        path, bare, ratio, ratio >= 0.8 ? "" : "  BELOW GOAL");
        }
    }

private:
    // The rate of the run whose name starts with prefix (the name goes on with the run's options).
    double Rate(const std::string& prefix) const
    {
        auto it = m_rates.lower_bound(prefix);
        return it != m_rates.end() && it->first.compare(0, prefix.size(), prefix) == 0 ? it->second : 0;
    }

    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!net::Startup()) {
        std::fprintf(stderr, "network layer did not start\n");
        return 1;
    }
    g_netLink.Create();
    CRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    net::Cleanup();
    benchmark::Shutdown();
    return 0;
}
