// The voice payload byte for byte, the packets of the sender with their headers, and which received
// payloads are taken.

#include "core/wire/Protocol.h"
#include "media/VoicePacket.h"
#include "media/VoiceSender.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Payload(uint8_t codec, uint8_t count, uint16_t size, size_t frameBytes)
{
    std::vector<uint8_t> p{codec, count, static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8)};
    p.resize(4 + frameBytes, 0x5A);
    return p;
}

TEST(VoicePacket, TheCodecTableGivesTheFrameSizes)
{
    EXPECT_EQ(VoiceCodecFrameBytes(0), 24u);
    EXPECT_EQ(VoiceCodecFrameBytes(1), 90u);
    EXPECT_EQ(VoiceCodecFrameBytes(2), 120u);
    EXPECT_EQ(VoiceCodecFrameBytes(3), 150u);
    EXPECT_EQ(VoiceCodecFrameBytes(4), 480u);
    EXPECT_EQ(VoiceCodecFrameBytes(5), 0u);
}

TEST(VoicePacket, OneG7231FrameIsTheFourHeadBytesAndTwentyFourBytes)
{
    std::vector<uint8_t> frame(24);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i);
    ByteWriter w;
    WriteVoicePayload(w, 0, 1, 24, frame.data());
    std::vector<uint8_t> expected{0x00, 0x01, 0x18, 0x00};
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(w.Buffer(), expected);
}

TEST(VoicePacket, APcmFrameHasTheSize480)
{
    std::vector<uint8_t> frame(480, 7);
    ByteWriter w;
    WriteVoicePayload(w, 4, 1, 480, frame.data());
    ASSERT_EQ(w.Size(), 484u);
    EXPECT_EQ(w.Buffer()[2], 0xE0);
    EXPECT_EQ(w.Buffer()[3], 0x01);
}

TEST(VoicePacket, AClassPacketHasTheGroupHeaderAndAPeerPacketTheShortOne)
{
    const std::vector<uint8_t> frame(120, 0x33);
    const std::vector<uint8_t> group = CVoiceSender::BuildPacket(7, -3, 2, frame.data(), 120);
    ASSERT_EQ(group.size(), 20u + 4 + 120);
    const std::vector<uint8_t> head(group.begin(), group.begin() + 24);
    const std::vector<uint8_t> expected{0x00, 0x00, 0x23, 0x01, 0xFD, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00,
                                        0x00, 0x03, 0x14, 0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x78, 0x00};
    EXPECT_EQ(head, expected);

    const std::vector<uint8_t> talkGroup = CVoiceSender::BuildPacket(7, 1, 2, frame.data(), 120);
    EXPECT_EQ(LoadU32(talkGroup.data() + 4), 1u);

    const std::vector<uint8_t> peer = CVoiceSender::BuildPacket(7, -1, 0, frame.data(), 24);
    ASSERT_EQ(peer.size(), 8u + 4 + 24);
    const std::vector<uint8_t> peerHead(peer.begin(), peer.begin() + 12);
    const std::vector<uint8_t> expectedPeer{0x00, 0x03, 0x14, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x18, 0x00};
    EXPECT_EQ(peerHead, expectedPeer);
}

struct AcceptCase
{
    const char* name;
    std::vector<uint8_t> payload;
    bool accepted;
};

// Test names in the listings say which case it is.
void PrintTo(const AcceptCase& c, std::ostream* os)
{
    *os << c.name;
}

class VoicePacketAcceptance : public ::testing::TestWithParam<AcceptCase>
{
};

TEST_P(VoicePacketAcceptance, OnlyWholeCheckedPayloadsAreTaken)
{
    const AcceptCase& c = GetParam();
    const auto view = ReadVoicePacket(c.payload.data(), c.payload.size());
    EXPECT_EQ(view.has_value(), c.accepted);
    if (view) {
        // Every frame lies inside the payload.
        EXPECT_LE(4u + size_t(view->count) * view->frameSize, c.payload.size());
        EXPECT_EQ(view->frames, c.payload.data() + 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Payloads, VoicePacketAcceptance,
                         ::testing::Values(AcceptCase{"OneG7231", Payload(0, 1, 24, 24), true},
                                           AcceptCase{"TenG721", Payload(2, 10, 120, 1200), true},
                                           AcceptCase{"NoFrames", Payload(0, 0, 24, 0), true},
                                           AcceptCase{"ElevenFrames", Payload(0, 11, 24, 264), false},
                                           AcceptCase{"SizeNotTheCodecs", Payload(0, 1, 25, 25), false},
                                           AcceptCase{"PcmShorterThanAFrame", Payload(4, 1, 100, 100), false},
                                           AcceptCase{"FramesPastTheEnd", Payload(3, 2, 150, 299), false},
                                           AcceptCase{"NoCodec", Payload(5, 1, 24, 24), false},
                                           AcceptCase{"HeadCutShort", std::vector<uint8_t>{0, 1, 24}, false},
                                           AcceptCase{"Empty", std::vector<uint8_t>{}, false},
                                           AcceptCase{"TrailingBytesAllowed", Payload(1, 1, 90, 95), true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
