#include "platform/net/MultiCastSocket.h"

#include "NetTestUtil.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

using namespace std::chrono_literals;

namespace {

const uint32_t kGroup = net::MakeAddress(239, 7, 7, 7);
constexpr uint16_t kPort = 47123;

// Exit codes name the failed step.
int GroupDeliversWholePackets()
{
    if (!net::Startup())
        return 1;
    int rc = 0;
    {
        Collector ca, cb, other;
        CMultiCastSocket a, b, c;
        a.SetLoopback(true); // one host plays every member here
        if (!a.Create(ca.Callback(), kGroup, kPort, "127.0.0.1"))
            return 2;
        if (!b.Create(cb.Callback(), kGroup, kPort, "127.0.0.1"))
            return 3;
        // A member of another group on the same port hears nothing of ours.
        if (!c.Create(other.Callback(), net::MakeAddress(239, 7, 7, 8), kPort, "127.0.0.1"))
            return 4;
        std::vector<std::vector<uint8_t>> sent = {Pattern(200, 1), Pattern(100000, 2), Pattern(3, 3)};
        for (auto& m : sent) {
            if (a.Send(kPort, m.data(), static_cast<int>(m.size()), 1, 1) <= 0)
                return 5;
            std::this_thread::sleep_for(5ms);
        }
        if (!cb.WaitPackets(sent.size()))
            return 6;
        auto got = cb.Packets();
        for (size_t i = 0; i < sent.size(); ++i)
            if (got[i].bytes != sent[i] || got[i].socket != &b)
                return 7;
        std::this_thread::sleep_for(100ms);
        if (other.PacketCount() != 0)
            return 8;
        // After Close, the member gets nothing more.
        b.Close();
        a.Send(kPort, sent[0].data(), 200, 1, 1);
        std::this_thread::sleep_for(200ms);
        if (cb.PacketCount() != sent.size())
            rc = 9;
    }
    net::Cleanup();
    return rc;
}

// Close inside the member's own callback, then a delete from another thread while its callback
// runs: neither may touch the member after it is gone, and no callback follows.
int CloseInsideACallbackAndFromAnotherThread()
{
    if (!net::Startup())
        return 1;
    int rc = 0;
    {
        CMultiCastSocket sender;
        sender.SetLoopback(true);
        Collector unused;
        if (!sender.Create(unused.Callback(), kGroup, kPort, "127.0.0.1"))
            return 2;
        std::atomic<int> calls{0};
        std::atomic<int> sendAfterClose{-1};
        CMultiCastSocket member;
        if (!member.Create(
                [&](const uint8_t* d, int32_t, CNetSocket* s) {
                    if (++calls != 3)
                        return;
                    auto* self = static_cast<CMultiCastSocket*>(s);
                    self->Close();
                    sendAfterClose = self->Send(kPort, d, 1);
                },
                kGroup, kPort, "127.0.0.1"))
            return 3;
        auto m = Pattern(4000, 1); // fragmented
        for (int i = 0; i < 20; ++i)
            sender.Send(kPort, m.data(), static_cast<int>(m.size()), 1, 1);
        std::this_thread::sleep_for(300ms);
        if (calls != 3 || sendAfterClose != 0 || member.IsOpen())
            rc = 4;

        std::atomic<bool> inside{false};
        std::atomic<bool> deleted{false};
        std::atomic<int> afterDelete{0};
        auto* slow = new CMultiCastSocket;
        if (!slow->Create(
                [&](const uint8_t*, int32_t, CNetSocket* s) {
                    if (deleted)
                        ++afterDelete;
                    inside = true;
                    std::this_thread::sleep_for(10ms);
                    static_cast<CMultiCastSocket*>(s)->IsOpen();
                },
                kGroup, kPort, "127.0.0.1"))
            return 5;
        for (int i = 0; i < 20 && !inside; ++i) {
            sender.Send(kPort, m.data(), 100, 1, 1);
            std::this_thread::sleep_for(5ms);
        }
        auto until = std::chrono::steady_clock::now() + 20s;
        while (!inside && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        if (!inside)
            rc = 6;
        delete slow;
        deleted = true;
        std::this_thread::sleep_for(30ms);
        if (afterDelete != 0)
            rc = 7;
    }
    net::Cleanup();
    return rc;
}

} // namespace

TEST(MultiCastSocketTest, GroupDeliversWholePacketsInsideANamespace)
{
    int rc = RunInNetNamespace(GroupDeliversWholePackets);
    if (rc == -1)
        GTEST_SKIP() << "no network namespace here";
    EXPECT_EQ(rc, 0);
}

TEST(MultiCastSocketTest, CloseInsideACallbackAndFromAnotherThreadInsideANamespace)
{
    int rc = RunInNetNamespace(CloseInsideACallbackAndFromAnotherThread);
    if (rc == -1)
        GTEST_SKIP() << "no network namespace here";
    EXPECT_EQ(rc, 0);
}

TEST(MultiCastSocketTest, RefusesANonGroupAddress)
{
    ASSERT_TRUE(net::Startup());
    {
        Collector c;
        CMultiCastSocket s;
        EXPECT_EQ(s.Create(c.Callback(), kLoopback, kPort, "127.0.0.1"), 0);
        EXPECT_FALSE(s.IsOpen());
    }
    net::Cleanup();
}
