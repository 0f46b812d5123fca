// The voice window on the null device and a manual clock: decoder records per sender and stream,
// channels handed out and freed, the mixer for speakers beyond the channels, codec changes, the
// pump, and the checks on received packets; and on a private sound server, the playback device
// that the setting chooses.

#include "media/VoicePacket.h"
#include "media/VoiceWnd.h"
#include "platform/sound/NullBackend.h"
#include "platform/sound/PulseBackend.h"
#include "platform/sound/WaveFormat.h"
#include "platform/sound/WaveRecord.h"
#include "tests/common/PulseDaemon.h"
#include "tests/common/Tone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using sound::CNullBackend;
using sound::CVirtualClock;

class VoiceWndTest : public ::testing::Test
{
protected:
    void Open(int channels)
    {
        wnd = std::make_unique<CVoiceWnd>(backend);
        wnd->SetClock([this] { return now; });
        CVoiceWnd::Settings s;
        s.maxChannels = channels;
        s.runPump = false;
        ASSERT_TRUE(wnd->Open(s));
        wnd->WithLock([this](CVoiceMixer& mixer) {
            mixer.SetOutput([this](const uint8_t* d, uint32_t n) { mixes.emplace_back(d, d + n); });
        });
    }
    // One packet of count frames of the tone in codec, encoded by the window's own encoders.
    std::vector<uint8_t> Packet(uint8_t codec, int count, double amplitude = 8000)
    {
        ByteWriter w;
        const uint16_t size = static_cast<uint16_t>(VoiceCodecFrameBytes(codec));
        w.U8(codec).U8(static_cast<uint8_t>(count)).U16(size);
        for (int i = 0; i < count; ++i) {
            const std::vector<uint8_t> pcm = tone::Sine(400, amplitude, 240, 8000, size_t(m_sample));
            m_sample += 240;
            uint8_t out[480];
            const uint32_t n = m_encoders.Encode(codec, pcm.data(), 480, out);
            EXPECT_EQ(n, size);
            w.Bytes(out, n);
        }
        return w.Take();
    }
    CVoiceWnd::PacketResult Receive(uint32_t sender, const std::vector<uint8_t>& payload, uint32_t subCode = 0)
    {
        return wnd->OnVoicePacket(payload.data(), payload.size(), sender, subCode);
    }
    int ChannelOf(uint32_t user)
    {
        for (size_t i = 0; i < wnd->ChannelCount(); ++i)
            if (wnd->Channel(i)->m_userId == static_cast<int32_t>(user))
                return static_cast<int>(i) + 1;
        return 0;
    }

    std::shared_ptr<CNullBackend> backend = std::make_shared<CNullBackend>(CVirtualClock::Mode::Manual);
    std::unique_ptr<CVoiceWnd> wnd;
    uint32_t now = 1000;
    std::vector<std::vector<uint8_t>> mixes;
    CVoiceEncoderSet m_encoders;
    int m_sample = 0;
};

TEST_F(VoiceWndTest, EachNewSpeakerTakesTheFirstFreeChannelAndItPlays)
{
    Open(8);
    const CVoiceWnd::PacketResult a = Receive(5, Packet(VoiceCodecG721, 1));
    EXPECT_TRUE(a.accepted);
    EXPECT_EQ(a.decoded, 1);
    EXPECT_EQ(a.channelNumber, 1);
    const CVoiceWnd::PacketResult b = Receive(6, Packet(VoiceCodecG7231, 1));
    EXPECT_EQ(b.channelNumber, 2);
    EXPECT_EQ(wnd->Channel(0)->GetState(), CDSoundWnd::kStatePlaying);
    EXPECT_EQ(wnd->Channel(0)->GetQueuedBytes(), 1040u + 480u);
    EXPECT_EQ(wnd->RecordCount(), 2u);
    EXPECT_EQ(Receive(5, Packet(VoiceCodecG721, 1)).channelNumber, 1);
    EXPECT_EQ(wnd->RecordCount(), 2u);
}

TEST_F(VoiceWndTest, SpeakersBeyondTheChannelsAreMixedAndHeard)
{
    Open(2);
    Receive(5, Packet(VoiceCodecPcm, 1));
    Receive(6, Packet(VoiceCodecPcm, 1));
    const CVoiceWnd::PacketResult third = Receive(7, Packet(VoiceCodecPcm, 1, 3000));
    EXPECT_EQ(third.channelNumber, 0);
    EXPECT_EQ(third.decoded, 1);
    Receive(7, Packet(VoiceCodecPcm, 1, 3000));
    ASSERT_EQ(mixes.size(), 1u);
    EXPECT_NEAR(tone::Rms(tone::Samples(mixes[0])), 3000 / std::sqrt(2.0), 30);
}

TEST_F(VoiceWndTest, ASilentSpeakerLosesItsChannelAfterThreeSeconds)
{
    Open(2);
    Receive(5, Packet(VoiceCodecG721, 1));
    Receive(6, Packet(VoiceCodecG721, 1));
    now += 2000;
    Receive(6, Packet(VoiceCodecG721, 1));
    now += 1001; // 5 silent for 3001 ms, 6 for 1001
    wnd->OnIdleCheck();
    EXPECT_EQ(wnd->RecordCount(), 1u);
    EXPECT_EQ(wnd->Channel(0)->m_userId, -1);
    EXPECT_EQ(wnd->Channel(0)->GetState(), CDSoundWnd::kStateStopped);
    EXPECT_EQ(ChannelOf(6), 2);
    // The freed channel goes to the next new speaker.
    EXPECT_EQ(Receive(7, Packet(VoiceCodecG721, 1)).channelNumber, 1);
}

TEST_F(VoiceWndTest, ACodecChangeIsSilentUntilTheIdleCheckDropsTheOldRecord)
{
    Open(8);
    Receive(5, Packet(VoiceCodecG721, 1));
    const CVoiceWnd::PacketResult changed = Receive(5, Packet(VoiceCodecG7231, 1));
    EXPECT_TRUE(changed.accepted);
    EXPECT_EQ(changed.decoded, 0);
    EXPECT_EQ(changed.level, 0);
    EXPECT_EQ(Receive(5, Packet(VoiceCodecG7231, 1)).decoded, 0);
    wnd->OnIdleCheck(); // the record was marked idle: it goes at the next check
    EXPECT_EQ(wnd->RecordCount(), 0u);
    EXPECT_EQ(Receive(5, Packet(VoiceCodecG7231, 1)).decoded, 1);
}

TEST_F(VoiceWndTest, TwoStreamsOfOneSenderHaveTwoRecordsAndTwoChannels)
{
    Open(8);
    EXPECT_EQ(Receive(0, Packet(VoiceCodecG721, 1), 0x10).channelNumber, 1);
    EXPECT_EQ(Receive(0, Packet(VoiceCodecG721, 1), 0x00).channelNumber, 2);
    EXPECT_EQ(wnd->RecordCount(), 2u);
    EXPECT_EQ(wnd->GetMaxQueuedBytes(), 1520u);
    EXPECT_EQ(wnd->GetMinQueuedBytes(), 1520u);
    wnd->StopAllChannels();
    EXPECT_EQ(wnd->GetMaxQueuedBytes(), 1040u);
}

TEST_F(VoiceWndTest, ALevelComesOnlyFromAFrameThatArrived)
{
    Open(8);
    const CVoiceWnd::PacketResult none = Receive(5, Packet(VoiceCodecPcm, 0));
    EXPECT_TRUE(none.accepted);
    EXPECT_EQ(none.decoded, 0);
    EXPECT_EQ(none.level, 0);
    const CVoiceWnd::PacketResult loud = Receive(5, Packet(VoiceCodecPcm, 3, 12000));
    EXPECT_EQ(loud.decoded, 3);
    EXPECT_NEAR(std::abs(loud.level), 12000, 10);
}

TEST_F(VoiceWndTest, APacketThatFailsItsChecksPlaysNothing)
{
    Open(8);
    std::vector<uint8_t> eleven = Packet(VoiceCodecG7231, 10);
    eleven[1] = 11;
    eleven.resize(eleven.size() + 24, 0);
    EXPECT_FALSE(Receive(5, eleven).accepted);
    std::vector<uint8_t> cut = Packet(VoiceCodecG721, 2);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(Receive(5, cut).accepted);
    std::vector<uint8_t> badSize = Packet(VoiceCodecG721, 1);
    badSize[2] = 119;
    EXPECT_FALSE(Receive(5, badSize).accepted);
    EXPECT_EQ(wnd->RecordCount(), 0u);
    EXPECT_EQ(ChannelOf(5), 0);
}

TEST_F(VoiceWndTest, ThePumpTopsPlayingChannelsUpWithSilence)
{
    Open(2);
    Receive(5, Packet(VoiceCodecG721, 1));
    CDSoundWnd& c = *wnd->Channel(0);
    backend->Clock().Advance(70); // 1120 bytes played: 400 left
    EXPECT_EQ(c.GetQueuedBytes(), 400u);
    wnd->PumpOnce();
    EXPECT_EQ(c.GetQueuedBytes(), 1360u);
    wnd->PumpOnce();
    EXPECT_EQ(c.GetQueuedBytes(), 1360u);                // enough queued: nothing added
    EXPECT_EQ(wnd->Channel(1)->GetQueuedBytes(), 1040u); // stopped channels are left alone
}

TEST_F(VoiceWndTest, WithoutHardwareMixingEverySpeakerGoesToTheMixer)
{
    Open(8);
    wnd->SetHardwareMixing(0);
    EXPECT_EQ(Receive(5, Packet(VoiceCodecPcm, 1)).channelNumber, 0);
    EXPECT_EQ(ChannelOf(5), 0);
    Receive(5, Packet(VoiceCodecPcm, 1));
    EXPECT_EQ(mixes.size(), 1u);
}

TEST_F(VoiceWndTest, EncodeGivesTheTableSizesAndNothingForAnUnknownCodec)
{
    Open(1);
    const std::vector<uint8_t> pcm = tone::Sine(300, 4000, 240);
    uint8_t out[480];
    const uint32_t sizes[] = {24, 90, 120, 150, 480};
    for (uint32_t codec = 0; codec < 5; ++codec)
        EXPECT_EQ(wnd->Encode(codec, pcm.data(), 480, out), sizes[codec]) << codec;
    EXPECT_EQ(wnd->Encode(5, pcm.data(), 480, out), 0u);
    EXPECT_EQ(wnd->Encode(4, pcm.data(), 300, out), 300u);
}

TEST_F(VoiceWndTest, CloseStopsThePumpAndReleasesTheChannels)
{
    wnd = std::make_unique<CVoiceWnd>(backend);
    CVoiceWnd::Settings s;
    s.maxChannels = 3;
    ASSERT_TRUE(wnd->Open(s));
    EXPECT_FALSE(wnd->Open(s));
    Receive(5, Packet(VoiceCodecG721, 1));
    wnd->Close();
    EXPECT_FALSE(wnd->IsOpen());
    EXPECT_EQ(wnd->RecordCount(), 0u);
    for (size_t i = 0; i < wnd->ChannelCount(); ++i)
        EXPECT_FALSE(wnd->Channel(i)->HasBuffer());
    // A packet after the close finds no channel and plays nothing.
    EXPECT_EQ(Receive(5, Packet(VoiceCodecG721, 1)).channelNumber, 0);
}

// ---- on a sound server: the playback device chosen ----

class VoiceWndOnAServer : public PulseSuite
{
protected:
    // Records a monitor into its own buffer.
    struct Ear
    {
        std::mutex mutex;
        std::vector<uint8_t> heard;
        CWaveRecord recorder;
        explicit Ear(std::shared_ptr<sound::ISoundBackend> backend) : recorder(std::move(backend)) {}
        bool Start(int source)
        {
            return recorder.WaveInBegin(
                       [this](uint32_t, uint32_t n, const uint8_t* d) {
                           std::lock_guard lock(mutex);
                           heard.insert(heard.end(), d, d + n);
                       },
                       kWaveFormatVoice, static_cast<uint32_t>(source), 1, 30, 5, 3000) == CWaveRecord::kOk;
        }
        // Something came from the monitor: the recording runs. On a loaded machine it may start
        // seconds after it was asked for.
        bool Recording()
        {
            std::lock_guard lock(mutex);
            return !heard.empty();
        }
        // Power of the tone in what was heard since the last call.
        double TakeTonePower()
        {
            std::lock_guard lock(mutex);
            const double p = tone::PowerAt(tone::Samples(heard), 500);
            heard.clear();
            return p;
        }
    };

    // One second of a 500 Hz tone from member 5, a PCM frame every 30 ms.
    void Speak(CVoiceWnd& wnd)
    {
        for (int i = 0; i < 33; ++i) {
            ByteWriter w;
            const std::vector<uint8_t> pcm = tone::Sine(500, 8000, 240, 8000, size_t(m_sample));
            m_sample += 240;
            WriteVoicePayload(w, VoiceCodecPcm, 1, kVoiceFrameBytes, pcm.data());
            wnd.OnVoicePacket(w.Buffer().data(), w.Size(), 5, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    // The tone's power on each sink's monitor for a second of speaking, once a and b record and a
    // first second has let the sound that was on its way go by: the first second in which a hears
    // the tone, or the last of a generous number when it never does. Waiting for the events, not
    // for a time, keeps it right on a loaded machine, where streams start late.
    std::pair<double, double> SpeakAndHear(CVoiceWnd& wnd, Ear& a, Ear& b)
    {
        for (int i = 0; i < 300 && !(a.Recording() && b.Recording()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Speak(wnd);
        a.TakeTonePower();
        b.TakeTonePower();
        std::pair<double, double> heard{0, 0};
        for (int second = 0; second < 20 && heard.first <= kHeard; ++second) {
            Speak(wnd);
            heard = {a.TakeTonePower(), b.TakeTonePower()};
        }
        return heard;
    }
    // The power of a tone that plays, far above silence and far below a whole second of it.
    static constexpr double kHeard = 1e6;

    int m_sample = 0;
};

TEST_F(VoiceWndOnAServer, TheChannelsPlayOnTheChosenDeviceAndMoveWhenTheChoiceChanges)
{
    const std::vector<sound::DeviceInfo> sinks = s_backend->Sinks();
    const int in = DeviceIndex(sinks, "voice_in");
    const int out = DeviceIndex(sinks, "voice_out");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    Ear earIn(s_backend);
    Ear earOut(s_backend);
    ASSERT_TRUE(earIn.Start(DeviceIndex(s_backend->Sources(), "voice_in.monitor")));
    ASSERT_TRUE(earOut.Start(DeviceIndex(s_backend->Sources(), "voice_out.monitor")));

    CVoiceWnd wnd(s_backend);
    CVoiceWnd::Settings settings;
    settings.maxChannels = 2;
    settings.playDevice = out + 1; // counted from 1: 0 is the default device
    ASSERT_TRUE(wnd.Open(settings));
    EXPECT_EQ(wnd.PlayDevice(), "voice_out");
    const auto [outHeard, inLeaked] = SpeakAndHear(wnd, earOut, earIn);
    EXPECT_GT(outHeard, kHeard);
    EXPECT_LT(inLeaked, outHeard / 100);

    // The choice changes: the speaker keeps its channel, which now plays on the other sink.
    EXPECT_TRUE(wnd.SetPlayDevice(in + 1));
    EXPECT_FALSE(wnd.SetPlayDevice(in + 1));
    EXPECT_EQ(wnd.PlayDevice(), "voice_in");
    EXPECT_EQ(wnd.Channel(0)->m_userId, 5);
    EXPECT_EQ(wnd.Channel(0)->GetState(), CDSoundWnd::kStatePlaying);
    const auto [inHeard, outLeaked] = SpeakAndHear(wnd, earIn, earOut);
    EXPECT_GT(inHeard, kHeard);
    EXPECT_LT(outLeaked, inHeard / 100);
    wnd.Close();
}

} // namespace
