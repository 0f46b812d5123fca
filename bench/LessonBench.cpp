// Lesson recording and playback.
//
// BM_SendPathWithRecorder: the sending path of a class broadcasting screen, voice and video — per
// round one 30 ms voice frame, one QCIF video frame and four 128x64 screen blocks, the pictures
// JPEG-coded (standing in for the video coder) and every packet sent by UDP on loopback — with and
// without a running recording that writes each of them as a chunk, alternating in one run (goal: at
// most 5 %; the anchor is the same path unrecorded). The process's CPU time is taken, so the
// recorder's own writer thread counts too. bare_overhead_pct is the same without the coding: the
// recorder against sends alone. Counters: CPU time per round without and with, and the ratios.
//
// BM_PlaybackPacing: a lesson of 120 chunks 10 to 90 ms apart played on an idle machine with the
// real clock; each chunk's hand-over time against its recorded time, as a distribution (goal: within
// 10 ms). Counters in ms.

#include "bench/ProcessStat.h"
#include "board/CoursePlayer.h"
#include "board/CourseRecorder.h"
#include "board/LessonFile.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/net/NetEngine.h"
#include "platform/net/UDPSocket.h"

#include <benchmark/benchmark.h>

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

void BM_SendPathWithRecorder(benchmark::State& state)
{
    if (!net::Startup()) {
        state.SkipWithError("no net engine");
        return;
    }
    std::atomic<uint64_t> received{0};
    CUDPCastSocket receiver;
    CUDPCastSocket sender;
    if (!receiver.Create([&](const uint8_t*, int32_t, CNetSocket*) { ++received; }, nullptr, 0, nullptr, 0, nullptr, 0,
                         nullptr, nullptr, "127.0.0.1") ||
        !sender.Create([](const uint8_t*, int32_t, CNetSocket*) {}, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                       nullptr, "127.0.0.1")) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    const uint32_t address = net::MakeAddress(127, 0, 0, 1);
    const uint32_t port = receiver.GetLocalPort();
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

    double without = 0;
    double with = 0;
    double bareWithout = 0;
    double bareWith = 0;
    bool recordFirst = false;
    // Both sides take turns going first, so that a busy machine weighs on them alike.
    const auto pair = [&](double& plain, double& recorded) {
        const auto recording = [&] {
            recorder.Start(path);
            recorded += batch(true);
            recorder.Stop();
        };
        if (recordFirst)
            recording();
        plain += batch(false);
        if (!recordFirst)
            recording();
    };
    for (auto _ : state) {
        code = true;
        pair(without, with);
        code = false;
        pair(bareWithout, bareWith);
        recordFirst = !recordFirst;
    }
    const double n = double(state.iterations()) * kBatches;
    state.counters["cpu_us_without"] = without / n * 1e6;
    state.counters["cpu_us_with"] = with / n * 1e6;
    state.counters["overhead_pct"] = without > 0 ? (with / without - 1.0) * 100.0 : 0.0;
    state.counters["bare_overhead_pct"] = bareWithout > 0 ? (bareWith / bareWithout - 1.0) * 100.0 : 0.0;
    // The anchor is the same sending path without a recording.
    char label[160];
    std::snprintf(label, sizeof label, "recording +%.1f %% CPU (goal <= 5 %%) on %.0f us/round unrecorded",
                  without > 0 ? (with / without - 1.0) * 100.0 : 0.0, without / n * 1e6);
    state.SetLabel(label);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    receiver.Close();
    sender.Close();
    net::Cleanup();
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

BENCHMARK(BM_SendPathWithRecorder)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackPacing)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
