#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A signalled/unsignalled flag that threads wait on. A manual-reset event stays set until Reset and
// releases every waiter; an auto-reset event releases one waiter and clears itself.
class Event
{
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was set within timeoutMs (kInfinite waits without limit).
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;

private:
    const bool m_manualReset;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set; // guarded by m_mutex
};
