#include "platform/net/ConnectSocket.h"
#include "platform/net/ListenSocket.h"

#include "NetTestUtil.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A client that sends small messages as fast as the link takes them until it is stopped.
class Sender
{
public:
    bool Connect(uint16_t portNet)
    {
        if (!m_socket.Create(m_received.Callback(), "127.0.0.1", portNet, net::kConnectDirect, "", 0, "", ""))
            return false;
        m_thread = std::thread([this] {
            auto m = Pattern(64, 1);
            while (!m_stop) {
                if (m_socket.Send(m.data(), static_cast<int>(m.size()), 1) == 0)
                    std::this_thread::sleep_for(1ms); // queue full or link gone
            }
        });
        return true;
    }
    bool WaitClosedByServer() { return m_received.WaitClosed(1); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_socket.Close();
    }
    ~Sender() { Stop(); }

    CConnectSocket m_socket;

private:
    Collector m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The links a server knows, kept as an application would: the accept callback adds them, the
// empty callback removes them, both under the server's lock.
struct LinkTable
{
    std::timed_mutex mutex;
    std::vector<CAcceptedLink*> links;
    std::atomic<size_t> packets{0};
    std::atomic<int> lockTimeouts{0};

    net::AcceptCallback OnAccept()
    {
        return [this](CNetSocket* s, uint32_t, uint16_t) {
            std::lock_guard lk(mutex);
            links.push_back(dynamic_cast<CAcceptedLink*>(s));
        };
    }
    size_t Count()
    {
        std::lock_guard lk(mutex);
        return links.size();
    }
    // The lock with a second's patience, by the system clock: a timed lock by the steady clock is
    // one ThreadSanitizer does not see, and it would report every access the lock guards.
    static bool LockWithinASecond(std::unique_lock<std::timed_mutex>& lk)
    {
        return lk.try_lock_until(std::chrono::system_clock::now() + 1s);
    }
};

} // namespace

class ListenSocketTest : public NetTest
{
};

TEST_F(ListenSocketTest, CloseFromAnotherThreadWaitsForCallbacksOfEveryLink)
{
    // Each callback uses another link of the table; the listener's Close must not free any link
    // while one of them runs, nor let one start afterwards.
    constexpr int kClients = 8;
    for (int round = 0; round < 15; ++round) {
        LinkTable table;
        std::atomic<bool> listenerClosed{false};
        std::atomic<int> callbacksAfterClose{0};
        CListenSocket listener;
        ASSERT_TRUE(listener.Create(
            [&](const uint8_t* d, int32_t, CNetSocket* s) {
                if (listenerClosed)
                    ++callbacksAfterClose;
                if (!d)
                    return;
                std::lock_guard lk(table.mutex);
                auto it = std::find(table.links.begin(), table.links.end(), s);
                if (it == table.links.end())
                    return;
                CAcceptedLink* other = table.links[(it - table.links.begin() + 1) % table.links.size()];
                for (int i = 0; i < 20; ++i)
                    other->GetRemainSize();
                other->GetPeerPort();
                ++table.packets;
            },
            0, table.OnAccept(), "127.0.0.1"));
        uint16_t portNet = net::HostToNet16(listener.GetLocalPort());
        std::vector<std::unique_ptr<Sender>> senders;
        for (int i = 0; i < kClients; ++i) {
            senders.push_back(std::make_unique<Sender>());
            ASSERT_TRUE(senders.back()->Connect(portNet));
        }
        ASSERT_TRUE(WaitFor([&] { return table.Count() == kClients && table.packets > 200u * kClients; }));
        listener.Close();
        listenerClosed = true;
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(callbacksAfterClose, 0);
        {
            std::lock_guard lk(table.mutex);
            table.links.clear(); // the layer has freed them
        }
        for (auto& s : senders)
            EXPECT_TRUE(s->WaitClosedByServer());
    }
}

TEST_F(ListenSocketTest, AcceptedLinksClosedFromAnotherThreadWhilePeersSend)
{
    struct Case
    {
        const char* name;
        bool underServerLock; // closing while holding the lock that the callbacks take
    } cases[] = {{"without the server lock", false}, {"under the server lock", true}};
    constexpr int kClients = 12;
    for (auto c : cases) {
        for (int round = 0; round < 4; ++round) {
            LinkTable table;
            CListenSocket listener;
            ASSERT_TRUE(listener.Create(
                [&](const uint8_t* d, int32_t, CNetSocket* s) {
                    std::unique_lock lk(table.mutex, std::defer_lock);
                    if (!LinkTable::LockWithinASecond(lk)) {
                        ++table.lockTimeouts; // a closer waited for this callback under the lock
                        return;
                    }
                    auto it = std::find(table.links.begin(), table.links.end(), s);
                    if (it == table.links.end())
                        return;
                    if (!d)
                        table.links.erase(it);
                    else
                        ++table.packets;
                },
                0, table.OnAccept(), "127.0.0.1"));
            uint16_t portNet = net::HostToNet16(listener.GetLocalPort());
            std::vector<std::unique_ptr<Sender>> senders;
            for (int i = 0; i < kClients; ++i) {
                senders.push_back(std::make_unique<Sender>());
                ASSERT_TRUE(senders.back()->Connect(portNet)) << c.name;
            }
            ASSERT_TRUE(WaitFor([&] { return table.Count() == kClients && table.packets > 100u * kClients; }));
            std::thread closer([&] {
                std::unique_lock lk(table.mutex);
                std::vector<CAcceptedLink*> links;
                links.swap(table.links);
                if (!c.underServerLock)
                    lk.unlock();
                for (CAcceptedLink* link : links)
                    link->Close();
            });
            closer.join();
            for (auto& s : senders)
                EXPECT_TRUE(s->WaitClosedByServer()) << c.name;
            EXPECT_TRUE(WaitFor([&] { return listener.LinkCount() == 0; })) << c.name;
            EXPECT_EQ(table.lockTimeouts, 0) << c.name;
        }
    }
}

TEST_F(ListenSocketTest, AcceptedLinkClosedWhileItsPeerCloses)
{
    // The closer finds the link in the table under the server lock, as the empty callback removes
    // it under that lock: the link must stay valid through Close although the peer has gone.
    LinkTable table;
    CListenSocket listener;
    ASSERT_TRUE(listener.Create(
        [&](const uint8_t* d, int32_t, CNetSocket* s) {
            std::unique_lock lk(table.mutex, std::defer_lock);
            if (!LinkTable::LockWithinASecond(lk)) {
                ++table.lockTimeouts;
                return;
            }
            auto it = std::find(table.links.begin(), table.links.end(), s);
            if (it != table.links.end() && !d)
                table.links.erase(it);
        },
        0, table.OnAccept(), "127.0.0.1"));
    uint16_t portNet = net::HostToNet16(listener.GetLocalPort());
    for (int i = 0; i < 40; ++i) {
        Sender sender;
        ASSERT_TRUE(sender.Connect(portNet));
        ASSERT_TRUE(WaitFor([&] { return table.Count() == 1; }));
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
        std::thread peer([&] { sender.Stop(); });
        {
            std::lock_guard lk(table.mutex);
            if (!table.links.empty()) {
                table.links.front()->Close();
                table.links.clear();
            }
        }
        peer.join();
        ASSERT_TRUE(WaitFor([&] { return listener.LinkCount() == 0; }));
    }
    EXPECT_EQ(table.lockTimeouts, 0);
}

TEST_F(ListenSocketTest, CloseInsideACallbackKeepsTheCallersLinkUntilItReturns)
{
    enum What { kListenerInLinkCallback, kListenerInAcceptCallback, kLinkInItsCallback };
    struct Case
    {
        const char* name;
        What what;
    } cases[] = {{"listener closed in a link's callback", kListenerInLinkCallback},
                 {"listener closed in the accept callback", kListenerInAcceptCallback},
                 {"link closed in its own callback", kLinkInItsCallback}};
    for (auto c : cases) {
        LinkTable table;
        CListenSocket listener;
        std::atomic<CNetSocket*> closed{nullptr}; // null: the listener was closed
        std::atomic<bool> done{false};
        std::atomic<int> laterCallbacks{0};
        std::atomic<size_t> othersLater{0}; // the links left open go on delivering
        std::atomic<uint16_t> closedPeerPort{0};
        std::atomic<int> sendAfterClose{-1};
        // After the Close the callback goes on with its own link and with the others it knows.
        auto useLinks = [&](CAcceptedLink* own) {
            uint8_t b = 1;
            sendAfterClose = own->Send(&b, 1, 1);
            own->GetPeerPort();
            for (CAcceptedLink* l : table.links)
                l->GetRemainSize();
            done = true;
        };
        ASSERT_TRUE(listener.Create(
            [&](const uint8_t* d, int32_t, CNetSocket* s) {
                if (done) {
                    if (!closed || closed == s)
                        ++laterCallbacks;
                    else if (d)
                        ++othersLater;
                    return;
                }
                if (!d || c.what == kListenerInAcceptCallback)
                    return;
                auto* own = dynamic_cast<CAcceptedLink*>(s);
                std::lock_guard lk(table.mutex);
                if (table.links.size() < 3)
                    return;
                if (c.what == kListenerInLinkCallback) {
                    listener.Close();
                } else {
                    closed = s;
                    closedPeerPort = own->GetPeerPort();
                    own->Close();
                }
                useLinks(own);
            },
            0,
            [&](CNetSocket* s, uint32_t, uint16_t) {
                std::lock_guard lk(table.mutex);
                table.links.push_back(dynamic_cast<CAcceptedLink*>(s));
                if (c.what == kListenerInAcceptCallback && table.links.size() == 3) {
                    listener.Close();
                    useLinks(table.links.back());
                }
            },
            "127.0.0.1"));
        uint16_t portNet = net::HostToNet16(listener.GetLocalPort());
        std::vector<std::unique_ptr<Sender>> senders;
        for (int i = 0; i < 3; ++i) {
            senders.push_back(std::make_unique<Sender>());
            ASSERT_TRUE(senders.back()->Connect(portNet)) << c.name;
        }
        ASSERT_TRUE(WaitFor([&] { return done.load(); })) << c.name;
        EXPECT_EQ(sendAfterClose, 0) << c.name;
        if (c.what == kLinkInItsCallback) {
            // Its own peer sees the close while the listener still serves the others.
            auto own = std::find_if(senders.begin(), senders.end(),
                                    [&](auto& s) { return s->m_socket.GetLocalPort() == closedPeerPort; });
            ASSERT_TRUE(own != senders.end()) << c.name;
            EXPECT_TRUE((*own)->WaitClosedByServer()) << c.name;
            EXPECT_TRUE(WaitFor([&] { return listener.LinkCount() == 2; })) << c.name;
            EXPECT_TRUE(WaitFor([&] { return othersLater > 100; })) << c.name;
            listener.Close();
        }
        for (auto& s : senders)
            EXPECT_TRUE(s->WaitClosedByServer()) << c.name;
        EXPECT_EQ(laterCallbacks, 0) << c.name;
        EXPECT_EQ(listener.LinkCount(), 0) << c.name;
    }
}

namespace {

int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Lowers the soft descriptor limit of this process for the life of the object.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = std::min(soft, m_old.rlim_cur);
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    bool Ok() const { return m_ok; }

private:
    rlimit m_old{};
    bool m_ok = false;
};

std::chrono::microseconds ProcessCpuTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

bool ReadByte(int fd, std::chrono::milliseconds limit)
{
    pollfd p{fd, POLLIN, 0};
    char b = 0;
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &b, 1) == 1;
}

// A peer in a process of its own (it needs descriptors of its own): opens n links to the port at
// once, reports on ready, holds them until a byte arrives on go, then closes them all.
pid_t OpenLinksElsewhere(uint16_t port, int n, int ready, int go)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Only plain system calls from here: the parent's threads do not exist in this process. It
    // ends with the test, whatever becomes of the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent's lowered limit is inherited; the peer takes the whole of its own.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> fds;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            ::_exit(1);
        fds.push_back(fd);
    }
    const char b = 1;
    if (::write(ready, &b, 1) != 1)
        ::_exit(1);
    char c = 0;
    if (::read(go, &c, 1) != 1)
        ::_exit(1);
    for (int fd : fds)
        ::close(fd);
    ::_exit(0);
}

} // namespace

TEST_F(ListenSocketTest, AtTheDescriptorLimitAcceptingPausesAndEveryLinkIsFreedOnce)
{
    constexpr int kLinks = 200;
    std::mutex mutex;
    std::set<CNetSocket*> live;
    int accepted = 0, closed = 0, strangers = 0;
    auto count = [&](const int& v) {
        std::lock_guard lk(mutex);
        return v;
    };
    CListenSocket listener;
    ASSERT_TRUE(listener.Create(
        [&](const uint8_t* d, int32_t, CNetSocket* s) {
            if (d)
                return;
            std::lock_guard lk(mutex);
            if (live.erase(s) == 0)
                ++strangers; // a link closed twice, or one never accepted
            ++closed;
        },
        0,
        [&](CNetSocket* s, uint32_t, uint16_t) {
            std::lock_guard lk(mutex);
            if (!live.insert(s).second)
                ++strangers;
            ++accepted;
        },
        "127.0.0.1"));
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t peer = -1;
    {
        // Room for a few dozen links only, from before the first link can arrive: a listener that
        // ran ahead of a late limit could take every link.
        DescriptorLimit limit(static_cast<rlim_t>(OpenDescriptors() + 24));
        ASSERT_TRUE(limit.Ok());
        peer = OpenLinksElsewhere(listener.GetLocalPort(), kLinks, ready[1], go[0]);
        ASSERT_GT(peer, 0);
        ASSERT_TRUE(ReadByte(ready[0], 30s));
        ASSERT_TRUE(WaitFor([&] { return count(accepted) > 0; }));
        for (int before = -1; before != count(accepted);) {
            before = count(accepted);
            std::this_thread::sleep_for(300ms);
        }
        EXPECT_LT(count(accepted), kLinks);

        // No descriptor is free: the listener waits for one instead of retrying at once forever.
        const auto cpuBefore = ProcessCpuTime();
        std::this_thread::sleep_for(1s);
        EXPECT_LT(ProcessCpuTime() - cpuBefore, 300ms);

        // As the links close, descriptors come free and the rest are taken, each freed once.
        const char b = 1;
        ASSERT_EQ(::write(go[1], &b, 1), 1);
        EXPECT_TRUE(WaitFor([&] { return count(accepted) == kLinks && count(closed) == kLinks; }, 60s))
            << count(accepted) << " accepted, " << count(closed) << " closed";
    }
    int status = 0;
    EXPECT_EQ(::waitpid(peer, &status, 0), peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    EXPECT_EQ(count(strangers), 0);
    EXPECT_TRUE(WaitFor([&] { return listener.LinkCount() == 0; }));
    std::lock_guard lk(mutex);
    EXPECT_TRUE(live.empty());
}
