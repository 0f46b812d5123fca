#include "board/CourseChunk.h"

#include "board/BoardTypes.h"
#include "core/wire/PacketInfo.h"

#include <cstring>

namespace {

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsNameByte(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// clang-format off
struct ReplayRow { CourseChunkType type; ReplayCommand replay; };
constexpr ReplayRow kReplayTable[] = {
    {kChunkText,           {ClassCommandChat,           0x00, false}},
    {kChunkWhiteboard,     {ClassCommandWhiteboard,     0x00, false}},
    {kChunkSentVideo,      {ClassCommandVideoFrame,     0x00, true}},
    {kChunkVideo,          {ClassCommandVideoFrame,     0x10, true}},
    {kChunkVideo2,         {ClassCommandVideoFrame,     0x20, true}},
    {kChunkVoice,          {ClassCommandVoice,          0x00, true}},
    {kChunkVoice1,         {ClassCommandVoice,          0x10, true}},
    {kChunkVoice2,         {ClassCommandVoice,          0x20, true}},
    {kChunkVoice3,         {ClassCommandVoice,          0x30, true}},
    {kChunkVoice4,         {ClassCommandVoice,          0x40, true}},
    {kChunkScreen,         {ClassCommandScreenFrame,    0x00, false}},
    {kChunkCoursePage,     {ClassCommandCoursePage,     0x00, false}},
    {kChunkCursor,         {ClassCommandCursor,         0x00, false}},
    {kChunkPointerDrawing, {ClassCommandPointerDrawing, 0x00, false}},
};
// clang-format on

} // namespace

void WriteChunkHeader(uint8_t* out, const ChunkHeader& header)
{
    std::memcpy(out, kChunkMarker, 4);
    PutU32(out + 4, header.time);
    PutU32(out + 8, header.type);
    PutU32(out + 12, header.length);
}

bool ReadChunkHeader(const uint8_t* bytes, ChunkHeader& header)
{
    if (std::memcmp(bytes, kChunkMarker, 4) != 0)
        return false;
    header.time = GetU32(bytes + 4);
    header.type = GetU32(bytes + 8);
    header.length = GetU32(bytes + 12);
    return true;
}

bool IsChunkTypeName(CourseChunkType type)
{
    for (int i = 0; i < 4; ++i)
        if (!IsNameByte(static_cast<uint8_t>(type >> (8 * i))))
            return false;
    return true;
}

std::unique_ptr<CourseChunk> CourseChunk::Make(uint32_t length, uint32_t time)
{
    auto chunk = std::make_unique<CourseChunk>();
    chunk->data = std::make_unique<uint8_t[]>(size_t{length} + PacketInfo::kSpareBytes);
    chunk->length = length;
    chunk->time = time;
    return chunk;
}

std::optional<ReplayCommand> ChunkTypeToCommand(CourseChunkType type)
{
    for (const ReplayRow& row : kReplayTable)
        if (row.type == type)
            return row.replay;
    return std::nullopt;
}

bool IsVoiceChunk(CourseChunkType type)
{
    const std::optional<ReplayCommand> replay = ChunkTypeToCommand(type);
    return replay && replay->command == ClassCommandVoice;
}

void MoveWhiteboardKeysToReplay(uint8_t* message, uint32_t length)
{
    if (!message || length < kWhiteboardHeaderSize)
        return;
    const uint32_t op = GetU32(message + 12);
    if ((op >= kShapePencil && op <= kShapeText) || op == kShapePicture || op == kShapeGroup) {
        PutU32(message + 8, GetU32(message + 8) | kReplayKeyBit);
        return;
    }
    if (op != kOpDelete || length < kWhiteboardHeaderSize + 4)
        return;
    const uint32_t count = GetU32(message + kWhiteboardHeaderSize);
    uint64_t at = kWhiteboardHeaderSize + 4;
    for (uint32_t i = 0; i < count && at + 8 <= length; ++i, at += 8)
        PutU32(message + at + 4, GetU32(message + at + 4) | kReplayKeyBit);
}
