// CPU cost of feeding and playing a 1.4 Mbit/s MPEG-1 system stream through the stream player,
// against gst-launch-1.0 playing the same file from filesrc into the same sinks, both in their
// steady state: the share of one core over the middle of the play, start-up and end left out.
// The player is fed as the net movie window feeds it, a 2,048-byte piece whenever the cast's next
// piece is due. Also the time from a complete head to the first picture. The stream is made with
// Debian's ffmpeg. Goal: the player at most 1.1 times gst-launch-1.0.
#include "platform/mediagraph/MediaGraphHooks.h"
#include "player/MpgRingBuffer.h"
#include "player/MpgStreamPlayer.h"
#include "bench/ProcessStat.h"

#include <QApplication>

#include <benchmark/benchmark.h>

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
constexpr int kSeconds = 20;
// The steady state measured: from this many seconds after the start to this many before the end.
constexpr int kSettleSeconds = 4;
constexpr int kTailSeconds = 3;
constexpr int kMeasureSeconds = kSeconds - kSettleSeconds - kTailSeconds;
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

// Plays the file through a player fed in 2,048-byte pieces as they fall due at the stream's rate,
// as the net movie window adds each data piece of the cast, while gst-launch-1.0 plays it beside
// it, so that the machine's load weighs on both alike; the share of one core this whole process
// and gst-launch-1.0 spend over the same steady-state window.
struct Shares
{
    double player = 0;
    double gst = 0;
};

Shares PlayBoth(const std::string& file, double* firstFrameMs)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::atomic<int> frames{0};
    std::atomic<int64_t> firstAt{0};
    mediagraph::SetAudioSinkChoice(mediagraph::AudioSinkChoice::Null);
    mediagraph::SetVideoFrameObserver([&](const QImage&, int64_t) {
        if (frames++ == 0)
            firstAt.store(Clock::now().time_since_epoch().count());
    });
    Shares shares;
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
                if (player.WillFull())
                    continue;
                const size_t n = std::min<size_t>(2048, bytes.size() - pos);
                player.AddBuffer(bytes.data() + pos, static_cast<int>(n));
                pos += n;
            }
        });
        std::this_thread::sleep_until(opened + std::chrono::seconds(kSettleSeconds));
        const double before = procstat::ProcessCpuSeconds();
        const double gstBefore = procstat::CpuSeconds(gst);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        shares.player = (procstat::ProcessCpuSeconds() - before) / wall;
        shares.gst = (procstat::CpuSeconds(gst) - gstBefore) / wall;
        run.store(false);
        feeder.join();
        if (firstAt.load())
            *firstFrameMs =
                std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(firstAt.load())) - opened)
                    .count();
    }
    mediagraph::SetVideoFrameObserver({});
    int status = 0;
    waitpid(gst, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        shares.gst = 0;
    return shares;
}

void BM_FeedAndPlay(benchmark::State& state)
{
    const std::string& file = Movie();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    double player = 0, gst = 0, firstFrame = 0;
    for (auto _ : state) {
        const Shares shares = PlayBoth(file, &firstFrame);
        player = shares.player;
        gst = shares.gst;
        state.SetIterationTime(player * kMeasureSeconds);
    }
    const double ratio = gst > 0 ? player / gst : 0;
    state.counters["player_core_share"] = player;
    state.counters["gst_launch_core_share"] = gst;
    state.counters["ratio"] = ratio;
    state.counters["head_to_first_frame_ms"] = firstFrame;
    std::printf("steady state: player %.1f %% of a core, gst-launch-1.0 %.1f %%: %.2fx (goal <= %.1fx); first "
                "picture %.0f ms after the head\n",
                player * 100, gst * 100, ratio, kGoal, firstFrame);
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
