// The voice sender: one packet a frame with the newest stream's destination and codec, each
// feature's own stream, the 16-frame ring, and the recording of the teacher's own voice; and the
// microphone shared by the features.

#include "core/wire/Protocol.h"
#include "media/Microphone.h"
#include "media/VoiceEncoderSet.h"
#include "media/VoicePacket.h"
#include "media/VoiceSender.h"
#include "media/VoiceWnd.h"
#include "platform/sound/NullBackend.h"
#include "tests/common/Tone.h"
#include "tests/common/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

struct SentPacket
{
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> ports;
    std::vector<uint8_t> bytes;
};

class VoiceSenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CVoiceSender::Context c;
        c.ownId = [] { return 7u; };
        c.encoders = &encoders;
        c.record = [this](const uint8_t* p, uint32_t n) {
            std::lock_guard lock(mutex);
            recorded.emplace_back(p, p + n);
        };
        sender.SetContext(c);
        sender.SetTransport([this](CUDPCastSocket*, const std::vector<uint32_t>& a, const std::vector<uint32_t>& p,
                                   const uint8_t* bytes, int n) {
            std::lock_guard lock(mutex);
            sent.push_back({a, p, std::vector<uint8_t>(bytes, bytes + n)});
        });
    }
    void Put(int frames)
    {
        const std::vector<uint8_t> pcm = tone::Sine(300, 5000, 240);
        for (int i = 0; i < frames; ++i)
            sender.PutPcm(pcm.data());
    }
    bool WaitSent(size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (sent.size() >= n)
                    return true;
            }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    SentPacket Last()
    {
        std::lock_guard lock(mutex);
        return sent.back();
    }
    // One frame at a time, each sent before the next is put: the payloads (after the header) of the
    // frames' packets.
    std::vector<std::vector<uint8_t>> Speak(int frames, size_t header)
    {
        std::vector<std::vector<uint8_t>> payloads;
        for (int i = 0; i < frames; ++i) {
            size_t before = 0;
            {
                std::lock_guard lock(mutex);
                before = sent.size();
            }
            Put(1);
            if (!WaitSent(before + 1))
                break;
            const std::vector<uint8_t> bytes = Last().bytes;
            payloads.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(header, bytes.size())),
                                  bytes.end());
        }
        return payloads;
    }

    CVoiceEncoderSet encoders;
    CVoiceSender sender;
    std::mutex mutex;
    std::vector<SentPacket> sent;
    std::vector<std::vector<uint8_t>> recorded;
};

TEST_F(VoiceSenderTest, EachFrameLeavesAsOnePacketToTheStreamsDestination)
{
    const auto key = sender.Start(nullptr, 0x0100007F, 11016, -3, 2);
    EXPECT_NE(key, IVoiceSender::kNoStream);
    EXPECT_TRUE(sender.IsRunning());
    Put(3);
    ASSERT_TRUE(WaitSent(3));
    const SentPacket p = Last();
    EXPECT_EQ(p.addresses, std::vector<uint32_t>{0x0100007F});
    EXPECT_EQ(p.ports, std::vector<uint32_t>{11016});
    ASSERT_EQ(p.bytes.size(), 20u + 4 + 120);
    EXPECT_EQ(LoadU32(p.bytes.data()), kRouteToGroup);
    EXPECT_EQ(LoadU32(p.bytes.data() + 4), 0xFFFFFFFDu);
    EXPECT_EQ(LoadU32(p.bytes.data() + 8), 7u);
    EXPECT_EQ(LoadU32(p.bytes.data() + 12), kCmdVoiceFrames);
    EXPECT_EQ(p.bytes[20], 2);
    EXPECT_EQ(p.bytes[21], 1);
    EXPECT_EQ(p.bytes[22], 120);
    std::lock_guard lock(mutex);
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].size(), 4u + 120);
    EXPECT_EQ(recorded[0][0], 2);
}

TEST_F(VoiceSenderTest, TheNewestStreamIsSentToAndTheOneBeforeTakesOverWhenItStops)
{
    const auto peer = sender.Start(nullptr, 0x0200007F, 5000, -1, 0);
    Put(1);
    ASSERT_TRUE(WaitSent(1));
    EXPECT_EQ(Last().bytes.size(), 8u + 4 + 24); // short header
    const auto classTalk = sender.Start(nullptr, 0x0100007F, 11016, -3, 4);
    Put(1);
    ASSERT_TRUE(WaitSent(2));
    EXPECT_EQ(Last().addresses[0], 0x0100007Fu);
    EXPECT_EQ(Last().bytes.size(), 20u + 4 + 480);
    // The class talk ends: the voice goes back to the peer, never on to the class.
    sender.Stop(classTalk);
    EXPECT_TRUE(sender.IsRunning());
    Put(1);
    ASSERT_TRUE(WaitSent(3));
    EXPECT_EQ(Last().addresses[0], 0x0200007Fu);
    EXPECT_EQ(Last().bytes.size(), 8u + 4 + 24);
    sender.Stop(peer);
    EXPECT_FALSE(sender.IsRunning());
    EXPECT_EQ(sender.StreamCount(), 0u);
}

TEST_F(VoiceSenderTest, StoppingAStreamTwiceOrAnUnknownOneChangesNothing)
{
    const auto a = sender.Start(nullptr, 1, 1, -3, 0);
    const auto b = sender.Start(nullptr, 2, 2, -1, 0);
    sender.Stop(a);
    sender.Stop(a);
    sender.Stop(IVoiceSender::kNoStream);
    sender.Stop(9999);
    EXPECT_TRUE(sender.IsRunning());
    EXPECT_EQ(sender.StreamCount(), 1u);
    sender.Stop(b);
    EXPECT_FALSE(sender.IsRunning());
}

TEST_F(VoiceSenderTest, SetDestinationRedirectsOnlyThePeerStream)
{
    sender.Start(nullptr, 0x0200007F, 5000, -1, 0);
    sender.Start(nullptr, 0x0100007F, 11016, -3, 0);
    sender.SetDestination(0x0300007F, 6000, -1);
    Put(1);
    ASSERT_TRUE(WaitSent(1));
    EXPECT_EQ(Last().addresses[0], 0x0100007Fu); // the class stream is untouched
    sender.Stop(2);
    Put(1);
    ASSERT_TRUE(WaitSent(2));
    EXPECT_EQ(Last().addresses[0], 0x0300007Fu);
    EXPECT_EQ(Last().ports[0], 6000u);
}

TEST_F(VoiceSenderTest, FramesBeforeTheStartOrAfterTheLastStopAreDropped)
{
    Put(5);
    EXPECT_EQ(sender.Queued(), 0);
    const auto key = sender.Start(nullptr, 1, 1, -3, 0);
    sender.Stop(key);
    Put(5);
    EXPECT_EQ(sender.Queued(), 0);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(sent.empty());
}

TEST_F(VoiceSenderTest, AFullRingDropsTheNewFrames)
{
    // A transport that blocks holds the send thread, so the ring fills.
    std::mutex gate;
    gate.lock();
    sender.SetTransport(
        [&](CUDPCastSocket*, const std::vector<uint32_t>&, const std::vector<uint32_t>&, const uint8_t*, int) {
            std::lock_guard hold(gate);
            std::lock_guard lock(mutex);
            sent.push_back({});
        });
    sender.Start(nullptr, 1, 1, -3, 4);
    Put(1);
    // Wait until the thread is inside the transport with the first frame.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sender.Queued() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Put(20);
    EXPECT_EQ(sender.Queued(), CVoiceSender::kRingFrames);
    gate.unlock();
    ASSERT_TRUE(WaitSent(1 + CVoiceSender::kRingFrames));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(mutex);
    EXPECT_EQ(sent.size(), 1u + CVoiceSender::kRingFrames);
}

TEST_F(VoiceSenderTest, AFrameThatFailsToEncodeIsNotSent)
{
    sender.Start(nullptr, 1, 1, -3, 9); // no such codec
    Put(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(recorded.empty());
}

// The send thread waits without a time-out and clears its event once the ring is empty. Many short
// talks whose frames and stop come a little later each time, so that they sweep over the thread's
// handling of a frame: a frame whose wake-up was wiped would stay queued for good, a stop whose
// wake-up was wiped would leave the destructor waiting for ever.
TEST_F(VoiceSenderTest, ShortTalksOverAndOverLoseNeitherAFrameNorTheStop)
{
    constexpr int kTalks = 1000;
    constexpr uint32_t kFrames = 3;
    const std::vector<uint8_t> pcm = tone::Sine(300, 5000, 240);
    CWatchdog watchdog("voice sender talks", std::chrono::seconds(120));
    for (int talk = 0; talk < kTalks; ++talk) {
        auto s = std::make_unique<CVoiceSender>();
        CVoiceSender::Context c;
        c.encoders = &encoders;
        s->SetContext(c);
        s->SetTransport(
            [](CUDPCastSocket*, const std::vector<uint32_t>&, const std::vector<uint32_t>&, const uint8_t*, int) {});
        const auto key = s->Start(nullptr, 0x0100007F, 11016, -3, VoiceCodecPcm);
        // Each frame as soon as the thread has taken the one before from the ring.
        for (uint32_t n = 0; n < kFrames; ++n) {
            s->PutPcm(pcm.data());
            for (int look = 0; s->Queued() != 0; ++look) {
                if (look > 100)
                    std::this_thread::yield();
            }
        }
        while (s->PacketsSent() < kFrames)
            std::this_thread::yield();
        // One more frame, left to the thread as the talk ends: by its stop, or by its destruction.
        s->PutPcm(pcm.data());
        volatile int spin = 0;
        while (spin < talk % 100 * 20)
            spin = spin + 1;
        if (talk % 2 == 0)
            s->Stop(key);
        s.reset();
    }
}

// Whenever the voice goes to other ears, their new decoders meet an encoder that starts afresh too:
// the stream's first packets are those of the client's very first talk.
struct NewEars
{
    const char* name;
    // Runs a first talk and turns the voice to other ears; the header size of their packets.
    std::function<size_t(CVoiceSender&, const std::function<void()>& speak)> turn;
};

void PrintTo(const NewEars& e, std::ostream* os)
{
    *os << e.name;
}

class VoiceSenderNewEars : public VoiceSenderTest, public ::testing::WithParamInterface<NewEars>
{
};

TEST_P(VoiceSenderNewEars, TheirStreamStartsWithAFreshCoder)
{
    const auto first = sender.Start(nullptr, 0x0200007F, 5000, -1, VoiceCodecG7231);
    const std::vector<std::vector<uint8_t>> fresh = Speak(20, ShortCommandHeader::kSize);
    sender.Stop(first);
    const size_t header = GetParam().turn(sender, [this] { Speak(40, 0); });
    EXPECT_EQ(Speak(20, header), fresh);
}

INSTANTIATE_TEST_SUITE_P(Ways, VoiceSenderNewEars,
                         ::testing::Values(NewEars{"ALaterTalk",
                                                   [](CVoiceSender& s, const std::function<void()>& speak) {
                                                       const auto a =
                                                           s.Start(nullptr, 0x0300007F, 5000, -1, VoiceCodecG7231);
                                                       speak();
                                                       s.Stop(a);
                                                       s.Start(nullptr, 0x0400007F, 5000, -1, VoiceCodecG7231);
                                                       return ShortCommandHeader::kSize;
                                                   }},
                                           NewEars{"ATalkOnTopOfAClassCast",
                                                   [](CVoiceSender& s, const std::function<void()>& speak) {
                                                       s.Start(nullptr, 0x0100007F, 11016, -3, VoiceCodecG7231);
                                                       speak();
                                                       s.Start(nullptr, 0x0400007F, 5000, -1, VoiceCodecG7231);
                                                       return ShortCommandHeader::kSize;
                                                   }},
                                           NewEars{"TheClassCastTakingOverAgain",
                                                   [](CVoiceSender& s, const std::function<void()>& speak) {
                                                       s.Start(nullptr, 0x0100007F, 11016, -3, VoiceCodecG7231);
                                                       const auto talk =
                                                           s.Start(nullptr, 0x0400007F, 5000, -1, VoiceCodecG7231);
                                                       speak();
                                                       s.Stop(talk);
                                                       return CommandHeader::kSize;
                                                   }},
                                           NewEars{"AnotherTalkShown",
                                                   [](CVoiceSender& s, const std::function<void()>& speak) {
                                                       s.Start(nullptr, 0x0300007F, 5000, -1, VoiceCodecG7231);
                                                       speak();
                                                       s.SetDestination(0x0400007F, 5000, -1);
                                                       return ShortCommandHeader::kSize;
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The path of a private talk: a teacher who talked with one student before talks with another, whose
// client decodes the talk with a new decoder. A steady tone must come out as the tone; an encoder
// carried on from the first talk made G.723.1 run away to the negative rail instead.
TEST_F(VoiceSenderTest, APeerOfALaterTalkHearsTheToneNotNoise)
{
    const auto first = sender.Start(nullptr, 0x0200007F, 5000, -1, VoiceCodecG7231);
    Speak(150, 0);
    sender.Stop(first);
    sender.Start(nullptr, 0x0300007F, 5000, -1, VoiceCodecG7231);
    const std::vector<std::vector<uint8_t>> payloads = Speak(300, ShortCommandHeader::kSize);
    ASSERT_EQ(payloads.size(), 300u);

    auto backend = std::make_shared<sound::CNullBackend>(sound::CVirtualClock::Mode::Manual);
    CVoiceWnd ear(backend);
    CVoiceWnd::Settings settings;
    settings.runPump = false;
    ASSERT_TRUE(ear.Open(settings));
    std::vector<uint8_t> heard;
    for (const std::vector<uint8_t>& payload : payloads) {
        const std::optional<VoicePacketView> packet = ReadVoicePacket(payload.data(), payload.size());
        ASSERT_TRUE(packet);
        uint8_t pcm[kVoiceFrameBytes];
        int32_t channel = 0;
        ASSERT_EQ(ear.DecodeVoiceFrame(packet->codec, packet->Frame(0), packet->frameSize, pcm, 7, &channel, 0),
                  uint32_t(kVoiceFrameBytes));
        heard.insert(heard.end(), pcm, pcm + kVoiceFrameBytes);
    }
    ear.Close();
    const std::vector<double> samples = tone::Samples(heard);
    size_t onRail = 0;
    for (double v : samples)
        onRail += (v <= -32768 || v >= 32767) ? 1 : 0;
    EXPECT_LT(double(onRail) / double(samples.size()), 0.01);
    // After the coder has settled, the tone at about its level (5000 peak).
    const std::vector<double> settled(samples.begin() + 100 * 240, samples.end());
    EXPECT_GT(tone::ToneShare(settled, 300), 0.6);
    EXPECT_GT(tone::Rms(settled), 0.5 * 5000 / std::sqrt(2.0));
    EXPECT_LT(tone::Rms(settled), 1.6 * 5000 / std::sqrt(2.0));
}

// ---- the shared microphone ----

TEST(Microphone, CaptureRunsFromTheFirstHoldToTheLast)
{
    auto backend = std::make_shared<sound::CNullBackend>(sound::CVirtualClock::Mode::Manual);
    int frames = 0;
    CMicrophone mic([&](uint32_t, uint32_t length, const uint8_t*) { frames += length == 480 ? 1 : 0; }, backend);
    EXPECT_EQ(mic.WaveInBegin(0x10000000u, IWaveRecord::kDefaultDevice, 1, 30, 5, 3000), 0);
    EXPECT_EQ(mic.WaveInBegin(0x10000000u, IWaveRecord::kDefaultDevice, 1, 30, 5, 3000), 0);
    EXPECT_EQ(mic.Holds(), 2);
    backend->Clock().Advance(90);
    EXPECT_EQ(frames, 3);
    mic.WaveInStop();
    EXPECT_TRUE(mic.IsRecording()); // the other feature still holds it
    backend->Clock().Advance(30);
    EXPECT_EQ(frames, 4);
    mic.WaveInStop();
    EXPECT_FALSE(mic.IsRecording());
    mic.WaveInStop(); // one stop too many gives nothing back
    EXPECT_EQ(mic.Holds(), 0);
    backend->Clock().Advance(90);
    EXPECT_EQ(frames, 4);
}

} // namespace
