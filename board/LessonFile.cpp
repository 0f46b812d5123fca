#include "board/LessonFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kScanBlock = 64 * 1024;

} // namespace

// ---- sources ----

std::unique_ptr<CFileLessonSource> CFileLessonSource::Open(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    const long size = std::ftell(file);
    if (size < 0) {
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<CFileLessonSource>(new CFileLessonSource(file, uint64_t(size)));
}

CFileLessonSource::~CFileLessonSource()
{
    std::fclose(m_file);
}

size_t CFileLessonSource::ReadAt(uint64_t offset, void* out, size_t n)
{
    if (offset >= m_size || n == 0)
        return 0;
    if (std::fseek(m_file, long(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(out, 1, size_t(std::min<uint64_t>(n, m_size - offset)), m_file);
}

size_t CMemoryLessonSource::ReadAt(uint64_t offset, void* out, size_t n)
{
    if (offset >= m_bytes.size())
        return 0;
    const size_t count = size_t(std::min<uint64_t>(n, m_bytes.size() - offset));
    std::memcpy(out, m_bytes.data() + offset, count);
    return count;
}

// ---- reader ----

CLessonReader::CLessonReader(std::unique_ptr<ILessonSource> source)
    : m_source(std::move(source)), m_size(m_source ? m_source->Size() : 0)
{
}

bool CLessonReader::ReadHeaderAt(uint64_t offset, ChunkHeader& header)
{
    if (!m_source || offset > m_size || m_size - offset < kChunkHeaderSize)
        return false;
    uint8_t bytes[kChunkHeaderSize];
    if (m_source->ReadAt(offset, bytes, kChunkHeaderSize) != kChunkHeaderSize)
        return false;
    return ReadChunkHeader(bytes, header);
}

CLessonReader::Result CLessonReader::Next(ChunkHeader& header, std::unique_ptr<CourseChunk>& chunk)
{
    chunk.reset();
    if (!m_source || m_pos >= m_size || m_size - m_pos < kChunkHeaderSize)
        return Result::End;
    if (!ReadHeaderAt(m_pos, header)) {
        // A damaged spot: reading goes on at the next whole chunk.
        m_pos = FindChunkStart(m_pos + 1);
        return Result::Damaged;
    }
    const uint64_t payloadAt = m_pos + kChunkHeaderSize;
    // A chunk cut short by the end of the file (a recording that was not stopped) is not replayed.
    if (header.length > m_size - payloadAt)
        return Result::End;
    auto read = CourseChunk::Make(header.length, header.time);
    if (m_source->ReadAt(payloadAt, read->data.get(), header.length) != header.length)
        return Result::End;
    m_pos = payloadAt + header.length;
    chunk = std::move(read);
    return Result::Chunk;
}

bool CLessonReader::PeekNext(ChunkHeader& header)
{
    return ReadHeaderAt(m_pos, header) && header.length <= m_size - m_pos - kChunkHeaderSize;
}

bool CLessonReader::IsChunkStart(uint64_t offset)
{
    ChunkHeader header;
    if (!ReadHeaderAt(offset, header) || !IsChunkTypeName(header.type))
        return false;
    const uint64_t payloadAt = offset + kChunkHeaderSize;
    if (header.length > m_size - payloadAt)
        return false;
    const uint64_t end = payloadAt + header.length;
    if (m_size - end < 4)
        return true;
    uint8_t marker[4];
    return m_source->ReadAt(end, marker, 4) == 4 && std::memcmp(marker, kChunkMarker, 4) == 0;
}

uint64_t CLessonReader::FindChunkStart(uint64_t from)
{
    if (!m_source)
        return m_size;
    std::vector<uint8_t> block(kScanBlock);
    // Each pass moves forward by at least one byte, so the scan ends at the end of the file.
    while (from < m_size && m_size - from >= kChunkHeaderSize) {
        const size_t got = m_source->ReadAt(from, block.data(), block.size());
        if (got < 4)
            break;
        for (size_t i = 0; i + 4 <= got; ++i) {
            if (std::memcmp(block.data() + i, kChunkMarker, 4) == 0 && IsChunkStart(from + i))
                return from + i;
        }
        // The last three bytes may begin a marker that the next block completes.
        from += got - 3;
    }
    return m_size;
}

void CLessonReader::SeekPercent(int position, int range)
{
    if (range <= 0)
        return;
    const uint64_t clamped = uint64_t(std::clamp(position, 0, range));
    m_pos = FindChunkStart(m_size / uint64_t(range) * clamped + m_size % uint64_t(range) * clamped / uint64_t(range));
}

bool CLessonReader::LooksLikeLesson(ILessonSource& source)
{
    uint8_t bytes[kChunkHeaderSize];
    ChunkHeader header;
    if (source.ReadAt(0, bytes, kChunkHeaderSize) != kChunkHeaderSize || !ReadChunkHeader(bytes, header))
        return false;
    return IsChunkTypeName(header.type) && header.length <= source.Size() - kChunkHeaderSize;
}
