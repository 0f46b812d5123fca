// CPU cost of feeding and playing a 1.4 Mbit/s MPEG-1 system stream through the stream player,
// against gst-launch-1.0 playing the same file from filesrc into the same sinks; and the time from
// a complete head to the first picture. The stream is made with Debian's ffmpeg.
#include "platform/mediagraph/MediaGraphHooks.h"
#include "player/MpgRingBuffer.h"
#include "player/MpgStreamPlayer.h"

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
constexpr int kSeconds = 8;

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

double ProcessCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double GstLaunchCpu(const std::string& file)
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
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays the file through a player fed in 2,048-byte pieces at the stream's rate, to its end.
double PlayerCpu(const std::string& file, double* firstFrameMs)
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
    const double before = ProcessCpu();
    {
        CMpgStreamPlayer player;
        player.SetHead(bytes.data(), CMpgStreamPlayer::kHeadSize);
        player.SetOpenPos(0);
        const auto opened = Clock::now();
        player.OpenVideo(QRect(), nullptr);
        const double rate = static_cast<double>(bytes.size()) / kSeconds;
        size_t pos = CMpgStreamPlayer::kHeadSize;
        while (pos < bytes.size()) {
            const double due = std::chrono::duration<double>(Clock::now() - opened).count() * rate + rate / 2;
            if (static_cast<double>(pos) < due && !player.WillFull()) {
                const size_t n = std::min<size_t>(2048, bytes.size() - pos);
                player.AddBuffer(bytes.data() + pos, static_cast<int>(n));
                pos += n;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Reads take whole blocks, so the last bytes of the stream may stay in the ring.
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (player.Ring()->Fill() >= 16384 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        if (firstAt.load())
            *firstFrameMs =
                std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(firstAt.load())) - opened)
                    .count();
    }
    mediagraph::SetVideoFrameObserver({});
    return ProcessCpu() - before;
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
        player = PlayerCpu(file, &firstFrame);
        gst = GstLaunchCpu(file);
        state.SetIterationTime(player);
    }
    state.counters["player_cpu_s"] = player;
    state.counters["gst_launch_cpu_s"] = gst;
    state.counters["ratio"] = gst > 0 ? player / gst : 0;
    state.counters["head_to_first_frame_ms"] = firstFrame;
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
