#include "board/CourseRecorder.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace {

std::string ErrorText(int error)
{
    if (error == 0)
        error = EIO;
    return std::error_code(error, std::generic_category()).message();
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

uint32_t CCourseRecorder::TickNow()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CCourseRecorder::CCourseRecorder() : CCourseRecorder(&CCourseRecorder::TickNow) {}

CCourseRecorder::CCourseRecorder(Clock clock) : m_clock(std::move(clock)) {}

CCourseRecorder::~CCourseRecorder()
{
    Stop();
}

std::string CCourseRecorder::Path() const
{
    std::lock_guard lock(m_lock);
    return m_path;
}

void CCourseRecorder::SetFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(m_lock);
    m_onFailure = std::move(handler);
}

bool CCourseRecorder::Start(const std::string& path, std::string* error)
{
    Stop();
    {
        std::lock_guard lock(m_lock);
        m_path = path;
        m_bytesWritten = 0;
        m_wholeSize = 0;
        errno = 0;
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file) {
            if (error)
                *error = ErrorText(errno);
            return false;
        }
        m_startTime = m_clock();
        if (!WriteDurationLocked()) {
            const int failure = errno;
            CloseLocked();
            if (error)
                *error = ErrorText(failure);
            return false;
        }
        m_wholeSize = kChunkHeaderSize + 4;
        m_recording = true;
    }
    return true;
}

void CCourseRecorder::WriteChunk(CourseChunkType type, const void* data, uint32_t length)
{
    std::string reason;
    FailureHandler notify;
    {
        std::lock_guard lock(m_lock);
        if (!m_file)
            return;
        if (WriteLocked(type, data, length))
            return;
        FailLocked(errno, reason);
        notify = m_onFailure;
    }
    if (notify)
        notify(reason);
}

void CCourseRecorder::Stop()
{
    std::string reason;
    FailureHandler notify;
    {
        std::lock_guard lock(m_lock);
        if (!m_file)
            return;
        const uint8_t zero[4] = {};
        if (!WriteLocked(kChunkClose, zero, sizeof zero) || !WriteDurationLocked()) {
            FailLocked(errno, reason);
            notify = m_onFailure;
        } else {
            CloseLocked();
        }
    }
    if (notify)
        notify(reason);
}

bool CCourseRecorder::WriteLocked(CourseChunkType type, const void* data, uint32_t length)
{
    errno = 0;
    uint8_t header[kChunkHeaderSize];
    WriteChunkHeader(header, {m_clock() - m_startTime, type, length});
    if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header)
        return false;
    if (length && std::fwrite(data, 1, length, m_file) != length)
        return false;
    // Flushed chunk by chunk, so a full disk shows at the chunk that did not fit.
    if (std::fflush(m_file) != 0)
        return false;
    m_wholeSize += kChunkHeaderSize + uint64_t{length};
    m_bytesWritten += kChunkHeaderSize + length;
    return true;
}

bool CCourseRecorder::WriteDurationLocked()
{
    errno = 0;
    const uint32_t elapsed = m_clock() - m_startTime;
    uint8_t chunk[kChunkHeaderSize + 4];
    WriteChunkHeader(chunk, {elapsed, kChunkDuration, 4});
    PutU32(chunk + kChunkHeaderSize, elapsed);
    const long end = std::ftell(m_file);
    if (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(chunk, 1, sizeof chunk, m_file) != sizeof chunk ||
        std::fflush(m_file) != 0)
        return false;
    // Later chunks go after the ones already written.
    if (end > 0 && std::fseek(m_file, end, SEEK_SET) != 0)
        return false;
    m_bytesWritten += sizeof chunk;
    return true;
}

void CCourseRecorder::CloseLocked()
{
    std::fclose(m_file);
    m_file = nullptr;
    m_recording = false;
}

void CCourseRecorder::FailLocked(int error, std::string& reason)
{
    reason = ErrorText(error);
    // What the stream still buffers is dropped with the part-written chunk.
    CloseLocked();
    std::error_code ec;
    std::filesystem::resize_file(m_path, m_wholeSize, ec);
    if (ec || m_wholeSize < kChunkHeaderSize + 4)
        return;
    // The file ends on a whole chunk now; the closing chunk and the duration are added where the
    // medium still takes them, and the closing chunk is cut off again when it does not fit whole.
    m_file = std::fopen(m_path.c_str(), "r+b");
    if (!m_file)
        return;
    const uint64_t whole = m_wholeSize;
    const uint8_t zero[4] = {};
    // The duration first: it overwrites bytes already there, so it needs no room.
    const bool closed =
        WriteDurationLocked() && std::fseek(m_file, 0, SEEK_END) == 0 && WriteLocked(kChunkClose, zero, sizeof zero);
    std::fclose(m_file);
    m_file = nullptr;
    if (!closed)
        std::filesystem::resize_file(m_path, whole, ec);
}
