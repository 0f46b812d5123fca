#pragma once

#include "player/MpgStreamBase.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A stream whose reads can be held until the test lets them go.
class CGatedStream : public CMpgStreamBase
{
public:
    HRESULT SetPointer(int64_t position) override
    {
        m_position = position;
        return S_OK;
    }
    HRESULT Read(uint8_t* buffer, int32_t length, int, int32_t* bytesRead) override
    {
        std::unique_lock lk(m_mutex);
        ++m_reading;
        m_cv.notify_all();
        m_cv.wait(lk, [&] { return m_open || m_interrupted; });
        --m_reading;
        const int32_t n = m_interrupted ? 0 : length;
        for (int32_t i = 0; i < n; ++i)
            buffer[i] = static_cast<uint8_t>(m_position + i);
        *bytesRead = n;
        return S_OK;
    }
    int64_t Size(int64_t* available) override
    {
        *available = 1000000;
        return 1000000;
    }
    long Alignment() override { return 1; }
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }
    void Interrupt(bool on) override
    {
        std::lock_guard lk(m_mutex);
        m_interrupted = on;
        m_cv.notify_all();
    }
    void Open()
    {
        std::lock_guard lk(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    bool WaitReading()
    {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, std::chrono::seconds(10), [&] { return m_reading > 0; });
    }

private:
    std::recursive_mutex m_lock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int64_t m_position = 0;
    int m_reading = 0;
    bool m_open = false;
    bool m_interrupted = false;
};
