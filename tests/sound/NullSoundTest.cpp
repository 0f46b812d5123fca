// The null sound device on a manual virtual clock, and the sound layer's classes over it: the
// recorder's exact buffers, the looping buffer's cursor, the frame player's FIFO, levels, formats.

#include "platform/sound/NullBackend.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/sound/WaveFormat.h"
#include "platform/sound/WaveRecord.h"
#include "tests/common/Tone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using sound::CNullBackend;
using sound::CVirtualClock;

std::shared_ptr<CNullBackend> ManualBackend()
{
    return std::make_shared<CNullBackend>(CVirtualClock::Mode::Manual);
}

// Recording stream 1 counts its bytes: byte k of the recording is k & 0xFF.
void CountingGenerator(CNullBackend& backend)
{
    auto next = std::make_shared<uint64_t>(0);
    backend.SetCaptureGenerator([next](int, uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>((*next)++ & 0xFF);
    });
}

TEST(NullSound, BytesInAnIntervalAddUpWithoutLoss)
{
    const sound::PcmFormat voice;
    size_t total = 0;
    for (uint64_t t = 0; t < 1000; t += 7)
        total += sound::BytesInInterval(voice, t, std::min<uint64_t>(t + 7, 1000));
    EXPECT_EQ(total, 16000u);
    EXPECT_EQ(sound::BytesInInterval(voice, 0, 30), 480u);
}

TEST(NullSound, TheRecorderDeliversExactThirtyMillisecondBuffersInOrder)
{
    auto backend = ManualBackend();
    CountingGenerator(*backend);
    CWaveRecord recorder(backend);
    std::vector<uint8_t> got;
    std::vector<uint32_t> lengths;
    ASSERT_EQ(recorder.WaveInBegin(
                  [&](uint32_t code, uint32_t length, const uint8_t* data) {
                      EXPECT_EQ(code, CWaveRecord::kCodeData);
                      lengths.push_back(length);
                      got.insert(got.end(), data, data + length);
                  },
                  kWaveFormatVoice, CWaveRecord::kDefaultDevice, 1, 30, 5, 3000),
              CWaveRecord::kOk);
    // The device hands over pieces of 7 ms (112 bytes) that are no multiple of a buffer.
    for (int i = 0; i < 100; ++i)
        backend->Clock().Advance(7);
    ASSERT_EQ(lengths.size(), 700u * 16 / 480);
    for (uint32_t n : lengths)
        EXPECT_EQ(n, 480u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], static_cast<uint8_t>(i & 0xFF)) << i;
    recorder.WaveInStop();
    const size_t before = lengths.size();
    backend->Clock().Advance(300);
    EXPECT_EQ(lengths.size(), before); // nothing after the stop
}

TEST(NullSound, TheRecorderRefusesFormatsAndDevicesItHasNot)
{
    auto backend = ManualBackend();
    CWaveRecord recorder(backend);
    const auto cb = [](uint32_t, uint32_t, const uint8_t*) {};
    EXPECT_EQ(recorder.WaveInBegin(cb, 0x12345, CWaveRecord::kDefaultDevice, 1, 30, 5, 3000), CWaveRecord::kBadFormat);
    EXPECT_EQ(recorder.WaveInBegin(nullptr, kWaveFormatVoice, CWaveRecord::kDefaultDevice, 1, 30, 5, 3000),
              CWaveRecord::kNoCallback);
    // A device number past the list is the default device.
    EXPECT_EQ(recorder.WaveInBegin(cb, kWaveFormatVoice, 7, 1, 30, 5, 3000), CWaveRecord::kOk);
    EXPECT_TRUE(recorder.IsRecording());
}

TEST(NullSound, TheLoopingBufferCursorMovesOnlyWhilePlayingAndWraps)
{
    auto backend = ManualBackend();
    std::unique_ptr<CSoundBuffer> buffer = CSoundBuffer::Create(backend, {}, sound::PcmFormat{}, 19200, 480);
    ASSERT_NE(buffer, nullptr);
    backend->Clock().Advance(100);
    EXPECT_EQ(buffer->GetPlayPosition(), 0u);
    ASSERT_TRUE(buffer->Play());
    backend->Clock().Advance(100);
    EXPECT_EQ(buffer->GetPlayPosition(), 1600u);
    backend->Clock().Advance(1200); // one whole loop further
    EXPECT_EQ(buffer->GetPlayPosition(), 1600u);
    buffer->Stop();
    backend->Clock().Advance(500);
    EXPECT_EQ(buffer->GetPlayPosition(), 1600u);
    buffer->AdvancePlayPosition(18000);
    EXPECT_EQ(buffer->GetPlayPosition(), (1600u + 18000u) % 19200u);
}

TEST(NullSound, TheLoopingBufferPlaysWhatWasWrittenAtTheCursor)
{
    auto backend = ManualBackend();
    std::vector<uint8_t> played;
    backend->SetPlaybackTap([&](int, const uint8_t* d, size_t n) { played.insert(played.end(), d, d + n); });
    std::unique_ptr<CSoundBuffer> buffer = CSoundBuffer::Create(backend, {}, sound::PcmFormat{}, 960, 480);
    ASSERT_NE(buffer, nullptr);
    std::vector<uint8_t> frame(480);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i);
    uint32_t first = 0;
    uint32_t second = 0;
    // A write that crosses the end is split at the wrap.
    buffer->Write(720, frame.data(), 480, &first, &second);
    EXPECT_EQ(first, 240u);
    EXPECT_EQ(second, 240u);
    buffer->SetPlayPosition(720);
    buffer->Play();
    backend->Clock().Advance(30);
    ASSERT_EQ(played.size(), 480u);
    EXPECT_EQ(played, frame);
}

TEST(NullSound, VolumeAttenuatesThePulledSound)
{
    auto backend = ManualBackend();
    std::vector<uint8_t> played;
    backend->SetPlaybackTap([&](int, const uint8_t* d, size_t n) { played.assign(d, d + n); });
    std::unique_ptr<CSoundBuffer> buffer = CSoundBuffer::Create(backend, {}, sound::PcmFormat{}, 480, 480);
    const std::vector<uint8_t> pcm = tone::Sine(500, 20000, 240);
    buffer->Write(0, pcm.data(), 480);
    buffer->SetVolume(-600); // -6 dB: about half the amplitude
    buffer->Play();
    backend->Clock().Advance(30);
    const double ratio = tone::Rms(tone::Samples(played)) / tone::Rms(tone::Samples(pcm));
    EXPECT_NEAR(ratio, 0.5, 0.02);
}

TEST(NullSound, TheFramePlayerQueuesGivesUpTheOldestAndPlaysSilenceWhenDry)
{
    auto backend = ManualBackend();
    std::vector<uint8_t> played;
    backend->SetPlaybackTap([&](int, const uint8_t* d, size_t n) { played.insert(played.end(), d, d + n); });
    CWavePlay player(backend);
    std::vector<uint8_t> a(480, 1);
    EXPECT_EQ(player.WaveOutReceive(480, reinterpret_cast<const char*>(a.data())), 480);
    EXPECT_TRUE(player.IsOpen());
    EXPECT_EQ(player.QueuedBytes(), 480u);
    backend->Clock().Advance(60);
    ASSERT_EQ(played.size(), 960u);
    EXPECT_EQ(played[479], 1);
    EXPECT_EQ(played[480], 0); // dry: silence
    // More than a second queued: the oldest goes, the newest stays.
    std::vector<uint8_t> b(16000, 2);
    std::vector<uint8_t> c(480, 3);
    player.WaveOutReceive(16000, reinterpret_cast<const char*>(b.data()));
    player.WaveOutReceive(480, reinterpret_cast<const char*>(c.data()));
    EXPECT_EQ(player.QueuedBytes(), 16000u);
    played.clear();
    backend->Clock().Advance(1000);
    ASSERT_EQ(played.size(), 16000u);
    EXPECT_EQ(played.front(), 2);
    EXPECT_EQ(played.back(), 3);
}

TEST(NullSound, TheNullDeviceHasNoMixer)
{
    auto backend = ManualBackend();
    sound::VolumeInfo v;
    EXPECT_FALSE(backend->GetSourceVolume({}, v));
    EXPECT_FALSE(backend->SetSinkVolume({}, sound::kVolumeNorm));
    EXPECT_FALSE(backend->SetSinkMute({}, true));
    ASSERT_EQ(backend->Sources().size(), 1u);
    EXPECT_EQ(backend->OpenCapture("elsewhere", sound::PcmFormat{}, 480, [](const uint8_t*, size_t) {}), nullptr);
}

TEST(NullSound, TheNullDeviceOffersOnlyTheDefaultDeviceToChoose)
{
    auto backend = ManualBackend();
    EXPECT_TRUE(sound::ChoosablePlaybackDevices(*backend).empty());
    EXPECT_TRUE(sound::ChoosableRecordingDevices(*backend).empty());
}

TEST(SoundDevices, EachNameIsItsDescriptionAndTwinsAreToldApartByName)
{
    struct Case
    {
        std::vector<sound::DeviceInfo> devices;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{{"a", "Speakers", false}, {"b", "Headset", false}}, {"Speakers", "Headset"}},
        {{{"voice_in", "Null Output", false}, {"voice_out", "Null Output", false}, {"c", "Headset", false}},
         {"Null Output (voice_in)", "Null Output (voice_out)", "Headset"}},
        {{{"bare", "", false}}, {"bare"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound::DeviceNames(c.devices), c.names);
}

TEST(NullSound, EnvironmentAsksForTheNullDevice)
{
    sound::SetBackend(nullptr);
    ::setenv("ORVANTA_SOUND", "null", 1);
    const std::shared_ptr<sound::ISoundBackend> backend = sound::Backend();
    ::unsetenv("ORVANTA_SOUND");
    ASSERT_NE(backend, nullptr);
    EXPECT_TRUE(backend->IsNull());
    EXPECT_EQ(sound::Backend(), backend); // chosen once
    sound::SetBackend(nullptr);
}

TEST(NullSound, WithoutAServerTheNullDeviceIsChosen)
{
    sound::SetBackend(nullptr);
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/orvanta-no-server", 1);
    const std::shared_ptr<sound::ISoundBackend> backend = sound::Backend();
    if (old)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    EXPECT_TRUE(backend->IsNull());
    sound::SetBackend(nullptr);
}

// ---- formats and levels ----

struct FlagRow
{
    uint32_t flag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bits;
};

TEST(WaveFormat, TheCapabilityFlagsGiveTheirFormats)
{
    const FlagRow rows[] = {
        {0x1, 1, 11025, 11025, 1, 8},        {0x2, 2, 11025, 22050, 2, 8},    {0x4, 1, 11025, 22050, 2, 16},
        {0x8, 2, 11025, 44100, 4, 16},       {0x10, 1, 22050, 22050, 1, 8},   {0x20, 2, 22050, 44100, 2, 8},
        {0x40, 1, 22050, 44100, 2, 16},      {0x80, 2, 22050, 88200, 4, 16},  {0x100, 1, 44100, 44100, 1, 8},
        {0x200, 2, 44100, 88200, 2, 8},      {0x400, 1, 44100, 88200, 2, 16}, {0x800, 2, 44100, 176400, 4, 16},
        {0x10000000, 1, 8000, 16000, 2, 16},
    };
    for (const FlagRow& r : rows) {
        WAVEFORMATEX f;
        ASSERT_TRUE(WaveFormatFromFlag(r.flag, &f)) << std::hex << r.flag;
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, r.channels);
        EXPECT_EQ(f.nSamplesPerSec, r.rate);
        EXPECT_EQ(f.nAvgBytesPerSec, r.bytesPerSecond);
        EXPECT_EQ(f.nBlockAlign, r.blockAlign);
        EXPECT_EQ(f.wBitsPerSample, r.bits);
    }
    WAVEFORMATEX other;
    EXPECT_FALSE(WaveFormatFromFlag(0x1000, &other));
    EXPECT_EQ(other.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(other.nChannels, 0);
}

TEST(WaveLevel, TheLevelIsTheSignedPeak)
{
    std::vector<uint8_t> pcm = tone::Sine(400, 1000, 240);
    pcm[100] = 0x00; // sample 50 := -32768
    pcm[101] = 0x80;
    EXPECT_EQ(CWaveBase::CalcVolume(pcm.data(), 480, 16), -32768);
    const std::vector<uint8_t> quiet = tone::Sine(400, 1000, 240);
    EXPECT_NEAR(std::abs(CWaveBase::CalcVolume(quiet.data(), 480, 16)), 1000, 2);
    EXPECT_EQ(CWaveBase::CalcVolume(quiet.data(), 0, 16), 0);
    EXPECT_EQ(CWaveBase::CalcVolume(nullptr, 480, 16), 0);
    const uint8_t eight[] = {128, 200, 20};
    EXPECT_EQ(CWaveBase::CalcVolume(eight, 3, 8), (20 - 128) * 256);
}

} // namespace
