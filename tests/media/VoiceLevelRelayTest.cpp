// The voice levels on their way from the capture and receive threads to the meters: however many
// frames come while the UI thread is busy, each meter is shown the newest level of each sender once.

#include "media/VoiceLevelRelay.h"

#include "core/services/NullServices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <vector>

namespace {

// A meter that keeps every level it is shown.
class CRecordingMeter : public CNullTalkWnd
{
public:
    void SetLevel(int16_t level) override { levels.push_back(level); }
    std::vector<int16_t> levels;
};

struct Level
{
    bool own;
    uint32_t sender;
    int16_t level;
};

struct FloodCase
{
    const char* name;
    std::vector<Level> flood;
    std::vector<int16_t> own;      // what the own-voice meter is shown
    std::vector<int16_t> received; // what the received-voice meter is shown
};

void PrintTo(const FloodCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<Level> Interleaved(const std::vector<uint32_t>& senders, int rounds)
{
    std::vector<Level> out;
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < senders.size(); ++i)
            out.push_back({false, senders[i], int16_t(round * 10 + int(i))});
    return out;
}

std::vector<FloodCase> Cases()
{
    std::vector<FloodCase> cases;
    {
        FloodCase c{"TheOwnVoice", {}, {}, {}};
        for (int i = 1; i <= 5000; ++i)
            c.flood.push_back({true, 0, int16_t(i)});
        c.own = {5000};
        cases.push_back(c);
    }
    {
        FloodCase c{"OneSender", {}, {}, {}};
        for (int i = 1; i <= 5000; ++i)
            c.flood.push_back({false, 201, int16_t(-i)});
        c.received = {-5000};
        cases.push_back(c);
    }
    // Each sender's newest level, the newest of all last (the received meter ends on it).
    cases.push_back({"TwoSendersInTurn", Interleaved({201, 202}, 2000), {}, {19990, 19991}});
    {
        FloodCase c{"BothVoicesTogether", Interleaved({201}, 1000), {}, {9990}};
        for (int i = 0; i < 1000; ++i)
            c.flood.push_back({true, 0, int16_t(i)});
        c.own = {999};
        cases.push_back(c);
    }
    {
        // More senders than may wait: those heard longest ago give way, the newest are shown.
        FloodCase c{"ManySenders", {}, {}, {}};
        const int senders = int(CVoiceLevelRelay::kMaxWaitingSenders) + 36;
        for (int i = 0; i < senders; ++i)
            c.flood.push_back({false, uint32_t(1000 + i), int16_t(i)});
        for (int i = senders - int(CVoiceLevelRelay::kMaxWaitingSenders); i < senders; ++i)
            c.received.push_back(int16_t(i));
        cases.push_back(c);
    }
    return cases;
}

class VoiceLevelRelayFlood : public ::testing::TestWithParam<FloodCase>
{
};

TEST_P(VoiceLevelRelayFlood, EachMeterShowsTheNewestLevelsOnce)
{
    const FloodCase& c = GetParam();
    CVoiceLevelRelay relay;
    CRecordingMeter own, received;
    relay.SetAuditionMeters(&own, &received);
    // The capture and receive threads post while the UI thread is busy elsewhere.
    std::thread([&] {
        for (const Level& l : c.flood) {
            if (l.own)
                PostOwnVoiceLevel(l.level);
            else
                PostReceivedVoiceLevel(l.sender, l.level);
        }
    }).join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(own.levels, c.own);
    EXPECT_EQ(received.levels, c.received);
    // Nothing more waits.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(own.levels, c.own);
    EXPECT_EQ(received.levels, c.received);
}

INSTANTIATE_TEST_SUITE_P(Table, VoiceLevelRelayFlood, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// Once the UI thread has shown what waited, the next level is posted again; with no relay, levels
// go nowhere, and a relay made later is shown the levels that come after it.
TEST(VoiceLevelRelay, LevelsThatComeLaterAreShownAfterTheOnesBefore)
{
    CRecordingMeter own, received;
    {
        CVoiceLevelRelay relay;
        relay.SetAuditionMeters(&own, &received);
        PostReceivedVoiceLevel(201, 100);
        QCoreApplication::sendPostedEvents();
        PostReceivedVoiceLevel(201, 200);
        PostOwnVoiceLevel(300);
        QCoreApplication::sendPostedEvents();
        // Posted but never shown: the relay goes first.
        PostReceivedVoiceLevel(201, 400);
    }
    PostReceivedVoiceLevel(201, 500);
    QCoreApplication::sendPostedEvents();
    CVoiceLevelRelay again;
    again.SetAuditionMeters(&own, &received);
    PostReceivedVoiceLevel(202, 600);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received.levels, (std::vector<int16_t>{100, 200, 600}));
    EXPECT_EQ(own.levels, (std::vector<int16_t>{300}));
}

} // namespace
