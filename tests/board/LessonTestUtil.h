#pragma once

// Lesson files built from bytes, read back chunk by chunk, in a scratch folder of the test's own.

#include "board/CourseChunk.h"
#include "board/LessonFile.h"
#include "platform/framework/ByteStream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lesson {

inline std::vector<uint8_t> Chunk(const char (&type)[5], uint32_t time, const std::vector<uint8_t>& payload)
{
    ByteWriter w;
    w.Bytes("TRVL", 4).U32(time).Bytes(type, 4).U32(uint32_t(payload.size())).Bytes(payload);
    return w.Take();
}

inline std::vector<uint8_t> U32Bytes(uint32_t v)
{
    ByteWriter w;
    w.U32(v);
    return w.Take();
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string TypeName(CourseChunkType type)
{
    return std::string{char(type), char(type >> 8), char(type >> 16), char(type >> 24)};
}

struct ReadChunk
{
    std::string type;
    uint32_t time = 0;
    std::vector<uint8_t> payload;
};

// Every whole chunk of the bytes in order; whole is false when something else follows them.
inline std::vector<ReadChunk> ReadChunks(const std::vector<uint8_t>& bytes, bool* whole = nullptr)
{
    CLessonReader reader(std::make_unique<CMemoryLessonSource>(bytes));
    std::vector<ReadChunk> chunks;
    ChunkHeader header;
    std::unique_ptr<CourseChunk> chunk;
    while (reader.Next(header, chunk) == CLessonReader::Result::Chunk)
        chunks.push_back({TypeName(header.type), header.time, {chunk->data.get(), chunk->data.get() + chunk->length}});
    if (whole)
        *whole = reader.Position() == bytes.size();
    return chunks;
}

// A folder of the test's own, removed afterwards.
struct ScratchDir
{
    ScratchDir()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        path = std::filesystem::temp_directory_path() / ("orv-lesson-" + name);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

// While it lives, files of this process cannot grow past the limit (a full medium, as the writer
// sees it); the signal that would end the process is ignored, so the write fails instead.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool Ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace lesson
