#include "platform/sound/VirtualClock.h"

#include <chrono>
#include <vector>

namespace sound {

namespace {
constexpr auto kTickPeriod = std::chrono::milliseconds(10);
}

CVirtualClock::CVirtualClock(Mode mode) : m_mode(mode)
{
    if (m_mode == Mode::RealTime)
        m_ticker = std::thread([this] { TickerLoop(); });
}

CVirtualClock::~CVirtualClock()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopCv.notify_all();
    if (m_ticker.joinable())
        m_ticker.join();
}

void CVirtualClock::Advance(uint32_t ms)
{
    Tick(m_nowMs.load() + ms);
}

int CVirtualClock::AddListener(Listener listener)
{
    std::lock_guard lock(m_runMutex);
    const int key = m_nextKey++;
    m_listeners.emplace(key, std::make_shared<Listener>(std::move(listener)));
    return key;
}

void CVirtualClock::RemoveListener(int key)
{
    std::lock_guard lock(m_runMutex);
    m_listeners.erase(key);
}

void CVirtualClock::Tick(uint64_t toMs)
{
    std::lock_guard lock(m_runMutex);
    const uint64_t fromMs = m_nowMs.load();
    if (toMs <= fromMs)
        return;
    m_nowMs.store(toMs);
    std::vector<int> keys;
    keys.reserve(m_listeners.size());
    for (const auto& entry : m_listeners)
        keys.push_back(entry.first);
    for (int key : keys) {
        auto it = m_listeners.find(key);
        if (it == m_listeners.end())
            continue;
        // A listener that removes itself keeps its function alive until it returns.
        const std::shared_ptr<Listener> listener = it->second;
        (*listener)(fromMs, toMs);
    }
}

void CVirtualClock::TickerLoop()
{
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(m_stopMutex);
    while (!m_stop) {
        m_stopCv.wait_for(lock, kTickPeriod, [this] { return m_stop; });
        if (m_stop)
            break;
        lock.unlock();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        Tick(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        lock.lock();
    }
}

} // namespace sound
