// The software mixer: when a mix goes out, what it holds, and that loud sums saturate.

#include "media/VoiceMixer.h"
#include "tests/common/Tone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Constant(int16_t v)
{
    std::vector<uint8_t> f(480);
    for (size_t i = 0; i < f.size(); i += 2) {
        f[i] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
        f[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return f;
}

int16_t First(const std::vector<uint8_t>& f)
{
    return static_cast<int16_t>(uint16_t(f[0]) | uint16_t(f[1]) << 8);
}

class VoiceMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mixer.SetOutput([this](const uint8_t* d, uint32_t n) { mixes.emplace_back(d, d + n); });
    }
    CVoiceMixer mixer;
    std::vector<std::vector<uint8_t>> mixes;
};

TEST_F(VoiceMixerTest, AMixGoesOutWhenASpeakersNextFrameFindsItsLastOnePending)
{
    mixer.AddSlot(5);
    mixer.AddSlot(6);
    EXPECT_FALSE(mixer.Put(5, 480, Constant(100).data()));
    EXPECT_FALSE(mixer.Put(6, 480, Constant(200).data()));
    EXPECT_EQ(mixer.Count(), 2u);
    EXPECT_TRUE(mixer.Put(5, 480, Constant(1000).data()));
    ASSERT_EQ(mixes.size(), 1u);
    EXPECT_EQ(First(mixes[0]), 300);
    EXPECT_EQ(mixer.Count(), 1u); // the new frame of 5 waits for the next mix
}

TEST_F(VoiceMixerTest, SumsSaturateInsteadOfWrapping)
{
    mixer.AddSlot(5);
    mixer.AddSlot(6);
    mixer.Put(5, 480, Constant(30000).data());
    mixer.Put(6, 480, Constant(20000).data());
    mixer.Put(5, 480, Constant(-30000).data());
    mixer.Put(6, 480, Constant(-20000).data());
    mixer.Put(5, 480, Constant(0).data());
    ASSERT_EQ(mixes.size(), 2u);
    EXPECT_EQ(First(mixes[0]), 32767);
    EXPECT_EQ(First(mixes[1]), -32768);

    uint8_t a[4] = {0xFF, 0x7F, 0x00, 0x80};       // 32767, -32768
    const uint8_t b[4] = {0x01, 0x00, 0xFF, 0xFF}; // 1, -1
    MixSaturating(a, b, 4);
    EXPECT_EQ(a[0], 0xFF);
    EXPECT_EQ(a[1], 0x7F);
    EXPECT_EQ(a[2], 0x00);
    EXPECT_EQ(a[3], 0x80);
}

TEST_F(VoiceMixerTest, ASpeakerWithoutASlotIsDropped)
{
    EXPECT_FALSE(mixer.Put(9, 480, Constant(500).data()));
    EXPECT_FALSE(mixer.Put(9, 480, Constant(500).data()));
    EXPECT_TRUE(mixes.empty());
    EXPECT_EQ(mixer.Count(), 0u);
}

TEST_F(VoiceMixerTest, TheLocalFrameIsAddedDividedByTheCount)
{
    mixer.AddSlot(5);
    mixer.Put(0, 480, Constant(900).data()); // the local id needs no slot
    mixer.Put(5, 480, Constant(100).data());
    mixer.Put(0, 480, Constant(0).data()); // the local frame was pending: mix
    ASSERT_EQ(mixes.size(), 1u);
    // One speaker frame, then the local one: count 2, so 100 + 900 / 2.
    EXPECT_EQ(First(mixes[0]), 550);
    mixer.Put(0, 480, Constant(0).data());
    ASSERT_EQ(mixes.size(), 2u);
    EXPECT_EQ(First(mixes[1]), 0);
}

TEST_F(VoiceMixerTest, RemovingASlotTakesItsPendingFrameOutOfTheCount)
{
    mixer.AddSlot(5);
    EXPECT_EQ(mixer.AddSlot(5), 0);
    mixer.Put(5, 480, Constant(100).data());
    EXPECT_EQ(mixer.Count(), 1u);
    mixer.RemoveSlot(5);
    EXPECT_EQ(mixer.Count(), 0u);
    EXPECT_FALSE(mixer.HasSlot(5));
    mixer.Clear();
    EXPECT_FALSE(mixer.Put(5, 480, Constant(100).data()));
}

} // namespace
