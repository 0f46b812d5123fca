#include "platform/net/ConnectSocket.h"
#include "platform/net/ListenSocket.h"

#include "FakeSocksProxy.h"
#include "NetTestUtil.h"

#include <future>

using namespace std::chrono_literals;

namespace {

class TcpTest : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        ASSERT_TRUE(m_listener.Create(m_server.Callback(), 0, nullptr, "127.0.0.1"));
        m_portNet = net::HostToNet16(m_listener.GetLocalPort());
        ASSERT_NE(m_portNet, 0);
    }
    int Connect(CConnectSocket& s, Collector& c)
    {
        return s.Create(c.Callback(), "127.0.0.1", m_portNet, net::kConnectDirect, "", 0, "", "");
    }

    Collector m_server;
    CListenSocket m_listener;
    uint16_t m_portNet = 0;
};

// A raw client socket for sending bytes the layer would never frame itself.
int RawConnect(uint16_t portNet)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = portNet;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST_F(TcpTest, MessagesArriveWholeAndInOrderBothWays)
{
    Collector client;
    CConnectSocket s;
    ASSERT_TRUE(Connect(s, client));
    EXPECT_TRUE(s.IsConnected());
    EXPECT_EQ(s.GetPeerAddress(), kLoopback);

    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t i = 0; i < 200; ++i)
        sent.push_back(Pattern(1 + (i * 7919) % 5000, i));
    sent.push_back(Pattern(3 << 20, 999)); // one large message among small ones
    sent.push_back(Pattern(10, 1000));
    // Two threads sending at once must not interleave the bytes of their messages.
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) {
            auto m = Pattern(777, 5000 + i);
            s.Send(m.data(), static_cast<int>(m.size()), 1);
        }
    });
    for (auto& m : sent)
        ASSERT_EQ(s.Send(m.data(), static_cast<int>(m.size()), 1), static_cast<int>(m.size()));
    other.join();
    ASSERT_TRUE(m_server.WaitPackets(sent.size() + 100));
    auto got = m_server.Packets();
    std::vector<std::vector<uint8_t>> mine;
    int others = 0;
    for (auto& p : got) {
        if (p.bytes.size() == 777 && p.bytes == Pattern(777, 5000 + others)) {
            ++others;
            continue;
        }
        mine.push_back(p.bytes);
    }
    EXPECT_EQ(others, 100);
    EXPECT_EQ(mine, sent);

    // Reply on the accepted link, which the callback names.
    auto* link = dynamic_cast<CAcceptedLink*>(got.front().socket);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Listener(), &m_listener);
    auto reply = Pattern(100, 7);
    ASSERT_GT(link->Send(reply.data(), 100, 1), 0);
    ASSERT_TRUE(client.WaitPackets(1));
    EXPECT_EQ(client.Packets()[0].bytes, reply);
    EXPECT_EQ(client.Packets()[0].socket, &s);
    EXPECT_EQ(s.GetRemainSize(), 0);
}

TEST_F(TcpTest, FarCloseIsReportedOnceByTheEmptyCallback)
{
    Collector client;
    CConnectSocket s;
    ASSERT_TRUE(Connect(s, client));
    uint8_t hello[4] = {1, 2, 3, 4};
    s.Send(hello, 4, 1);
    ASSERT_TRUE(m_server.WaitPackets(1));
    auto* link = m_server.Packets()[0].socket;
    link->Close(); // server side drops the link
    ASSERT_TRUE(client.WaitClosed(1));
    EXPECT_EQ(client.Closed()[0], &s);
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(s.Send(hello, 4, 1), 0);
    // The local Close of the server side reported nothing there.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(m_server.Closed().empty());

    // Now the other direction: the client closes, the listener's callback hears of its link.
    CConnectSocket s2;
    Collector c2;
    ASSERT_TRUE(Connect(s2, c2));
    s2.Send(hello, 4, 1);
    ASSERT_TRUE(m_server.WaitPackets(2));
    CNetSocket* link2 = m_server.Packets()[1].socket;
    s2.Close();
    ASSERT_TRUE(m_server.WaitClosed(1));
    EXPECT_EQ(m_server.Closed()[0], link2);
    EXPECT_TRUE(c2.Closed().empty());
}

TEST_F(TcpTest, FrameOverTheLimitClosesTheLink)
{
    struct Case
    {
        uint32_t length;
    } cases[] = {{(16u << 20) + 1}, {0}};
    for (auto c : cases) {
        Collector client;
        CConnectSocket s;
        ASSERT_TRUE(Connect(s, client));
        uint8_t hello[1] = {9};
        size_t before = m_server.PacketCount();
        size_t closedStart = m_server.Closed().size();
        s.Send(hello, 1, 1);
        ASSERT_TRUE(m_server.WaitPackets(before + 1));
        auto* link = dynamic_cast<CAcceptedLink*>(m_server.Packets().back().socket);
        ASSERT_NE(link, nullptr);
        // The server side speaks raw bytes here: send the bad length through a second raw client
        // instead, since the layer refuses to frame it.
        int raw = RawConnect(m_portNet);
        ASSERT_GE(raw, 0);
        uint8_t good[5] = {1, 0, 0, 0, 0x42};
        uint8_t bad[4] = {uint8_t(c.length), uint8_t(c.length >> 8), uint8_t(c.length >> 16), uint8_t(c.length >> 24)};
        s.Close();
        ASSERT_TRUE(m_server.WaitClosed(closedStart + 1)); // the close of s is counted first
        size_t closedBefore = closedStart + 1;
        ASSERT_EQ(::send(raw, good, 5, 0), 5);
        ASSERT_EQ(::send(raw, bad, 4, 0), 4);
        ASSERT_TRUE(m_server.WaitClosed(closedBefore + 1)) << c.length;
        // The good message before the bad frame still arrived; then the link was closed.
        auto packets = m_server.Packets();
        EXPECT_EQ(packets.back().bytes, std::vector<uint8_t>{0x42});
        char b;
        EXPECT_EQ(::recv(raw, &b, 1, 0), 0); // the layer closed its end
        ::close(raw);
    }
    std::vector<uint8_t> huge((16u << 20) + 1);
    Collector client;
    CConnectSocket s;
    ASSERT_TRUE(Connect(s, client));
    EXPECT_EQ(s.Send(huge.data(), static_cast<int>(huge.size()), 1), 0);
    EXPECT_EQ(s.Send(huge.data(), 0, 1), 0);
}

TEST_F(TcpTest, ConnectToAClosedPortFails)
{
    CListenSocket temp;
    Collector c;
    ASSERT_TRUE(temp.Create(c.Callback(), 0, nullptr, "127.0.0.1"));
    uint16_t port = net::HostToNet16(temp.GetLocalPort());
    temp.Close();
    CConnectSocket s;
    EXPECT_EQ(s.Create(c.Callback(), "127.0.0.1", port, net::kConnectDirect, "", 0, "", ""), 0);
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(s.Create(c.Callback(), "127.0.0.1", m_portNet, net::kConnectGateway, "", 0, "", ""), 0);
}

TEST_F(TcpTest, ListenerOnATakenPortFails)
{
    CListenSocket second;
    Collector c;
    EXPECT_EQ(second.Create(c.Callback(), m_portNet, nullptr, "127.0.0.1"), 0);
    EXPECT_FALSE(second.IsListening());
}

TEST_F(TcpTest, SendFromInsideTheCallbackAndCloseThere)
{
    // An echo server written as a callback: sending and closing from the I/O thread must work.
    CListenSocket echo;
    std::atomic<int> echoed{0};
    ASSERT_TRUE(echo.Create(
        [&](const uint8_t* d, int32_t n, CNetSocket* sock) {
            auto* link = dynamic_cast<CAcceptedLink*>(sock);
            if (!d || !link)
                return;
            if (n == 1 && d[0] == 'q') {
                link->Close();
                return;
            }
            link->Send(d, n, 1);
            ++echoed;
        },
        0, nullptr, "127.0.0.1"));
    Collector c;
    CConnectSocket s;
    ASSERT_TRUE(s.Create(c.Callback(), "127.0.0.1", net::HostToNet16(echo.GetLocalPort()), 0, "", 0, "", ""));
    auto m = Pattern(5000, 3);
    for (int i = 0; i < 10; ++i)
        s.Send(m.data(), 5000, 1);
    ASSERT_TRUE(c.WaitPackets(10));
    uint8_t q = 'q';
    s.Send(&q, 1, 1);
    ASSERT_TRUE(c.WaitClosed(1));
    EXPECT_EQ(echoed, 10);
}

TEST_F(TcpTest, ThroughSocksProxyWithUserAndPassword)
{
    FakeSocksProxy proxy;
    proxy.user = "alice";
    proxy.password = "s3cret";
    proxy.Start();
    Collector client;
    CConnectSocket s;
    ASSERT_TRUE(s.Create(client.Callback(), "127.0.0.1", m_portNet, net::kConnectProxy, "127.0.0.1",
                         proxy.PortNetOrder(), "alice", "s3cret"));
    EXPECT_EQ(s.GetPeerAddress(), kLoopback); // the server, not the proxy
    std::vector<uint8_t> auth = {1, 5, 'a', 'l', 'i', 'c', 'e', 6, 's', '3', 'c', 'r', 'e', 't'};
    EXPECT_EQ(proxy.AuthBytes(), auth);
    auto req = proxy.RequestBytes();
    ASSERT_EQ(req.size(), 10u);
    EXPECT_EQ(req[0], 5);
    EXPECT_EQ(req[1], 1); // CONNECT
    EXPECT_EQ(req[3], 1); // IPv4
    EXPECT_EQ(std::vector<uint8_t>(req.begin() + 4, req.begin() + 8), (std::vector<uint8_t>{127, 0, 0, 1}));
    uint16_t port;
    std::memcpy(&port, req.data() + 8, 2);
    EXPECT_EQ(port, m_portNet);

    auto m = Pattern(200000, 1);
    s.Send(m.data(), static_cast<int>(m.size()), 1);
    ASSERT_TRUE(m_server.WaitPackets(1));
    EXPECT_EQ(m_server.Packets()[0].bytes, m);
}

TEST_F(TcpTest, SocksProxyRefusingThePasswordFailsTheConnect)
{
    FakeSocksProxy proxy;
    proxy.user = "alice";
    proxy.password = "right";
    proxy.Start();
    Collector client;
    CConnectSocket s;
    EXPECT_EQ(s.Create(client.Callback(), "127.0.0.1", m_portNet, net::kConnectProxy, "127.0.0.1", proxy.PortNetOrder(),
                       "alice", "wrong"),
              0);
    EXPECT_FALSE(s.IsConnected());
}

TEST_F(TcpTest, DisconnectAbortsAConnectThatStalls)
{
    FakeSocksProxy proxy;
    proxy.stall = true;
    proxy.Start();
    Collector client;
    CConnectSocket s;
    auto started = std::chrono::steady_clock::now();
    auto result = std::async(std::launch::async, [&] {
        return s.Create(client.Callback(), "127.0.0.1", m_portNet, net::kConnectProxy, "127.0.0.1",
                        proxy.PortNetOrder(), "", "");
    });
    // Wait until the attempt is under way at the proxy, then abort it.
    while (proxy.Accepted() == 0 && std::chrono::steady_clock::now() - started < 10s)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(proxy.Accepted(), 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout); // still stalled
    s.Disconnect();
    // The proxy never answers: only the abort can end the attempt.
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_FALSE(s.IsConnected());
}

TEST_F(TcpTest, QueuedMessagesAreCountedUntilTheyLeave)
{
    // A raw server that does not read lets the queue grow; reading drains it to 0.
    int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::listen(lfd, 1);
    socklen_t len = sizeof sa;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
    Collector c;
    CConnectSocket s;
    ASSERT_TRUE(s.Create(c.Callback(), "127.0.0.1", sa.sin_port, 0, "", 0, "", ""));
    int peer = ::accept(lfd, nullptr, nullptr);
    auto block = Pattern(64 * 1024, 1);
    for (int i = 0; i < 200; ++i)
        s.Send(block.data(), static_cast<int>(block.size()), 1);
    EXPECT_GT(s.GetRemainSize(), 20);
    std::vector<char> sink(1 << 20);
    size_t total = 0;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (total < 200 * (block.size() + 4) && std::chrono::steady_clock::now() < until) {
        ssize_t n = ::recv(peer, sink.data(), sink.size(), 0);
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    EXPECT_EQ(total, 200 * (block.size() + 4));
    // The count drops once the writer has seen its last write return.
    while (s.GetRemainSize() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s.GetRemainSize(), 0);
    ::close(peer);
    ::close(lfd);
}

namespace {

// A listener that sends every message back on the link it came from, copies times.
struct EchoServer
{
    CListenSocket listener;
    bool Start(int copies = 1)
    {
        return listener.Create(
            [copies](const uint8_t* d, int32_t n, CNetSocket* s) {
                for (int i = 0; d && i < copies; ++i)
                    dynamic_cast<CAcceptedLink*>(s)->Send(d, n, 1);
            },
            0, nullptr, "127.0.0.1");
    }
    uint16_t PortNet() const { return net::HostToNet16(listener.GetLocalPort()); }
};

} // namespace

TEST_F(TcpTest, CloseOrDeleteInsideItsOwnCallback)
{
    struct Case
    {
        const char* name;
        bool destroy;
    } cases[] = {{"Close", false}, {"delete", true}};
    EchoServer burst;
    ASSERT_TRUE(burst.Start(200)); // one message brings 200 back
    for (auto c : cases) {
        std::atomic<int> calls{0};
        std::atomic<int> sendAfterClose{-1};
        auto* s = new CConnectSocket;
        ASSERT_TRUE(s->Create(
            [&](const uint8_t* d, int32_t, CNetSocket* sock) {
                if (++calls != 5 || !d)
                    return;
                auto* self = static_cast<CConnectSocket*>(sock);
                if (c.destroy) {
                    delete self;
                } else {
                    self->Close();
                    sendAfterClose = self->Send(d, 1, 1);
                }
            },
            "127.0.0.1", burst.PortNet(), net::kConnectDirect, "", 0, "", ""))
            << c.name;
        auto m = Pattern(300, 1);
        s->Send(m.data(), static_cast<int>(m.size()), 1); // s may be gone from here on
        auto until = std::chrono::steady_clock::now() + 20s;
        while (calls < 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(calls, 5) << c.name; // nothing after the Close
        if (!c.destroy) {
            EXPECT_EQ(sendAfterClose, 0);
            EXPECT_FALSE(s->IsConnected());
            delete s;
        }
    }
}

TEST_F(TcpTest, DeleteFromAnotherThreadWaitsForTheCallbackInProgress)
{
    EchoServer echo;
    ASSERT_TRUE(echo.Start());
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> inside{false};
        std::atomic<bool> deleted{false};
        std::atomic<int> afterDelete{0};
        auto* s = new CConnectSocket;
        ASSERT_TRUE(s->Create(
            [&](const uint8_t*, int32_t, CNetSocket* sock) {
                if (deleted)
                    ++afterDelete;
                inside = true;
                std::this_thread::sleep_for(10ms);
                static_cast<CConnectSocket*>(sock)->GetRemainSize(); // still ours
            },
            "127.0.0.1", echo.PortNet(), net::kConnectDirect, "", 0, "", ""));
        auto m = Pattern(100, 2);
        for (int i = 0; i < 50; ++i)
            s->Send(m.data(), static_cast<int>(m.size()), 1);
        auto until = std::chrono::steady_clock::now() + 20s;
        while (!inside && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(inside);
        delete s;
        deleted = true;
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(afterDelete, 0);
    }
}
