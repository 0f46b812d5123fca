// The lesson player: pacing as a table and on a fake clock, pause at a damaged spot, the end and the
// loop, and stopping without deadlock or freeing what the reader still uses.

#include "tests/board/LessonTestUtil.h"

#include "board/CoursePlayer.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace lesson;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 20000;

// Time moves only by the waits the player asks for, which return at once unless told to hold.
class FakeClock : public IPlayerClock
{
public:
    uint32_t Now() override { return now.load(); }
    void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
              const std::function<bool()>& stopped) override
    {
        {
            std::lock_guard guard(m_mutex);
            m_waits.push_back(ms);
        }
        now += ms + lateBy.load();
        if (!hold)
            return;
        ++m_held;
        m_cv = &cv;
        cv.wait(lock, [&] { return stopped() || !hold; });
        --m_held;
    }
    // Lets a held wait (and every later one) return.
    void Release()
    {
        hold = false;
        // The waiter may be between its test and its sleep: wake it until it is gone.
        for (int i = 0; i < 2000 && m_held.load() > 0; ++i) {
            if (std::condition_variable* cv = m_cv.load())
                cv->notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool IsHolding() const { return m_held.load() > 0; }
    std::vector<uint32_t> Waits()
    {
        std::lock_guard guard(m_mutex);
        return m_waits;
    }

    std::atomic<uint32_t> now{7000};
    std::atomic<bool> hold{false};
    std::atomic<uint32_t> lateBy{0}; // how much later than asked every wait wakes

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_waits;
    std::atomic<int> m_held{0};
    std::atomic<std::condition_variable*> m_cv{nullptr};
};

struct Delivered
{
    std::string type;
    uint32_t time;
    bool onReader; // handed over on the reader thread (not posted)
    std::vector<uint8_t> payload;
};

// Takes every chunk as the frame would, on whichever thread the player calls it.
class FakeOwner : public ICoursePlayerOwner
{
public:
    void OnPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk) override
    {
        Add(type, chunk.get(), true);
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !blockMedia; });
    }
    void PostPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk,
                       std::unique_ptr<CChunkHandOver> handOver) override
    {
        Add(type, chunk.get(), false);
        std::lock_guard lock(m_mutex);
        if (keepHandOvers && handOver)
            m_handOvers.push_back(std::move(handOver));
    }
    uint32_t GetMaxQueuedVoiceBytes() override { return queuedVoiceBytes; }
    void StopAllVoiceChannels() override { ++voiceStops; }
    bool PlayLoop() override { return loop; }
    void OnPlayStateChanged() override { ++stateChanges; }

    std::vector<Delivered> All()
    {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_delivered.size();
    }
    bool Has(const std::string& type)
    {
        for (const Delivered& d : All())
            if (d.type == type)
                return true;
        return false;
    }
    std::vector<std::string> Types()
    {
        std::vector<std::string> types;
        for (const Delivered& d : All())
            types.push_back(d.type);
        return types;
    }
    void ReleaseHandOvers()
    {
        std::vector<std::unique_ptr<CChunkHandOver>> released;
        std::lock_guard lock(m_mutex);
        released.swap(m_handOvers);
    }
    void SetBlockMedia(bool block)
    {
        {
            std::lock_guard lock(m_mutex);
            blockMedia = block;
        }
        m_cv.notify_all();
    }

    std::atomic<uint32_t> queuedVoiceBytes{0};
    std::atomic<int> voiceStops{0};
    std::atomic<int> stateChanges{0};
    std::atomic<bool> loop{false};
    bool keepHandOvers = false;
    bool blockMedia = false;

private:
    void Add(CourseChunkType type, const CourseChunk* chunk, bool onReader)
    {
        std::lock_guard lock(m_mutex);
        Delivered d{TypeName(type), chunk ? chunk->time : 0, onReader, {}};
        if (chunk && chunk->data)
            d.payload.assign(chunk->data.get(), chunk->data.get() + chunk->length);
        m_delivered.push_back(std::move(d));
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Delivered> m_delivered;
    std::vector<std::unique_ptr<CChunkHandOver>> m_handOvers;
};

bool Eventually(const std::function<bool()>& done)
{
    const auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::unique_ptr<ILessonSource> Source(const std::vector<uint8_t>& bytes)
{
    return std::make_unique<CMemoryLessonSource>(bytes);
}

// A source that says when it is let go: the reader holds it until it ends, so a source gone right
// after Close shows that Close ended the reader rather than leaving it to end by itself.
class CTrackedSource : public CMemoryLessonSource
{
public:
    CTrackedSource(const std::vector<uint8_t>& bytes, std::shared_ptr<std::atomic<bool>> gone)
        : CMemoryLessonSource(bytes), m_gone(std::move(gone))
    {
    }
    ~CTrackedSource() override { *m_gone = true; }

private:
    std::shared_ptr<std::atomic<bool>> m_gone;
};

// ---- pacing as a table ----

struct PaceCase
{
    const char* name;
    uint32_t gap;
    int32_t carry;
    bool nextIsVoice;
    uint32_t queuedFrames;
    int countdownBefore;
    int32_t delay;
    int countdownAfter;
};

// clang-format off
const PaceCase kPaces[] = {
    {"PlainGap",                    100, 0,  false, 0,  0,  100, -1},
    {"GapLessCarry",                100, 30, false, 0,  0,  70,  -1},
    {"LongGapBeforeVoiceFullQueue", 500, 0,  true,  20, 0,  45,  10},
    {"GapBeforeVoiceShortQueue",    200, 0,  true,  5,  0,  15,  10},
    {"NoGapBeforeVoiceFullQueue",   0,   0,  true,  20, 0,  45,  10},
    {"MidGapBeforeVoiceFullQueue",  120, 0,  true,  20, 0,  150, 10},
    {"ElevenFramesQueued",          120, 0,  true,  11, 0,  150, 10},
    {"TenFramesQueued",             120, 0,  true,  10, 0,  15,  10},
    {"AfterVoiceGapsAreShort",      100, 0,  false, 0,  10, 25,  9},
    {"LastShortGapAfterVoice",      100, 0,  false, 0,  2,  25,  1},
    {"TenthGapAfterVoiceIsWhole",   100, 0,  false, 0,  1,  100, 0},
    {"ShortGapAfterVoiceStays",     20,  0,  false, 0,  10, 20,  9},
    {"CarryPastTheGap",             10,  40, false, 0,  0,  -30, -1},
};
// clang-format on

class CoursePacingTest : public ::testing::TestWithParam<PaceCase>
{
};

TEST_P(CoursePacingTest, DelayAndVoiceCountdown)
{
    const PaceCase& c = GetParam();
    int countdown = c.countdownBefore;
    EXPECT_EQ(CCoursePlayer::PaceDelay(5000, 5000 + c.gap, c.carry, c.nextIsVoice, c.queuedFrames * 480, countdown),
              c.delay);
    EXPECT_EQ(countdown, c.countdownAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, CoursePacingTest, ::testing::ValuesIn(kPaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoursePacingCarryTest, CarryIsTheOvershootWithinTwoSeconds)
{
    EXPECT_EQ(CCoursePlayer::NextCarry(0, 50), 0);
    EXPECT_EQ(CCoursePlayer::NextCarry(-10, 50), 0);
    EXPECT_EQ(CCoursePlayer::NextCarry(100, 100), 0);
    EXPECT_EQ(CCoursePlayer::NextCarry(100, 102), 2);    // woke late: made up on the next gap
    EXPECT_EQ(CCoursePlayer::NextCarry(100, 90), 0);     // ended early: no carry
    EXPECT_EQ(CCoursePlayer::NextCarry(10, 2010), 2000); // at the bound
    EXPECT_EQ(CCoursePlayer::NextCarry(10, 2011), 0);    // past it
}

// ---- the reader on a fake clock ----

class CoursePlayerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        owner.SetBlockMedia(false);
        owner.ReleaseHandOvers();
        player.Close();
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeOwner owner;
    CCoursePlayer player{clock};
};

TEST_F(CoursePlayerTest, ChunksArePacedAsRecordedAndVoiceKeepsItsQueueFilled)
{
    std::vector<std::vector<uint8_t>> parts = {
        Chunk("LENR", 0, U32Bytes(1800)), Chunk("EWBR", 0, {1}),   Chunk("EWBR", 100, {2}),
        Chunk("TEXT", 300, {'a', 0}),     Chunk("VOIC", 800, {3}),
    };
    for (uint32_t t = 900; t <= 1800; t += 100)
        parts.push_back(Chunk("MKEY", t, {4}));
    std::vector<uint8_t> file;
    for (const auto& p : parts)
        file.insert(file.end(), p.begin(), p.end());
    owner.queuedVoiceBytes = 20 * 480;

    ASSERT_TRUE(player.Open(&owner, Source(file)));
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));

    std::vector<uint32_t> expected = {100, 200, 45};
    for (int i = 0; i < 9; ++i)
        expected.push_back(25); // the nine gaps after voice
    expected.push_back(100);    // the tenth
    EXPECT_EQ(clock->Waits(), expected);

    const std::vector<Delivered> all = owner.All();
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all[0].type, "EWBR");
    EXPECT_FALSE(all[0].onReader);
    EXPECT_EQ(all[3].type, "VOIC");
    EXPECT_TRUE(all[3].onReader);
    EXPECT_EQ(all.back().type, "ENDR");
    EXPECT_TRUE(all.back().payload.empty());
    EXPECT_EQ(player.Duration(), 1800u);
    // The end pauses; the frame's stop closes the player.
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.IsPaused());
    player.Close();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(owner.voiceStops.load(), 1);
}

// Every chunk a lesson holds is replayed as it was written: a chat line or page announcement the
// recorder wrote once is replayed once, and one that an earlier recorder wrote twice at the same
// moment (from the window that showed it and as the command that brought it) twice, as a line said
// twice in quick succession is.
TEST(CoursePlayerReplayTest, EveryChunkIsReplayedAsWritten)
{
    const std::vector<uint8_t> hello = {'h', 'i', '\r', '\n', 0};
    const std::vector<uint8_t> page(769, 'p');
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<std::string> replayed;
    };
    const Case cases[] = {
        {"each written once",
         {Chunk("TEXT", 100, hello), Chunk("WEBR", 200, page), Chunk("TEXT", 300, hello)},
         {"TEXT", "WEBR", "TEXT", "ENDR"}},
        {"each written twice at once",
         {Chunk("TEXT", 100, hello), Chunk("TEXT", 100, hello), Chunk("WEBR", 200, page), Chunk("WEBR", 201, page)},
         {"TEXT", "TEXT", "WEBR", "WEBR", "ENDR"}},
        {"a line said three times within a few ms",
         {Chunk("TEXT", 100, hello), Chunk("TEXT", 104, hello), Chunk("TEXT", 108, hello)},
         {"TEXT", "TEXT", "TEXT", "ENDR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeOwner owner;
        CCoursePlayer player{std::make_shared<FakeClock>()};
        std::vector<uint8_t> file;
        for (const std::vector<uint8_t>& chunk : c.chunks)
            file.insert(file.end(), chunk.begin(), chunk.end());
        ASSERT_TRUE(player.Open(&owner, Source(file)));
        ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
        player.Close();
        EXPECT_EQ(owner.Types(), c.replayed);
        const std::vector<Delivered> all = owner.All();
        for (size_t i = 0; i + 1 < all.size(); ++i) {
            const std::vector<uint8_t>& written = c.chunks[i];
            EXPECT_EQ(all[i].payload, std::vector<uint8_t>(written.begin() + 16, written.end())) << i;
        }
    }
}

TEST_F(CoursePlayerTest, AWaitThatWokeLateIsMadeUpOnTheNextGap)
{
    const std::vector<uint8_t> file =
        Join({Chunk("TEXT", 0, {1}), Chunk("TEXT", 3, {2}), Chunk("TEXT", 103, {3}), Chunk("TEXT", 203, {4})});
    clock->lateBy = 4;
    ASSERT_TRUE(player.Open(&owner, Source(file)));
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
    // Even a 3 ms gap is waited for; each wait wakes 4 ms late, and the next gap is that much shorter.
    EXPECT_EQ(clock->Waits(), (std::vector<uint32_t>{3, 96, 96}));
}

TEST_F(CoursePlayerTest, ADamagedSpotPausesAndPlayGoesOnAtTheNextChunk)
{
    const std::vector<uint8_t> file =
        Join({Chunk("TEXT", 0, {1}), std::vector<uint8_t>(20, 'x'), Chunk("EWBR", 10, {2}), Chunk("EWBR", 20, {3})});
    ASSERT_TRUE(player.Open(&owner, Source(file)));
    ASSERT_TRUE(Eventually([&] { return player.IsPaused(); }));
    EXPECT_EQ(owner.Types(), std::vector<std::string>{"TEXT"});
    // The owner hears of the pause (its buttons follow).
    EXPECT_TRUE(Eventually([&] { return owner.stateChanges == 1; }));
    player.SetPlaying(true);
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
    EXPECT_EQ(owner.Types(), (std::vector<std::string>{"TEXT", "EWBR", "EWBR", "ENDR"}));
}

TEST_F(CoursePlayerTest, ADurationShorterThanItsFieldIsNotRead)
{
    ASSERT_TRUE(player.Open(&owner, Source(Join({Chunk("LENR", 0, {1, 2}), Chunk("TEXT", 0, {1})}))));
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
    EXPECT_EQ(player.Duration(), CCoursePlayer::kNoDuration);
    EXPECT_EQ(owner.Types(), (std::vector<std::string>{"TEXT", "ENDR"}));
}

TEST_F(CoursePlayerTest, ClosingAndUnknownChunksAreNotReplayed)
{
    ASSERT_TRUE(player.Open(
        &owner, Source(Join({Chunk("ABCD", 0, {1}), Chunk("TEXT", 0, {1}), Chunk("SCLK", 0, U32Bytes(0))}))));
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
    EXPECT_EQ(owner.Types(), (std::vector<std::string>{"TEXT", "ENDR"}));
}

TEST_F(CoursePlayerTest, WithPlayLoopTheLessonStartsAgainAfterThreeSeconds)
{
    owner.loop = true;
    ASSERT_TRUE(player.Open(&owner, Source(Join({Chunk("TEXT", 0, {1}), Chunk("EWBR", 50, {2})}))));
    ASSERT_TRUE(Eventually([&] { return owner.Count() >= 4; }));
    player.Close();
    // Paused at the end, playing again after the pause.
    EXPECT_GE(owner.stateChanges, 2);
    const std::vector<std::string> types = owner.Types();
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 4),
              (std::vector<std::string>{"TEXT", "EWBR", "TEXT", "EWBR"}));
    EXPECT_FALSE(owner.Has("ENDR"));
    const std::vector<uint32_t> waits = clock->Waits();
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits[0], 50u);
    EXPECT_EQ(waits[1], 3000u);
}

TEST_F(CoursePlayerTest, PauseHoldsTheNextChunkUntilPlay)
{
    clock->hold = true;
    ASSERT_TRUE(player.Open(&owner, Source(Join({Chunk("TEXT", 0, {1}), Chunk("TEXT", 100, {2})}))));
    ASSERT_TRUE(Eventually([&] { return clock->IsHolding(); }));
    player.SetPlaying(false);
    EXPECT_TRUE(player.IsPaused());
    clock->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(owner.Count(), 1u);
    // Play reads on (the end of the lesson, right after, pauses again).
    player.SetPlaying(true);
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
    EXPECT_EQ(owner.Types(), (std::vector<std::string>{"TEXT", "TEXT", "ENDR"}));
}

TEST_F(CoursePlayerTest, ASeekMovesTheNextChunkRead)
{
    clock->hold = true;
    // TEXT at 0, a whiteboard chunk from 17 to 233, MKEY at 233, SEWB at 250.
    const std::vector<uint8_t> file = Join({Chunk("TEXT", 0, {1}), Chunk("EWBR", 100, std::vector<uint8_t>(200, 7)),
                                            Chunk("MKEY", 200, {3}), Chunk("SEWB", 300, {4})});
    ASSERT_TRUE(player.Open(&owner, Source(file)));
    ASSERT_TRUE(Eventually([&] { return clock->IsHolding(); }));
    // Into the whiteboard chunk's payload: reading goes on at the cursor chunk.
    player.SeekPercent(50);
    clock->Release();
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
    EXPECT_EQ(owner.Types(), (std::vector<std::string>{"TEXT", "MKEY", "SEWB", "ENDR"}));
}

// ---- stopping ----

TEST(CoursePlayerStopTest, CloseEndsALongPacingWaitAtOnce)
{
    FakeOwner owner;
    CCoursePlayer player; // the steady clock
    auto gone = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(player.Open(
        &owner, std::make_unique<CTrackedSource>(Join({Chunk("TEXT", 0, {1}), Chunk("TEXT", 600000, {2})}), gone)));
    ASSERT_TRUE(Eventually([&] { return owner.Count() == 1; }));
    player.Close();
    EXPECT_TRUE(gone->load()) << "the reader was left waiting out its ten minutes";
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(owner.Count(), 1u);
}

TEST(CoursePlayerStopTest, SeekAndCloseWhileTheFirstPageIsHandedOverDoNotDeadlock)
{
    FakeOwner owner;
    owner.keepHandOvers = true; // the UI thread has not got to it
    CCoursePlayer player;
    const std::vector<uint8_t> file = Join({Chunk("WEBR", 0, {1}), Chunk("TEXT", 0, {2}), Chunk("WEBR", 0, {3})});
    auto gone = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(player.Open(&owner, std::make_unique<CTrackedSource>(file, gone)));
    ASSERT_TRUE(Eventually([&] { return owner.Count() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(owner.Count(), 1u) << "the reader waits for the first page";
    player.SeekPercent(0);
    player.Close();
    EXPECT_TRUE(gone->load()) << "the reader was still waiting for the page when Close gave up on it";
    owner.ReleaseHandOvers();

    // Once replayed, the reader reads on; later pages are posted without waiting.
    FakeOwner second;
    second.keepHandOvers = true;
    ASSERT_TRUE(player.Open(&second, Source(file)));
    ASSERT_TRUE(Eventually([&] { return second.Has("ENDR"); }));
    EXPECT_EQ(second.Types(), (std::vector<std::string>{"WEBR", "TEXT", "WEBR", "ENDR"}));
    player.Close();
}

TEST(CoursePlayerStopTest, TheFirstPageWaitsUntilReplayed)
{
    FakeOwner owner;
    owner.keepHandOvers = true;
    CCoursePlayer player;
    ASSERT_TRUE(player.Open(&owner, Source(Join({Chunk("WEBR", 0, {1}), Chunk("TEXT", 0, {2})}))));
    ASSERT_TRUE(Eventually([&] { return owner.Count() == 1; }));
    owner.ReleaseHandOvers();
    ASSERT_TRUE(Eventually([&] { return owner.Has("ENDR"); }));
    EXPECT_EQ(owner.Types(), (std::vector<std::string>{"WEBR", "TEXT", "ENDR"}));
    player.Close();
}

TEST(CoursePlayerStopTest, AReaderStuckInAReplayIsLeftToEndWithWhatItUses)
{
    // Outlives the reader, which is still inside it when the close gives up.
    static FakeOwner owner;
    owner.blockMedia = true;
    CCoursePlayer player;
    ASSERT_TRUE(player.Open(&owner, Source(Join({Chunk("VOIC", 0, {1}), Chunk("VOIC", 0, {2})}))));
    ASSERT_TRUE(Eventually([&] { return owner.Count() == 1; }));
    const auto start = Clock::now();
    player.Close();
    // Bounded: the close gave up waiting.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(CCoursePlayer::kCloseWaitMs - 100));
    EXPECT_FALSE(player.IsPlaying());
    // The reader comes back from the replay, finds the player closed and hands on nothing more;
    // the lesson file goes with it.
    owner.SetBlockMedia(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(owner.Count(), 1u);
}

TEST(CoursePlayerStopTest, AFileThatCannotBeOpenedDoesNotLoad)
{
    FakeOwner owner;
    CCoursePlayer player;
    EXPECT_FALSE(player.Open(&owner, "/nonexistent/lesson.vmc"));
    EXPECT_FALSE(player.IsPlaying());
    player.Close();
    EXPECT_EQ(owner.voiceStops.load(), 0);
}

} // namespace
