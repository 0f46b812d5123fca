// The sound server backend against a private PulseAudio daemon with null sinks: devices, a tone
// played into a sink and recorded from its monitor, volumes, mute, the default source and change
// notifications.

#include "platform/sound/PulseBackend.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/sound/WaveFormat.h"
#include "platform/sound/WaveRecord.h"
#include "tests/common/PulseDaemon.h"
#include "tests/common/Tone.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PulseSoundTest : public PulseSuite
{
};

TEST_F(PulseSoundTest, TheNullSinksAndTheirMonitorsAreListed)
{
    const std::vector<sound::DeviceInfo> sinks = s_backend->Sinks();
    EXPECT_GE(DeviceIndex(sinks, "voice_in"), 0);
    EXPECT_GE(DeviceIndex(sinks, "voice_out"), 0);
    const std::vector<sound::DeviceInfo> sources = s_backend->Sources();
    const int monitor = DeviceIndex(sources, "voice_in.monitor");
    ASSERT_GE(monitor, 0);
    EXPECT_TRUE(sources[size_t(monitor)].monitor);
    EXPECT_FALSE(s_backend->DefaultSink().empty());
}

TEST_F(PulseSoundTest, AToneLoopedIntoASinkIsRecordedFromItsMonitor)
{
    // The looping buffer holds a whole number of periods of the tone, so the loop is seamless.
    const std::vector<uint8_t> pcm = tone::Sine(500, 12000, 8000);
    std::unique_ptr<CSoundBuffer> player =
        CSoundBuffer::Create(s_backend, "voice_in", sound::PcmFormat{}, static_cast<uint32_t>(pcm.size()), 480);
    ASSERT_NE(player, nullptr);
    player->Write(0, pcm.data(), static_cast<uint32_t>(pcm.size()));
    ASSERT_TRUE(player->Play());

    const int device = DeviceIndex(s_backend->Sources(), "voice_in.monitor");
    ASSERT_GE(device, 0);
    std::mutex mutex;
    std::vector<uint8_t> recorded;
    CWaveRecord recorder(s_backend);
    ASSERT_EQ(recorder.WaveInBegin(
                  [&](uint32_t, uint32_t length, const uint8_t* data) {
                      EXPECT_EQ(length, 480u);
                      std::lock_guard lock(mutex);
                      recorded.insert(recorded.end(), data, data + length);
                  },
                  kWaveFormatVoice, static_cast<uint32_t>(device), 1, 30, 5, 3000),
              CWaveRecord::kOk);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return recorded.size() >= 16000u * 2;
    }));
    recorder.WaveInStop();
    player->Stop();
    // The second second of the recording: the cursor has moved on and the monitor carries the tone.
    std::lock_guard lock(mutex);
    const std::vector<double> s = tone::Samples(recorded.data() + 16000, 16000);
    EXPECT_NEAR(tone::DominantFrequency(s, 200, 2000, 10), 500, 10);
    EXPECT_GT(tone::ToneShare(s, 500), 0.9);
    EXPECT_NEAR(tone::Rms(s) / tone::Rms(tone::Samples(pcm)), 1.0, 0.15);
    EXPECT_GT(player->GetPlayPosition() + 1, 0u);
}

TEST_F(PulseSoundTest, SinkVolumeAndMuteAreSetAndReadBack)
{
    ASSERT_TRUE(s_backend->SetSinkVolume("voice_out", sound::kVolumeNorm / 2));
    sound::VolumeInfo v;
    ASSERT_TRUE(s_backend->GetSinkVolume("voice_out", v));
    EXPECT_NEAR(double(v.volume), sound::kVolumeNorm / 2.0, 2.0);
    EXPECT_EQ(v.channels, 1u);
    ASSERT_TRUE(s_backend->SetSinkMute("voice_out", true));
    ASSERT_TRUE(s_backend->GetSinkVolume("voice_out", v));
    EXPECT_TRUE(v.mute);
    ASSERT_TRUE(s_backend->SetSinkMute("voice_out", false));
    ASSERT_TRUE(s_backend->SetSinkVolume("voice_out", sound::kVolumeNorm));
    EXPECT_FALSE(s_backend->GetSinkVolume("no_such_sink", v));
}

TEST_F(PulseSoundTest, SourceVolumeChangesAreNotifiedAndTheDefaultSourceCanBeChosen)
{
    std::atomic<int> changes{0};
    const int key = s_backend->AddChangeListener([&] { ++changes; });
    ASSERT_TRUE(s_backend->SetSourceVolume("voice_in.monitor", sound::kVolumeNorm / 4));
    EXPECT_TRUE(WaitFor([&] { return changes.load() > 0; }));
    sound::VolumeInfo v;
    ASSERT_TRUE(s_backend->GetSourceVolume("voice_in.monitor", v));
    EXPECT_NEAR(double(v.volume), sound::kVolumeNorm / 4.0, 2.0);
    s_backend->RemoveChangeListener(key);
    const int before = changes.load();
    ASSERT_TRUE(s_backend->SetSourceVolume("voice_in.monitor", sound::kVolumeNorm));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes.load(), before);

    ASSERT_TRUE(s_backend->SetDefaultSource("voice_out.monitor"));
    EXPECT_EQ(s_backend->DefaultSource(), "voice_out.monitor");
    EXPECT_FALSE(s_backend->SetDefaultSource("no_such_source"));
}

TEST_F(PulseSoundTest, TheChoosableDevicesAreTheServersSinksAndSourcesInItsOrder)
{
    const std::vector<std::string> play = sound::ChoosablePlaybackDevices(*s_backend);
    const std::vector<sound::DeviceInfo> sinks = s_backend->Sinks();
    ASSERT_EQ(play.size(), sinks.size());
    // Both null sinks are "Null Output": their names tell them apart.
    EXPECT_EQ(play[size_t(DeviceIndex(sinks, "voice_in"))], "Null Output (voice_in)");
    EXPECT_EQ(play[size_t(DeviceIndex(sinks, "voice_out"))], "Null Output (voice_out)");
    const std::vector<std::string> record = sound::ChoosableRecordingDevices(*s_backend);
    const std::vector<sound::DeviceInfo> sources = s_backend->Sources();
    ASSERT_EQ(record.size(), sources.size());
    EXPECT_EQ(record[size_t(DeviceIndex(sources, "voice_out.monitor"))], "Monitor of Null Output (voice_out.monitor)");
}

// Lines the sound layer writes to the log while a test runs.
class LogLines
{
public:
    LogLines()
    {
        s_lines = &m_lines;
        m_old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard lock(s_mutex);
            s_lines->push_back(text.toStdString());
        });
    }
    ~LogLines()
    {
        qInstallMessageHandler(m_old);
        s_lines = nullptr;
    }
    bool Has(const std::string& part) const
    {
        std::lock_guard lock(s_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&part](const std::string& l) { return l.find(part) != std::string::npos; });
    }

private:
    static inline std::mutex s_mutex;
    static inline std::vector<std::string>* s_lines = nullptr;
    std::vector<std::string> m_lines;
    QtMessageHandler m_old = nullptr;
};

TEST_F(PulseSoundTest, AChosenDeviceThatHasGoneFallsBackToTheDefaultWithALogLine)
{
    {
        LogLines log;
        EXPECT_EQ(sound::DeviceAt(s_backend->Sinks(), 40, "playback"), "");
        EXPECT_TRUE(log.Has("playback device 41 is not there"));
    }
    {
        LogLines log;
        EXPECT_NE(sound::OpenPlaybackOrDefault(
                      *s_backend, "gone_sink", sound::PcmFormat{}, 480,
                      [](uint8_t* o, size_t n) { std::memset(o, 0, n); }, sound::PlaybackTiming::Queue),
                  nullptr);
        EXPECT_TRUE(log.Has("playback device \"gone_sink\" cannot be opened"));
    }
    {
        LogLines log;
        CWaveRecord recorder(s_backend);
        EXPECT_EQ(recorder.WaveInBegin([](uint32_t, uint32_t, const uint8_t*) {}, kWaveFormatVoice, 40, 1, 30, 5, 3000),
                  CWaveRecord::kOk);
        EXPECT_TRUE(log.Has("recording device 41 is not there"));
        EXPECT_NE(sound::OpenCaptureOrDefault(*s_backend, "gone_source", sound::PcmFormat{}, 480,
                                              [](const uint8_t*, size_t) {}),
                  nullptr);
        EXPECT_TRUE(log.Has("recording device \"gone_source\" cannot be opened"));
    }
}

TEST_F(PulseSoundTest, APlayingStreamSaysWhatIsStillOnItsWayToTheEar)
{
    std::unique_ptr<sound::IPlaybackStream> stream = s_backend->OpenPlayback(
        "voice_out", sound::PcmFormat{}, 160, [](uint8_t* o, size_t n) { std::memset(o, 0, n); },
        sound::PlaybackTiming::Clock);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->SetRunning(true));
    EXPECT_TRUE(WaitFor([&] { return stream->DelayBytes() > 0; }));
    // About the buffer asked for, never a second of sound.
    EXPECT_LT(stream->DelayBytes(), 16000u);
    EXPECT_EQ(stream->DelayBytes() % 2, 0u);
}

TEST_F(PulseSoundTest, AStreamOnADeviceThatIsNotThereIsRefused)
{
    EXPECT_EQ(s_backend->OpenPlayback(
                  "no_such_sink", sound::PcmFormat{}, 480, [](uint8_t*, size_t) {}, sound::PlaybackTiming::Queue),
              nullptr);
    EXPECT_EQ(s_backend->OpenCapture("no_such_source", sound::PcmFormat{}, 480, [](const uint8_t*, size_t) {}),
              nullptr);
}

} // namespace
