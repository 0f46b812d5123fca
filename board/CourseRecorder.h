#pragma once

#include "board/CourseChunk.h"
#include "core/services/BoardServices.h"
#include "core/wire/ClassCommands.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The lesson recorder of the environment (CClientEnv::m_recorder): writes the classroom commands
// this client sends and receives, each as one chunk stamped with the milliseconds since the start,
// into one recorded-lesson file.
//
// Threads: WriteChunk and IsRecording are called from the UI thread, the receive thread, the
// screen, video and voice send threads and the lesson player's reader thread. WriteChunk only
// stamps the chunk and appends it whole to a buffer under the lock, which orders it against the
// other writers, Start and Stop; the recorder's writer thread (started by Start, ended by Stop)
// puts the buffer into the file at least every kWriteIntervalMs, sooner when it grows large, and
// at Stop, so a client that is killed loses at most the last interval. A write that fails (a full
// disk, a removed medium) ends the recording at the last whole chunk in the file, which leaves a
// file the player reads, and the failure handler is told once, on the writer thread.
class CCourseRecorder : public ICourseRecorder, public ICourseChunkWriter
{
public:
    // The millisecond tick counter the chunk times are taken from (modulo 2^32).
    using Clock = std::function<uint32_t()>;
    using FailureHandler = std::function<void(const std::string& reason)>;

    static constexpr uint32_t kWriteIntervalMs = 1000;
    // A buffer this large is written without waiting for the interval.
    static constexpr size_t kWriteAheadBytes = 1 << 20;

    CCourseRecorder();
    explicit CCourseRecorder(Clock clock);
    // A recording still running is finished like a normal stop.
    ~CCourseRecorder() override;
    CCourseRecorder(const CCourseRecorder&) = delete;
    CCourseRecorder& operator=(const CCourseRecorder&) = delete;

    // Begins a recording into path (created or truncated); a running one is stopped first. False
    // when the file cannot be made, with the reason in error.
    bool Start(const std::string& path, std::string* error = nullptr);
    // Ends the running recording: everything written out, SCLK at the end, the final duration
    // written over the first chunk in place. Nothing when none runs.
    void Stop();
    // Puts every chunk taken so far into the file now and waits until it is there (or the write
    // failed and the recording ended).
    void Flush();

    // ICourseRecorder, ICourseChunkWriter. IsRecording is read without the lock: it only spares a
    // caller building a chunk while idle.
    bool IsRecording() const override { return m_recording.load(std::memory_order_relaxed); }
    void WriteChunk(CourseChunkType type, const void* data, uint32_t length) override;

    // 16 + n of every chunk taken since the last start (the duration's rewrite counts again).
    uint32_t BytesWritten() const { return m_bytesWritten.load(); }
    std::string Path() const;
    void SetFailureHandler(FailureHandler handler);

    static uint32_t TickNow();

private:
    void WriterThread();
    // The file's own operations, on the thread that holds the file (the writer while it runs).
    // False when the file took less than the whole block.
    bool WriteBlock(const std::vector<uint8_t>& block);
    bool WriteDuration();
    // After a failed write of block: the file is cut back to its last whole chunk, closed with its
    // duration and closing chunk where they still fit. Returns the reason.
    std::string FailFile(int error, const std::vector<uint8_t>& block);
    void Append(CourseChunkType type, const void* data, uint32_t length); // under m_lock
    void Notify(const std::string& reason);

    Clock m_clock;
    // Start and Stop, one at a time (they start and join the writer).
    std::mutex m_control;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;    // the writer: a flush, a stop, a large buffer
    std::condition_variable m_written; // Flush: the writer's pass is done
    std::string m_path;                // guarded by m_lock
    uint32_t m_startTime = 0;          // set by Start before the writer starts
    std::vector<uint8_t> m_pending;    // chunks taken, not yet in the file; guarded by m_lock
    uint64_t m_flushWanted = 0;        // guarded by m_lock
    uint64_t m_flushDone = 0;          // guarded by m_lock
    bool m_stopWriter = false;         // guarded by m_lock
    bool m_writerDone = true;          // no writer runs; guarded by m_lock
    FailureHandler m_onFailure;        // guarded by m_lock
    std::atomic<bool> m_recording{false};
    std::atomic<uint32_t> m_bytesWritten{0};
    // The file: the writer thread's while it runs, Start's and Stop's otherwise.
    std::FILE* m_file = nullptr;
    uint64_t m_wholeSize = 0; // end of the last whole chunk in the file
    std::thread m_writer;     // joined by Stop (and by a new Start)
};
