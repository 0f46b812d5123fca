#pragma once

#include "core/wire/ClassCommands.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// A recorded lesson (".vmc") is a plain sequence of chunks, no file header, no padding:
//   "TRVL", u32 ms since the recording began, u32 type (four letters), u32 payload length n, n bytes.
// A recording stopped normally opens with a LENR chunk (u32 duration) and closes with SCLK (u32 0).

constexpr uint32_t kChunkHeaderSize = 16;
constexpr uint8_t kChunkMarker[4] = {'T', 'R', 'V', 'L'};

constexpr CourseChunkType kChunkDuration = MakeChunkType("LENR");
constexpr CourseChunkType kChunkClose = MakeChunkType("SCLK");
constexpr CourseChunkType kChunkSentVideo = MakeChunkType("VIDO");
constexpr CourseChunkType kChunkVideo2 = MakeChunkType("VID2");
constexpr CourseChunkType kChunkVoice1 = MakeChunkType("VOI1");
constexpr CourseChunkType kChunkVoice2 = MakeChunkType("VOI2");
constexpr CourseChunkType kChunkVoice3 = MakeChunkType("VOI3");
constexpr CourseChunkType kChunkVoice4 = MakeChunkType("VOI4");
// The end of a played lesson, handed to the UI thread; no file holds it.
constexpr CourseChunkType kChunkEnd = MakeChunkType("ENDR");

// The u32 that follows the marker in a chunk header: time, type and payload length.
struct ChunkHeader
{
    uint32_t time = 0;
    CourseChunkType type = 0;
    uint32_t length = 0;
};

// Writes the 16 header bytes of a chunk at out.
void WriteChunkHeader(uint8_t* out, const ChunkHeader& header);
// Reads 16 header bytes; false when they do not begin with the marker.
bool ReadChunkHeader(const uint8_t* bytes, ChunkHeader& header);
// Four letters or digits, as every type a recorder writes is spelt.
bool IsChunkTypeName(CourseChunkType type);

// One chunk read from a lesson, handed from the reader thread to the replay, which owns it. Its
// payload is followed by zeroed spare bytes, as a received packet's is.
struct CourseChunk
{
    static std::unique_ptr<CourseChunk> Make(uint32_t length, uint32_t time);
    // The end marker: no data, length 0, time 0.
    static std::unique_ptr<CourseChunk> EndMarker() { return std::make_unique<CourseChunk>(); }

    std::unique_ptr<uint8_t[]> data;
    uint32_t length = 0;
    uint32_t time = 0;
};

// How a chunk type is replayed: as which command and sub-code, and on which thread.
struct ReplayCommand
{
    uint8_t command = 0;
    uint8_t subCode = 0;
    bool onReaderThread = false; // voice and video; everything else goes to the UI thread
};

// The replay of a chunk type; none for types that are not replayed (LENR, SCLK and unknown ones).
std::optional<ReplayCommand> ChunkTypeToCommand(CourseChunkType type);
bool IsVoiceChunk(CourseChunkType type);

// Replayed shapes live in a key space of their own: the second key gets its top bit, which a live
// board's serial never reaches, so a replay neither overwrites nor is overwritten by live shapes and
// the shapes of the several recorded drawers (told apart by the first key) stay apart. The keys of
// shape messages and of the pairs of a delete message are moved in place; other messages are left.
constexpr uint32_t kReplayKeyBit = 0x80000000u;
void MoveWhiteboardKeysToReplay(uint8_t* message, uint32_t length);
