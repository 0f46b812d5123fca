// What routing costs the test server.
//
// BM_HugeGroupThenTenPackets: one member's send group, a group request naming millions of ids, then
// packets routed to that group, in a classroom of 40 members. The server's logic alone, without
// sockets; every packet it sends is only counted.
//
// BM_FanOutLatency: the whole server on loopback, a teacher and N students on session links. The
// teacher sends 500 packets a second to the whole class; every student reads everything; the time
// from the teacher's send to each student's read is the delivery latency (p50 and p99). The goal:
// p99 at most 50 ms with 40 students.
//
// BM_Deliveries: the same class, the teacher sending as fast as the server takes it; deliveries a
// second (packets times the students they reach) until the last student has the last packet, with
// 84-byte packets (a whiteboard stroke's size) and 1400-byte ones (a screen or video block's). The
// goal: at least 1 000 000 a second with 40 students. The anchor, measured in the same run on the
// same class and packets, is this server's logic as it was run when it wrote every packet to every
// link with a system call of its own: the same CClassroomServer behind a plain epoll loop that reads
// each link and sends each packet to each member with one send().
//
// Start-up (server, logins, entries) is outside the measured time. The students connect from
// several loopback addresses, a few dozen to each, as classes behind a few routers would.

#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"
#include "testserver/ClassroomServer.h"
#include "testserver/TestServer.h"
#include "tests/testserver/ServerPeer.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

ServerConfig Config(uint32_t students)
{
    ServerConfig c;
    c.port = 0;
    c.accounts.push_back({kFirstId - 1, "teacher", "pw", "Teacher", 1});
    for (uint32_t i = 0; i < students; ++i)
        c.accounts.push_back({kFirstId + i, "user" + std::to_string(i), "pw", "User", 2});
    ServerClassroom room;
    room.id = 1;
    room.name = "Room";
    room.ownerLogin = "teacher";
    room.ownerId = kFirstId - 1;
    room.capacity = students + 1;
    c.classrooms = {room};
    return c;
}

// A classroom of kMembers on links 1..kMembers.
void Fill(CClassroomServer& server)
{
    for (uint32_t i = 0; i < kMembers; ++i) {
        server.OnLinkOpened(i + 1, 0x0100007F, static_cast<uint16_t>(40000 + i));
        const auto login = LoginRequest("user" + std::to_string(i), "pw");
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
    CClassroomServer server(Config(kMembers), links);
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

// ---- over loopback ----

// A student: the scripted peer logs in and enters, then the collector reads its socket straight,
// splitting the stream into packets in place; it takes millions of packets a second, where the
// peer's Receive copies each one out. Enter has read up to the roster, the last packet the server
// sends the member on entering, so the stream goes on at a packet's start.
class Student
{
public:
    bool Join(uint16_t port, uint32_t source, const std::string& name)
    {
        return m_peer.Connect(port, source) && m_peer.Login(name, "pw") == 0 && m_peer.Enter(1);
    }
    int Fd() const { return m_peer.Fd(); }
    // Reads what the socket holds and hands each whole packet to fn; false when the link closed.
    template <class F> bool ReadAvailable(F&& fn)
    {
        uint8_t buf[1 << 16];
        const ssize_t n = ::recv(Fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        m_in.insert(m_in.end(), buf, buf + n);
        size_t at = 0;
        while (m_in.size() - at >= 4) {
            const uint32_t len = LoadU32(m_in.data() + at);
            if (m_in.size() - at - 4 < len)
                break;
            fn(m_in.data() + at + 4, len);
            at += 4 + len;
        }
        m_in.erase(m_in.begin(), m_in.begin() + static_cast<ptrdiff_t>(at));
        return true;
    }

private:
    ServerPeer m_peer;
    std::vector<uint8_t> m_in;
};

constexpr uint32_t kWhiteboardWord = 0x01140100; // mode 1: never left out as a media frame
constexpr size_t kPayloadBytes = 64;

// The anchor: the same server logic, every packet written to every link by a send() of its own, on
// one thread that reads the links with epoll. Sockets block on writing, so a member that reads
// slowly holds the others up, as such a server did.
class CSyscallPerPacketServer : public IServerLinks
{
public:
    explicit CSyscallPerPacketServer(ServerConfig config) : m_server(std::move(config), *this) {}
    ~CSyscallPerPacketServer() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (auto& [fd, link] : m_links)
            ::close(fd);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool Start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen, 256) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return false;
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    uint16_t Port() const { return m_port; }

    void SendToLink(uint32_t link, const std::vector<uint8_t>& packet) override
    {
        const auto it = m_fds.find(link);
        if (it == m_fds.end())
            return;
        ByteWriter w(packet.size() + 4);
        w.U32(static_cast<uint32_t>(packet.size())).Bytes(packet.data(), packet.size());
        const std::vector<uint8_t>& bytes = w.Buffer();
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(it->second, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    void SendUdp(uint32_t, uint16_t, const std::vector<uint8_t>&) override {}

private:
    struct Link
    {
        uint32_t id = 0;
        std::vector<uint8_t> in;
    };

    void Run()
    {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = m_listen;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, m_listen, &ev);
        epoll_event events[64];
        uint8_t buf[1 << 16];
        while (!m_stop.load()) {
            const int n = ::epoll_wait(ep, events, 64, 50);
            for (int k = 0; k < n; ++k) {
                const int fd = events[k].data.fd;
                if (fd == m_listen) {
                    sockaddr_in peer{};
                    socklen_t len = sizeof peer;
                    const int c = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
                    if (c < 0)
                        continue;
                    const int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Link& link = m_links[c];
                    link.id = m_nextId++;
                    m_fds[link.id] = c;
                    epoll_event add{};
                    add.events = EPOLLIN;
                    add.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &add);
                    m_server.OnLinkOpened(link.id, peer.sin_addr.s_addr, ntohs(peer.sin_port));
                    continue;
                }
                Link& link = m_links[fd];
                const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    m_fds.erase(link.id);
                    m_server.OnLinkClosed(link.id);
                    m_links.erase(fd);
                    ::close(fd);
                    continue;
                }
                if (got < 0)
                    continue;
                link.in.insert(link.in.end(), buf, buf + got);
                size_t at = 0;
                while (link.in.size() - at >= 4) {
                    const uint32_t len = LoadU32(link.in.data() + at);
                    if (link.in.size() - at - 4 < len)
                        break;
                    m_server.OnLinkPacket(link.id, link.in.data() + at + 4, len);
                    at += 4 + len;
                }
                link.in.erase(link.in.begin(), link.in.begin() + static_cast<ptrdiff_t>(at));
            }
        }
        ::close(ep);
    }

    CClassroomServer m_server;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::map<int, Link> m_links;   // by descriptor
    std::map<uint32_t, int> m_fds; // descriptor by link id
    uint32_t m_nextId = 1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The server (ours, or the anchor), the teacher and the students, logged in and in the classroom.
struct LoopbackClass
{
    explicit LoopbackClass(uint32_t students, size_t payloadBytes = kPayloadBytes, bool anchor = false)
        : payload(payloadBytes)
    {
        uint16_t port = 0;
        if (anchor) {
            anchorServer = std::make_unique<CSyscallPerPacketServer>(Config(students));
            if (!anchorServer->Start())
                return;
            port = anchorServer->Port();
        } else {
            server = std::make_unique<CTestServer>(Config(students));
            std::string error;
            if (!server->Start(&error))
                return;
            port = server->Port();
        }
        if (!teacher.Connect(port, net::MakeAddress(127, 0, 0, 1)) || teacher.Login("teacher", "pw") != 0 ||
            !teacher.Enter(1))
            return;
        for (uint32_t i = 0; i < students; ++i) {
            // 16 students to an address.
            auto m = std::make_unique<Student>();
            if (!m->Join(port, net::MakeAddress(127, 0, 1, uint8_t(1 + i / 16)), "user" + std::to_string(i)))
                return;
            members.push_back(std::move(m));
        }
        ReadTeacher();
        ready = true;
    }

    // What the server sent the teacher (the students' entries) is read away.
    void ReadTeacher()
    {
        while (teacher.Receive(0)) {
        }
    }

    std::vector<uint8_t> Packet(int64_t sentNs) const
    {
        ByteWriter w(20 + payload);
        w.U32(0x01230000).U32(0xFFFFFFFD).U32(kFirstId - 1).U32(kWhiteboardWord).U32(kFirstId - 1);
        w.U64(static_cast<uint64_t>(sentNs));
        for (size_t i = 8; i < payload; ++i)
            w.U8(static_cast<uint8_t>(i));
        return w.Take();
    }

    const size_t payload;
    std::unique_ptr<CTestServer> server;
    std::unique_ptr<CSyscallPerPacketServer> anchorServer;
    ServerPeer teacher;
    std::vector<std::unique_ptr<Student>> members;
    bool ready = false;
};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Reads every student until each has count packets or the deadline; latency in ms of each delivery.
struct Collector
{
    Collector(LoopbackClass& c, uint64_t expected) : cls(c), expected(expected)
    {
        latencies.reserve(expected);
        thread = std::thread([this] { Run(); });
    }
    ~Collector()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    void Run()
    {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        for (size_t i = 0; i < cls.members.size(); ++i) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, cls.members[i]->Fd(), &ev);
        }
        epoll_event events[128];
        while (!stop.load() && got < expected) {
            const int n = ::epoll_wait(ep, events, 128, 50);
            for (int k = 0; k < n; ++k) {
                cls.members[events[k].data.u64]->ReadAvailable([&](const uint8_t* p, uint32_t len) {
                    if (len >= 28 && LoadU32(p + 12) == kWhiteboardWord) {
                        ByteReader sent(p + 20, len - 20);
                        latencies.push_back(double(NowNs() - int64_t(sent.U64())) / 1e6);
                        ++got;
                        last = Clock::now();
                    }
                });
            }
        }
        ::close(ep);
        done = true;
    }
    bool Wait(std::chrono::seconds limit)
    {
        const auto end = Clock::now() + limit;
        while (!done.load() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
        thread.join();
        return got == expected;
    }
    double Percentile(double p)
    {
        if (latencies.empty())
            return 0;
        std::sort(latencies.begin(), latencies.end());
        return latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    }

    LoopbackClass& cls;
    const uint64_t expected;
    std::vector<double> latencies;
    uint64_t got = 0;
    Clock::time_point last;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

void BM_FanOutLatency(benchmark::State& state)
{
    const auto students = static_cast<uint32_t>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    constexpr int kSeconds = 3;
    for (auto _ : state) {
        LoopbackClass c(students);
        if (!c.ready) {
            state.SkipWithError("the class could not be set up");
            return;
        }
        const int packets = rate * kSeconds;
        Collector collector(c, uint64_t(packets) * students);
        const auto start = Clock::now();
        for (int i = 0; i < packets; ++i) {
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(int64_t(1e9) * i / rate));
            c.teacher.Send(c.Packet(NowNs()));
            c.ReadTeacher();
        }
        const bool all = collector.Wait(std::chrono::seconds(60));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["p50_ms"] = collector.Percentile(0.5);
        state.counters["p99_ms"] = collector.Percentile(0.99);
        state.counters["delivered"] = double(collector.got);
        state.counters["complete"] = all ? 1 : 0;
    }
}
BENCHMARK(BM_FanOutLatency)
    ->ArgNames({"students", "packets_per_s"})
    ->Args({10, 500})
    ->Args({20, 500})
    ->Args({40, 500})
    ->Args({80, 500})
    ->Args({40, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The class size the deliveries goal is set for.
constexpr uint32_t kGoalStudents = 40;
constexpr double kGoalDeliveries = 1000000;

// Deliveries a second by class size, packet size and side (0 ours, 1 the anchor).
std::map<std::tuple<uint32_t, size_t, int>, double> g_deliveries;

void BM_Deliveries(benchmark::State& state)
{
    const auto students = static_cast<uint32_t>(state.range(0));
    const auto packetBytes = static_cast<size_t>(state.range(1));
    const bool anchor = state.range(2) != 0;
    // About 400 000 deliveries whatever the class size, the same on both sides, so that the wait for
    // the last one weighs alike.
    const int packets = static_cast<int>(400000 / students);
    for (auto _ : state) {
        LoopbackClass c(students, packetBytes - 20, anchor);
        if (!c.ready) {
            state.SkipWithError("the class could not be set up");
            return;
        }
        Collector collector(c, uint64_t(packets) * students);
        const auto start = Clock::now();
        for (int i = 0; i < packets; ++i) {
            c.teacher.Send(c.Packet(NowNs()));
            if (i % 64 == 0)
                c.ReadTeacher();
        }
        const bool all = collector.Wait(std::chrono::seconds(120));
        const double seconds = std::chrono::duration<double>(collector.last - start).count();
        state.SetIterationTime(seconds);
        const double rate = double(collector.got) / seconds;
        state.counters["deliveries_per_s"] = rate;
        state.counters["p99_ms"] = collector.Percentile(0.99);
        state.counters["complete"] = all ? 1 : 0;
        g_deliveries[{students, packetBytes, anchor ? 1 : 0}] = all ? rate : 0;
        state.SetLabel(anchor ? "anchor: a send() per packet per link" : "ours");
    }
}
BENCHMARK(BM_Deliveries)
    ->ArgNames({"students", "bytes", "anchor"})
    ->Args({10, 84, 0})
    ->Args({40, 84, 0})
    ->Args({40, 84, 1})
    ->Args({80, 84, 0})
    ->Args({40, 1400, 0})
    ->Args({40, 1400, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PrintDeliveries()
{
    for (size_t bytes : {size_t(84), size_t(1400)}) {
        const auto ours = g_deliveries.find({kGoalStudents, bytes, 0});
        const auto anchor = g_deliveries.find({kGoalStudents, bytes, 1});
        if (ours == g_deliveries.end())
            continue;
        const double a = anchor != g_deliveries.end() ? anchor->second : 0;
        std::printf("deliveries at %u students, %zu-byte packets: %.0f a second (goal >= %.0f)%s; the anchor, "
                    "a send() per packet per link, in this run: %.0f a second (ours %.1fx)\n",
                    kGoalStudents, bytes, ours->second, kGoalDeliveries,
                    ours->second >= kGoalDeliveries ? "" : "  BELOW GOAL", a, a > 0 ? ours->second / a : 0.0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::printf("Goal: fan-out p99 <= 50 ms at 40 students for 500 packets/s from the teacher "
                "(BM_FanOutLatency/students:40/packets_per_s:500).\n"
                "Goal: deliveries_per_s >= 1000000 at 40 students (BM_Deliveries/students:40), 84- and 1400-byte "
                "packets, beside the anchor measured in the same run (anchor:1).\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintDeliveries();
    return 0;
}
