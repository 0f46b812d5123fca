// The lesson recorder: the file it writes byte for byte, recording from several threads at once,
// and what a failed start or a failed write leaves behind.

#include "tests/board/LessonTestUtil.h"
#include "tests/common/WaitUntil.h"

#include "board/CourseRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

using namespace lesson;

class CourseRecorderTest : public ::testing::Test
{
protected:
    CCourseRecorder recorder{[this] { return now.load(); }};
    std::atomic<uint32_t> now{1000};
    ScratchDir dir;
};

TEST_F(CourseRecorderTest, FileHoldsTheChunksWithTheFinalDurationInFront)
{
    const std::string path = dir.File("a.vmc");
    ASSERT_TRUE(recorder.Start(path));
    EXPECT_TRUE(recorder.IsRecording());
    now = 1100;
    recorder.WriteChunk(kChunkText, "hi", 3);
    now = 1180;
    recorder.WriteChunk(kChunkWhiteboard, nullptr, 0);
    now = 1250;
    recorder.Stop();
    EXPECT_FALSE(recorder.IsRecording());

    const std::vector<uint8_t> expected = Join({
        Chunk("LENR", 250, U32Bytes(250)),
        Chunk("TEXT", 100, {'h', 'i', 0}),
        Chunk("EWBR", 180, {}),
        Chunk("SCLK", 250, U32Bytes(0)),
    });
    EXPECT_EQ(ReadAll(path), expected);
    // 20 + 19 + 16 + 20, and the duration written again at the stop.
    EXPECT_EQ(recorder.BytesWritten(), 95u);
}

TEST_F(CourseRecorderTest, ChunksReachTheFileWithinTheWriteIntervalWithoutAStop)
{
    // What a client that is killed leaves: the chunks up to the writer's last pass, whole.
    const std::string path = dir.File("killed.vmc");
    ASSERT_TRUE(recorder.Start(path));
    now = 1100;
    recorder.WriteChunk(kChunkText, "hi", 3);
    now = 1180;
    recorder.WriteChunk(kChunkVoice, "\x01\x02", 2);
    const std::vector<uint8_t> expected = Join({
        Chunk("LENR", 0, U32Bytes(0)),
        Chunk("TEXT", 100, {'h', 'i', 0}),
        Chunk("VOIC", 180, {1, 2}),
    });
    WaitUntil([&] { return ReadAll(path) == expected; }, 10000, 20);
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_TRUE(recorder.IsRecording());
    EXPECT_LE(CCourseRecorder::kWriteIntervalMs, 1000u);
    // Flush puts them there at once.
    now = 1300;
    recorder.WriteChunk(kChunkText, "x", 2);
    recorder.Flush();
    EXPECT_EQ(ReadAll(path), Join({expected, Chunk("TEXT", 300, {'x', 0})}));
}

TEST_F(CourseRecorderTest, StartAndStopAtOnceLeaveTwoChunksOfTwentyBytes)
{
    const std::string path = dir.File("empty.vmc");
    ASSERT_TRUE(recorder.Start(path));
    recorder.Stop();
    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes, Join({Chunk("LENR", 0, U32Bytes(0)), Chunk("SCLK", 0, U32Bytes(0))}));
}

TEST_F(CourseRecorderTest, TimesWrapWithTheTickCounter)
{
    const std::string path = dir.File("wrap.vmc");
    now = 0xFFFFFF00;
    ASSERT_TRUE(recorder.Start(path));
    now = 0x100;
    recorder.WriteChunk(kChunkCursor, "\x01", 1);
    recorder.Stop();
    const std::vector<ReadChunk> chunks = ReadChunks(ReadAll(path));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].time, 0x200u);
    EXPECT_EQ(chunks[0].payload, U32Bytes(0x200));
}

TEST_F(CourseRecorderTest, ChunksAreDroppedWhileIdleAndAStopWithoutRecordingDoesNothing)
{
    recorder.WriteChunk(kChunkText, "x", 1);
    recorder.Stop();
    EXPECT_EQ(recorder.BytesWritten(), 0u);

    const std::string path = dir.File("b.vmc");
    ASSERT_TRUE(recorder.Start(path));
    recorder.Stop();
    recorder.WriteChunk(kChunkText, "late", 5);
    recorder.Stop();
    EXPECT_EQ(ReadAll(path).size(), 40u);
}

TEST_F(CourseRecorderTest, ANewStartFinishesTheRunningRecordingFirst)
{
    const std::string first = dir.File("first.vmc");
    const std::string second = dir.File("second.vmc");
    ASSERT_TRUE(recorder.Start(first));
    recorder.WriteChunk(kChunkText, "a", 2);
    ASSERT_TRUE(recorder.Start(second));
    bool whole = false;
    const std::vector<ReadChunk> chunks = ReadChunks(ReadAll(first), &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks.back().type, "SCLK");
    EXPECT_EQ(recorder.Path(), second);
}

TEST_F(CourseRecorderTest, ChunksOfManyThreadsAreWholeAndInEachThreadsOrder)
{
    const std::string path = dir.File("threads.vmc");
    ASSERT_TRUE(recorder.Start(path));
    constexpr int kThreads = 6;
    constexpr int kChunks = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < kChunks; ++i) {
                // Payloads of several sizes, each naming its thread and number.
                std::vector<uint8_t> payload(size_t(9 + (i * 37 + t * 11) % 900), uint8_t(t));
                ByteWriter w;
                w.U32(uint32_t(t)).U32(uint32_t(i));
                std::copy(w.Buffer().begin(), w.Buffer().end(), payload.begin());
                recorder.WriteChunk(t % 2 ? kChunkVoice : kChunkSentVideo, payload.data(), uint32_t(payload.size()));
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    recorder.Stop();

    bool whole = false;
    const std::vector<ReadChunk> chunks = ReadChunks(ReadAll(path), &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(chunks.size(), size_t(kThreads * kChunks + 2));
    std::map<uint32_t, uint32_t> nextOf;
    for (size_t k = 1; k + 1 < chunks.size(); ++k) {
        const ReadChunk& c = chunks[k];
        ByteReader r(c.payload.data(), c.payload.size());
        const uint32_t thread = r.U32();
        const uint32_t number = r.U32();
        ASSERT_LT(thread, uint32_t(kThreads));
        EXPECT_EQ(number, nextOf[thread]++) << "thread " << thread;
        EXPECT_EQ(c.payload.size(), size_t(9 + (number * 37 + thread * 11) % 900));
        EXPECT_EQ(c.payload.back(), uint8_t(thread));
    }
}

TEST_F(CourseRecorderTest, AFileThatCannotBeMadeTellsWhy)
{
    std::string reason;
    EXPECT_FALSE(recorder.Start(dir.File("missing/folder/a.vmc"), &reason));
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(reason, std::error_code(ENOENT, std::generic_category()).message());
}

struct FullMediumCase
{
    const char* name;
    rlim_t limit;
    size_t chunksBeforeFull; // 100-byte chunks that still fit
    bool closed;             // the closing chunk still fits after them
};

class CourseRecorderFullMediumTest : public CourseRecorderTest, public ::testing::WithParamInterface<FullMediumCase>
{
};

TEST_P(CourseRecorderFullMediumTest, AFailedWriteStopsTheRecordingAtItsLastWholeChunk)
{
    const FullMediumCase& c = GetParam();
    const std::string path = dir.File("full.vmc");
    std::vector<std::string> failures;
    recorder.SetFailureHandler([&](const std::string& reason) { failures.push_back(reason); });
    ASSERT_TRUE(recorder.Start(path));
    {
        FileSizeLimit limit(c.limit);
        if (!limit.Ok())
            GTEST_SKIP() << "the file size limit cannot be set";
        const std::vector<uint8_t> payload(84, 0x5A);
        for (int i = 0; i < 10 && recorder.IsRecording(); ++i) {
            now = 1000 + 10 * uint32_t(i + 1);
            recorder.WriteChunk(kChunkScreen, payload.data(), uint32_t(payload.size()));
        }
        // The chunks are taken at once and written by the recorder's writer: the medium is found
        // full when they reach the file.
        EXPECT_TRUE(recorder.IsRecording());
        recorder.Flush();
        // Writers that come after the failure find the recording over.
        recorder.WriteChunk(kChunkScreen, payload.data(), uint32_t(payload.size()));
    }
    EXPECT_FALSE(recorder.IsRecording());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], std::error_code(EFBIG, std::generic_category()).message());

    bool whole = false;
    const std::vector<ReadChunk> chunks = ReadChunks(ReadAll(path), &whole);
    EXPECT_TRUE(whole);
    ASSERT_EQ(chunks.size(), 1 + c.chunksBeforeFull + (c.closed ? 1 : 0));
    EXPECT_EQ(chunks.front().type, "LENR");
    // The duration in front is that of the failure, after the tenth chunk.
    const uint32_t failedAt = 100;
    EXPECT_EQ(chunks.front().payload, U32Bytes(failedAt));
    for (size_t k = 1; k <= c.chunksBeforeFull; ++k)
        EXPECT_EQ(chunks[k].type, "SCRN");
    if (c.closed) {
        EXPECT_EQ(chunks.back().type, "SCLK");
    }

    // The recorder starts again as after a normal stop.
    ASSERT_TRUE(recorder.Start(dir.File("next.vmc")));
    recorder.Stop();
    EXPECT_EQ(ReadAll(dir.File("next.vmc")).size(), 40u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CourseRecorderFullMediumTest, ::testing::Values(
    FullMediumCase{"RoomForTheClosingChunk", 20 + 3 * 100 + 30, 3, true},
    FullMediumCase{"NoRoomForTheClosingChunk", 20 + 3 * 100 + 10, 3, false},
    FullMediumCase{"FullAfterTheFirstChunk", 20 + 50, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
