#include "core/wire/NetMoviePacket.h"
#include "media/NetMovieSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct AssemblyCase
{
    uint32_t pieceSize;
    uint32_t piecesNeeded; // 98,304 / size
};

class HeadAssembly : public ::testing::TestWithParam<AssemblyCase>
{
};

TEST_P(HeadAssembly, CompleteOnceEveryPieceOfTheHeadCame)
{
    const AssemblyCase c = GetParam();
    CNetMovieSource source;
    source.SetPacketSize(c.pieceSize);
    std::vector<uint8_t> head(CNetMovieSource::kHeadSize + CNetMovieSource::kSpare);
    for (size_t i = 0; i < head.size(); ++i)
        head[i] = static_cast<uint8_t>(i * 7);
    // Out of order, the last needed piece held back.
    for (uint32_t k = c.piecesNeeded - 1; k-- > 0;) {
        const uint32_t offset = k * c.pieceSize;
        ASSERT_TRUE(source.StoreHeadPiece(offset, head.data() + offset, c.pieceSize));
        EXPECT_FALSE(source.IsHeadComplete());
    }
    const uint32_t last = (c.piecesNeeded - 1) * c.pieceSize;
    ASSERT_TRUE(source.StoreHeadPiece(last, head.data() + last, c.pieceSize));
    EXPECT_TRUE(source.IsHeadComplete());
    const uint32_t covered = c.piecesNeeded * c.pieceSize;
    EXPECT_EQ(0, std::memcmp(source.GetHead(), head.data(), std::min(covered, CNetMovieSource::kHeadSize)));
    source.ClearHeadMap();
    EXPECT_FALSE(source.IsHeadComplete());
}

INSTANTIATE_TEST_SUITE_P(PieceSizes, HeadAssembly,
                         ::testing::Values(AssemblyCase{2048, 48}, AssemblyCase{1536, 64}, AssemblyCase{1000, 98},
                                           AssemblyCase{384, 256}, AssemblyCase{4096, 24}));

TEST(HeadAssemblyRules, PiecesOutsideTheMapOrTheBufferAreDropped)
{
    CNetMovieSource source;
    source.SetPacketSize(2048);
    std::vector<uint8_t> bytes(4096, 0xAB);
    // Past the buffer (head and spare), and an offset that would wrap a 32-bit sum.
    EXPECT_FALSE(source.StoreHeadPiece(CNetMovieSource::kHeadSize + CNetMovieSource::kSpare - 10, bytes.data(), 11));
    EXPECT_FALSE(source.StoreHeadPiece(0xFFFFFF00u, bytes.data(), 0x200));
    EXPECT_FALSE(source.StoreHeadPiece(256u * 2048u, bytes.data(), 1));
    EXPECT_TRUE(source.StoreHeadPiece(CNetMovieSource::kHeadSize, bytes.data(), CNetMovieSource::kSpare));
}

TEST(HeadAssemblyRules, AShortPieceNeverMarksItsWholeSlot)
{
    CNetMovieSource source;
    source.SetPacketSize(2048);
    std::vector<uint8_t> bytes(2048, 1);
    for (uint32_t k = 0; k < 48; ++k)
        source.StoreHeadPiece(k * 2048, bytes.data(), k == 5 ? 100 : 2048);
    EXPECT_FALSE(source.IsHeadComplete());
    source.StoreHeadPiece(5 * 2048, bytes.data(), 2048);
    EXPECT_TRUE(source.IsHeadComplete());
}

TEST(HeadAssemblyRules, ATooSmallPieceSizeIsRaisedToFitTheMap)
{
    CNetMovieSource source;
    source.SetPacketSize(0);
    EXPECT_EQ(source.PacketSize(), CNetMovieSource::kMinPieceSize);
    source.SetPacketSize(100);
    EXPECT_EQ(source.PacketSize(), 384u);
}

TEST(NetMoviePacketLayout, RecordsReadBackAsWritten)
{
    const std::vector<uint8_t> piece = {1, 2, 3, 4, 5};
    const char ext[kNetMovieExtensionSize] = ".dat";
    auto head = NetMoviePacket::HeadPiece(4096, NetMovieKindVideoCd, 1000000, 77777, ext, piece);
    ASSERT_EQ(head.size(), 23u + piece.size());
    EXPECT_EQ(head[0], 5);
    EXPECT_EQ(head[18], '.');
    auto p = NetMoviePacket::Read(head.data(), head.size());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->offset, 4096u);
    EXPECT_EQ(p->kind, NetMovieKindVideoCd);
    EXPECT_EQ(p->total, 1000000u);
    EXPECT_EQ(p->position, 77777u);
    EXPECT_EQ(std::vector<uint8_t>(p->bytes.begin(), p->bytes.end()), piece);

    auto data = NetMoviePacket::DataPiece(123456, piece);
    ASSERT_EQ(data.size(), 9u + piece.size());
    p = NetMoviePacket::Read(data.data(), data.size());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->op, NetMovieOpDataPiece);
    EXPECT_EQ(p->position, 123456u);

    auto seek = NetMoviePacket::Control(NetMovieOpSeek, 0x01020304);
    const std::vector<uint8_t> expected = {4, 4, 3, 2, 1};
    EXPECT_EQ(seek, expected);
}

TEST(NetMoviePacketLayout, PiecesLongerThanThePacketAreRefused)
{
    const std::vector<uint8_t> piece(100, 9);
    auto data = NetMoviePacket::DataPiece(0, piece);
    EXPECT_FALSE(NetMoviePacket::Read(data.data(), data.size() - 1));
    data[5] = 0xFF; // length far past the packet
    data[8] = 0x7F;
    EXPECT_FALSE(NetMoviePacket::Read(data.data(), data.size()));
    const uint8_t shortControl[] = {1, 0, 0};
    EXPECT_FALSE(NetMoviePacket::Read(shortControl, sizeof shortControl));
    const uint8_t unknown[] = {9, 0, 0, 0, 0};
    EXPECT_FALSE(NetMoviePacket::Read(unknown, sizeof unknown));
    EXPECT_FALSE(NetMoviePacket::Read(nullptr, 0));
}

} // namespace
