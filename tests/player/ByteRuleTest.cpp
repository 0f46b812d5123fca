#include "player/MpgMemStream.h"
#include "player/MpgRingBuffer.h"
#include "player/MpgSourceFilter.h"
#include "player/MpgStreamPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t salt)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 31 + salt);
    return v;
}

struct FillCase
{
    int fill;
    int willFull;
    int willEmpty;
};

TEST(PlayerRing, FillThresholdsFromTheRingSize)
{
    const FillCase cases[] = {
        {0, 0, 1}, {524288, 0, 1}, {524289, 0, 0}, {1572863, 0, 0}, {1572864, 1, 0}, {2097152, 1, 0},
    };
    for (const FillCase& c : cases) {
        CMpgStreamPlayer player;
        const auto bytes = Pattern(static_cast<size_t>(c.fill), 1);
        if (c.fill)
            player.AddBuffer(bytes.data(), c.fill);
        EXPECT_EQ(player.WillFull(), c.willFull) << c.fill;
        EXPECT_EQ(player.WillEmpty(), c.willEmpty) << c.fill;
        EXPECT_EQ(player.IsEmpty(), c.fill == 0 ? 1 : 0) << c.fill;
    }
}

TEST(PlayerRing, EmptyBufferLeavesAZeroBlock)
{
    CMpgStreamPlayer player;
    const auto bytes = Pattern(10000, 3);
    player.AddBuffer(bytes.data(), 10000);
    player.EmptyBuffer();
    EXPECT_EQ(player.IsEmpty(), 1);
    EXPECT_EQ(player.WillEmpty(), 1);
    EXPECT_EQ(player.WillFull(), 0);
    EXPECT_TRUE(player.Ring()->BlockIsZero());
}

TEST(PlayerHead, SetHeadCopiesAtMostTheHeadAndKeepsTheRest)
{
    CMpgStreamPlayer player;
    const auto big = Pattern(200000, 5);
    player.SetHead(big.data(), 200000);
    EXPECT_EQ(0, std::memcmp(player.HeadArea(), big.data(), CMpgStreamPlayer::kHeadSize));
    const auto small = Pattern(10, 99);
    player.SetMPEGHead(small.data(), 10);
    EXPECT_EQ(0, std::memcmp(player.HeadArea(), small.data(), 10));
    EXPECT_EQ(player.HeadArea()[10], big[10]);
    player.SetHead(small.data(), 0);
    player.SetHead(small.data(), -5);
    EXPECT_EQ(player.HeadArea()[0], small[0]);
}

struct ReadCase
{
    const char* extension;
    unsigned long position;
    unsigned long length;
    bool fromHead;
};

// Reads inside the head honour their position; every other read takes the ring's next bytes.
TEST(PlayerReadRule, HeadOrRingByPositionAndLength)
{
    const ReadCase cases[] = {
        {".mpg", 98000, 304, true}, {".mpg", 98000, 305, false}, {".mpg", 0, 98304, true},     {".mp3", 1000, 24, true},
        {".mp3", 1000, 25, false},  {".wav", 0, 1024, true},     {".mpg", 1000000, 16, false},
    };
    for (const ReadCase& c : cases) {
        CMpgStreamPlayer player;
        player.SetMediaType(c.extension);
        const auto head = Pattern(CMpgStreamPlayer::kHeadSize, 7);
        player.SetHead(head.data(), CMpgStreamPlayer::kHeadSize);
        const auto ring = Pattern(4096, 201);
        player.AddBuffer(ring.data(), 4096);
        std::vector<uint8_t> out(c.length, 0xEE);
        unsigned long n = c.length;
        player.FullScreenVideo(0); // leaves the read-wait flag on
        ASSERT_TRUE(player.IsReadWaitOn());
        player.GetMpegStream(out.data(), n, c.position);
        EXPECT_EQ(n, c.length) << c.extension << " " << c.position << "+" << c.length;
        const uint8_t* expected = c.fromHead ? head.data() + c.position : ring.data();
        EXPECT_EQ(0, std::memcmp(out.data(), expected, c.length)) << c.extension << " " << c.position;
    }
}

TEST(PlayerReadRule, ReadsPastTheHeadTakeTheRingInOrderWhateverTheirPosition)
{
    CMpgStreamPlayer player;
    const auto ring = Pattern(300000, 11);
    player.AddBuffer(ring.data(), 300000);
    std::vector<uint8_t> a(100000), b(100000);
    unsigned long n = 100000;
    player.GetMpegStream(a.data(), n, 1000000);
    n = 100000;
    player.GetMpegStream(b.data(), n, 0);
    EXPECT_EQ(0, std::memcmp(a.data(), ring.data(), 100000));
    EXPECT_EQ(0, std::memcmp(b.data(), ring.data() + 100000, 100000));
}

TEST(PlayerReadRule, AReadThatFindsNoDataIsNotReportedAsComplete)
{
    CMpgStreamPlayer player;
    const auto ten = Pattern(10, 1);
    player.AddBuffer(ten.data(), 10);
    // A flush of the reader (a seek or a stop of the graph) makes a waiting read give up.
    player.SourceFilter()->ReadQueue().BeginFlush();
    std::vector<uint8_t> out(4096, 0xEE);
    unsigned long n = 4096;
    player.GetMpegStream(out.data(), n, 200000);
    EXPECT_EQ(n, 0u) << "nothing delivered, nothing reported";
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(player.Ring()->Fill(), 10) << "a short ring is not read from";
    player.SourceFilter()->ReadQueue().EndFlush();
}

TEST(PlayerReadRule, AWaitingReadTakesDataThatArrivesLater)
{
    CMpgStreamPlayer player;
    const auto bytes = Pattern(5000, 9);
    std::thread feeder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        player.AddBuffer(bytes.data(), 5000);
    });
    std::vector<uint8_t> out(4096);
    unsigned long n = 4096;
    player.GetMpegStream(out.data(), n, 500000);
    feeder.join();
    EXPECT_EQ(n, 4096u);
    EXPECT_EQ(0, std::memcmp(out.data(), bytes.data(), 4096));
}

TEST(MemStream, SizeAndPointer)
{
    CMpgMemStream stream(nullptr);
    int64_t available = -1;
    EXPECT_EQ(stream.Size(&available), 4294967295LL);
    EXPECT_GE(available, 0);
    EXPECT_EQ(stream.SetPointer(-1), S_FALSE);
    EXPECT_EQ(stream.SetPointer(4294967296LL), S_FALSE);
    EXPECT_EQ(stream.SetPointer(100), S_OK);
    EXPECT_EQ(stream.Position(), 100);
    EXPECT_EQ(stream.Alignment(), 1);
}

struct TypeCase
{
    const char* text;
    int answer;
    const Guid* subtype;
};

TEST(PlayerMediaType, ExtensionTable)
{
    const TypeCase cases[] = {
        {".mpg", 1, &MEDIASUBTYPE_MPEG1System},   {"movie.MPA", 1, &MEDIASUBTYPE_MPEG1Audio},
        {".mpv", 1, &MEDIASUBTYPE_MPEG1Video},    {"x.dat", 1, &MEDIASUBTYPE_MPEG1VideoCD},
        {".Avi", 1, &MEDIASUBTYPE_Avi},           {".mov", 1, &MEDIASUBTYPE_QTMovie},
        {".wav", 1, &MEDIASUBTYPE_WAVE},          {".mp3", 1, &MEDIASUBTYPE_MPEG1Audio},
        {"mp3", 0, &MEDIASUBTYPE_MPEG1System},    {".ogg", 0, &MEDIASUBTYPE_MPEG1System},
        {"a.mp3x", 0, &MEDIASUBTYPE_MPEG1System}, {"", 0, &MEDIASUBTYPE_MPEG1System},
    };
    for (const TypeCase& c : cases) {
        CMpgStreamPlayer player;
        player.SetMediaType(".mp3");
        EXPECT_EQ(player.SetMediaType(c.text), c.answer) << c.text;
        EXPECT_EQ(player.MediaTypeRecord().subtype, *c.subtype) << c.text;
        EXPECT_EQ(player.MediaTypeRecord().majortype, MEDIATYPE_Stream);
    }
}

TEST(PlayerMembers, SafeWithoutAGraphAndTheExtensionStays)
{
    CMpgStreamPlayer player;
    player.PlayVideo();
    player.PauseVideo();
    player.FullScreenVideo(1);
    player.OnSize(QRect(0, 0, 10, 10));
    player.ForwardVideo();
    player.StopVideo();
    player.CloseVideo();
    const uint8_t code = 7;
    player.TreateCommand(&code, 1);
    player.TreateCommand(nullptr, 0);
    EXPECT_EQ(player.IsFullScreen(), 0);
    EXPECT_EQ(player.IsEnd(), 0);
    EXPECT_EQ(player.SetDualMode(1), 0);
    EXPECT_TRUE(player.IsReadWaitOn());
    EXPECT_STREQ(player.FileExt(), ".mpg");
    player.SetFileExt(".mp3");
    const std::string tooLong(128, 'x');
    player.SetFileExt(tooLong.c_str());
    EXPECT_STREQ(player.FileExt(), ".mp3");
    player.SetOpenPos(1234);
    EXPECT_EQ(player.OpenPos(), 1234u);
}

} // namespace
