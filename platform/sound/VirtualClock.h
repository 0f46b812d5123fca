#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace sound {

// The time base of the null sound device. In real-time mode a ticker thread advances it every
// 10 ms by the wall-clock time that passed; in manual mode only Advance moves it, so tests step
// sound through the null device deterministically.
//
// Listeners run on the thread that advances the clock (the ticker, or Advance's caller), one at a
// time, with the interval the clock just covered. RemoveListener waits for a listener that runs on
// another thread, so none runs after it returns; a listener may remove itself.
class CVirtualClock
{
public:
    enum class Mode { RealTime, Manual };
    using Listener = std::function<void(uint64_t fromMs, uint64_t toMs)>;

    explicit CVirtualClock(Mode mode);
    ~CVirtualClock();
    CVirtualClock(const CVirtualClock&) = delete;
    CVirtualClock& operator=(const CVirtualClock&) = delete;

    Mode GetMode() const { return m_mode; }
    uint64_t NowMs() const { return m_nowMs.load(); }
    // Moves the clock on by ms and runs the listeners for that interval.
    void Advance(uint32_t ms);

    int AddListener(Listener listener);
    void RemoveListener(int key);

private:
    void Tick(uint64_t toMs);
    void TickerLoop();

    const Mode m_mode;
    std::atomic<uint64_t> m_nowMs{0};

    std::recursive_mutex m_runMutex; // held while listeners run; guards m_listeners and m_nextKey
    std::map<int, std::shared_ptr<Listener>> m_listeners;
    int m_nextKey = 1;

    std::mutex m_stopMutex; // guards m_stop
    std::condition_variable m_stopCv;
    bool m_stop = false;
    std::thread m_ticker;
};

} // namespace sound
