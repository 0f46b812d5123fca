#include "media/VideoFramePacket.h"
#include "media/VideoPlayModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Frame(uint8_t codec, uint16_t w, uint16_t h, size_t payload)
{
    ByteWriter writer;
    WriteVideoFrameHeader(writer, codec, w, h);
    writer.Zeros(payload);
    return writer.Take();
}

struct AcceptCase
{
    const char* name;
    uint8_t codec;
    uint16_t width;
    uint16_t height;
    size_t payload;
    bool accepted;
};

class VideoFrameAcceptance : public ::testing::TestWithParam<AcceptCase>
{
};

TEST_P(VideoFrameAcceptance, ChecksBeforeAnyBufferIsSized)
{
    const AcceptCase c = GetParam();
    const std::vector<uint8_t> packet = Frame(c.codec, c.width, c.height, c.payload);
    EXPECT_EQ(ParseVideoFrame(packet.data(), packet.size()).has_value(), c.accepted) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, VideoFrameAcceptance,
    ::testing::Values(AcceptCase{"width159", 1, 159, 120, 10, false}, AcceptCase{"width160", 1, 160, 120, 10, true},
                      AcceptCase{"width640", 1, 640, 480, 10, true}, AcceptCase{"width641", 1, 641, 480, 10, false},
                      AcceptCase{"height89", 0, 176, 89, 10, false}, AcceptCase{"height90", 0, 176, 90, 10, true},
                      AcceptCase{"height480", 0, 176, 480, 10, true}, AcceptCase{"height481", 0, 176, 481, 10, false},
                      AcceptCase{"height65535", 0, 640, 65535, 10, false},
                      AcceptCase{"headerOnly", 5, 176, 144, 0, false}, AcceptCase{"oneByte", 5, 176, 144, 1, true},
                      AcceptCase{"largest", 5, 176, 144, 1024000 - 5, true},
                      AcceptCase{"tooLarge", 5, 176, 144, 1024000 - 4, false},
                      AcceptCase{"codec5", 5, 176, 144, 8, true}, AcceptCase{"codec3", 3, 176, 144, 8, true},
                      AcceptCase{"codec6", 6, 176, 144, 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoFramePacket, ShortPacketsAreNoFrames)
{
    const uint8_t four[4] = {1, 160, 0, 120};
    EXPECT_FALSE(ParseVideoFrame(four, sizeof four));
    EXPECT_FALSE(PeekVideoFrame(four, sizeof four, nullptr));
    EXPECT_FALSE(ParseVideoFrame(nullptr, 0));
}

TEST(VideoFramePacket, HeaderLayout)
{
    const std::vector<uint8_t> p = Frame(1, 320, 240, 2);
    EXPECT_EQ(p, (std::vector<uint8_t>{1, 0x40, 0x01, 0xF0, 0x00, 0, 0}));
    const auto info = ParseVideoFrame(p.data(), p.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->payload, p.data() + 5);
    EXPECT_EQ(info->payloadLength, 2u);
}

TEST(VideoWatchRequest, ThirteenBytesInOrder)
{
    VideoWatchRequest q;
    q.width = 176;
    q.height = 144;
    q.codec = 1;
    q.fps = 10;
    q.quality = 50;
    q.address = 0x0100007F;
    q.port = 15600;
    ByteWriter w;
    WriteVideoWatchRequest(w, q);
    EXPECT_EQ(w.Buffer(), (std::vector<uint8_t>{176, 0, 144, 0, 1, 10, 50, 127, 0, 0, 1, 0xF0, 0x3C}));
    const auto back = ReadVideoWatchRequest(w.Buffer().data(), w.Size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->port, 15600);
    EXPECT_EQ(back->address, 0x0100007Fu);
    EXPECT_FALSE(ReadVideoWatchRequest(w.Buffer().data(), 12));
}

// The Part's example: a mean interval of 100 ms and RcvBufSize 12.
TEST(VideoPlayModel, PacingTable)
{
    const std::pair<int, int32_t> table[] = {{1, 119}, {2, 113}, {3, 86}, {12, 62}, {17, 48}, {23, 37}, {40, 19}};
    for (const auto& [n, interval] : table)
        EXPECT_EQ(AdaptPlayInterval(100, n, 12), interval) << "n = " << n;
}

TEST(VideoPlayModel, WaitsOnlyBetweenOneAnd200Ms)
{
    EXPECT_EQ(PlayWaitMs(100, 30), 70);
    EXPECT_EQ(PlayWaitMs(100, 100), 0);
    EXPECT_EQ(PlayWaitMs(100, 120), 0);
    EXPECT_EQ(PlayWaitMs(250, 10), 0); // 240 ms or more: not waited
    EXPECT_EQ(PlayWaitMs(200, 1), 199);
}

TEST(VideoPlayModel, StatisticsUseEightBitsPerByte)
{
    const VideoRates r = VideoRatesOfPeriod(30, 25000);
    EXPECT_EQ(r.fps, 15);
    EXPECT_EQ(r.kbps, 100);
}

struct WatchStep
{
    bool arrived;
    bool visible;
    bool stop;
    bool removed;
};

void RunWatchdog(const std::vector<WatchStep>& steps, bool autoStop)
{
    CVideoWatchdog dog;
    int i = 0;
    for (const WatchStep& s : steps) {
        bool arrived = s.arrived;
        const CVideoWatchdog::Tick t = dog.OnTimer(arrived, s.visible, false, false, autoStop);
        EXPECT_EQ(t.stop, s.stop) << "tick " << i;
        EXPECT_EQ(t.removeMonitored, s.removed) << "tick " << i;
        ++i;
    }
}

TEST(VideoWatchdog, AStalledStreamEndsOnTheNextPeriod)
{
    // Frames in the first period, none in the second: the watch ends.
    RunWatchdog({{true, true, false, false}, {false, true, true, false}}, true);
    // Frames go on: never stopped.
    RunWatchdog({{true, true, false, false},
                 {true, true, false, false},
                 {true, true, false, false},
                 {true, true, false, false}},
                true);
    // A stream that never delivered is left alone, and without auto-stop nothing stops.
    RunWatchdog({{false, true, false, false}, {false, true, false, false}, {false, true, false, false}}, true);
    RunWatchdog({{true, true, false, false}, {false, true, false, false}}, false);
}

TEST(VideoWatchdog, AHiddenBarEndsTheWatchOnceSampled)
{
    RunWatchdog({{true, false, false, false}, {true, false, true, true}}, true);
}

} // namespace
