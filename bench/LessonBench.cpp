// Lesson recording and playback.
//
// BM_SendPathWithRecorder: the sending path of a class broadcasting screen, voice and video — per
// round one 30 ms voice frame, one QCIF video frame and four 128x64 screen blocks, the pictures
// JPEG-coded (standing in for the video coder) and every packet sent by UDP on loopback — with and
// without a running recording that writes each of them as a chunk (goal: at most 5 %; the anchor is
// the same path unrecorded). The packets go to a receiving socket in a process of its own, as they
// go to another machine, so that none of the receive work is counted. Rounds recorded and not take
// turns, each going first in every other pair, after a pair of each that is not counted; the figure
// is the median of the pairs' ratios, printed with the bounds it lies within at 95 % confidence. The
// process's CPU time is taken, so the recorder's own writer thread counts too. bare_overhead_pct is
// the same without the coding: the recorder against sends alone. Counters: the medians of the CPU
// time per round without and with, and of the ratios.
//
// BM_PlaybackPacing: a lesson of 120 chunks 10 to 90 ms apart played on an idle machine with the
// real clock; each chunk's hand-over time against its recorded time, as a distribution (goal: within
// 10 ms). Counters in ms.

#include "bench/Median.h"
#include "bench/ProcessStat.h"
#include "board/CoursePlayer.h"
#include "board/CourseRecorder.h"
#include "board/LessonFile.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/net/NetEngine.h"
#include "platform/net/UDPSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string ScratchFile(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

// A UDP socket on loopback in a child process that reads and counts every datagram until it is
// stopped. Made before the net engine's threads start.
class CReceiverProcess
{
public:
    CReceiverProcess()
    {
        int portPipe[2], stopPipe[2], countPipe[2];
        if (pipe(portPipe) != 0 || pipe(stopPipe) != 0 || pipe(countPipe) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(portPipe[0]);
            close(stopPipe[1]);
            close(countPipe[0]);
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int room = 8 << 20;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            uint16_t port = 0;
            if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
                port = ntohs(a.sin_port);
            if (write(portPipe[1], &port, sizeof port) != sizeof port)
                _exit(1);
            uint64_t got = 0;
            std::vector<uint8_t> buf(65536);
            for (;;) {
                pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
                poll(p, 2, -1);
                while (recv(fd, buf.data(), buf.size(), MSG_DONTWAIT) > 0)
                    ++got;
                if (p[1].revents)
                    break;
            }
            [[maybe_unused]] const ssize_t n = write(countPipe[1], &got, sizeof got);
            _exit(0);
        }
        close(portPipe[1]);
        close(stopPipe[0]);
        close(countPipe[1]);
        m_stop = stopPipe[1];
        m_count = countPipe[0];
        if (m_pid < 0 || read(portPipe[0], &m_port, sizeof m_port) != sizeof m_port)
            m_port = 0;
        close(portPipe[0]);
    }
    ~CReceiverProcess() { Stop(); }
    uint16_t Port() const { return m_port; }
    // Ends the process; the datagrams it got.
    uint64_t Stop()
    {
        if (m_pid <= 0)
            return m_got;
        close(m_stop);
        if (read(m_count, &m_got, sizeof m_got) != sizeof m_got)
            m_got = 0;
        close(m_count);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return m_got;
    }

private:
    pid_t m_pid = -1;
    int m_stop = -1;
    int m_count = -1;
    uint16_t m_port = 0;
    uint64_t m_got = 0;
};

void BM_SendPathWithRecorder(benchmark::State& state)
{
    CReceiverProcess receiver;
    if (receiver.Port() == 0) {
        state.SkipWithError("no receiving process");
        return;
    }
    if (!net::Startup()) {
        state.SkipWithError("no net engine");
        return;
    }
    CUDPCastSocket sender;
    if (!sender.Create([](const uint8_t*, int32_t, CNetSocket*) {}, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                       nullptr, "127.0.0.1")) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    const uint32_t address = net::MakeAddress(127, 0, 0, 1);
    const uint32_t port = receiver.Port();
    const std::vector<uint8_t> voice(1 + 120, 0x11);
    // Pictures with some texture, so the coder has work like a real screen's or camera's.
    const auto picture = [](unsigned w, unsigned h) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t((i * 7 + (i / 97) * 13) ^ (i >> 5));
        return rgb;
    };
    const std::vector<uint8_t> camera = picture(176, 144);
    const std::vector<uint8_t> block = picture(128, 64);
    std::vector<uint8_t> video(CJpeg::MaxJpegSize(176, 144));
    std::vector<uint8_t> screen(CJpeg::MaxJpegSize(128, 64));
    bool code = true;

    CCourseRecorder recorder;
    const std::string path = ScratchFile("orv-lesson-bench.vmc");
    constexpr int kBatches = 200;
    // The process's CPU time: the sends' own work and the net engine's thread alike.
    const auto batch = [&](bool record) {
        const double t0 = procstat::ProcessCpuSeconds();
        for (int i = 0; i < kBatches; ++i) {
            sender.Send(address, port, voice.data(), int(voice.size()), 1, 1, 0);
            if (record && recorder.IsRecording())
                recorder.WriteChunk(kChunkVoice, voice.data(), uint32_t(voice.size()));
            const int videoSize =
                code ? CJpeg::RGB2Jpeg(video.data(), camera.data(), 176, 144, 0, 60, video.size()) : 4000;
            sender.Send(address, port, video.data(), videoSize, 1, 1, 0);
            if (record && recorder.IsRecording())
                recorder.WriteChunk(kChunkSentVideo, video.data(), uint32_t(videoSize));
            for (int b = 0; b < 4; ++b) {
                const int screenSize =
                    code ? CJpeg::RGB2Jpeg(screen.data(), block.data(), 128, 64, 0, 60, screen.size()) : 2000;
                sender.Send(address, port, screen.data(), screenSize, 1, 1, 0);
                if (record && recorder.IsRecording())
                    recorder.WriteChunk(kChunkScreen, screen.data(), uint32_t(screenSize));
            }
        }
        // What a recording writes later belongs to it: its writes are waited for inside the time taken.
        if (record)
            recorder.Flush();
        return procstat::ProcessCpuSeconds() - t0;
    };

    // Per pair of rounds: the CPU time unrecorded and recorded, coded and bare.
    std::vector<double> without, with, ratios, bareRatios;
    bool recordFirst = false;
    // Both sides take turns going first, so that a busy machine weighs on them alike.
    const auto pair = [&](std::vector<double>* plainOut, std::vector<double>* recordedOut, std::vector<double>& out) {
        double plain = 0, recorded = 0;
        const auto recording = [&] {
            recorder.Start(path);
            recorded = batch(true);
            recorder.Stop();
        };
        if (recordFirst)
            recording();
        plain = batch(false);
        if (!recordFirst)
            recording();
        if (plainOut)
            plainOut->push_back(plain / kBatches * 1e6);
        if (recordedOut)
            recordedOut->push_back(recorded / kBatches * 1e6);
        out.push_back(plain > 0 ? recorded / plain : 0);
    };
    // A pair of each before the timed ones: the first sends, codings and chunk writes are start-up.
    std::vector<double> warmUp;
    pair(nullptr, nullptr, warmUp);
    code = false;
    pair(nullptr, nullptr, warmUp);
    for (auto _ : state) {
        code = true;
        pair(&without, &with, ratios);
        code = false;
        pair(nullptr, nullptr, bareRatios);
        recordFirst = !recordFirst;
    }
    sender.Close();
    net::Cleanup();
    const uint64_t received = receiver.Stop();
    const MedianSpread ratio = SpreadOf(ratios);
    const double overhead = (ratio.median - 1.0) * 100.0;
    state.counters["cpu_us_without"] = Median(without);
    state.counters["cpu_us_with"] = Median(with);
    state.counters["overhead_pct"] = overhead;
    state.counters["overhead_low_pct"] = (ratio.low - 1.0) * 100.0;
    state.counters["overhead_high_pct"] = (ratio.high - 1.0) * 100.0;
    state.counters["bare_overhead_pct"] = (Median(bareRatios) - 1.0) * 100.0;
    state.counters["received"] = double(received);
    std::printf(
        "recording, median of %zu interleaved pairs: %+.1f %% CPU (goal <= 5 %%)%s, within %+.1f to %+.1f %% at "
        "95 %% confidence, pairs %+.1f to %+.1f %%; on %.0f us a round unrecorded (the anchor), %.0f us "
        "recorded; sends alone %+.1f %%; %llu datagrams received by the other process\n",
        ratio.count, overhead, overhead <= 5 ? "" : "  ABOVE GOAL", (ratio.low - 1) * 100, (ratio.high - 1) * 100,
        (ratio.lowest - 1) * 100, (ratio.highest - 1) * 100, Median(without), Median(with),
        (Median(bareRatios) - 1.0) * 100.0, static_cast<unsigned long long>(received));
    state.SetLabel(overhead <= 5 ? "goal <= 5 %" : "goal <= 5 %, ABOVE GOAL");
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Takes the time of every chunk the reader hands over.
class TimingOwner : public ICoursePlayerOwner
{
public:
    void OnPlayChunk(CourseChunkType, std::unique_ptr<CourseChunk> chunk) override { Seen(*chunk); }
    void PostPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk,
                       std::unique_ptr<CChunkHandOver>) override
    {
        if (type == kChunkEnd) {
            ended = true;
            return;
        }
        Seen(*chunk);
    }
    uint32_t GetMaxQueuedVoiceBytes() override { return 0; }
    void StopAllVoiceChannels() override {}
    bool PlayLoop() override { return false; }
    void OnPlayStateChanged() override {}

    struct Arrival
    {
        uint32_t recorded;
        Clock::time_point at;
    };
    std::vector<Arrival> Arrivals()
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    std::atomic<bool> ended{false};

private:
    void Seen(const CourseChunk& chunk)
    {
        std::lock_guard lock(m_mutex);
        m_arrivals.push_back({chunk.time, Clock::now()});
    }
    std::mutex m_mutex;
    std::vector<Arrival> m_arrivals;
};

void BM_PlaybackPacing(benchmark::State& state)
{
    // A recorded lesson: whiteboard, text and screen chunks at uneven gaps.
    uint32_t fakeNow = 0;
    const std::string path = ScratchFile("orv-lesson-pacing.vmc");
    {
        CCourseRecorder recorder([&] { return fakeNow; });
        recorder.Start(path);
        const std::vector<uint8_t> payload(300, 0x5A);
        const CourseChunkType types[] = {kChunkWhiteboard, kChunkText, kChunkScreen};
        for (int i = 0; i < 120; ++i) {
            fakeNow += 10 + uint32_t(i * 37 % 81);
            recorder.WriteChunk(types[i % 3], payload.data(), uint32_t(payload.size()));
        }
        recorder.Stop();
    }

    std::vector<double> errors;
    for (auto _ : state) {
        TimingOwner owner;
        CCoursePlayer player;
        if (!player.Open(&owner, path)) {
            state.SkipWithError("the lesson does not open");
            return;
        }
        const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
        while (!owner.ended && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        player.Close();
        const std::vector<TimingOwner::Arrival> arrivals = owner.Arrivals();
        if (arrivals.size() < 2)
            continue;
        for (const TimingOwner::Arrival& a : arrivals) {
            const double played = std::chrono::duration<double, std::milli>(a.at - arrivals.front().at).count();
            const double recorded = double(a.recorded - arrivals.front().recorded);
            errors.push_back(std::abs(played - recorded));
        }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (errors.empty())
        return;
    std::sort(errors.begin(), errors.end());
    const auto at = [&](double q) { return errors[std::min(errors.size() - 1, size_t(q * double(errors.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p90_ms"] = at(0.90);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = errors.back();
    state.counters["within_10ms_pct"] =
        100.0 * double(std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 10.0; })) /
        double(errors.size());
}

} // namespace

BENCHMARK(BM_SendPathWithRecorder)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackPacing)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
