// Speech codecs: encode + decode speed as a multiple of real time on one core, through this client's
// coders (the encoder set and a sender's decoder record) and, on the same frames, through the codec
// libraries called directly. Prints each codec's ratio of the two (goal >= 0.9).

#include "media/VoiceDecoderRecord.h"
#include "media/VoiceEncoderSet.h"
#include "media/VoicePacket.h"
#include "platform/codec/VoiceCodec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFrames = 1000; // 30 s of sound a round

// A voice-like test signal: two tones and a little noise, 8 kHz 16-bit mono.
const std::vector<uint8_t>& Speech()
{
    static const std::vector<uint8_t> pcm = [] {
        std::vector<uint8_t> p(size_t(kFrames) * kVoiceFrameBytes);
        uint32_t noise = 1;
        for (size_t i = 0; i < p.size() / 2; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double t = double(i) / 8000.0;
            const double v = 6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 1340 * t) +
                             double(int32_t(noise >> 16) % 600);
            const auto s = static_cast<int16_t>(v);
            p[2 * i] = static_cast<uint8_t>(s & 0xFF);
            p[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF);
        }
        return p;
    }();
    return pcm;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Ours: the voice window's encoder set and a decoder record, frame by frame as the client runs them.
size_t RunOurs(uint32_t codec, const std::vector<uint8_t>& pcm)
{
    CVoiceEncoderSet encoders;
    VoiceDecoderRecord record;
    record.Init(codec, 7, 0, nullptr, 1);
    uint8_t code[kVoiceFrameBytes];
    uint8_t out[kVoiceFrameBytes];
    size_t decoded = 0;
    for (int i = 0; i < kFrames; ++i) {
        const uint32_t n = encoders.Encode(codec, pcm.data() + size_t(i) * kVoiceFrameBytes, kVoiceFrameBytes, code);
        decoded += record.Decode(code, static_cast<int32_t>(n), out, codec, 1);
    }
    return decoded;
}

size_t RunLibrary(uint32_t codec, const std::vector<uint8_t>& pcm)
{
    switch (codec) {
    case VoiceCodecG7231:
        return voicecodec_reference::RunG7231(pcm.data(), kFrames);
    case VoiceCodecG723_24:
        return voicecodec_reference::RunG726(24000, pcm.data(), kFrames);
    case VoiceCodecG721:
        return voicecodec_reference::RunG726(32000, pcm.data(), kFrames);
    default:
        return voicecodec_reference::RunG726(40000, pcm.data(), kFrames);
    }
}

void BM_VoiceCodec(benchmark::State& state)
{
    const auto codec = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t>& pcm = Speech();
    Clock::duration ours{};
    Clock::duration library{};
    size_t rounds = 0;
    for (auto _ : state) {
        // Alternating on the same frames, so both see the same machine load.
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(RunOurs(codec, pcm));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(RunLibrary(codec, pcm));
        auto t2 = Clock::now();
        ours += t1 - t0;
        library += t2 - t1;
        ++rounds;
    }
    const double sound = double(rounds) * kFrames * 0.030;
    state.counters["ours_x_realtime"] = sound / Seconds(ours);
    state.counters["library_x_realtime"] = sound / Seconds(library);
    state.counters["ratio"] = Seconds(library) / Seconds(ours);
}

const char* kNames[] = {"G.723.1", "G.726-24", "G.726-32 (G.721)", "G.726-40"};

class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const size_t slash = name.find('/');
            const int codec = slash == std::string::npos ? 0 : std::atoi(name.c_str() + slash + 1);
            const auto get = [&](const char* key) {
                auto it = r.counters.find(key);
                return it == r.counters.end() ? 0.0 : double(it->second);
            };
            m_lines.push_back({codec, get("ours_x_realtime"), get("library_x_realtime"), get("ratio")});
        }
    }
    void PrintRatios() const
    {
        for (const auto& l : m_lines)
            if (l.codec >= 0 && l.codec < 4)
                std::printf("%-18s ours %7.0fx real time, library alone %7.0fx: ratio %.2f (goal >= 0.90)%s\n",
                            kNames[l.codec], l.ours, l.library, l.ratio, l.ratio >= 0.9 ? "" : "  BELOW GOAL");
    }

private:
    struct Line
    {
        int codec;
        double ours;
        double library;
        double ratio;
    };
    std::vector<Line> m_lines;
};

} // namespace

BENCHMARK(BM_VoiceCodec)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
