#pragma once

#include "player/MpgEvent.h"
#include "player/MpgPtrList.h"
#include "player/MpgStreamBase.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CMpgReadQueue;
struct IMediaSample;

// One queued or synchronous read.
struct CMpgReadRequest
{
    CMpgReadQueue* queue = nullptr;
    CMpgStreamBase* stream = nullptr;
    int64_t position = 0;
    bool aligned = false;
    int32_t length = 0;
    uint8_t* buffer = nullptr;
    IMediaSample* context = nullptr;
    uintptr_t user = 0;
    HRESULT result = VFW_E_TIMEOUT;

    // Reads under the stream's lock; the result and the length tell what came.
    HRESULT Complete();
};

// The reader filter's queue of reads: requests are completed in order by one worker thread; a
// flush hands back every request not yet read and waits for those being read.
class CMpgReadQueue
{
public:
    explicit CMpgReadQueue(CMpgStreamBase* stream);
    ~CMpgReadQueue();
    CMpgReadQueue(const CMpgReadQueue&) = delete;
    CMpgReadQueue& operator=(const CMpgReadQueue&) = delete;

    HRESULT Request(int64_t position, int32_t length, bool aligned, uint8_t* buffer, IMediaSample* context,
                    uintptr_t user);
    HRESULT WaitForNext(uint32_t timeoutMs, IMediaSample** context, uintptr_t* user, int32_t* bytes);
    HRESULT SyncReadAligned(int64_t position, int32_t length, uint8_t* buffer, int32_t* bytes, IMediaSample* context);
    HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer);
    HRESULT Length(int64_t* total, int64_t* available);
    long Alignment() const { return m_stream->Alignment(); }
    HRESULT BeginFlush();
    HRESULT EndFlush();

    bool IsFlushing() const;
    int QueuedRequests() const;

private:
    bool IsAligned(int64_t value) const;
    void WorkerLoop();
    void ServeRequests();

    std::mutex m_readerLock; // serialises synchronous reads
    CMpgStreamBase* m_stream;
    mutable std::mutex m_listLock; // guards the lists, counters and flags below
    bool m_flushing = false;
    CMpgPtrList m_work;
    CMpgPtrList m_done;
    // The worker waits here for a request or the stop, both set under m_listLock, so that a wake-up
    // cannot fall between its look at them and its wait.
    std::condition_variable m_workWake;
    bool m_stop = false;
    CMpgEvent m_doneEvent{true};
    int m_inProgress = 0;
    bool m_waiting = false;
    CMpgEvent m_allDoneEvent{false};
    std::thread m_worker;
};
