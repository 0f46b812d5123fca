// A link whose receiver cannot take more stops being read and is read again later: the messages
// wait in the system's buffers and the sender's queue, none is delivered while reading is paused,
// and after the resume every one arrives once, in order. A paused link still notices its far side's
// end once resumed, and never busies the I/O thread meanwhile.

#include "platform/net/ConnectSocket.h"
#include "platform/net/ListenSocket.h"

#include "NetTestUtil.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// What a receiver that stops reading is given: each message, and the end of the link. At the
// chosen counts it pauses the link it was called for, from inside the callback, as the client's
// network object does when the UI thread is too far behind.
class PausingReceiver
{
public:
    explicit PausingReceiver(std::set<size_t> pauseAfter = {}) : m_pauseAfter(std::move(pauseAfter)) {}

    net::ReceiveCallback Callback()
    {
        return [this](const uint8_t* data, int32_t length, CNetSocket* socket) {
            std::lock_guard lock(m_mutex);
            if (!data) {
                m_closedAfter = m_messages.size();
                m_closed = true;
                return;
            }
            m_messages.emplace_back(data, data + length);
            if (m_pauseAfter.count(m_messages.size()))
                socket->Reading().Pause();
        };
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }
    std::vector<std::vector<uint8_t>> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    bool Closed()
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    size_t ClosedAfter()
    {
        std::lock_guard lock(m_mutex);
        return m_closedAfter;
    }
    // Nothing more arrives for a while: what a paused link shows. Waiting longer only makes the
    // check stricter.
    bool Settled(size_t count)
    {
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(10ms);
            if (Count() != count)
                return false;
        }
        return true;
    }

private:
    std::set<size_t> m_pauseAfter;
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_messages;
    bool m_closed = false;
    size_t m_closedAfter = 0;
};

// Which side of the link stops reading: the one that connected, or the one the listener accepted
// (whose object the layer owns and frees).
enum class PausedSide { Connecting, Accepted };

// A link between a connecting socket and a listener's accepted link, with the receiver on the side
// under test and a plain collector on the other.
class PausedLink
{
public:
    PausedLink(PausedSide side, PausingReceiver& receiver) : m_side(side), m_receiver(receiver) {}

    bool Open()
    {
        const net::ReceiveCallback acceptedSide =
            m_side == PausedSide::Accepted ? m_receiver.Callback() : m_other.Callback();
        const net::ReceiveCallback connectingSide =
            m_side == PausedSide::Connecting ? m_receiver.Callback() : m_other.Callback();
        if (!m_listener.Create(
                acceptedSide, 0,
                [this](CNetSocket* link, uint32_t, uint16_t) { m_accepted = dynamic_cast<CAcceptedLink*>(link); },
                "127.0.0.1"))
            return false;
        if (!m_connecting.Create(connectingSide, "127.0.0.1", net::HostToNet16(m_listener.GetLocalPort()),
                                 net::kConnectDirect, "", 0, "", ""))
            return false;
        return WaitFor([this] { return m_accepted.load() != nullptr; });
    }
    int Send(const std::vector<uint8_t>& m)
    {
        const int n = static_cast<int>(m.size());
        return m_side == PausedSide::Connecting ? m_accepted.load()->Send(m.data(), n) : m_connecting.Send(m.data(), n);
    }
    // Messages the sender still holds, not yet taken by the system.
    int SenderWaiting()
    {
        return m_side == PausedSide::Connecting ? m_accepted.load()->GetRemainSize() : m_connecting.GetRemainSize();
    }
    net::ReadingControl Reading()
    {
        return m_side == PausedSide::Connecting ? m_connecting.Reading() : m_accepted.load()->Reading();
    }
    // The sending side ends the link.
    void CloseSender()
    {
        if (m_side == PausedSide::Connecting)
            m_listener.Close();
        else
            m_connecting.Close();
    }
    void Close()
    {
        m_connecting.Close();
        m_listener.Close();
    }

private:
    PausedSide m_side;
    PausingReceiver& m_receiver;
    Collector m_other;
    CListenSocket m_listener;
    CConnectSocket m_connecting;
    std::atomic<CAcceptedLink*> m_accepted{nullptr};
};

class ReadingPauseTest : public NetTest, public ::testing::WithParamInterface<PausedSide>
{
};

std::string SideName(const ::testing::TestParamInfo<PausedSide>& info)
{
    return info.param == PausedSide::Connecting ? "Connecting" : "Accepted";
}

// More than the system's buffers of a loopback link hold, so that a paused receiver makes its
// sender wait; sizes from a few bytes to a large message.
std::vector<std::vector<uint8_t>> Messages()
{
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < 5000; ++i)
        out.push_back(Pattern(i == 1500 ? 3u << 20 : 1 + (i * 7919) % 12000, i));
    return out;
}

} // namespace

TEST_P(ReadingPauseTest, APausedLinkDeliversNothingUntilResumedThenEveryMessageOnceInOrder)
{
    PausingReceiver receiver({100, 2000});
    PausedLink link(GetParam(), receiver);
    ASSERT_TRUE(link.Open());
    const auto sent = Messages();
    for (const auto& m : sent)
        ASSERT_GT(link.Send(m), 0);

    for (size_t pausedAt : {size_t{100}, size_t{2000}}) {
        ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= pausedAt; }));
        // Not one message past the one whose callback paused the link, though the bytes of many
        // more were read with it; and the sender waits.
        EXPECT_TRUE(receiver.Settled(pausedAt)) << "delivered while paused: " << receiver.Count();
        EXPECT_EQ(receiver.Count(), pausedAt);
        EXPECT_TRUE(link.Reading().IsPaused());
        EXPECT_GT(link.SenderWaiting(), 0) << "the sender did not have to wait";
        // Resumed from another thread than the one that reads.
        std::thread([&] { link.Reading().Resume(); }).join();
    }
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= sent.size(); }));
    EXPECT_TRUE(receiver.Settled(sent.size()));
    const auto got = receiver.Messages();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(got[i], sent[i]) << "message " << i;
    EXPECT_FALSE(link.Reading().IsPaused());
    link.Close();
}

// The messages read before the pause wait whole and go first even when the peer sends nothing
// after the resume, and a peer that ended the link meanwhile is noticed after them.
TEST_P(ReadingPauseTest, AFarSideThatEndsThePausedLinkIsNoticedAfterItsLastMessage)
{
    PausingReceiver receiver({1});
    PausedLink link(GetParam(), receiver);
    ASSERT_TRUE(link.Open());
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t i = 0; i < 60; ++i) {
        sent.push_back(Pattern(1 + i * 37, i));
        ASSERT_GT(link.Send(sent.back()), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= 1; }));
    const net::ReadingControl reading = link.Reading();
    // The sender's bytes have left it: what is left waits at the paused side.
    ASSERT_TRUE(WaitFor([&] { return link.SenderWaiting() == 0; }));
    link.CloseSender();
    EXPECT_TRUE(receiver.Settled(1));
    EXPECT_FALSE(receiver.Closed()) << "the end was reported while the link was paused";

    reading.Resume();
    ASSERT_TRUE(WaitFor([&] { return receiver.Closed(); }));
    EXPECT_EQ(receiver.ClosedAfter(), sent.size());
    EXPECT_EQ(receiver.Messages(), sent);
    // The accepted link is freed by the layer after its end: its control does nothing any more.
    reading.Pause();
    reading.Resume();
    EXPECT_FALSE(reading.IsPaused());
    link.Close();
}

// Closing a paused link ends it at once, and nothing is delivered after.
TEST_P(ReadingPauseTest, APausedLinkClosesAtOnce)
{
    PausingReceiver receiver({1});
    PausedLink link(GetParam(), receiver);
    ASSERT_TRUE(link.Open());
    const auto sent = Messages();
    for (size_t i = 0; i < 200; ++i)
        ASSERT_GT(link.Send(sent[i]), 0);
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= 1; }));
    const net::ReadingControl reading = link.Reading();
    link.Close();
    reading.Resume();
    EXPECT_TRUE(receiver.Settled(1));
    EXPECT_FALSE(receiver.Closed());
}

INSTANTIATE_TEST_SUITE_P(Sides, ReadingPauseTest, ::testing::Values(PausedSide::Connecting, PausedSide::Accepted),
                         SideName);

// A peer that resets the link while it is paused: the hang-up is reported whatever the link is
// watched for, so a paused link must not be reported it again and again (a busy I/O thread); once
// resumed, the link's end is noticed.
TEST_F(NetTest, AResetWhileReadingIsPausedKeepsTheIoThreadIdleAndIsNoticedOnResume)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);

    PausingReceiver receiver({1});
    CConnectSocket socket;
    ASSERT_TRUE(socket.Create(receiver.Callback(), "127.0.0.1", sa.sin_port, net::kConnectDirect, "", 0, "", ""));
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    // Two framed messages, then a reset.
    const uint8_t frames[] = {3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 'd', 'e'};
    ASSERT_EQ(::send(peer, frames, sizeof frames, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof frames));
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= 1; }));
    const linger abort{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(peer);
    ::close(listener);

    timespec before{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    EXPECT_TRUE(receiver.Settled(1));
    timespec after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double busy = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
    // The wait lasts 0.3 s; a thread that spins on the hang-up spends all of it.
    EXPECT_LT(busy, 0.15) << "the I/O thread was busy while the link was paused";
    EXPECT_FALSE(receiver.Closed());

    socket.Reading().Resume();
    ASSERT_TRUE(WaitFor([&] { return receiver.Closed(); }));
    EXPECT_FALSE(socket.IsConnected());
}
