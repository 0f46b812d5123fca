// The talk window: the packets of a class, group and peer talk with their senders and targets, the
// microphone and the voice stream it takes and gives back, and the level bar.

#include "media/TalkWnd.h"
#include "tests/media/FakeTalkLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <gtest/gtest.h>

#include <thread>

namespace {

class TalkWndTest : public ::testing::Test
{
protected:
    std::unique_ptr<CTalkWnd> Make() { return std::make_unique<CTalkWnd>(nullptr, std::make_unique<FakeTalkLink>(w)); }
    TalkWorld w;
};

TEST_F(TalkWndTest, AClassTalkAnnouncesItselfToTheWholeClassAndSendsVoiceToTheServer)
{
    w.settings.codec = 2;
    w.settings.recordDevice = 0;
    auto talk = Make();
    talk->StartTalk({}, 1);
    const std::vector<std::string> expected{
        "Session(group,01340901,-3,02)",
        "Mic.Begin(268435456,-1,1,30,5,3000)",
        "Sender.Start(16777343,11016,-3,2)",
    };
    EXPECT_EQ(w.log.calls, expected);
    EXPECT_TRUE(talk->IsTalking());
    EXPECT_EQ(talk->Target(), -3);
    w.log.calls.clear();
    talk->StopTalk();
    const std::vector<std::string> stopped{"Mic.Stop", "Sender.Stop(1)", "Session(group,01340900,-3,)"};
    EXPECT_EQ(w.log.calls, stopped);
    EXPECT_FALSE(talk->IsTalking());
    EXPECT_EQ(w.mic.holds, 0);
}

TEST_F(TalkWndTest, AGroupTalkMakesTheTalkGroupAndEndsIt)
{
    w.settings.recordDevice = 3; // the third source: device index 2
    auto talk = Make();
    talk->StartTalk({5, 7}, 0);
    EXPECT_EQ(w.log.calls[0], "CreateGroup(1,5,7)");
    EXPECT_EQ(w.log.calls[1], "Session(group,01340901,1,00)");
    EXPECT_EQ(w.log.calls[2], "Mic.Begin(268435456,2,1,30,5,3000)");
    EXPECT_EQ(w.log.calls[3], "Sender.Start(16777343,11016,1,0)");
    w.log.calls.clear();
    talk->StopTalk();
    EXPECT_TRUE(w.log.Has("Session(group,01340900,1,)"));
    EXPECT_TRUE(w.log.Has("DeleteGroup(1)"));
}

TEST_F(TalkWndTest, AListenerWhoJoinsHearsTheCastStart)
{
    auto talk = Make();
    talk->StartTalk({}, 1);
    w.log.calls.clear();
    talk->AddListener(9);
    EXPECT_EQ(w.log.calls, (std::vector<std::string>{"Session(user,01340901,9,00)"}));

    auto group = Make();
    group->StartTalk({5}, 0);
    w.log.calls.clear();
    group->AddListener(9); // not one of the group's listeners
    EXPECT_TRUE(w.log.calls.empty());
    group->AddListener(5);
    EXPECT_EQ(w.log.calls, (std::vector<std::string>{"Session(user,01340901,5,00)", "AddGroupMembers(1,5)"}));
}

TEST_F(TalkWndTest, APeerTalkOpensThePathAndSendsStraightToThePeer)
{
    UserRecord peer;
    peer.id = 42;
    peer.address = 0x0200007F;
    peer.port = 5000;
    w.roster[42] = peer;
    auto talk = Make();
    talk->StartPeerTalk(42);
    const std::vector<std::string> expected{"Udp.AddUser(42)", "Udp.CallUser(42)",
                                            "Mic.Begin(268435456,-1,1,30,5,3000)", "Sender.Start(33554559,5000,-1,0)"};
    EXPECT_EQ(w.log.calls, expected);
    w.log.calls.clear();
    talk->StopTalk();
    EXPECT_EQ(w.log.calls, (std::vector<std::string>{"Mic.Stop", "Sender.Stop(1)", "Udp.DeleteUser(42)"}));
}

TEST_F(TalkWndTest, APeerTalkWithSomeoneNotInTheRosterDoesNothing)
{
    auto talk = Make();
    talk->StartPeerTalk(77);
    EXPECT_TRUE(w.log.calls.empty());
    EXPECT_FALSE(talk->IsTalking());
}

TEST_F(TalkWndTest, AMeterOnlyMarkedTalkingStopsNothingThatIsNotItsOwn)
{
    auto own = Make();
    own->StartTalk({}, 1);
    auto meter = Make();
    meter->SetTalking();
    EXPECT_TRUE(meter->IsTalking());
    w.log.calls.clear();
    meter->StopTalk();
    // The class talk's microphone and stream go on.
    EXPECT_TRUE(w.log.calls.empty());
    EXPECT_EQ(w.mic.holds, 1);
    EXPECT_EQ(w.sender.running.size(), 1u);
    EXPECT_FALSE(meter->IsTalking());
}

TEST_F(TalkWndTest, EndingOneTalkLeavesTheOtherTalksStream)
{
    UserRecord peer;
    peer.id = 42;
    w.roster[42] = peer;
    auto classTalk = Make();
    auto peerTalk = Make();
    peerTalk->StartPeerTalk(42);
    classTalk->StartTalk({}, 1);
    classTalk->StopTalk();
    ASSERT_EQ(w.sender.running.size(), 1u);
    EXPECT_EQ(w.sender.running[0], 1u); // the peer talk's
    EXPECT_EQ(w.mic.holds, 1);
    peerTalk.reset(); // destruction ends the talk
    EXPECT_EQ(w.mic.holds, 0);
    EXPECT_TRUE(w.sender.running.empty());
}

TEST_F(TalkWndTest, StartingAgainEndsTheRunningTalkFirst)
{
    auto talk = Make();
    talk->StartTalk({}, 1);
    talk->StartTalk({}, 1); // "Allow speaking" received twice
    EXPECT_EQ(w.mic.holds, 1);
    EXPECT_EQ(w.sender.running.size(), 1u);
    talk->StopTalk();
    EXPECT_EQ(w.mic.holds, 0);
    EXPECT_TRUE(w.sender.running.empty());
}

TEST(TalkWndBar, ALevelFillsItsShareOfTheMeter)
{
    EXPECT_EQ(CTalkWnd::BarRect(QSize(10, 100), -32768, true), QRect(0, 0, 10, 100));
    EXPECT_EQ(CTalkWnd::BarRect(QSize(10, 100), 16384, true), QRect(0, 50, 10, 50));
    EXPECT_EQ(CTalkWnd::BarRect(QSize(200, 8), 16384, false), QRect(0, 0, 100, 8));
    EXPECT_EQ(CTalkWnd::BarRect(QSize(200, 8), 0, false).width(), 0);
}

TEST_F(TalkWndTest, ALevelFromAnotherThreadArrivesOnTheUiThreadAndFallsToZeroWhenSilent)
{
    auto meter = Make();
    meter->resize(10, 50);
    meter->show();
    std::thread([&] { meter->SetLevel(-20000); }).join();
    QElapsedTimer t;
    t.start();
    while (meter->Level() != -20000 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(meter->Level(), -20000);
    EXPECT_TRUE(meter->IsFresh());
    // Two decay ticks without a level: the bar is empty (3 to 6 s after the last level).
    while (meter->Level() != 0 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(meter->Level(), 0);
}

// Counts the paints a widget gets.
class CPaintCounter : public QObject
{
public:
    explicit CPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

// Levels come faster than a screen shows them: however many came in a turn, from the meter's own
// thread or another one, the meter is painted once, with the newest.
TEST_F(TalkWndTest, ALevelFloodPaintsTheMeterOnceWithTheNewestLevel)
{
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "from another thread" : "from the meter's thread");
        auto meter = Make();
        meter->resize(10, 50);
        meter->show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        CPaintCounter counter(*meter);
        const auto flood = [&] {
            for (int i = 1; i <= 2000; ++i)
                meter->SetLevel(int16_t(i * 10));
        };
        if (otherThread)
            std::thread(flood).join();
        else
            flood();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(meter->Level(), 20000);
        EXPECT_EQ(counter.paints, 1);
    }
}

} // namespace
