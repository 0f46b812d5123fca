// Sends made inside a receive callback are gathered and written after it, link by link: every frame
// still arrives whole and in order, on every link sent to, whether it is tiny or larger than the
// system's buffers, and sends from another thread keep their place after them.

#include "platform/net/ConnectSocket.h"
#include "platform/net/ListenSocket.h"

#include "NetTestUtil.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

class TcpGatherTest : public NetTest
{
};

TEST_F(TcpGatherTest, FramesSentInsideACallbackArriveWholeAndInOrderOnEveryLink)
{
    std::mutex linksMutex;
    std::vector<CAcceptedLink*> links;
    std::vector<std::vector<uint8_t>> burst;
    for (uint32_t i = 0; i < 3000; ++i)
        burst.push_back(Pattern(1 + (i * 7919) % 900, i));
    burst.push_back(Pattern(8u << 20, 77)); // more than the socket buffers hold
    burst.push_back(Pattern(3, 78));
    std::atomic<bool> fired{false};

    CListenSocket listener;
    const auto onMessage = [&](const uint8_t* data, int32_t length, CNetSocket*) {
        if (!data || length <= 0 || fired.exchange(true))
            return;
        // On the I/O thread: the whole burst to both links.
        std::lock_guard lk(linksMutex);
        for (const auto& frame : burst)
            for (CAcceptedLink* link : links)
                EXPECT_GT(link->Send(frame.data(), static_cast<int>(frame.size())), 0);
    };
    ASSERT_TRUE(listener.Create(
        onMessage, 0,
        [&](CNetSocket* s, uint32_t, uint16_t) {
            std::lock_guard lk(linksMutex);
            links.push_back(dynamic_cast<CAcceptedLink*>(s));
        },
        "127.0.0.1"));
    const uint16_t port = net::HostToNet16(listener.GetLocalPort());

    Collector first, second;
    CConnectSocket a, b;
    ASSERT_TRUE(a.Create(first.Callback(), "127.0.0.1", port, net::kConnectDirect, "", 0, "", ""));
    ASSERT_TRUE(b.Create(second.Callback(), "127.0.0.1", port, net::kConnectDirect, "", 0, "", ""));
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lk(linksMutex);
            if (links.size() == 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<uint8_t> trigger = {1};
    ASSERT_GT(a.Send(trigger.data(), 1, 1), 0);
    // The second link is idle otherwise: nothing but the gathered write sends its frames.
    ASSERT_TRUE(first.WaitPackets(burst.size()));
    ASSERT_TRUE(second.WaitPackets(burst.size()));
    for (Collector* c : {&first, &second}) {
        const auto got = c->Packets();
        ASSERT_EQ(got.size(), burst.size());
        for (size_t i = 0; i < burst.size(); ++i)
            ASSERT_EQ(got[i].bytes, burst[i]) << "frame " << i;
    }

    // A send from this thread comes after them.
    const std::vector<uint8_t> after = Pattern(100, 99);
    {
        std::lock_guard lk(linksMutex);
        ASSERT_GT(links[0]->Send(after.data(), static_cast<int>(after.size())), 0);
    }
    // The first accepted link is a's or b's: one of them gets it, last.
    for (int i = 0; i < 2000 && first.PacketCount() + second.PacketCount() < 2 * burst.size() + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto one = first.Packets(), two = second.Packets();
    ASSERT_EQ(one.size() + two.size(), 2 * burst.size() + 1);
    EXPECT_EQ((one.size() > two.size() ? one : two).back().bytes, after);
    a.Close();
    b.Close();
    listener.Close();
}

} // namespace
