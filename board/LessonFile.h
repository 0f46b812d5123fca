#pragma once

#include "board/CourseChunk.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Random access to the bytes of a recorded lesson: a file, or bytes in memory (tests, fuzzing).
class ILessonSource
{
public:
    virtual ~ILessonSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to n bytes at offset; the count read.
    virtual size_t ReadAt(uint64_t offset, void* out, size_t n) = 0;
};

class CFileLessonSource : public ILessonSource
{
public:
    // None when the file cannot be opened for reading.
    static std::unique_ptr<CFileLessonSource> Open(const std::string& path);
    ~CFileLessonSource() override;
    CFileLessonSource(const CFileLessonSource&) = delete;
    CFileLessonSource& operator=(const CFileLessonSource&) = delete;

    uint64_t Size() const override { return m_size; }
    size_t ReadAt(uint64_t offset, void* out, size_t n) override;

private:
    CFileLessonSource(std::FILE* file, uint64_t size) : m_file(file), m_size(size) {}
    std::FILE* m_file;
    uint64_t m_size;
};

class CMemoryLessonSource : public ILessonSource
{
public:
    explicit CMemoryLessonSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint64_t Size() const override { return m_bytes.size(); }
    size_t ReadAt(uint64_t offset, void* out, size_t n) override;

private:
    std::vector<uint8_t> m_bytes;
};

// Reads the chunks of a lesson one after the other from a position that a seek may move. Every
// length is checked against the bytes that remain before anything is allocated or read: a chunk
// that would run past the end, or a tail too short for a header, ends the lesson there. Not thread
// safe; the player guards it with its lock.
class CLessonReader
{
public:
    enum class Result {
        Chunk,   // one whole chunk read
        End,     // no whole chunk remains
        Damaged, // no marker here: the position moved on to the next whole chunk (or the end)
    };

    explicit CLessonReader(std::unique_ptr<ILessonSource> source);

    uint64_t Size() const { return m_size; }
    uint64_t Position() const { return m_pos; }
    void Rewind() { m_pos = 0; }

    Result Next(ChunkHeader& header, std::unique_ptr<CourseChunk>& chunk);
    // The header of the chunk at the position, when a whole one starts there.
    bool PeekNext(ChunkHeader& header);

    // Moves to the first whole chunk at or after this share of the file (position of range); the
    // end when none follows. A marker inside a payload is taken only when a whole chunk starts there
    // and another marker or the end of the file follows it.
    void SeekPercent(int position, int range);
    // The first offset at or after from where a whole chunk starts; Size() when there is none.
    uint64_t FindChunkStart(uint64_t from);
    // A whole chunk of a recorder's type, followed by another marker or the end, starts at offset.
    bool IsChunkStart(uint64_t offset);

    // The file begins with a whole chunk, as every lesson recording does.
    static bool LooksLikeLesson(ILessonSource& source);

private:
    bool ReadHeaderAt(uint64_t offset, ChunkHeader& header);

    std::unique_ptr<ILessonSource> m_source;
    uint64_t m_size = 0;
    uint64_t m_pos = 0;
};
