#include "platform/net/ConnectSocket.h"
#include "platform/net/ListenSocket.h"

#include "NetTestUtil.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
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

template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds limit = 20s)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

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
                    if (!lk.try_lock_for(1s)) {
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
            if (!lk.try_lock_for(1s)) {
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
