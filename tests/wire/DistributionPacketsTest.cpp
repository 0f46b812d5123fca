#include "core/wire/DistributionPackets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::span<const uint8_t> After(const std::vector<uint8_t>& packet, size_t n = 4)
{
    return std::span<const uint8_t>(packet).subspan(n);
}

TEST(DistributionPackets, BlocksOfAFile)
{
    struct Case
    {
        uint32_t size, blocks, lastLength;
    };
    for (const Case c :
         {Case{1, 1, 1}, Case{800, 1, 800}, Case{1600, 2, 800}, Case{1601, 3, 1}, Case{23068672, 28836, 672}}) {
        EXPECT_EQ(BlockCount(c.size), c.blocks) << c.size;
        EXPECT_EQ(BlockLength(c.size, c.blocks - 1), c.lastLength) << c.size;
        EXPECT_EQ(BlockLength(c.size, c.blocks), 0u) << c.size;
    }
}

TEST(DistributionPackets, RemoteNames)
{
    EXPECT_EQ(MakeRemoteName("Teacher", "/home/t/notes.txt", false, DistributionPlainFile, 77), "Teacher\\notes.txt");
    EXPECT_EQ(MakeRemoteName("Teacher", "/home/t/notes.txt", true, DistributionPlainFile, 4711),
              "Teacher\\4711notes.txt");
    EXPECT_EQ(MakeRemoteName("Teacher", "/home/t/unit1.vmz", true, DistributionCoursePackage, 4711),
              "Teacher\\unit1.vmz");
    // Only the last 13 bytes, each outside a-z, A-Z, 0-9 and '.' made a letter.
    const std::string name = MakeRemoteName("te/ach", "/x/a very long name.txt", false, 0, 0);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find(' '), std::string::npos);
    EXPECT_EQ(name.size(), 6u + 1 + 13);
}

TEST(DistributionPackets, Pacing)
{
    EXPECT_EQ(BlockShareMs(816, PacingRate(512000, 0)), 12);
    EXPECT_EQ(PacingRate(512000, 256), 262144);
    EXPECT_EQ(PacingRate(100000, 256), 100000);
    EXPECT_EQ(BlockShareMs(816, 0), 0);
    EXPECT_EQ(BlockShareMs(816, -5), 0);
}

TEST(DistributionPackets, OfferAndNoticeLayouts)
{
    FileOffer offer{"Teacher\\notes.txt", 1601, 1, DistributionTestPaper};
    const std::vector<uint8_t> packet = offer.Packet();
    ASSERT_EQ(packet.size(), 4 + 4 + 17 + 4 + 1 + 1);
    EXPECT_EQ(packet[0], 0x00);
    EXPECT_EQ(packet[1], 0x16);
    EXPECT_EQ(packet[2], 0x21);
    EXPECT_EQ(packet[3], 0x01);
    const auto back = FileOffer::Read(After(packet));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, offer.name);
    EXPECT_EQ(back->size, 1601u);
    EXPECT_EQ(back->byMulticast, 1);
    EXPECT_EQ(back->kind, DistributionTestPaper);
    // Short by one byte, and a name count past the end.
    EXPECT_FALSE(FileOffer::Read(After(std::vector<uint8_t>(packet.begin(), packet.end() - 1))));
    std::vector<uint8_t> lying = packet;
    lying[4] = 0xFF;
    EXPECT_FALSE(FileOffer::Read(After(lying)));

    ByteWriter w;
    FileNotice{9, std::string(1001, 'a'), 5, 0}.Write(w);
    EXPECT_FALSE(FileNotice::Read(w.Buffer(), kMaxReceivedNameBytes));
    ByteWriter ok;
    FileNotice{9, std::string(1000, 'a'), 5, 0}.Write(ok);
    EXPECT_TRUE(FileNotice::Read(ok.Buffer(), kMaxReceivedNameBytes));
    EXPECT_FALSE(FileNotice::Read(ok.Buffer(), kMaxCompleteNameBytes));
}

TEST(DistributionPackets, BlocksAreCheckedAgainstTheirLength)
{
    std::vector<uint8_t> data(800, 0x5A);
    FileBlock block{3, 1600, data};
    const std::vector<uint8_t> packet = block.Packet();
    ASSERT_EQ(packet.size(), 816u);
    const auto back = FileBlock::Read(After(packet));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileId, 3u);
    EXPECT_EQ(back->offset, 1600u);
    EXPECT_EQ(back->data.size(), 800u);
    EXPECT_FALSE(FileBlock::Read(After(std::vector<uint8_t>(packet.begin(), packet.end() - 1))));
    for (uint32_t length : {0u, 801u}) {
        ByteWriter w;
        w.U32(3).U32(0).U32(length).Zeros(900);
        EXPECT_FALSE(FileBlock::Read(w.Buffer())) << length;
    }
}

TEST(DistributionPackets, MissingBlockRequestsCarryAtMost501Numbers)
{
    std::vector<uint8_t> map(700 + 100, 1);
    for (uint32_t i = 50; i < 650; ++i)
        map[i] = 0;
    MissingBlocks request{7, FirstMissingBlocks(map, 700)};
    ASSERT_EQ(request.blocks.size(), 501u);
    EXPECT_EQ(request.blocks.front(), 50);
    EXPECT_EQ(request.blocks.back(), 550);
    const std::vector<uint8_t> packet = request.Packet();
    EXPECT_EQ(packet.size(), 1014u);
    const auto back = MissingBlocks::Read(After(packet));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->blocks, request.blocks);

    ByteWriter tooMany;
    tooMany.U32(7).U32(502).Zeros(502 * 2);
    EXPECT_FALSE(MissingBlocks::Read(tooMany.Buffer()));
    ByteWriter none;
    none.U32(7).U32(0);
    EXPECT_FALSE(MissingBlocks::Read(none.Buffer()));
    ByteWriter shortOne;
    shortOne.U32(7).U32(3).U16(1).U16(2);
    EXPECT_FALSE(MissingBlocks::Read(shortOne.Buffer()));
    // Blocks past the map's count are never asked for.
    EXPECT_TRUE(FirstMissingBlocks(std::vector<uint8_t>(110, 1), 10).empty());
}

TEST(DistributionPackets, RemovedCoursesStopAtTheFirstBadEntry)
{
    ByteWriter w;
    w.U32(1).U16(3).U16(5).Bytes("unit1", 5).U16(1024).Zeros(1024).U16(2).Bytes("xx", 2);
    EXPECT_EQ(ReadRemovedCourses(w.Buffer()), (std::vector<std::string>{"unit1"}));
    ByteWriter many;
    many.U32(1).U16(1001);
    EXPECT_TRUE(ReadRemovedCourses(many.Buffer()).empty());
}

} // namespace
