#include "core/session/LoginThread.h"
#include "core/session/SessionCommands.h"
#include "platform/framework/MessageTarget.h"
#include "platform/net/NetEngine.h"

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ---- a scripted server on 127.0.0.1 speaking the framing (u32 LE length, then the packet) ----

bool ReadAll(int fd, void* out, size_t n)
{
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

std::optional<std::vector<uint8_t>> ReadFrame(int fd)
{
    uint8_t len[4];
    if (!ReadAll(fd, len, 4))
        return std::nullopt;
    std::vector<uint8_t> bytes(LoadU32(len));
    if (!ReadAll(fd, bytes.data(), bytes.size()))
        return std::nullopt;
    return bytes;
}

void WriteFrame(int fd, const std::vector<uint8_t>& packet)
{
    std::vector<uint8_t> frame(4);
    StoreU32(frame.data(), static_cast<uint32_t>(packet.size()));
    frame.insert(frame.end(), packet.begin(), packet.end());
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
}

std::vector<uint8_t> Reply(uint8_t code, size_t fieldBytes = kLoginReplySize)
{
    ByteWriter w;
    w.U32(kCmdLogin | 0x0100 | code);
    if (fieldBytes) {
        LoginReply reply;
        reply.userId = 42;
        reply.role = 2;
        reply.displayName = "Student";
        reply.keepAliveMs = 30000;
        ByteWriter f;
        reply.Pack(f);
        std::vector<uint8_t> fields = f.Take();
        fields.resize(fieldBytes);
        w.Bytes(fields);
    }
    return w.Take();
}

class ScriptedPeer
{
public:
    // script runs on the peer's thread with the accepted link and the login request it read (empty
    // when none arrived).
    explicit ScriptedPeer(std::function<void(int fd, const std::vector<uint8_t>& request)> script)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, script = std::move(script)] {
            const int link = ::accept(m_fd, nullptr, nullptr);
            if (link < 0)
                return;
            auto request = ReadFrame(link);
            if (request)
                m_request = *request;
            script(link, m_request);
            // Hold the link until the test is done, unless the script closed it.
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, 30s, [&] { return m_done; });
            ::close(link);
        });
    }
    ~ScriptedPeer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }
    // Valid once the script ran.
    const std::vector<uint8_t>& Request() const { return m_request; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::vector<uint8_t> m_request;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

// A link whose far end closes without replying.
void CloseAtOnce(int fd, const std::vector<uint8_t>&)
{
    ::shutdown(fd, SHUT_RDWR);
}

// ---- the client side: the UI-thread queue and the reply side of the session handler ----

class Observer : public ILoginObserver
{
public:
    void OnLoginProgress(LoginStage stage) override
    {
        std::lock_guard lock(m_mutex);
        m_stages.push_back(stage);
    }
    void OnLoginResult(LoginResult result) override
    {
        std::lock_guard lock(m_mutex);
        m_results.push_back(result);
    }
    std::vector<LoginResult> Results() const
    {
        std::lock_guard lock(m_mutex);
        return m_results;
    }
    std::vector<LoginStage> Stages() const
    {
        std::lock_guard lock(m_mutex);
        return m_stages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LoginResult> m_results;
    std::vector<LoginStage> m_stages;
};

// Received packets are queued to the test's thread, as the network window queues session commands to the
// UI thread, and a login reply there completes the waiting attempt.
class ReplyQueue : public CMessageTarget
{
public:
    explicit ReplyQueue(CLoginThread& login) : m_login(login) {}

    net::ReceiveCallback Callback()
    {
        return [this](const uint8_t* data, int32_t length, CNetSocket*) {
            if (!data || length <= 0)
                return;
            PostMessage(WM_USER + 7, 0, 0, MakePayload(std::vector<uint8_t>(data, data + length)));
            ++m_received;
        };
    }
    int Received() const { return m_received.load(); }
    int Taken() const { return m_taken; }

protected:
    LRESULT OnMessage(UINT, WPARAM, LPARAM, CMessagePayload* payload) override
    {
        auto* bytes = dynamic_cast<CPayloadOf<std::vector<uint8_t>>*>(payload);
        if (!bytes)
            return 0;
        const PacketRoute route = RoutePacket(bytes->value.data(), bytes->value.size());
        if (route.target != PacketTarget::Session)
            return 0;
        const SessionCommand cmd = DecodeSessionCommand(route.word, bytes->value.data() + route.dataOffset,
                                                        bytes->value.size() - route.dataOffset);
        if (cmd.command == SessionLoginReply && m_login.BeginReply()) {
            ++m_taken;
            m_login.CompleteReply(LoginResultOfReply(cmd));
        }
        return 0;
    }

private:
    CLoginThread& m_login;
    std::atomic<int> m_received{0};
    int m_taken = 0;
};

class LoginTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "test_core";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    void SetUp() override { ASSERT_TRUE(net::Startup()); }
    void TearDown() override
    {
        m_login.Cancel(3000);
        m_link.Close();
        m_udp.Close();
        net::Cleanup();
    }

    LoginSettings Settings(uint16_t port, uint32_t replyTimeoutMs = 20000)
    {
        LoginSettings s;
        s.serverHost = "127.0.0.1";
        s.serverPort = port;
        s.request.loginName = "alice";
        s.request.password = "pw";
        s.connectTimeoutMs = 10000;
        s.replyTimeoutMs = replyTimeoutMs;
        return s;
    }
    LoginSockets Sockets()
    {
        LoginSockets k;
        k.sessionLink = &m_link;
        k.udp = &m_udp;
        k.receive = m_queue.Callback();
        return k;
    }
    // Runs the test thread's queue until pred holds or a generous limit passes.
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 25s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    std::optional<LoginResult> Login(uint16_t port, Observer& observer, uint32_t replyTimeoutMs = 20000)
    {
        m_login.Start(Settings(port, replyTimeoutMs), Sockets(), &observer);
        if (!PumpUntil([&] { return !observer.Results().empty(); }))
            return std::nullopt;
        return observer.Results().front();
    }

    CLoginThread m_login;
    ReplyQueue m_queue{m_login};
    CConnectSocket m_link;
    CUDPCastSocket m_udp;
};

TEST_F(LoginTest, AcceptedReplyLogsIn)
{
    ScriptedPeer peer([](int fd, const std::vector<uint8_t>& request) {
        if (request.size() == kLoginRequestSize)
            WriteFrame(fd, Reply(0));
    });
    Observer observer;
    EXPECT_EQ(Login(peer.Port(), observer), LoginResultOk);
    EXPECT_TRUE(m_link.IsConnected());
    const std::vector<uint8_t>& req = peer.Request();
    ASSERT_EQ(req.size(), kLoginRequestSize);
    EXPECT_EQ(LoadU32(req.data()), kCmdLogin);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(req.data() + 4)), "alice");
    EXPECT_EQ(req[74] | req[75] << 8, m_udp.GetLocalPort());
    EXPECT_EQ(observer.Stages(), (std::vector<LoginStage>{LoginStage::Connecting, LoginStage::WaitingReply}));
    EXPECT_EQ(observer.Results().size(), 1u);
}

struct FailureCase
{
    const char* name;
    std::function<void(int, const std::vector<uint8_t>&)> script;
    LoginResult result;
};

TEST_F(LoginTest, EveryFailureHasItsResultAndText)
{
    auto reply = [](std::vector<uint8_t> bytes, bool closeAfter) {
        return [bytes, closeAfter](int fd, const std::vector<uint8_t>&) {
            WriteFrame(fd, bytes);
            if (closeAfter)
                ::shutdown(fd, SHUT_RDWR);
        };
    };
    const std::vector<FailureCase> cases = {
        {"wrong password", reply(Reply(1, 0), false), LoginResultBadPassword},
        {"already logged in", reply(Reply(2, 0), false), LoginResultAlreadyLoggedIn},
        {"version refused", reply(Reply(3, 0), false), LoginResultVersionRefused},
        {"unknown reply code", reply(Reply(9, 0), false), LoginResultBadReply},
        {"accepting reply cut short", reply(Reply(0, 20), false), LoginResultBadReply},
        // The refusal is queued ahead of the close: it is the result, not the closed link.
        {"refusal then close", reply(Reply(1, 0), true), LoginResultBadPassword},
        {"closed before replying", CloseAtOnce, LoginResultLinkClosed},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        Observer observer;
        EXPECT_EQ(Login(peer.Port(), observer), c.result);
        EXPECT_FALSE(m_link.IsConnected()); // a failed attempt closes its links
        EXPECT_FALSE(LoginResultText(c.result).empty());
        EXPECT_EQ(observer.Results().size(), 1u);
    }
    EXPECT_EQ(LoginResultText(LoginResultBadPassword), "Incorrect user name or password!");
    EXPECT_EQ(LoginResultText(LoginResultAlreadyLoggedIn), "The user has logined!");
    EXPECT_EQ(LoginResultText(LoginResultVersionRefused), "The version you used is not accord with the server!");
    EXPECT_EQ(LoginResultText(LoginResultConnectFailed), "Can not connect the server!");
    EXPECT_TRUE(LoginResultText(LoginResultOk).empty());
}

TEST_F(LoginTest, GarbageIsNoReply)
{
    ScriptedPeer peer([](int fd, const std::vector<uint8_t>&) {
        WriteFrame(fd, {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3});
        WriteFrame(fd, {0x01, 0x21, 0x01, 0x00}); // a reply's bytes in the wrong order: no marker
    });
    Observer observer;
    // Nothing that is not a login reply ends the wait; the attempt times out.
    EXPECT_EQ(Login(peer.Port(), observer, 1500), LoginResultTimeOut);
    EXPECT_EQ(m_queue.Taken(), 0);
}

TEST_F(LoginTest, NothingListeningFailsToConnect)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // the port is free and nobody listens on it
    Observer observer;
    EXPECT_EQ(Login(ntohs(addr.sin_port), observer), LoginResultConnectFailed);
}

TEST_F(LoginTest, ReconnectAfterAFailureWorks)
{
    {
        ScriptedPeer closing(CloseAtOnce);
        Observer first;
        EXPECT_EQ(Login(closing.Port(), first), LoginResultLinkClosed);
    }
    ScriptedPeer peer([](int fd, const std::vector<uint8_t>&) { WriteFrame(fd, Reply(0)); });
    Observer second;
    EXPECT_EQ(Login(peer.Port(), second), LoginResultOk);
}

TEST_F(LoginTest, StaleReplyOfAnEarlierAttemptIsNotSuccess)
{
    // The first server accepts; its reply sits in the queue when the user presses Reconnect.
    std::atomic<bool> requested{false};
    std::atomic<bool> go{false};
    ScriptedPeer first([&](int fd, const std::vector<uint8_t>&) {
        requested = true;
        while (!go)
            std::this_thread::sleep_for(1ms);
        WriteFrame(fd, Reply(0));
    });
    Observer firstObserver;
    m_login.Start(Settings(first.Port()), Sockets(), &firstObserver);
    ASSERT_TRUE(PumpUntil([&] { return requested.load(); }));
    go = true;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (m_queue.Received() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(m_queue.Received(), 1);

    ScriptedPeer second([](int fd, const std::vector<uint8_t>&) { WriteFrame(fd, Reply(2, 0)); });
    Observer secondObserver;
    m_login.Start(Settings(second.Port()), Sockets(), &secondObserver);
    ASSERT_TRUE(PumpUntil([&] { return !secondObserver.Results().empty(); }));
    EXPECT_EQ(secondObserver.Results(), (std::vector<LoginResult>{LoginResultAlreadyLoggedIn}));
    // The replaced attempt reports nothing, neither its own nor the new one's result.
    EXPECT_TRUE(firstObserver.Results().empty());
}

TEST_F(LoginTest, CancelDuringTheWaitReleasesAtOnceAndReportsNothing)
{
    std::atomic<bool> requested{false};
    ScriptedPeer silent([&](int, const std::vector<uint8_t>&) { requested = true; });
    Observer observer;
    m_login.Start(Settings(silent.Port(), 0), Sockets(), &observer);
    ASSERT_TRUE(PumpUntil([&] { return requested.load() && m_login.IsAwaitingReply(); }));
    EXPECT_TRUE(m_login.Cancel(3000));
    EXPECT_FALSE(m_login.IsRunning());
    EXPECT_FALSE(m_link.IsConnected());
    PumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(observer.Results().empty());
}

TEST_F(LoginTest, UnsolicitedReplyCompletesNothing)
{
    EXPECT_FALSE(m_login.BeginReply());
    m_login.CompleteReply(LoginResultOk); // no attempt: nothing happens
    EXPECT_FALSE(m_login.IsRunning());
}

} // namespace
