// Mouth-to-ear latency through a private sound server on loopback: a click is played into the
// "voice_in" sink; the sending side records it from the sink's monitor in 30 ms frames (the
// microphone), queues, encodes and sends each frame by UDP straight to the receiving side, which
// decodes it into its playback channel on "voice_out"; the click is then recorded from that sink's
// monitor (the ear). Prints the time of each stage and the total (goal <= 100 ms). The test's own
// mouth stream holds some audio ahead of the click before the sound server has it; that wait is the
// test's, not the client's: it is printed apart, and the client's share is the total without it
// (on both sides, ours and the anchor's).
//
// Anchor: the sound server alone on the same path, with the same 30 ms frames. The microphone's
// frames go straight into a stream on "voice_out" with the channels' 10 ms buffer, played as soon
// as they come (no network, no codec, no play ring): what the server and the frame cost by
// themselves, which every client of this design pays before its own play ring.
//
// Both ends pass through the sound server, as a microphone and a loudspeaker would; the network is
// loopback UDP, the path of a peer-to-peer talk (through the classroom server it adds one more hop
// of the same size).

#include "bench/Median.h"
#include "core/wire/Protocol.h"
#include "media/Microphone.h"
#include "media/VoiceEncoderSet.h"
#include "media/VoicePacket.h"
#include "media/VoiceSender.h"
#include "media/VoiceWnd.h"
#include "platform/net/NetEngine.h"
#include "platform/net/UDPSocket.h"
#include "platform/sound/PulseBackend.h"
#include "platform/sound/WaveFormat.h"
#include "platform/sound/WaveRecord.h"
#include "tests/common/PulseDaemon.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kSender = 7;
constexpr int kClickSamples = 80;           // 10 ms
constexpr int kThreshold = 6000;            // a click sample, far above the silence and the codec's noise
constexpr uint32_t kCodec = VoiceCodecG721; // every codec works on whole frames alike

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int16_t SampleAt(const uint8_t* p, int i)
{
    return static_cast<int16_t>(uint16_t(p[2 * i]) | uint16_t(p[2 * i + 1]) << 8);
}

// The first sample of a frame above the threshold, or -1.
int ClickIn(const uint8_t* frame, uint32_t bytes)
{
    for (int i = 0; i < int(bytes / 2); ++i)
        if (std::abs(SampleAt(frame, i)) > kThreshold)
            return i;
    return -1;
}

// The stage times of one click.
struct Click
{
    std::atomic<bool> armed{false}; // the mouth plays the click at its next pull
    Clock::time_point mouth{};      // handed to the sound server
    double mouthHeldMs = 0;         // what the mouth's own stream held ahead of it
    Clock::time_point captured{};   // the frame holding it reached the microphone's callback
    Clock::time_point sent{};       // its packet left the sender
    Clock::time_point received{};   // the packet reached the receiver
    Clock::time_point written{};    // decoded and written into the channel
    double ringMs = 0;              // what was queued ahead of it in the channel
    Clock::time_point ear{};        // the click came out of the sound server on the other side
    std::atomic<int> stage{0};      // 0 idle, 1 played, 2 captured, 3 sent, 4 received, 5 written, 6 heard
};

class CVoicePath
{
public:
    bool Start()
    {
        if (!m_daemon.Start()) {
            m_error = m_daemon.Error();
            return false;
        }
        m_backend = sound::CPulseBackend::Connect(5000);
        if (!m_backend || !net::Startup()) {
            m_error = "no sound server or network";
            return false;
        }
        const auto sources = m_backend->Sources();
        const int in = DeviceIndex(sources, "voice_in.monitor");
        const int ear = DeviceIndex(sources, "voice_out.monitor");
        const int out = DeviceIndex(m_backend->Sinks(), "voice_out");
        if (in < 0 || ear < 0 || out < 0) {
            m_error = "the null sinks are missing";
            return false;
        }

        // The mouth: silence, and the click when asked for.
        m_mouth = m_backend->OpenPlayback(
            "voice_in", sound::PcmFormat{}, 160,
            [this](uint8_t* o, size_t n) {
                std::memset(o, 0, n);
                if (m_click.armed.exchange(false)) {
                    for (int i = 0; i < kClickSamples && size_t(2 * i + 1) < n; ++i) {
                        const auto v = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
                        o[2 * i] = static_cast<uint8_t>(v & 0xFF);
                        o[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
                    }
                    m_click.mouth = Clock::now();
                    // What the mouth's stream still held ahead of the click (as of its last pull).
                    const uint32_t held = m_mouth ? m_mouth->DelayBytes() : 0;
                    m_click.mouthHeldMs = held > n ? double(held - n) / 16.0 : 0.0;
                    m_click.stage = 1;
                }
            },
            sound::PlaybackTiming::Queue);
        if (!m_mouth || !m_mouth->SetRunning(true))
            return false;

        // The receiving side: its UDP socket hands each packet to the voice window at once.
        CVoiceWnd::Settings settings;
        settings.maxChannels = 1;
        settings.playDevice = out + 1;
        m_wnd = std::make_unique<CVoiceWnd>(m_backend);
        m_wnd->Open(settings);
        if (!m_receiver.Create([this](const uint8_t* d, int32_t n, CNetSocket*) { OnReceive(d, n); }, nullptr, 0,
                               nullptr, 0, nullptr, 0, nullptr, nullptr, "127.0.0.1"))
            return false;

        // The sending side: the microphone on voice_in's monitor into the voice sender.
        CVoiceSender::Context context;
        context.ownId = [] { return kSender; };
        context.encoders = &m_encoders;
        m_sender.SetContext(context);
        m_sender.SetTransport([this](CUDPCastSocket*, const std::vector<uint32_t>& a, const std::vector<uint32_t>& p,
                                     const uint8_t* bytes, int n) {
            if (m_click.stage == 2) {
                m_click.sent = Clock::now();
                m_click.stage = 3;
            }
            m_socket.Send(a[0], p[0], bytes, n);
        });
        if (!m_socket.Create([](const uint8_t*, int32_t, CNetSocket*) {}, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                             nullptr, "127.0.0.1"))
            return false;
        m_stream = m_sender.Start(&m_socket, net::MakeAddress(127, 0, 0, 1), m_receiver.GetLocalPort(), -1, kCodec);
        m_mic = std::make_unique<CMicrophone>(
            [this](uint32_t, uint32_t length, const uint8_t* frame) {
                const bool click = m_click.stage == 1 && ClickIn(frame, length) >= 0;
                if (click) {
                    m_click.captured = Clock::now();
                    m_click.stage = 2;
                }
                if (!m_alone.load()) {
                    m_sender.PutPcm(frame);
                    return;
                }
                {
                    std::lock_guard lock(m_directMutex);
                    m_directFifo.insert(m_directFifo.end(), frame, frame + length);
                }
                if (click) {
                    m_click.written = Clock::now();
                    m_click.stage = 5;
                }
            },
            m_backend);
        m_mic->WaveInBegin(kWaveFormatVoice, static_cast<uint32_t>(in), 1, 30, 5, 3000);

        // The anchor's player, fed only while the anchor is measured; it keeps time as the channels do.
        m_direct = m_backend->OpenPlayback(
            "voice_out", sound::PcmFormat{}, 160,
            [this](uint8_t* o, size_t n) {
                std::lock_guard lock(m_directMutex);
                const size_t k = std::min(n, m_directFifo.size());
                std::copy_n(m_directFifo.begin(), k, o);
                m_directFifo.erase(m_directFifo.begin(), m_directFifo.begin() + static_cast<std::ptrdiff_t>(k));
                std::memset(o + k, 0, n - k);
            },
            sound::PlaybackTiming::Clock);
        if (!m_direct || !m_direct->SetRunning(true))
            return false;
        // The ear.
        m_ear = std::make_unique<CWaveRecord>(m_backend);
        m_ear->WaveInBegin(
            [this](uint32_t, uint32_t length, const uint8_t* frame) {
                const int at = ClickIn(frame, length);
                if (m_click.stage == 5 && at >= 0) {
                    // The click came out at its sample, before the frame was complete.
                    m_click.ear = Clock::now() - std::chrono::microseconds((int(length / 2) - at) * 125);
                    m_click.stage = 6;
                }
            },
            kWaveFormatVoice, static_cast<uint32_t>(ear), 1, 30, 5, 3000);
        // The sound server's sinks settle on the streams' latency only after their first long block.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return true;
    }

    void Stop()
    {
        if (m_mic)
            m_mic->WaveInStop();
        if (m_ear)
            m_ear->WaveInStop();
        m_sender.Stop(m_stream);
        m_receiver.Close();
        m_socket.Close();
        if (m_wnd)
            m_wnd->Close();
        m_mouth.reset();
        m_direct.reset();
        net::Cleanup();
    }

    // One click from mouth to ear; false when it did not come through in time.
    bool Measure(Click& out)
    {
        m_click.stage = 0;
        m_click.armed = true;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (m_click.stage != 6) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        out.mouth = m_click.mouth;
        out.mouthHeldMs = m_click.mouthHeldMs;
        out.captured = m_click.captured;
        out.sent = m_click.sent;
        out.received = m_click.received;
        out.written = m_click.written;
        out.ringMs = m_click.ringMs;
        out.ear = m_click.ear;
        // Let the click's echo of silence go by before the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }

    const std::string& Error() const { return m_error; }
    // From now on the microphone's frames go straight to the anchor's player.
    void MeasureTheServerAlone() { m_alone.store(true); }

private:
    void OnReceive(const uint8_t* data, int32_t length)
    {
        if (length < 8)
            return;
        const bool click = m_click.stage == 3;
        if (click)
            m_click.received = Clock::now();
        const uint32_t sender = LoadU32(data + 4);
        m_wnd->OnVoicePacket(data + 8, size_t(length - 8), sender, 0);
        if (!click)
            return;
        m_click.written = Clock::now();
        // What plays before the click: everything queued ahead of its frame.
        uint32_t queued = 0;
        m_wnd->WithLock([&](CVoiceMixer&) { queued = m_wnd->Channel(0)->GetQueuedBytes(); });
        m_click.ringMs = double(queued > 480 ? queued - 480 : 0) / 16.0;
        m_click.stage = 5;
    }

    CPulseDaemon m_daemon;
    std::string m_error;
    std::shared_ptr<sound::CPulseBackend> m_backend;
    std::unique_ptr<sound::IPlaybackStream> m_mouth;
    CVoiceEncoderSet m_encoders;
    CVoiceSender m_sender;
    IVoiceSender::StreamKey m_stream = IVoiceSender::kNoStream;
    CUDPCastSocket m_socket;
    CUDPCastSocket m_receiver;
    std::unique_ptr<CVoiceWnd> m_wnd;
    std::unique_ptr<CMicrophone> m_mic;
    std::unique_ptr<CWaveRecord> m_ear;
    std::unique_ptr<sound::IPlaybackStream> m_direct;
    std::mutex m_directMutex; // guards m_directFifo
    std::deque<uint8_t> m_directFifo;
    std::atomic<bool> m_alone{false};
    Click m_click;
};

CVoicePath* s_path = nullptr;

struct Stages
{
    std::vector<double> mouth, capture, send, network, decode, ring, output, total, client;
};
Stages s_stages;
std::vector<double> s_alone;
std::vector<double> s_aloneClient;

void BM_MouthToEar(benchmark::State& state)
{
    if (!s_path) {
        state.SkipWithError("no private sound server");
        return;
    }
    for (auto _ : state) {
        Click c;
        if (!s_path->Measure(c)) {
            state.SkipWithError("the click did not come through");
            return;
        }
        s_stages.mouth.push_back(c.mouthHeldMs);
        s_stages.capture.push_back(Ms(c.captured - c.mouth));
        s_stages.send.push_back(Ms(c.sent - c.captured));
        s_stages.network.push_back(Ms(c.received - c.sent));
        s_stages.decode.push_back(Ms(c.written - c.received));
        s_stages.ring.push_back(c.ringMs);
        s_stages.output.push_back(Ms(c.ear - c.written) - c.ringMs);
        const double total = Ms(c.ear - c.mouth);
        s_stages.total.push_back(total);
        s_stages.client.push_back(total - c.mouthHeldMs);
        state.SetIterationTime(total / 1000.0);
    }
}

} // namespace

void BM_SoundServerAlone(benchmark::State& state)
{
    if (!s_path) {
        state.SkipWithError("no private sound server");
        return;
    }
    s_path->MeasureTheServerAlone();
    for (auto _ : state) {
        Click c;
        if (!s_path->Measure(c)) {
            state.SkipWithError("the click did not come through");
            return;
        }
        const double total = Ms(c.ear - c.mouth);
        s_alone.push_back(total);
        s_aloneClient.push_back(total - c.mouthHeldMs);
        state.SetIterationTime(total / 1000.0);
    }
}

BENCHMARK(BM_MouthToEar)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
// After ours: from its start on, the microphone no longer feeds the sender.
BENCHMARK(BM_SoundServerAlone)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    CVoicePath path;
    if (path.Start())
        s_path = &path;
    else
        std::fprintf(stderr, "voice path did not start: %s\n", path.Error().c_str());
    benchmark::RunSpecifiedBenchmarks();
    if (s_path) {
        const Stages& s = s_stages;
        std::printf("median of %zu clicks, ms:\n", s.total.size());
        std::printf("  sound server in + monitor + 30 ms frame (microphone)  %6.1f\n", Median(s.capture));
        std::printf("    of it, the test's mouth stream held ahead of the click %5.1f\n", Median(s.mouth));
        std::printf("  sender queue + encode                                 %6.1f\n", Median(s.send));
        std::printf("  network (loopback UDP)                                %6.1f\n", Median(s.network));
        std::printf("  decode + channel write                                %6.1f\n", Median(s.decode));
        std::printf("  channel ring ahead of the frame (pre-roll, pump)      %6.1f\n", Median(s.ring));
        std::printf("  channel stream + sound server out + monitor (ear)     %6.1f\n", Median(s.output));
        const double total = Median(s.total);
        const double client = Median(s.client);
        std::printf("  mouth to ear                                          %6.1f (the sound server alone with the "
                    "same frames: %.1f)\n",
                    total, Median(s_alone));
        std::printf("  less the test's mouth queue: the client's share       %6.1f (goal <= 100; the sound server "
                    "alone, less the same: %.1f)%s\n",
                    client, Median(s_aloneClient), client <= 100 ? "" : "  ABOVE GOAL");
    }
    path.Stop();
    benchmark::Shutdown();
    return 0;
}
