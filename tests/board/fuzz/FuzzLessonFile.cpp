// Recorded lessons read chunk by chunk, with seeks to shares of the file picked by the input, and
// the whiteboard keys of every replayed message moved as playback moves them.

#include "board/CourseChunk.h"
#include "board/LessonFile.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads every whole chunk from the reader's position; bounded by the input size, since each read
// moves the position on.
void ReadToTheEnd(CLessonReader& reader)
{
    for (size_t guard = 0; guard <= reader.Size() + 1; ++guard) {
        ChunkHeader header;
        std::unique_ptr<CourseChunk> chunk;
        const CLessonReader::Result r = reader.Next(header, chunk);
        if (r == CLessonReader::Result::End)
            return;
        if (r == CLessonReader::Result::Chunk && chunk) {
            if (header.type == kChunkWhiteboard)
                MoveWhiteboardKeysToReplay(chunk->data.get(), chunk->length);
            ChunkHeader next;
            reader.PeekNext(next);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so that any read past its end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    {
        CMemoryLessonSource probe(bytes);
        CLessonReader::LooksLikeLesson(probe);
    }
    CLessonReader reader(std::make_unique<CMemoryLessonSource>(bytes));
    ReadToTheEnd(reader);
    // Seeks picked by the first bytes, as a slider would ask for them.
    for (size_t i = 0; i < 4 && i < size; ++i) {
        reader.SeekPercent(int(data[i]) * 4 - 12, 1000);
        ReadToTheEnd(reader);
    }
    return 0;
}
