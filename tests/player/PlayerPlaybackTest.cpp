#include "platform/mediagraph/MediaGraphHooks.h"
#include "player/MpgStreamPlayer.h"
#include "tests/player/TestStreams.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFps = 25;
constexpr int kFrames = 250; // ten seconds
constexpr size_t kPiece = 2048;

// What the graph showed and played, collected on its streaming threads.
class CObserved
{
public:
    CObserved()
    {
        mediagraph::SetAudioSinkChoice(mediagraph::AudioSinkChoice::Null);
        mediagraph::SetVideoFrameObserver([this](const QImage& frame, int64_t) {
            const int n = teststreams::FrameNumber(frame);
            std::lock_guard lk(m_mutex);
            m_frames.push_back({n, Clock::now()});
            m_cv.notify_all();
        });
        mediagraph::SetAudioBlockObserver([this](const int16_t* samples, size_t frames, int64_t) {
            std::lock_guard lk(m_mutex);
            m_audio.insert(m_audio.end(), samples, samples + frames * 2);
            m_audioBlocks++;
            m_cv.notify_all();
        });
    }
    ~CObserved()
    {
        mediagraph::SetVideoFrameObserver({});
        mediagraph::SetAudioBlockObserver({});
    }

    struct Frame
    {
        int number;
        Clock::time_point at;
    };
    size_t FrameCount()
    {
        std::lock_guard lk(m_mutex);
        return m_frames.size();
    }
    std::vector<Frame> Frames()
    {
        std::lock_guard lk(m_mutex);
        return m_frames;
    }
    bool WaitFrames(size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, limit, [&] { return m_frames.size() >= count; });
    }
    bool WaitAudio(size_t samples, std::chrono::milliseconds limit)
    {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, limit, [&] { return m_audio.size() >= samples; });
    }
    std::vector<int16_t> TakeAudio()
    {
        std::lock_guard lk(m_mutex);
        std::vector<int16_t> out;
        out.swap(m_audio);
        return out;
    }
    void ClearAudio()
    {
        std::lock_guard lk(m_mutex);
        m_audio.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Frame> m_frames;
    std::vector<int16_t> m_audio;
    size_t m_audioBlocks = 0;
};

// Feeds a stream to a player as the net movie does: the head first, then data pieces at the
// stream's rate from a position on, never letting the ring run full.
class CFeeder
{
public:
    CFeeder(CMpgStreamPlayer& player, std::vector<uint8_t> bytes, double bytesPerSecond)
        : m_player(player), m_bytes(std::move(bytes)), m_rate(bytesPerSecond)
    {
    }
    ~CFeeder() { Stop(); }

    void Start(size_t from)
    {
        Stop();
        m_position.store(from);
        m_run.store(true);
        m_thread = std::thread([this] { Loop(); });
    }
    void Stop()
    {
        m_run.store(false);
        if (m_thread.joinable())
            m_thread.join();
    }
    size_t Position() const { return m_position.load(); }

private:
    void Loop()
    {
        const auto start = Clock::now();
        const size_t from = m_position.load();
        // Half a second ahead of real time, so the decoder never starves.
        const double lead = m_rate * 0.5;
        while (m_run.load()) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const size_t due = from + static_cast<size_t>(elapsed * m_rate + lead);
            size_t pos = m_position.load();
            if (pos >= m_bytes.size())
                break;
            if (pos < due && !m_player.WillFull()) {
                const size_t n = std::min(kPiece, m_bytes.size() - pos);
                m_player.AddBuffer(m_bytes.data() + pos, static_cast<int>(n));
                m_position.store(pos + n);
                continue;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    CMpgStreamPlayer& m_player;
    std::vector<uint8_t> m_bytes;
    double m_rate;
    std::atomic<size_t> m_position{0};
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};

class PlayerPlayback : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_mpg = teststreams::MakeMpegSystem("counter.mpg", kFrames, kFps);
        ASSERT_FALSE(s_mpg.empty()) << "ffmpeg could not make the test stream";
    }

    // Opens the player on the stream from its start: head area, then the ring from the head's end.
    void OpenFromStart(CMpgStreamPlayer& player, CFeeder& feeder, const std::vector<uint8_t>& bytes)
    {
        player.EmptyBuffer();
        player.SetHead(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), CMpgStreamPlayer::kHeadSize)));
        player.SetOpenPos(0);
        player.OpenVideo(QRect(0, 0, 320, 240), nullptr);
        feeder.Start(CMpgStreamPlayer::kHeadSize);
    }

    static double Rate(const std::vector<uint8_t>& bytes)
    {
        return static_cast<double>(bytes.size()) / (static_cast<double>(kFrames) / kFps);
    }

    static std::string s_mpg;
};

std::string PlayerPlayback::s_mpg;

TEST_F(PlayerPlayback, FirstFrameArrivesAfterOpenAndFramesAdvance)
{
    CObserved seen;
    const auto bytes = teststreams::ReadFile(s_mpg);
    CMpgStreamPlayer player;
    CFeeder feeder(player, bytes, Rate(bytes));
    const auto opened = Clock::now();
    OpenFromStart(player, feeder, bytes);
    ASSERT_TRUE(seen.WaitFrames(1, 20s)) << "no picture after the open";
    const auto first = seen.Frames().front();
    RecordProperty("head_to_first_frame_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(first.at - opened).count()));
    EXPECT_GE(first.number, 0);
    EXPECT_LT(first.number, 5) << "playing starts at the head";
    ASSERT_TRUE(seen.WaitFrames(40, 20s));
    const auto frames = seen.Frames();
    EXPECT_GT(frames.back().number, first.number + 20);
    EXPECT_TRUE(player.IsOpened());
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i].number, frames[i - 1].number) << "pictures in order";
}

TEST_F(PlayerPlayback, NoFramesWhilePausedAndPlayingGoesOn)
{
    CObserved seen;
    const auto bytes = teststreams::ReadFile(s_mpg);
    CMpgStreamPlayer player;
    CFeeder feeder(player, bytes, Rate(bytes));
    OpenFromStart(player, feeder, bytes);
    ASSERT_TRUE(seen.WaitFrames(10, 20s));
    player.PauseVideo();
    std::this_thread::sleep_for(500ms);
    const size_t paused = seen.FrameCount();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(seen.FrameCount(), paused) << "a paused graph shows nothing new";
    player.PlayVideo();
    EXPECT_TRUE(seen.WaitFrames(paused + 10, 20s));
}

TEST_F(PlayerPlayback, NoFrameFromBeforeASeek)
{
    CObserved seen;
    const auto bytes = teststreams::ReadFile(s_mpg);
    CMpgStreamPlayer player;
    CFeeder feeder(player, bytes, Rate(bytes));
    OpenFromStart(player, feeder, bytes);
    ASSERT_TRUE(seen.WaitFrames(10, 20s));
    // The client's seek: stop feeding, empty the ring, seek, feed from the new place.
    const size_t target = bytes.size() * 7 / 10;
    const int targetFrame = kFrames * 7 / 10;
    feeder.Stop();
    player.EmptyBuffer();
    player.Seek(static_cast<unsigned long>(target));
    const size_t before = seen.FrameCount();
    feeder.Start(target);
    ASSERT_TRUE(seen.WaitFrames(before + 10, 20s));
    const auto frames = seen.Frames();
    for (size_t i = before; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].number, targetFrame - 2 * kFps) << "picture " << i << " is from before the seek";
    }
}

TEST_F(PlayerPlayback, CloseAndReopenPlaysAgainWithOneGraph)
{
    CObserved seen;
    const auto bytes = teststreams::ReadFile(s_mpg);
    CMpgStreamPlayer player;
    CFeeder feeder(player, bytes, Rate(bytes));
    OpenFromStart(player, feeder, bytes);
    ASSERT_TRUE(seen.WaitFrames(5, 20s));
    feeder.Stop();
    player.CloseVideo();
    EXPECT_FALSE(player.IsOpened());
    EXPECT_EQ(player.OpenPos(), CMpgStreamPlayer::kDefaultOpenPos);
    EXPECT_EQ(CMpgStreamPlayer::LiveGraphs(), 0);
    const size_t closed = seen.FrameCount();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(seen.FrameCount(), closed);
    OpenFromStart(player, feeder, bytes);
    ASSERT_TRUE(seen.WaitFrames(closed + 5, 20s)) << "the reopened player plays";
    EXPECT_EQ(CMpgStreamPlayer::LiveGraphs(), 1);
}

TEST_F(PlayerPlayback, OpenTwiceLeavesOneGraph)
{
    CObserved seen;
    const auto bytes = teststreams::ReadFile(s_mpg);
    CMpgStreamPlayer player;
    CFeeder feeder(player, bytes, Rate(bytes));
    OpenFromStart(player, feeder, bytes);
    player.OpenVideo(QRect(0, 0, 320, 240), nullptr);
    ASSERT_TRUE(seen.WaitFrames(3, 20s));
    EXPECT_EQ(CMpgStreamPlayer::LiveGraphs(), 1);
}

TEST_F(PlayerPlayback, DestroyingThePlayerWhileAReadWaitsEndsEveryThread)
{
    const auto bytes = teststreams::ReadFile(s_mpg);
    std::atomic<bool> destroyed{false};
    std::thread watchdog([&] {
        const auto until = Clock::now() + 30s;
        while (!destroyed.load() && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        if (!destroyed.load()) {
            std::fprintf(stderr, "player destruction hangs\n");
            std::abort();
        }
    });
    {
        auto player = std::make_unique<CMpgStreamPlayer>();
        player->SetHead(bytes.data(), CMpgStreamPlayer::kHeadSize);
        player->SetOpenPos(0);
        player->OpenVideo(QRect(), nullptr);
        // The head is read, then every read waits for ring bytes that never come.
        std::this_thread::sleep_for(1500ms);
        player.reset();
    }
    destroyed.store(true);
    watchdog.join();
    EXPECT_EQ(CMpgStreamPlayer::LiveGraphs(), 0);
}

TEST_F(PlayerPlayback, DestroyingThePlayerDuringAnOpenEndsEveryThread)
{
    for (int i = 0; i < 3; ++i) {
        CMpgStreamPlayer player;
        player.OpenVideo(QRect(), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 20));
    }
    EXPECT_EQ(CMpgStreamPlayer::LiveGraphs(), 0);
}

TEST(PlayerAudio, DualModeChoosesTheChannel)
{
    CObserved seen;
    const std::string mp3 = teststreams::MakeMp3("tones.mp3", 12, 440, 880);
    ASSERT_FALSE(mp3.empty());
    const auto bytes = teststreams::ReadFile(mp3);
    CMpgStreamPlayer player;
    CFeeder feeder(player, bytes, static_cast<double>(bytes.size()) / 12.0);
    player.SetFileExt(".mp3");
    player.EmptyBuffer();
    player.SetHead(bytes.data(), CMpgStreamPlayer::kHeadSize);
    player.SetOpenPos(0);
    player.OpenVideo(QRect(), nullptr);
    feeder.Start(CMpgStreamPlayer::kShortHeadLimit);
    ASSERT_TRUE(seen.WaitAudio(44100, 20s)) << "no sound after the open";

    struct Case
    {
        int mode;
        double left;
        double right;
    };
    const Case cases[] = {{1, 440, 440}, {2, 880, 880}, {0, 660, 660}, {7, 440, 440}};
    for (const Case& c : cases) {
        ASSERT_EQ(player.SetDualMode(c.mode), 1) << "mode " << c.mode;
        std::this_thread::sleep_for(700ms);
        seen.ClearAudio();
        ASSERT_TRUE(seen.WaitAudio(2 * 22050, 20s));
        const auto audio = seen.TakeAudio();
        if (c.mode == 0) {
            // Merged: both sides carry the same mixture.
            size_t differ = 0;
            for (size_t i = 0; i + 1 < audio.size(); i += 2)
                differ += audio[i] != audio[i + 1];
            EXPECT_EQ(differ, 0u);
            continue;
        }
        EXPECT_NEAR(teststreams::ToneHz(audio, 0, 44100), c.left, 30) << "mode " << c.mode;
        EXPECT_NEAR(teststreams::ToneHz(audio, 1, 44100), c.right, 30) << "mode " << c.mode;
    }
}

TEST(PlayerAudio, WaveStreamPlaysAndNoDecoderTakesADualMode)
{
    CObserved seen;
    const std::string wav = teststreams::MakeWav("tone.wav", 6, 440);
    ASSERT_FALSE(wav.empty());
    const auto bytes = teststreams::ReadFile(wav);
    CMpgStreamPlayer player;
    CFeeder feeder(player, bytes, static_cast<double>(bytes.size()) / 6.0);
    player.SetFileExt(".wav");
    player.SetHead(bytes.data(), CMpgStreamPlayer::kHeadSize);
    player.SetOpenPos(0);
    player.OpenVideo(QRect(), nullptr);
    // The graph reads a whole block at once, so even the first read passes the 1,024-byte head and
    // takes the ring, which therefore holds the stream from its start.
    feeder.Start(0);
    ASSERT_TRUE(seen.WaitAudio(44100, 20s));
    EXPECT_NEAR(teststreams::ToneHz(seen.TakeAudio(), 1, 44100), 440, 30);
    EXPECT_EQ(player.SetDualMode(1), 0);
}

} // namespace
