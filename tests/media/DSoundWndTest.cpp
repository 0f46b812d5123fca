// A playback channel's ring on the null device with a manual clock: write, queued and free bytes,
// rewind, the wrap, the queue limit, the play cursor the device moves, and what never gets
// overwritten.

#include "media/DSoundWnd.h"
#include "platform/sound/NullBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sound::CNullBackend;
using sound::CVirtualClock;

class DSoundWndTest : public ::testing::Test
{
protected:
    std::unique_ptr<CDSoundWnd> Channel(uint32_t frames)
    {
        auto c = std::make_unique<CDSoundWnd>(frames, m_backend);
        EXPECT_TRUE(c->Init(kWaveFormatVoice, {}));
        return c;
    }
    void Advance(uint32_t ms) { m_backend->Clock().Advance(ms); }

    std::shared_ptr<CNullBackend> m_backend = std::make_shared<CNullBackend>(CVirtualClock::Mode::Manual);
    std::vector<uint8_t> m_frame = std::vector<uint8_t>(480, 0x11);
};

TEST_F(DSoundWndTest, FortyFramesMakeTheBufferAndARewindQueues1040Bytes)
{
    auto c = Channel(40);
    EXPECT_EQ(c->GetBufferBytes(), 19200u);
    EXPECT_EQ(c->GetQueueLimit(), CDSoundWnd::kQueueLimit);
    EXPECT_EQ(c->GetQueuedBytes(), 1040u);
    EXPECT_EQ(c->GetFreeBytes(), 19200u - 1040u);
    EXPECT_TRUE(c->IsSilent());
    WAVEFORMATEX f;
    ASSERT_TRUE(c->GetFormat(&f));
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
}

TEST_F(DSoundWndTest, AWriteIsRefusedWhileStoppedAndQueuesWhilePlaying)
{
    auto c = Channel(40);
    EXPECT_EQ(c->Write(m_frame.data(), 480), 0u);
    ASSERT_TRUE(c->Play());
    EXPECT_EQ(c->Write(m_frame.data(), 480), 480u);
    EXPECT_EQ(c->GetQueuedBytes(), 1520u);
    EXPECT_EQ(c->Write(m_frame.data(), 0), 0u);
    // 30 ms of playing take 480 bytes off the queue.
    Advance(30);
    EXPECT_EQ(c->Buffer()->GetPlayPosition(), 480u);
    EXPECT_EQ(c->GetQueuedBytes(), 1040u);
}

// The device pulls ahead of what it plays; the cursor is the sound being heard, so the 1040 bytes
// ahead of a rewound cursor are all that plays before the first frame, whatever the device holds.
TEST_F(DSoundWndTest, TheCushionCountsFromTheSoundBeingHeard)
{
    m_backend->SetPlaybackHold(320);
    auto c = Channel(40);
    ASSERT_TRUE(c->Play());
    Advance(10); // 160 bytes pulled, none of them heard yet
    EXPECT_EQ(c->Buffer()->GetPlayPosition(), 0u);
    EXPECT_EQ(c->GetQueuedBytes(), 1040u);
    Advance(30); // 640 pulled, 320 of them still held
    EXPECT_EQ(c->GetQueuedBytes(), 1040u - 320u);
    // Stopped, the device keeps nothing that will play: the next start drops it.
    ASSERT_TRUE(c->Stop());
    EXPECT_EQ(c->Buffer()->GetPlayPosition(), 640u);
    c->Reset();
    ASSERT_TRUE(c->Play());
    Advance(10);
    EXPECT_EQ(c->GetQueuedBytes(), 1040u);
}

TEST_F(DSoundWndTest, AWriteAcrossTheEndWrapsTheWriteOffset)
{
    std::vector<uint8_t> played;
    m_backend->SetPlaybackTap([&](int, const uint8_t* d, size_t n) { played.insert(played.end(), d, d + n); });
    auto c = Channel(40);
    c->Play();
    for (int i = 0; i < 37; ++i)
        c->Write(m_frame.data(), 480);
    EXPECT_EQ(c->GetWriteOffset(), 1040u + 37 * 480);
    c->Buffer()->SetPlayPosition(10000);
    std::vector<uint8_t> marked(480);
    for (size_t i = 0; i < marked.size(); ++i)
        marked[i] = static_cast<uint8_t>(i * 3 + 1);
    ASSERT_EQ(c->Write(marked.data(), 480), 480u);
    EXPECT_EQ(c->GetWriteOffset(), 80u); // 18800 + 480 wraps
    // The frame plays whole across the end.
    c->Buffer()->SetPlayPosition(18800);
    played.clear();
    Advance(30);
    EXPECT_EQ(played, marked);
}

TEST_F(DSoundWndTest, TheOldestSoundGivesWayInsteadOfUnplayedSoundBeingOverwritten)
{
    auto c = Channel(40);
    c->Play();
    // The cursor stands still; 39 frames fill the ring to 19760 - ... the 40th does not fit.
    for (int i = 0; i < 37; ++i)
        ASSERT_EQ(c->Write(m_frame.data(), 480), 480u) << i;
    const uint32_t queued = c->GetQueuedBytes();
    EXPECT_EQ(queued, 1040u + 37 * 480);
    const uint32_t cursor = c->Buffer()->GetPlayPosition();
    ASSERT_EQ(c->Write(m_frame.data(), 480), 480u);
    // 1040 + 38 * 480 = 19280 > 19200: the oldest frame was given up, not the newest.
    EXPECT_EQ(c->Buffer()->GetPlayPosition(), cursor + 480);
    EXPECT_LE(c->GetQueuedBytes(), 19200u);
}

TEST_F(DSoundWndTest, WithMoreThan128FramesTheQueueLimitRefusesWrites)
{
    auto c = Channel(200); // 96000 bytes
    c->Play();
    uint32_t accepted = 0;
    for (int i = 0; i < 200; ++i)
        accepted += c->Write(m_frame.data(), 480) > 0 ? 1 : 0;
    // Writes stop once more than 61440 bytes are queued.
    EXPECT_GT(c->GetQueuedBytes(), CDSoundWnd::kQueueLimit);
    EXPECT_LT(c->GetQueuedBytes(), CDSoundWnd::kQueueLimit + 2 * 480);
    EXPECT_EQ(c->Write(m_frame.data(), 480), 0u);
    EXPECT_LT(accepted, 200u);
}

TEST_F(DSoundWndTest, ResetSilencesStopsAndRewinds)
{
    auto c = Channel(40);
    c->Play();
    c->Write(m_frame.data(), 480);
    Advance(50);
    EXPECT_FALSE(c->IsSilent());
    c->Reset();
    EXPECT_EQ(c->GetState(), CDSoundWnd::kStateStopped);
    EXPECT_TRUE(c->IsSilent());
    EXPECT_EQ(c->Buffer()->GetPlayPosition(), 0u);
    EXPECT_EQ(c->GetWriteOffset(), 1040u);
}

TEST_F(DSoundWndTest, SilenceAdvancesTheWriteOffset)
{
    auto c = Channel(40);
    EXPECT_TRUE(c->WriteSilence(960));
    EXPECT_EQ(c->GetWriteOffset(), 2000u);
}

TEST_F(DSoundWndTest, AChannelWithoutABufferDoesNothing)
{
    CDSoundWnd c(40, m_backend);
    EXPECT_EQ(c.GetQueueLimit(), CDSoundWnd::kQueueLimitBeforeInit);
    EXPECT_FALSE(c.Play());
    EXPECT_FALSE(c.Stop());
    EXPECT_EQ(c.Write(m_frame.data(), 480), 0u);
    EXPECT_EQ(c.GetQueuedBytes(), 0u);
    EXPECT_EQ(c.GetFreeBytes(), 0u);
    EXPECT_EQ(c.GetBufferBytes(), 0u);
    EXPECT_FALSE(c.WriteSilence(960));
    EXPECT_FALSE(c.FillSilence());
    // A format the flag table has not fails the channel.
    EXPECT_FALSE(c.Init(0x1234, {}));
    EXPECT_FALSE(c.HasBuffer());
    // A device the sound server has not (it has gone): the default device plays instead.
    EXPECT_TRUE(c.Init(kWaveFormatVoice, "elsewhere"));
    EXPECT_TRUE(c.HasBuffer());
}

TEST_F(DSoundWndTest, PanPositionIsCentreWithinAQuarterOfTheMiddle)
{
    auto c = Channel(40);
    const struct
    {
        int32_t position;
        int32_t pan;
    } rows[] = {{10, -10000}, {50, 0}, {30, 0}, {70, 0}, {80, 10000}, {24, -10000}, {76, 10000}};
    for (const auto& r : rows) {
        c->SetPanPosition(r.position, 100);
        EXPECT_EQ(c->GetPanValue(), r.pan) << r.position;
    }
    c->SetVolume(1, 4);
    EXPECT_EQ(c->GetVolume(), -2500);
    c->SetVolume(0, 4);
    EXPECT_EQ(c->GetVolume(), 0);
}

} // namespace
