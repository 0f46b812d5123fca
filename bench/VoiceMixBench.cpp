// Eight members speaking at once: the share of one core the receiver spends decoding their frames,
// writing them into the playback channels (or mixing them in software when there are no channels),
// feeding the channels with the pump and handing the sound to the device. The device is the null
// one on a manual clock, so the clock runs exactly as fast as the frames are handed over. Every
// frame must decode, or the round is refused. Goal: at most 2 % of one core.
//
// Anchor: the codec libraries alone decoding the same frames, one decoder per speaker, and a plain
// saturating sum of the eight frames of each 30 ms: the least any receiver of eight speakers does.

#include "bench/ProcessStat.h"
#include "media/VoiceEncoderSet.h"
#include "media/VoicePacket.h"
#include "media/VoiceWnd.h"
#include "platform/codec/VoiceCodec.h"
#include "platform/sound/NullBackend.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSpeakers = 8;
constexpr int kSteps = 1000; // 30 s of everyone speaking
constexpr double kGoalPercent = 2.0;

// kSteps packets of one frame for one speaker, its own tone, encoded with codec.
std::vector<std::vector<uint8_t>> SpeakerPackets(uint32_t codec, int speaker)
{
    CVoiceEncoderSet encoders;
    std::vector<std::vector<uint8_t>> packets;
    const double f = 180.0 + 70.0 * speaker;
    for (int step = 0; step < kSteps; ++step) {
        uint8_t pcm[kVoiceFrameBytes];
        for (int i = 0; i < kVoiceFrameBytes / 2; ++i) {
            const double t = double(step * 240 + i) / 8000.0;
            const auto s = static_cast<int16_t>(5000 * std::sin(2 * M_PI * f * t));
            pcm[2 * i] = static_cast<uint8_t>(s & 0xFF);
            pcm[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF);
        }
        uint8_t code[kVoiceFrameBytes];
        const uint32_t n = encoders.Encode(codec, pcm, kVoiceFrameBytes, code);
        ByteWriter w;
        WriteVoicePayload(w, static_cast<uint8_t>(codec), 1, static_cast<uint16_t>(n), code);
        packets.push_back(w.Take());
    }
    return packets;
}

// range(0): codec; range(1): channels (8: one per speaker, 0: all mixed in software).
void BM_EightSpeakers(benchmark::State& state)
{
    const auto codec = static_cast<uint32_t>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    std::vector<std::vector<std::vector<uint8_t>>> packets;
    for (int s = 0; s < kSpeakers; ++s)
        packets.push_back(SpeakerPackets(codec, s));
    double cpu = 0;
    double sound = 0;
    int missed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto backend = std::make_shared<sound::CNullBackend>(sound::CVirtualClock::Mode::Manual);
        auto wnd = std::make_unique<CVoiceWnd>(backend);
        uint32_t now = 1;
        wnd->SetClock([&now] { return now; });
        CVoiceWnd::Settings settings;
        settings.maxChannels = channels;
        settings.runPump = false;
        wnd->Open(settings);
        state.ResumeTiming();
        const double start = procstat::ProcessCpuSeconds();
        for (int step = 0; step < kSteps; ++step) {
            for (int s = 0; s < kSpeakers; ++s) {
                const std::vector<uint8_t>& p = packets[size_t(s)][size_t(step)];
                missed += 1 - wnd->OnVoicePacket(p.data(), p.size(), 100 + s, 0).decoded;
            }
            // Three pump rounds and 30 ms of the device pulling every stream.
            for (int k = 0; k < 3; ++k) {
                wnd->PumpOnce();
                backend->Clock().Advance(10);
            }
            now += 30;
        }
        cpu += procstat::ProcessCpuSeconds() - start;
        sound += kSteps * 0.030;
        state.PauseTiming();
        wnd.reset();
        state.ResumeTiming();
    }
    if (missed != 0) {
        state.SkipWithError("frames that did not decode: the round did less than the work");
        return;
    }
    state.counters["core_share_percent"] = 100.0 * cpu / sound;
}

// The anchor on the same packets: the libraries' decoders and a saturating sum, 30 ms at a time.
void BM_LibrariesAlone(benchmark::State& state)
{
    const auto codec = static_cast<uint32_t>(state.range(0));
    const int bitRate = codec == VoiceCodecG7231 ? 0 : int(VoiceCodecFrameBytes(codec)) * 8 * 1000 / 30;
    std::vector<std::vector<std::vector<uint8_t>>> packets;
    for (int s = 0; s < kSpeakers; ++s)
        packets.push_back(SpeakerPackets(codec, s));
    double cpu = 0;
    double sound = 0;
    size_t decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<voicecodec_reference::Decoder>> decoders;
        for (int s = 0; s < kSpeakers; ++s)
            decoders.push_back(std::make_unique<voicecodec_reference::Decoder>(bitRate));
        state.ResumeTiming();
        const double start = procstat::ProcessCpuSeconds();
        decoded = 0;
        for (int step = 0; step < kSteps; ++step) {
            int16_t mix[kVoiceFrameBytes / 2] = {};
            for (int s = 0; s < kSpeakers; ++s) {
                uint8_t pcm[kVoiceFrameBytes];
                decoded +=
                    decoders[size_t(s)]->Decode(packets[size_t(s)][size_t(step)].data() + kVoicePacketHeadBytes, pcm);
                for (int i = 0; i < kVoiceFrameBytes / 2; ++i) {
                    const int v = mix[i] + static_cast<int16_t>(uint16_t(pcm[2 * i]) | uint16_t(pcm[2 * i + 1]) << 8);
                    mix[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
                }
            }
            benchmark::DoNotOptimize(mix);
        }
        cpu += procstat::ProcessCpuSeconds() - start;
        sound += kSteps * 0.030;
    }
    if (decoded != size_t(kSpeakers) * kSteps * kVoiceFrameBytes) {
        state.SkipWithError("the libraries did not decode every frame");
        return;
    }
    state.counters["core_share_percent"] = 100.0 * cpu / sound;
}

class CShareReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("core_share_percent");
            if (it != r.counters.end())
                m_shares[r.benchmark_name()] = double(it->second);
        }
    }
    void Print() const
    {
        for (const auto& [name, share] : m_shares) {
            if (name.rfind("BM_EightSpeakers/", 0) != 0)
                continue;
            // "BM_EightSpeakers/codec:C/channels:N/..." against "BM_LibrariesAlone/codec:C/..."
            const std::string codec = name.substr(0, name.find("/channels"));
            const std::string anchorName = "BM_LibrariesAlone" + codec.substr(codec.find('/')) + "/iterations:3";
            const auto anchor = m_shares.find(anchorName);
            std::printf("%s: %.2f %% of one core for eight speakers (goal <= %.0f %%; the libraries alone "
                        "decoding and summing them: %.2f %%)%s\n",
                        name.c_str(), share, kGoalPercent, anchor == m_shares.end() ? 0.0 : anchor->second,
                        share <= kGoalPercent ? "" : "  ABOVE GOAL");
        }
    }

private:
    std::map<std::string, double> m_shares;
};

} // namespace

// G.723.1 (the dearest decoder) and G.721, with a channel per speaker and all in the software mixer.
BENCHMARK(BM_EightSpeakers)
    ->ArgNames({"codec", "channels"})
    ->Args({0, 8})
    ->Args({0, 0})
    ->Args({2, 8})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LibrariesAlone)->ArgNames({"codec"})->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    CShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}
