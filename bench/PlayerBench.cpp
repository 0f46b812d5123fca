// CPU cost of feeding and playing a 1.4 Mbit/s MPEG-1 system stream through the stream player,
// against gst-launch-1.0 playing the same file from filesrc into the same sinks, each in its steady
// state: the share of one core over a window that starts once the play has settled, start-up left
// out. The player is fed as the net movie window feeds it, a 2,048-byte piece whenever the cast's
// next piece is due. In each of several short rounds both play side by side, so that whatever else
// the machine does weighs on both alike; the figure is the median of the rounds' ratios, printed with
// the bounds it lies within at 95 % confidence. Both sides are timed with the same CPU clock (all of
// a process's threads): this process for the player, gst-launch-1.0's own for it. Also the time from
// a complete head to the first picture. The stream is made with Debian's ffmpeg. Goal: the player at
// most 1.1 times gst-launch-1.0.
#include "platform/mediagraph/MediaGraphHooks.h"
#include "player/MpgRingBuffer.h"
#include "player/MpgStreamPlayer.h"
#include "bench/Median.h"
#include "bench/ProcessStat.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Each run: the play settles for this long, then the window measured; the movie lasts a little
// longer, and each run is stopped once its window ends.
constexpr int kSettleSeconds = 3;
constexpr int kMeasureSeconds = 4;
constexpr int kSeconds = kSettleSeconds + kMeasureSeconds + 2;
constexpr int kRounds = 9;
constexpr double kGoal = 1.1;

const std::string& Movie()
{
    static const std::string path = [] {
        const std::string p = "/tmp/orvanta-bench-" + std::to_string(getpid()) + ".mpg";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
                                "sine=frequency=440:sample_rate=44100 -t " +
                                std::to_string(kSeconds) +
                                " -c:v mpeg1video -b:v 1150k -maxrate 1150k -bufsize 327k -c:a mp2 -b:a 224k -ac 2 "
                                "-f mpeg " +
                                p;
        return std::system(cmd.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

// gst-launch-1.0 playing the file into the same sinks as the player's graph.
pid_t StartGstLaunch(const std::string& file)
{
    const std::string pipeline = "filesrc location=" + file +
                                 " ! video/mpeg,systemstream=true,mpegversion=1 ! decodebin name=d d. ! videoconvert ! "
                                 "video/x-raw,format=BGRx ! fakesink sync=true d. ! audioconvert ! audioresample ! "
                                 "audio/x-raw,format=S16LE,channels=2 ! fakesink sync=true";
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string cmd = "exec gst-launch-1.0 -q " + pipeline + " >/dev/null 2>&1";
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// One round: gst-launch-1.0 plays the file while a player fed in 2,048-byte pieces as they fall due
// at the stream's rate (as the net movie window adds each data piece of the cast) plays it beside it,
// so that whatever else the machine does weighs on both alike; the share of one core that this whole
// process and gst-launch-1.0 each spend over the same window, which starts once both have settled.
// Both are stopped once measured. A side that did not play through the window has a share of zero.
struct Round
{
    double player = 0;
    double gst = 0;
    double firstFrameMs = 0;
};

Round PlayRound(const std::string& file, const std::vector<uint8_t>& bytes)
{
    Round round;
    std::atomic<int> frames{0};
    std::atomic<int64_t> firstAt{0};
    mediagraph::SetAudioSinkChoice(mediagraph::AudioSinkChoice::Null);
    mediagraph::SetVideoFrameObserver([&](const QImage&, int64_t) {
        if (frames++ == 0)
            firstAt.store(Clock::now().time_since_epoch().count());
    });
    const pid_t gst = StartGstLaunch(file);
    {
        CMpgStreamPlayer player;
        player.SetHead(bytes.data(), CMpgStreamPlayer::kHeadSize);
        player.SetOpenPos(0);
        const auto opened = Clock::now();
        player.OpenVideo(QRect(), nullptr);
        const double rate = static_cast<double>(bytes.size()) / kSeconds;
        std::atomic<bool> run{true};
        std::thread feeder([&] {
            // A little ahead of the play, as a cast that started before the head was complete.
            size_t pos = CMpgStreamPlayer::kHeadSize;
            while (run.load() && pos < bytes.size()) {
                const auto due = opened + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                              (static_cast<double>(pos) - rate / 2) / rate));
                std::this_thread::sleep_until(due);
                if (player.WillFull()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                const size_t n = std::min<size_t>(2048, bytes.size() - pos);
                player.AddBuffer(bytes.data() + pos, static_cast<int>(n));
                pos += n;
            }
        });
        std::this_thread::sleep_until(opened + std::chrono::seconds(kSettleSeconds));
        const double before = procstat::ProcessCpuSeconds();
        const double gstBefore = procstat::ProcessCpuSecondsOf(gst);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double after = procstat::ProcessCpuSeconds();
        const double gstAfter = procstat::ProcessCpuSecondsOf(gst);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        int status = 0;
        const bool gstPlayed = gst > 0 && gstBefore >= 0 && gstAfter >= 0 && waitpid(gst, &status, WNOHANG) == 0;
        round.gst = gstPlayed ? (gstAfter - gstBefore) / wall : 0;
        run.store(false);
        feeder.join();
        // A player that showed no picture played nothing.
        if (firstAt.load()) {
            round.player = (after - before) / wall;
            round.firstFrameMs =
                std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(firstAt.load())) - opened)
                    .count();
        }
    }
    mediagraph::SetVideoFrameObserver({});
    if (gst > 0) {
        kill(gst, SIGTERM);
        waitpid(gst, nullptr, 0);
    }
    return round;
}

void BM_FeedAndPlay(benchmark::State& state)
{
    const std::string& file = Movie();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> players, gsts, ratios, firstFrames;
    int failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            const Round round = PlayRound(file, bytes);
            if (round.player <= 0 || round.gst <= 0) {
                ++failed;
                continue;
            }
            players.push_back(round.player);
            gsts.push_back(round.gst);
            ratios.push_back(round.player / round.gst);
            firstFrames.push_back(round.firstFrameMs);
        }
        state.SetIterationTime(Median(players) * kMeasureSeconds);
    }
    if (ratios.empty()) {
        state.SkipWithError("no round in which both played (gst-launch-1.0 and the MPEG-1 plugins are needed)");
        return;
    }
    const MedianSpread ratio = SpreadOf(ratios);
    const std::string leftOut =
        failed ? ", " + std::to_string(failed) + " rounds left out as one side did not play" : std::string();
    state.counters["player_core_share"] = Median(players);
    state.counters["gst_launch_core_share"] = Median(gsts);
    state.counters["ratio"] = ratio.median;
    state.counters["ratio_low"] = ratio.low;
    state.counters["ratio_high"] = ratio.high;
    state.counters["head_to_first_frame_ms"] = Median(firstFrames);
    std::printf("steady state, %zu rounds of %d s, both playing side by side: player %.2f %% of a core, "
                "gst-launch-1.0 %.2f %% (medians); median of the rounds' ratios %.2fx (goal <= %.1fx)%s, within %.2f "
                "to %.2fx at 95 %% confidence, rounds %.2f to %.2fx%s; first picture %.0f ms after the head\n",
                ratio.count, kMeasureSeconds, Median(players) * 100, Median(gsts) * 100, ratio.median, kGoal,
                ratio.median <= kGoal ? "" : "  ABOVE GOAL", ratio.low, ratio.high, ratio.lowest, ratio.highest,
                leftOut.c_str(), Median(firstFrames));
}
BENCHMARK(BM_FeedAndPlay)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::remove(Movie().c_str());
    return 0;
}
