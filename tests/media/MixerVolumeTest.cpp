// The recording and playback volumes against a private sound server: levels read and set, the
// range, mute, the recording source choice, notification of changes made elsewhere, the source
// lines; and the null device without a mixer.

#include "media/MixerVolume.h"
#include "platform/sound/NullBackend.h"
#include "platform/sound/PulseBackend.h"
#include "tests/common/PulseDaemon.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

bool PumpUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class MixerVolumeTest : public PulseSuite
{
protected:
    void SetUp() override
    {
        PulseSuite::SetUp();
        if (IsSkipped())
            return;
        m_monitor = DeviceIndex(s_backend->Sources(), "voice_in.monitor");
        ASSERT_GE(m_monitor, 0);
        ASSERT_TRUE(s_backend->SetSourceVolume("voice_in.monitor", sound::kVolumeNorm));
        ASSERT_TRUE(s_backend->SetSinkVolume({}, sound::kVolumeNorm));
        ASSERT_TRUE(s_backend->SetSinkMute({}, false));
    }

    int m_monitor = -1;
};

TEST_F(MixerVolumeTest, ARecordingLineReadsAndSetsItsLevelWithinItsRange)
{
    CInputXxxVolume line(static_cast<uint32_t>(m_monitor), s_backend);
    ASSERT_EQ(line.IsAvailable(), 1);
    EXPECT_EQ(line.SourceName(), "voice_in.monitor");
    EXPECT_EQ(line.GetMinimum(), 0u);
    EXPECT_EQ(line.GetMaximum(), 0xFFFFu);
    EXPECT_EQ(line.GetLevel(), 0xFFFFu);
    line.SetLevel(0x8000);
    EXPECT_NEAR(double(line.GetLevel()), double(0x8000), 2);
    sound::VolumeInfo v;
    ASSERT_TRUE(s_backend->GetSourceVolume("voice_in.monitor", v));
    EXPECT_NEAR(double(v.volume), sound::kVolumeNorm / 2.0, 2);
    line.SetLevel(0x10000); // above the maximum: nothing
    EXPECT_NEAR(double(line.GetLevel()), double(0x8000), 2);
}

TEST_F(MixerVolumeTest, ChangesMadeElsewhereReachTheNewestLinesCallback)
{
    CInputXxxVolume older(static_cast<uint32_t>(m_monitor), s_backend);
    CInputXxxVolume line(static_cast<uint32_t>(m_monitor), s_backend);
    static std::vector<uint32_t> seen;
    seen.clear();
    const auto sink = [](uint32_t level, uintptr_t user) { seen.push_back(level + uint32_t(user) * 0x100000); };
    older.SetNotifySink(sink, 1);
    line.SetNotifySink(sink, 2);
    ASSERT_TRUE(s_backend->SetSourceVolume("voice_in.monitor", sound::kVolumeNorm / 4));
    ASSERT_TRUE(PumpUntil([] { return !seen.empty(); }));
    PumpUntil([] { return false; }, 300);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(double(seen[0]), 2.0 * 0x100000 + 0x4000, 2);
}

TEST_F(MixerVolumeTest, EnablingALineMakesItTheRecordingSource)
{
    const int other = DeviceIndex(s_backend->Sources(), "voice_out.monitor");
    ASSERT_GE(other, 0);
    CInputXxxVolume line(static_cast<uint32_t>(other), s_backend);
    line.Disable();
    EXPECT_EQ(line.Enable(), 1);
    EXPECT_EQ(s_backend->DefaultSource(), "voice_out.monitor");
}

TEST_F(MixerVolumeTest, DisableMutesTheOutputAndEnableUnmutesIt)
{
    CWaveOutputVolume output(s_backend);
    ASSERT_EQ(output.IsAvailable(), 1);
    sound::VolumeInfo v;
    output.Disable();
    ASSERT_TRUE(s_backend->GetSinkVolume({}, v));
    EXPECT_TRUE(v.mute);
    output.Enable();
    ASSERT_TRUE(s_backend->GetSinkVolume({}, v));
    EXPECT_FALSE(v.mute);
    output.SetLevel(0x4000);
    EXPECT_NEAR(double(output.GetLevel()), double(0x4000), 2);
}

TEST_F(MixerVolumeTest, TheSourceLinesComeInTheServersOrderWithTheirKinds)
{
    std::vector<std::pair<uint32_t, MixerLineInfo>> lines;
    ASSERT_TRUE(CInputXxxVolume::EnumerateSourceLines(
        [&](uint32_t i, const MixerLineInfo& l, uintptr_t user) {
            EXPECT_EQ(user, 7u);
            lines.emplace_back(i, l);
        },
        7, s_backend));
    ASSERT_EQ(lines.size(), s_backend->Sources().size());
    EXPECT_EQ(lines[size_t(m_monitor)].second.componentType, kComponentWaveOut);
    EXPECT_FALSE(CInputXxxVolume::EnumerateSourceLines(nullptr, 0, s_backend));
    // A line past the list is no line.
    CInputXxxVolume none(999, s_backend);
    EXPECT_EQ(none.IsAvailable(), 0);
    EXPECT_EQ(none.GetLevel(), IMixerVolume::kNoLevel);
}

TEST(MixerVolumeNull, WithoutAMixerEveryGetterReportsNoLevel)
{
    auto backend = std::make_shared<sound::CNullBackend>(sound::CVirtualClock::Mode::Manual);
    CInputXxxVolume input(0, backend);
    CWaveOutputVolume output(backend);
    for (const IMixerVolume* v :
         {static_cast<const IMixerVolume*>(&input), static_cast<const IMixerVolume*>(&output)}) {
        EXPECT_EQ(v->IsAvailable(), 0);
        EXPECT_EQ(v->GetLevel(), IMixerVolume::kNoLevel);
        EXPECT_EQ(v->GetMaximum(), IMixerVolume::kNoLevel);
        EXPECT_EQ(v->GetMinimum(), IMixerVolume::kNoLevel);
        EXPECT_EQ(v->GetStepCount(), IMixerVolume::kNoLevel);
    }
    EXPECT_EQ(output.Disable(), 0);
    EXPECT_FALSE(CInputXxxVolume::EnumerateSourceLines([](uint32_t, const MixerLineInfo&, uintptr_t) {}, 0, backend));
}

} // namespace
