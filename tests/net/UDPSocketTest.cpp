#include "platform/net/NetWire.h"
#include "platform/net/UDPSocket.h"

#include "NetTestUtil.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

class UdpTest : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        CUDPSocket::SetPackSize(1400);
        CUDPSocket::SetBandWidth(0);
    }
    void TearDown() override
    {
        CUDPSocket::SetBandWidth(0);
        NetTest::TearDown();
    }
    static int Open(CUDPSocket& s, Collector& c, net::NotifyCallback notify = nullptr)
    {
        return s.Create(c.Callback(), std::move(notify), 0, nullptr, 0, "", 0, "", "", "127.0.0.1");
    }
};

int RawUdp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return fd;
}

uint16_t PortOf(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

void RawSend(int fd, const std::vector<uint8_t>& d, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

} // namespace

TEST_F(UdpTest, SmallAndLargePacketsArriveWholeInOrder)
{
    Collector ca, cb;
    CUDPCastSocket a, b;
    ASSERT_TRUE(Open(a, ca));
    ASSERT_TRUE(Open(b, cb));
    EXPECT_NE(b.GetLocalPort(), 0);
    std::vector<std::vector<uint8_t>> sent = {Pattern(100, 1), Pattern(1400, 2), Pattern(1401, 3), Pattern(300000, 4),
                                              Pattern(8, 5)};
    for (auto& m : sent) {
        ASSERT_GT(a.Send(kLoopback, b.GetLocalPort(), m.data(), static_cast<int>(m.size()), 1, 1, 0), 0);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(cb.WaitPackets(sent.size()));
    auto got = cb.Packets();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].bytes, sent[i]) << i;
        EXPECT_EQ(got[i].socket, &b);
    }
}

TEST_F(UdpTest, SendToAListReachesEveryDestination)
{
    Collector ca, c1, c2;
    CUDPCastSocket a, b1, b2;
    ASSERT_TRUE(Open(a, ca));
    ASSERT_TRUE(Open(b1, c1));
    ASSERT_TRUE(Open(b2, c2));
    uint32_t addrs[] = {kLoopback, kLoopback};
    uint32_t ports[] = {b1.GetLocalPort(), b2.GetLocalPort()};
    auto m = Pattern(5000, 9);
    ASSERT_GT(a.Send(addrs, ports, m.data(), static_cast<int>(m.size()), 1, 1, 0), 0);
    ASSERT_TRUE(c1.WaitPackets(1));
    ASSERT_TRUE(c2.WaitPackets(1));
    EXPECT_EQ(c1.Packets()[0].bytes, m);
    EXPECT_EQ(c2.Packets()[0].bytes, m);
}

TEST_F(UdpTest, CallUserOpensThePathAndTheCalleeAnswers)
{
    Collector ca, cb;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> notes;
    CUDPCastSocket a, b;
    ASSERT_TRUE(Open(a, ca, [&](uint32_t e, uint32_t id, uint32_t addr) {
        std::lock_guard lk(mu);
        notes.emplace_back(e, id, addr);
        cv.notify_all();
    }));
    ASSERT_TRUE(Open(b, cb));
    a.Init(7);
    b.Init(42);
    // The first address is dead (nobody listens there); the second one answers.
    int dead = RawUdp();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(dead, reinterpret_cast<sockaddr*>(&sa), &len);
    USER_TABLE peer{42, 0, kLoopback, ntohs(sa.sin_port), kLoopback, b.GetLocalPort()};
    ASSERT_TRUE(a.AddUser(peer));
    EXPECT_FALSE(a.CallUser(99)); // not in the table
    ASSERT_TRUE(a.CallUser(42));
    {
        std::unique_lock lk(mu);
        ASSERT_TRUE(cv.wait_for(lk, 20s, [&] { return !notes.empty(); }));
        EXPECT_EQ(notes[0], std::make_tuple(net::kNotifyPathOpen, 42u, kLoopback));
    }
    EXPECT_TRUE(a.IsUserCalled(42));
    // The call reached the dead address too, as the layer's own datagram.
    uint8_t buf[64];
    ssize_t n = ::recv(dead, buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_EQ(n, static_cast<ssize_t>(net::kCallSize));
    EXPECT_EQ(net::DatagramKind(buf, static_cast<size_t>(n)), net::kKindCall);
    // Path-opening datagrams never reach the receive callbacks.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ca.PacketCount(), 0u);
    EXPECT_EQ(cb.PacketCount(), 0u);
    ASSERT_TRUE(a.DeleteUser(42));
    USER_TABLE out;
    EXPECT_FALSE(a.FindUser(42, &out));
    ::close(dead);
}

TEST_F(UdpTest, AnswerWithAWrongTokenOpensNothing)
{
    Collector ca;
    CUDPCastSocket a;
    ASSERT_TRUE(Open(a, ca));
    a.Init(7);
    int raw = RawUdp();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(raw, reinterpret_cast<sockaddr*>(&sa), &len);
    ASSERT_TRUE(a.AddUser(USER_TABLE{5, 0, kLoopback, ntohs(sa.sin_port), 0, 0}));
    ASSERT_TRUE(a.CallUser(5));
    uint8_t buf[64];
    ASSERT_EQ(::recv(raw, buf, sizeof buf, 0), static_cast<ssize_t>(net::kCallSize));
    net::CallMessage call;
    ASSERT_TRUE(net::ParseCall(buf, net::kCallSize, &call));
    EXPECT_EQ(call.callerId, 7u);
    EXPECT_EQ(call.calleeId, 5u);
    RawSend(raw, net::EncodeCall({net::kKindAnswer, 7, 5, call.token ^ 0x100}), a.GetLocalPort());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(a.IsUserCalled(5));
    RawSend(raw, net::EncodeCall({net::kKindAnswer, 7, 5, call.token}), a.GetLocalPort());
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!a.IsUserCalled(5) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(a.IsUserCalled(5));
    ::close(raw);
}

TEST_F(UdpTest, FragmentsThatNeverCompleteAreDroppedAndLaterPacketsStillArrive)
{
    Collector cb;
    CUDPCastSocket b;
    ASSERT_TRUE(Open(b, cb));
    int raw = RawUdp();
    auto big = Pattern(20000, 1);
    auto parts = net::SplitPacket(big.data(), big.size(), 1400, 77);
    ASSERT_GT(parts.size(), 2u);
    for (size_t i = 0; i + 1 < parts.size(); ++i) // the last fragment never comes
        RawSend(raw, parts[i], b.GetLocalPort());
    auto small = Pattern(50, 2);
    RawSend(raw, small, b.GetLocalPort());
    ASSERT_TRUE(cb.WaitPackets(1));
    // The late last fragment, long after the time-out, completes nothing.
    std::this_thread::sleep_for(2500ms);
    RawSend(raw, parts.back(), b.GetLocalPort());
    RawSend(raw, small, b.GetLocalPort());
    ASSERT_TRUE(cb.WaitPackets(2));
    std::this_thread::sleep_for(100ms);
    auto got = cb.Packets();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, small);
    EXPECT_EQ(got[1].bytes, small);
    ::close(raw);
}

namespace {

// Sends for about two seconds' worth at the expected rate and measures the receive rate.
double MeasureRate(CUDPCastSocket& a, uint16_t port, Collector& c, int bandwidth, double expectBytesPerSec)
{
    const size_t packet = 1000;
    const size_t count = static_cast<size_t>(expectBytesPerSec * 2.0 / packet);
    size_t before = c.PacketCount();
    std::vector<std::chrono::steady_clock::time_point> times;
    std::mutex mu;
    auto m = Pattern(packet, 3);
    for (size_t i = 0; i < count; ++i)
        a.Send(kLoopback, port, m.data(), static_cast<int>(m.size()), 1, 1, bandwidth);
    auto start = std::chrono::steady_clock::now();
    if (!c.WaitPackets(before + count, 30s))
        return 0;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (void)mu;
    // The first burst leaves at once; the rest at the pace.
    double burst = std::max(expectBytesPerSec / 50.0, 4096.0);
    return (static_cast<double>(count * packet) - burst) / secs;
}

} // namespace

TEST_F(UdpTest, PacingHoldsTheRateOfTheSendAndOfTheClass)
{
    Collector ca, cb;
    CUDPCastSocket a, b;
    ASSERT_TRUE(Open(a, ca));
    ASSERT_TRUE(Open(b, cb));
    a.SetSendSpeed(5);
    struct Case
    {
        int sendBandwidth;
        int classBandwidth;
        double expectKbps;
    } cases[] = {{800, 0, 800}, {0, 2400, 2400}, {4000, 1600, 1600}};
    for (auto c : cases) {
        CUDPSocket::SetBandWidth(c.classBandwidth);
        double expect = c.expectKbps * 128.0;
        double ratio = 0;
        for (int attempt = 0; attempt < 2; ++attempt) { // a loaded machine may spoil one window
            ratio = MeasureRate(a, b.GetLocalPort(), cb, c.sendBandwidth, expect) / expect;
            if (ratio > 0.85 && ratio < 1.15)
                break;
        }
        EXPECT_GT(ratio, 0.85) << c.sendBandwidth << "/" << c.classBandwidth;
        EXPECT_LT(ratio, 1.15) << c.sendBandwidth << "/" << c.classBandwidth;
    }
}

TEST_F(UdpTest, LargeDatagramsAreSplitAtThePackSize)
{
    Collector cb;
    CUDPCastSocket a;
    ASSERT_TRUE(Open(a, cb));
    int raw = RawUdp();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(raw, reinterpret_cast<sockaddr*>(&sa), &len);
    CUDPSocket::SetPackSize(500);
    auto m = Pattern(1200, 1);
    a.Send(kLoopback, ntohs(sa.sin_port), m.data(), static_cast<int>(m.size()), 1, 1, 0);
    std::vector<uint8_t> buf(2000);
    for (int i = 0; i < 3; ++i) {
        ssize_t n = ::recv(raw, buf.data(), buf.size(), 0);
        EXPECT_LE(n, 500);
        EXPECT_EQ(net::DatagramKind(buf.data(), static_cast<size_t>(n)), net::kKindFragment);
    }
    CUDPSocket::SetPackSize(0);
    EXPECT_EQ(CUDPSocket::GetPackSize(), 1400);
    ::close(raw);
}

TEST_F(UdpTest, CloseOrDeleteInsideItsOwnCallback)
{
    struct Case
    {
        const char* name;
        bool destroy;
    } cases[] = {{"Close", false}, {"delete", true}};
    for (auto c : cases) {
        std::atomic<int> calls{0};
        std::atomic<int> sendAfterClose{-1};
        auto* s = new CUDPCastSocket;
        ASSERT_TRUE(s->Create(
            [&](const uint8_t* d, int32_t, CNetSocket* sock) {
                if (++calls != 5)
                    return;
                auto* self = static_cast<CUDPCastSocket*>(sock);
                if (c.destroy) {
                    delete self;
                } else {
                    uint16_t port = self->GetLocalPort();
                    self->Close();
                    sendAfterClose = self->Send(kLoopback, port, d, 1);
                }
            },
            nullptr, 0, nullptr, 0, "", 0, "", "", "127.0.0.1"))
            << c.name;
        uint16_t port = s->GetLocalPort();
        int raw = RawUdp();
        // Small and fragmented packets, so that the Close comes between fragments too.
        for (int i = 0; i < 100; ++i)
            RawSend(raw, Pattern(i % 2 ? 100 : 5000, i), port);
        auto until = std::chrono::steady_clock::now() + 20s;
        while (calls < 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(calls, 5) << c.name;
        if (!c.destroy) {
            EXPECT_EQ(sendAfterClose, 0);
            EXPECT_FALSE(s->IsOpen());
            delete s;
        }
        ::close(raw);
    }
}

TEST_F(UdpTest, DeleteFromAnotherThreadWaitsForTheCallbackInProgress)
{
    int raw = RawUdp();
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> inside{false};
        std::atomic<bool> deleted{false};
        std::atomic<int> afterDelete{0};
        auto* s = new CUDPCastSocket;
        ASSERT_TRUE(s->Create(
            [&](const uint8_t*, int32_t, CNetSocket* sock) {
                if (deleted)
                    ++afterDelete;
                inside = true;
                std::this_thread::sleep_for(10ms);
                static_cast<CUDPCastSocket*>(sock)->GetLocalPort(); // still ours
            },
            nullptr, 0, nullptr, 0, "", 0, "", "", "127.0.0.1"));
        uint16_t port = s->GetLocalPort();
        for (int i = 0; i < 20; ++i)
            RawSend(raw, Pattern(50, i), port);
        auto until = std::chrono::steady_clock::now() + 20s;
        while (!inside && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(inside);
        delete s;
        deleted = true;
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(afterDelete, 0);
    }
    ::close(raw);
}

// The callback learns where each packet came from: a whole datagram, a packet put together from
// fragments, from two senders on one host told apart by their ports.
TEST_F(UdpTest, EachPacketNamesItsSourceToTheCallback)
{
    struct Got
    {
        size_t length;
        net::PacketSource source;
    };
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Got> got;
    CUDPCastSocket receiver;
    ASSERT_TRUE(receiver.Create(
        [&](const uint8_t*, int32_t length, CNetSocket*) {
            std::lock_guard lock(mutex);
            got.push_back({static_cast<size_t>(length), net::CurrentPacketSource()});
            cv.notify_all();
        },
        nullptr, 0, nullptr, 0, "", 0, "", "", "127.0.0.1"));

    int raw = RawUdp();
    const uint16_t rawPort = PortOf(raw);
    Collector unused;
    CUDPCastSocket sender;
    ASSERT_TRUE(Open(sender, unused));

    RawSend(raw, Pattern(40, 1), receiver.GetLocalPort());
    const auto big = Pattern(5000, 2); // more than one pack: fragments
    ASSERT_GT(
        sender.Send(net::MakeAddress(127, 0, 0, 1), receiver.GetLocalPort(), big.data(), static_cast<int>(big.size())),
        0);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return got.size() >= 2; }));
    ::close(raw);
    for (const Got& g : got) {
        EXPECT_EQ(g.source.address, net::MakeAddress(127, 0, 0, 1));
        EXPECT_EQ(g.source.port, g.length == 40 ? rawPort : sender.GetLocalPort()) << g.length;
    }
    // Outside a callback there is no source.
    EXPECT_EQ(net::CurrentPacketSource().address, 0u);
    EXPECT_EQ(net::CurrentPacketSource().port, 0u);
}

// Datagrams that queue up while a callback runs are delivered after it one by one, in order, each
// naming its own source; a Close inside one of them stops the rest of what was already read.
TEST_F(UdpTest, QueuedDatagramsArriveInOrderWithTheirSourcesUntilAClose)
{
    constexpr int kSent = 60;
    constexpr int kCloseAt = 20;
    std::atomic<bool> allSent{false};
    std::mutex mutex;
    std::vector<std::pair<uint8_t, uint16_t>> got; // first byte, source port
    CUDPCastSocket receiver;
    ASSERT_TRUE(receiver.Create(
        [&](const uint8_t* d, int32_t length, CNetSocket* sock) {
            // The first call holds the I/O thread until everything else waits in the socket.
            while (!allSent)
                std::this_thread::sleep_for(1ms);
            size_t n;
            {
                std::lock_guard lock(mutex);
                got.emplace_back(length > 0 ? d[0] : 0, net::CurrentPacketSource().port);
                n = got.size();
            }
            if (n == kCloseAt)
                static_cast<CUDPCastSocket*>(sock)->Close();
        },
        nullptr, 0, nullptr, 0, "", 0, "", "", "127.0.0.1"));
    const uint16_t port = receiver.GetLocalPort();
    int raw[2] = {RawUdp(), RawUdp()};
    uint16_t rawPort[2];
    for (int k = 0; k < 2; ++k) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(raw[k], reinterpret_cast<sockaddr*>(&sa), &len);
        rawPort[k] = ntohs(sa.sin_port);
    }
    for (int i = 0; i < kSent; ++i) {
        std::vector<uint8_t> d(30 + i, static_cast<uint8_t>(i));
        d[3] = 0x01; // a packet, not a datagram of the layer
        d[0] = static_cast<uint8_t>(i);
        RawSend(raw[i % 2], d, port);
    }
    allSent = true;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (receiver.IsOpen() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mutex);
    ASSERT_EQ(got.size(), size_t{kCloseAt});
    for (int i = 0; i < kCloseAt; ++i) {
        EXPECT_EQ(got[i].first, i);
        EXPECT_EQ(got[i].second, rawPort[i % 2]) << i;
    }
    for (int fd : raw)
        ::close(fd);
}

namespace {

// Records what a batch receiver is given: each batch's datagrams, their sources and whether the bytes
// the socket promised are zero past each padded one. The first batch holds the I/O thread until
// released, so that what comes meanwhile waits in the socket.
class BatchRecorder : public net::IBatchReceiver
{
public:
    struct Got
    {
        std::vector<uint8_t> bytes;
        net::PacketSource source;
        bool padded;
        bool zerosAfter;
    };
    void OnReceive(const uint8_t*, int32_t, CNetSocket*) override { ++m_single; }
    void OnReceiveBatch(std::span<const net::ReceivedDatagram> datagrams, CNetSocket*) override
    {
        {
            std::lock_guard lock(m_mutex);
            std::vector<Got> batch;
            for (const net::ReceivedDatagram& d : datagrams) {
                bool zeros = true;
                for (uint32_t i = 0; d.padded && i < net::kDatagramPadding; ++i)
                    zeros = zeros && d.data[d.length + i] == 0;
                batch.push_back({std::vector<uint8_t>(d.data, d.data + d.length), d.source, d.padded, zeros});
            }
            m_batches.push_back(std::move(batch));
        }
        m_inside = true;
        while (!m_released)
            std::this_thread::sleep_for(1ms);
    }
    std::vector<std::vector<Got>> Batches()
    {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }
    size_t Packets()
    {
        size_t n = 0;
        for (const auto& b : Batches())
            n += b.size();
        return n;
    }

    std::atomic<bool> m_inside{false};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_single{0};

private:
    std::mutex m_mutex;
    std::vector<std::vector<Got>> m_batches;
};

} // namespace

// Datagrams read at once reach a batch receiver in one call, in order and each with its own source,
// with zeros after each where a longer datagram lay in the same buffer before; a packet put together
// from fragments comes in its place, alone and unpadded.
TEST_F(UdpTest, ABatchReceiverTakesWhatWasReadAtOnce)
{
    BatchRecorder recorder;
    EXPECT_EQ(net::BatchReceiverOf(net::BatchReceiving(recorder)), &recorder);
    EXPECT_EQ(net::BatchReceiverOf([](const uint8_t*, int32_t, CNetSocket*) {}), nullptr);
    CUDPCastSocket receiver;
    ASSERT_TRUE(receiver.Create(net::BatchReceiving(recorder), nullptr, 0, nullptr, 0, "", 0, "", "", "127.0.0.1"));
    const uint16_t port = receiver.GetLocalPort();
    int raw = RawUdp();
    const uint16_t rawPort = PortOf(raw);
    Collector unused;
    CUDPCastSocket sender;
    ASSERT_TRUE(Open(sender, unused));

    // A packet's first byte numbers it; none begins like a datagram of the layer.
    auto packet = [](size_t size, uint8_t number, uint8_t fill) {
        std::vector<uint8_t> p(size, fill);
        p[0] = number;
        return p;
    };
    RawSend(raw, packet(10, 0, 0xEE), port);
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!recorder.m_inside && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(recorder.m_inside);
    // Long ones fill the buffers, then the big one in fragments, then short ones that land where long
    // ones lay.
    constexpr uint8_t kLong = 20, kShort = 30;
    for (uint8_t i = 1; i <= kLong; ++i)
        RawSend(raw, packet(1000, i, 0xFF), port);
    const std::vector<uint8_t> big = packet(5000, kLong + 1, 0x77);
    ASSERT_GT(sender.Send(kLoopback, port, big.data(), static_cast<int>(big.size())), 0);
    for (uint8_t i = kLong + 2; i < kLong + 2 + kShort; ++i)
        RawSend(raw, packet(10 + i % 3, i, 0xEE), port);
    recorder.m_released = true;
    const size_t total = 2 + kLong + kShort;
    while (recorder.Packets() < total && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    receiver.Close();
    ::close(raw);

    const auto batches = recorder.Batches();
    size_t next = 0, largest = 0;
    for (const auto& batch : batches) {
        largest = std::max(largest, batch.size());
        for (const BatchRecorder::Got& got : batch) {
            ASSERT_FALSE(got.bytes.empty());
            EXPECT_EQ(got.bytes[0], next) << "in order";
            const bool reassembled = got.bytes[0] == kLong + 1;
            EXPECT_EQ(got.bytes, reassembled                ? big
                                 : got.bytes.size() == 1000 ? packet(1000, got.bytes[0], 0xFF)
                                                            : packet(got.bytes.size(), next, 0xEE));
            EXPECT_EQ(got.padded, !reassembled) << int(got.bytes[0]);
            EXPECT_TRUE(got.zerosAfter) << int(got.bytes[0]);
            EXPECT_EQ(got.source.port, reassembled ? sender.GetLocalPort() : rawPort);
            if (reassembled) {
                EXPECT_EQ(batch.size(), 1u);
            }
            ++next;
        }
    }
    EXPECT_EQ(next, total);
    EXPECT_GT(largest, 1u) << "what waited was read in batches";
    EXPECT_EQ(recorder.m_single, 0) << "a datagram socket calls no batch receiver packet by packet";
}
