#pragma once

#include "board/CourseChunk.h"
#include "core/BoardServices.h"
#include "core/ClassCommands.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// The lesson recorder of the environment (CClientEnv::m_recorder): writes the classroom commands
// this client sends and receives, each as one chunk stamped with the milliseconds since the start,
// into one recorded-lesson file.
//
// Threads: WriteChunk and IsRecording are called from the UI thread, the receive thread, the
// screen, video and voice send threads and the lesson player's reader thread. The one lock makes
// every chunk contiguous in the file and orders it against Start and Stop; it is held for nothing
// but the file. A write that fails (a full disk, a removed medium) ends the recording at the last
// whole chunk, which leaves a file the player reads, and the failure handler is told once, on the
// writing thread, after the lock is released.
class CCourseRecorder : public ICourseRecorder, public ICourseChunkWriter
{
public:
    // The millisecond tick counter the chunk times are taken from (modulo 2^32).
    using Clock = std::function<uint32_t()>;
    using FailureHandler = std::function<void(const std::string& reason)>;

    CCourseRecorder();
    explicit CCourseRecorder(Clock clock);
    // A recording still running is finished like a normal stop.
    ~CCourseRecorder() override;
    CCourseRecorder(const CCourseRecorder&) = delete;
    CCourseRecorder& operator=(const CCourseRecorder&) = delete;

    // Begins a recording into path (created or truncated); a running one is stopped first. False
    // when the file cannot be made, with the reason in error.
    bool Start(const std::string& path, std::string* error = nullptr);
    // Ends the running recording: SCLK at the end, the final duration written over the first chunk
    // in place. Nothing when none runs.
    void Stop();

    // ICourseRecorder, ICourseChunkWriter. IsRecording is read without the lock: it only spares a
    // caller building a chunk while idle.
    bool IsRecording() const override { return m_recording.load(std::memory_order_relaxed); }
    void WriteChunk(CourseChunkType type, const void* data, uint32_t length) override;

    // 16 + n of every chunk written since the last start (the duration's rewrite counts again).
    uint32_t BytesWritten() const { return m_bytesWritten.load(); }
    std::string Path() const;
    void SetFailureHandler(FailureHandler handler);

    static uint32_t TickNow();

private:
    // Under the lock. False when the file took less than the whole chunk.
    bool WriteLocked(CourseChunkType type, const void* data, uint32_t length);
    bool WriteDurationLocked();
    // Under the lock, after a failed write: the file is cut back to its last whole chunk, closed
    // with its duration where that still fits, and the recording is over.
    void FailLocked(int error, std::string& reason);
    void CloseLocked();

    Clock m_clock;
    mutable std::recursive_mutex m_lock;
    std::string m_path;          // guarded by m_lock
    std::FILE* m_file = nullptr; // open exactly while recording; guarded by m_lock
    uint32_t m_startTime = 0;    // guarded by m_lock
    uint64_t m_wholeSize = 0;    // end of the last whole chunk; guarded by m_lock
    FailureHandler m_onFailure;  // guarded by m_lock
    std::atomic<bool> m_recording{false};
    std::atomic<uint32_t> m_bytesWritten{0};
};
