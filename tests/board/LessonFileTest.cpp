// Reading recorded lessons: hostile files, seeks, the replay table and the keys of replayed shapes.

#include "tests/board/LessonTestUtil.h"

#include "board/BoardTypes.h"
#include "board/LessonFile.h"

#include <gtest/gtest.h>

namespace {

using namespace lesson;
using Result = CLessonReader::Result;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b)
{
    return std::vector<uint8_t>(b);
}

CLessonReader Reader(const std::vector<uint8_t>& bytes)
{
    return CLessonReader(std::make_unique<CMemoryLessonSource>(bytes));
}

// What the reader makes of the bytes: each result in turn, up to the end or the fifth one.
std::vector<std::string> Results(const std::vector<uint8_t>& bytes)
{
    CLessonReader reader = Reader(bytes);
    std::vector<std::string> out;
    ChunkHeader header;
    std::unique_ptr<CourseChunk> chunk;
    for (int i = 0; i < 5; ++i) {
        const Result r = reader.Next(header, chunk);
        if (r == Result::End) {
            out.push_back("end");
            break;
        }
        if (r == Result::Damaged) {
            out.push_back("damaged@" + std::to_string(reader.Position()));
            continue;
        }
        EXPECT_NE(chunk, nullptr);
        out.push_back(TypeName(header.type) + ":" + std::to_string(chunk->length));
        // The spare bytes after the payload read as zeros.
        EXPECT_EQ(chunk->data[chunk->length], 0);
    }
    return out;
}

struct HostileCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> expected;
};

const std::vector<uint8_t> kText = Chunk("TEXT", 5, {'a', 0});

// The bytes with the length field of the chunk at offset replaced.
std::vector<uint8_t> WithLength(std::vector<uint8_t> bytes, size_t offset, uint8_t length)
{
    bytes[offset + 12] = length;
    return bytes;
}

// clang-format off
const HostileCase kHostile[] = {
    {"Empty", {}, {"end"}},
    {"TailShorterThanAHeader", Join({kText, Bytes({'T', 'R', 'V', 'L', 1, 2, 3})}), {"TEXT:2", "end"}},
    {"LengthPastTheEnd", WithLength(Join({kText, Chunk("EWBR", 9, {1, 2, 3, 4})}), kText.size(), 5), {"TEXT:2", "end"}},
    {"HugeLength", Join({kText, Bytes({'T', 'R', 'V', 'L', 0, 0, 0, 0, 'S', 'C', 'R', 'N', 0xFF, 0xFF, 0xFF, 0xFF, 1})}),
        {"TEXT:2", "end"}},
    {"DamagedMarkerReadsOnAtTheNextWholeChunk",
        Join({kText, Bytes({'X', 'R', 'V', 'L', 0, 0, 0, 0}), kText}), {"TEXT:2", "damaged@26", "TEXT:2", "end"}},
    {"DamagedMarkerWithNothingWholeAfterIt", Join({kText, Bytes({'G', 'A', 'R', 'B', 'A', 'G', 'E', '!', 1, 2, 3, 4, 5, 6, 7, 8, 9})}),
        {"TEXT:2", "damaged@35", "end"}},
    {"EmptyPayload", Chunk("EWBR", 1, {}), {"EWBR:0", "end"}},
    {"UnknownTypeIsReadAsAChunk", Join({Chunk("ZZZZ", 1, {7}), kText}), {"ZZZZ:1", "TEXT:2", "end"}},
};
// clang-format on

class LessonHostileFileTest : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(LessonHostileFileTest, ReaderStopsCleanly)
{
    EXPECT_EQ(Results(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LessonHostileFileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- seek ----

// LENR at 0 (20 bytes), a 100-byte EWBR at 20 whose payload holds a stray marker, TEXT at 136,
// a 40-byte SCRN at 155, SCLK at 211; the file ends at 231.
std::vector<uint8_t> SeekFile()
{
    std::vector<uint8_t> board(100, 0x11);
    // "TRVL" inside the payload, with a header that claims a chunk fitting the file but that is
    // not followed by another marker.
    const std::vector<uint8_t> stray = Chunk("EWBR", 7, {0x22, 0x22});
    std::copy(stray.begin(), stray.end(), board.begin() + 30);
    return Join({Chunk("LENR", 0, U32Bytes(900)), Chunk("EWBR", 100, board), Chunk("TEXT", 200, {'h', 'i', 0}),
                 Chunk("SCRN", 300, std::vector<uint8_t>(40, 0x33)), Chunk("SCLK", 900, U32Bytes(0))});
}

struct SeekCase
{
    const char* name;
    int position; // of 100
    uint64_t lands;
};

// clang-format off
const SeekCase kSeeks[] = {
    {"Start", 0, 0},
    {"InsideTheFirstChunk", 5, 20},               // byte 11
    {"BeforeTheStrayMarker", 20, 136},            // byte 46: the stray chunk at 66 is passed over
    {"OnTheTextChunk", 59, 136},                  // byte 136
    {"InsideTheScreenChunk", 80, 211},            // byte 184: the closing chunk
    {"InsideTheLastChunk", 95, 231},              // byte 219: nothing whole follows
    {"End", 100, 231},
    {"BeyondTheRange", 250, 231},
    {"BelowTheRange", -3, 0},
};
// clang-format on

class LessonSeekTest : public ::testing::TestWithParam<SeekCase>
{
};

TEST_P(LessonSeekTest, LandsOnAWholeChunkOrTheEnd)
{
    const std::vector<uint8_t> file = SeekFile();
    ASSERT_EQ(file.size(), 231u);
    CLessonReader reader = Reader(file);
    reader.SeekPercent(GetParam().position, 100);
    EXPECT_EQ(reader.Position(), GetParam().lands);
}

INSTANTIATE_TEST_SUITE_P(Cases, LessonSeekTest, ::testing::ValuesIn(kSeeks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LessonFileTest, ScanForAChunkEndsOnEveryTail)
{
    // Markers and partial markers at every distance from the end: each scan ends, at the end.
    std::vector<uint8_t> file = Join({Chunk("TEXT", 0, {1})});
    const std::vector<uint8_t> tail = {'T', 'R', 'V', 'L', 'T', 'R', 'V', 'T', 'R', 'T'};
    file.insert(file.end(), tail.begin(), tail.end());
    CLessonReader reader = Reader(file);
    for (uint64_t from = 1; from <= file.size() + 2; ++from)
        EXPECT_EQ(reader.FindChunkStart(from), file.size()) << from;
}

TEST(LessonFileTest, ScanFindsAChunkAcrossTheScanBlocks)
{
    // A payload longer than one scan block with a marker split across the block edge after it.
    std::vector<uint8_t> big(64 * 1024 + 5, 0x44);
    const std::vector<uint8_t> file = Join({Chunk("SCRN", 0, big), Chunk("TEXT", 1, {1}), Chunk("TEXT", 2, {2})});
    CLessonReader reader = Reader(file);
    EXPECT_EQ(reader.FindChunkStart(1), 16 + big.size());
}

TEST(LessonFileTest, ALessonBeginsWithAWholeChunk)
{
    auto looks = [](const std::vector<uint8_t>& bytes) {
        CMemoryLessonSource source(bytes);
        return CLessonReader::LooksLikeLesson(source);
    };
    EXPECT_TRUE(looks(Chunk("LENR", 0, U32Bytes(0))));
    // A recording that was not stopped: its first chunk and a part of the next.
    EXPECT_TRUE(looks(Join({Chunk("LENR", 0, U32Bytes(0)), Bytes({'T', 'R', 'V'})})));
    EXPECT_FALSE(looks({}));
    EXPECT_FALSE(looks(Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!'})));
    EXPECT_FALSE(looks(Chunk("lenr", 0, U32Bytes(0))));
    auto cut = Chunk("LENR", 0, U32Bytes(0));
    cut.pop_back();
    EXPECT_FALSE(looks(cut));
}

// ---- replay table ----

TEST(LessonFileTest, ReplayTableGivesCommandSubCodeAndThread)
{
    struct Row
    {
        const char* type;
        int command; // -1: not replayed
        uint8_t subCode;
        bool reader;
    };
    const Row rows[] = {
        {"TEXT", 0x00, 0, false},   {"EWBR", 0x01, 0, false},   {"VIDO", 0x02, 0, true},    {"VID1", 0x02, 0x10, true},
        {"VID2", 0x02, 0x20, true}, {"VOIC", 0x03, 0, true},    {"VOI1", 0x03, 0x10, true}, {"VOI2", 0x03, 0x20, true},
        {"VOI3", 0x03, 0x30, true}, {"VOI4", 0x03, 0x40, true}, {"SCRN", 0x05, 0, false},   {"WEBR", 0x06, 0, false},
        {"MKEY", 0x07, 0, false},   {"SEWB", 0x1C, 0, false},   {"LENR", -1, 0, false},     {"SCLK", -1, 0, false},
        {"ENDR", -1, 0, false},     {"VOI5", -1, 0, false},
    };
    for (const Row& row : rows) {
        const CourseChunkType type = MakeChunkType(*reinterpret_cast<const char(*)[5]>(row.type));
        const std::optional<ReplayCommand> replay = ChunkTypeToCommand(type);
        if (row.command < 0) {
            EXPECT_FALSE(replay) << row.type;
            continue;
        }
        ASSERT_TRUE(replay) << row.type;
        EXPECT_EQ(replay->command, row.command) << row.type;
        EXPECT_EQ(replay->subCode, row.subCode) << row.type;
        EXPECT_EQ(replay->onReaderThread, row.reader) << row.type;
    }
}

// ---- keys of replayed shapes ----

TEST(LessonFileTest, ReplayedShapesAndTheirDeletesMoveToTheReplayKeys)
{
    ByteWriter shape;
    shape.U32(2).U32(101).U32(5).U32(kShapeLine).U32(0xFF);
    std::vector<uint8_t> m = shape.Take();
    MoveWhiteboardKeysToReplay(m.data(), uint32_t(m.size()));
    ByteReader r(m.data(), m.size());
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 101u);
    EXPECT_EQ(r.U32(), 5u | kReplayKeyBit);

    ByteWriter del;
    del.U32(0).U32(0).U32(0).U32(kOpDelete).U32(2).U32(101).U32(5).U32(202).U32(9);
    std::vector<uint8_t> d = del.Take();
    // A count larger than the pairs present moves only those present.
    d[16] = 7;
    MoveWhiteboardKeysToReplay(d.data(), uint32_t(d.size()));
    ByteReader rd(d.data(), d.size());
    rd.Skip(20);
    EXPECT_EQ(rd.U32(), 101u);
    EXPECT_EQ(rd.U32(), 5u | kReplayKeyBit);
    EXPECT_EQ(rd.U32(), 202u);
    EXPECT_EQ(rd.U32(), 9u | kReplayKeyBit);

    // Clears, page switches and short messages are left as they are.
    ByteWriter clear;
    clear.U32(1).U32(3).U32(4).U32(kOpClear).U8(1);
    std::vector<uint8_t> c = clear.Take();
    const std::vector<uint8_t> before = c;
    MoveWhiteboardKeysToReplay(c.data(), uint32_t(c.size()));
    EXPECT_EQ(c, before);
    std::vector<uint8_t> shortOne = {1, 2, 3};
    MoveWhiteboardKeysToReplay(shortOne.data(), 3);
    EXPECT_EQ(shortOne, (std::vector<uint8_t>{1, 2, 3}));
}

} // namespace
