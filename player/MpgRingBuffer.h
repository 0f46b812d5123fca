#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// The player's first-in-first-out store of stream bytes that follow the head. Writers are the
// client's threads, readers the media graph's; every operation holds the ring's own lock.
// A write never overruns bytes not yet read and a read delivers all it asks for or nothing.
class CMpgRingBuffer
{
public:
    CMpgRingBuffer() = default;
    CMpgRingBuffer(const CMpgRingBuffer&) = delete;
    CMpgRingBuffer& operator=(const CMpgRingBuffer&) = delete;

    // Allocates the block (the old one freed); offsets and fill 0. 1 on success.
    int SetCapacity(int32_t capacity);
    // Appends the bytes. A write that does not fit the free space is refused whole (0 answered);
    // the client empties the ring first when it is nearly full.
    int Write(const uint8_t* data, int32_t length);
    // Delivers length bytes in order, or nothing when fewer are held: answers length or 0.
    int32_t Read(uint8_t* buffer, int32_t length);
    // Waits until at least length bytes are held, or the time is up; true when they are. Every
    // write wakes the waiters.
    bool WaitForFill(int32_t length, std::chrono::milliseconds timeout) const;
    // Empty again: offsets and fill 0, the block zeroed.
    void Reset();
    bool IsEmpty() const;

    int32_t Capacity() const;
    int32_t Fill() const;
    int32_t WriteOffset() const;
    int32_t ReadOffset() const;
    // A copy of the block's bytes (tests).
    bool BlockIsZero() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_written;
    std::unique_ptr<uint8_t[]> m_data;
    int32_t m_capacity = 0;
    int32_t m_write = 0;
    int32_t m_read = 0;
    int32_t m_fill = 0;
};
