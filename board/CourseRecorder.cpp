#include "board/CourseRecorder.h"

#include <algorithm>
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

void AppendChunk(std::vector<uint8_t>& out, uint32_t time, CourseChunkType type, const void* data, uint32_t length)
{
    uint8_t header[kChunkHeaderSize];
    WriteChunkHeader(header, {time, type, length});
    out.insert(out.end(), header, header + kChunkHeaderSize);
    if (length) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + length);
    }
}

// The length of the whole chunks at the start of block that end within size bytes.
size_t WholeChunks(const std::vector<uint8_t>& block, uint64_t size)
{
    size_t pos = 0;
    ChunkHeader header;
    while (pos + kChunkHeaderSize <= block.size() && ReadChunkHeader(block.data() + pos, header)) {
        const size_t end = pos + kChunkHeaderSize + header.length;
        if (end > block.size() || end > size)
            break;
        pos = end;
    }
    return pos;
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
    std::lock_guard control(m_control);
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const int openError = errno;
    {
        std::lock_guard lock(m_lock);
        m_path = path;
        m_bytesWritten = 0;
        m_pending.clear();
        m_flushWanted = 0;
        m_flushDone = 0;
        m_stopWriter = false;
        m_startTime = m_clock();
    }
    if (!file) {
        if (error)
            *error = ErrorText(openError);
        return false;
    }
    m_file = file;
    m_wholeSize = 0;
    if (!WriteDuration()) {
        const int failure = errno;
        std::fclose(m_file);
        m_file = nullptr;
        if (error)
            *error = ErrorText(failure);
        return false;
    }
    m_wholeSize = kChunkHeaderSize + 4;
    {
        std::lock_guard lock(m_lock);
        m_writerDone = false;
        m_recording = true;
    }
    m_writer = std::thread(&CCourseRecorder::WriterThread, this);
    return true;
}

void CCourseRecorder::Append(CourseChunkType type, const void* data, uint32_t length)
{
    AppendChunk(m_pending, m_clock() - m_startTime, type, data, length);
    m_bytesWritten += kChunkHeaderSize + length;
}

void CCourseRecorder::WriteChunk(CourseChunkType type, const void* data, uint32_t length)
{
    std::lock_guard lock(m_lock);
    if (!m_recording.load(std::memory_order_relaxed))
        return;
    Append(type, data, length);
    if (m_pending.size() >= kWriteAheadBytes)
        m_wake.notify_one();
}

void CCourseRecorder::Flush()
{
    std::unique_lock lock(m_lock);
    if (m_writerDone)
        return;
    const uint64_t ticket = ++m_flushWanted;
    m_wake.notify_one();
    m_written.wait(lock, [&] { return m_flushDone >= ticket || m_writerDone; });
}

void CCourseRecorder::Stop()
{
    std::lock_guard control(m_control);
    {
        std::lock_guard lock(m_lock);
        if (!m_writer.joinable())
            return;
        if (m_recording.load()) {
            const uint8_t zero[4] = {};
            Append(kChunkClose, zero, sizeof zero);
            m_recording = false;
        }
        m_stopWriter = true;
    }
    m_wake.notify_one();
    m_writer.join();
    // Everything is in the file, or the writer failed and has closed it.
    if (!m_file)
        return;
    errno = 0;
    if (WriteDuration()) {
        std::fclose(m_file);
        m_file = nullptr;
        return;
    }
    Notify(FailFile(errno, {}));
}

void CCourseRecorder::WriterThread()
{
    // Two buffers take turns: the writers fill one while this thread writes the other out, and
    // neither is allocated again once it has grown.
    std::vector<uint8_t> block;
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(kWriteIntervalMs), [&] {
            return m_stopWriter || m_flushWanted > m_flushDone || m_pending.size() >= kWriteAheadBytes;
        });
        block.clear();
        block.swap(m_pending);
        const uint64_t wanted = m_flushWanted;
        const bool stop = m_stopWriter;
        lock.unlock();
        const bool ok = block.empty() || WriteBlock(block);
        const std::string reason = ok ? std::string() : FailFile(errno, block);
        if (!ok) {
            // The failure is told before a waiting Flush returns, so whoever flushed knows of it.
            lock.lock();
            m_recording = false;
            m_pending.clear();
            lock.unlock();
            Notify(reason);
        }
        lock.lock();
        m_flushDone = std::max(m_flushDone, wanted);
        if (ok && !stop) {
            m_written.notify_all();
            continue;
        }
        m_writerDone = true;
        m_written.notify_all();
        return;
    }
}

void CCourseRecorder::Notify(const std::string& reason)
{
    FailureHandler notify;
    {
        std::lock_guard lock(m_lock);
        notify = m_onFailure;
    }
    if (notify)
        notify(reason);
}

bool CCourseRecorder::WriteBlock(const std::vector<uint8_t>& block)
{
    errno = 0;
    if (std::fwrite(block.data(), 1, block.size(), m_file) != block.size() || std::fflush(m_file) != 0)
        return false;
    m_wholeSize += block.size();
    return true;
}

bool CCourseRecorder::WriteDuration()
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

std::string CCourseRecorder::FailFile(int error, const std::vector<uint8_t>& block)
{
    const std::string reason = ErrorText(error);
    // What the stream still buffers is dropped with the part-written chunk.
    std::fclose(m_file);
    m_file = nullptr;
    const std::string path = Path();
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > m_wholeSize)
        m_wholeSize += WholeChunks(block, size - m_wholeSize);
    std::filesystem::resize_file(path, m_wholeSize, ec);
    if (ec || m_wholeSize < kChunkHeaderSize + 4)
        return reason;
    // The file ends on a whole chunk now; the closing chunk and the duration are added where the
    // medium still takes them, and the closing chunk is cut off again when it does not fit whole.
    m_file = std::fopen(path.c_str(), "r+b");
    if (!m_file)
        return reason;
    const uint64_t whole = m_wholeSize;
    std::vector<uint8_t> close;
    const uint8_t zero[4] = {};
    AppendChunk(close, m_clock() - m_startTime, kChunkClose, zero, sizeof zero);
    // The duration first: it overwrites bytes already there, so it needs no room.
    const bool closed = WriteDuration() && std::fseek(m_file, 0, SEEK_END) == 0 && WriteBlock(close);
    if (closed)
        m_bytesWritten += uint32_t(close.size());
    std::fclose(m_file);
    m_file = nullptr;
    if (!closed)
        std::filesystem::resize_file(path, whole, ec);
    return reason;
}
