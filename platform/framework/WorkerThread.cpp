#include "platform/framework/WorkerThread.h"

#include <QtGlobal>

#include <chrono>

namespace {

constexpr auto kSlowStopWarning = std::chrono::seconds(5);

} // namespace

CWorkerThread::~CWorkerThread()
{
    std::lock_guard joinLock(m_joinMutex);
    if (!m_thread.joinable())
        return;
    if (IsCurrentThread()) {
        // The worker destroys its own owner: it cannot wait for itself, and its state stays alive
        // through the shared pointer its function holds.
        m_thread.detach();
        return;
    }
    {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->ended.wait_for(lock, kSlowStopWarning, [this] { return !m_state->running; })) {
            qWarning("CWorkerThread: worker still running at destruction; waiting for it to end");
            m_state->ended.wait(lock, [this] { return !m_state->running; });
        }
    }
    m_thread.join();
}

bool CWorkerThread::Start(std::function<void()> fn)
{
    std::lock_guard joinLock(m_joinMutex);
    if (IsRunning())
        return false;
    if (m_thread.joinable())
        m_thread.join(); // its function has returned; only the thread's exit is left
    {
        std::lock_guard lock(m_state->mutex);
        m_state->running = true;
        m_state->id = std::thread::id();
    }
    std::shared_ptr<State> state = m_state;
    m_thread = std::thread([state, fn = std::move(fn)] {
        struct EndMark
        {
            State& s;
            ~EndMark()
            {
                std::lock_guard lock(s.mutex);
                s.running = false;
                s.ended.notify_all();
            }
        } mark{*state};
        {
            std::lock_guard lock(state->mutex);
            state->id = std::this_thread::get_id();
        }
        fn();
    });
    return true;
}

bool CWorkerThread::IsRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

bool CWorkerThread::IsCurrentThread() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running && m_state->id == std::this_thread::get_id();
}

bool CWorkerThread::Wait(uint32_t timeoutMs)
{
    if (IsCurrentThread())
        return false;
    {
        std::unique_lock lock(m_state->mutex);
        if (!m_state->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_state->running; }))
            return false;
    }
    Join();
    return true;
}

void CWorkerThread::Join()
{
    std::lock_guard joinLock(m_joinMutex);
    if (m_thread.joinable() && !IsCurrentThread())
        m_thread.join();
}

bool WaitThreadOrTerminate(CWorkerThread* thread, uint32_t timeoutMs)
{
    return thread == nullptr || thread->Wait(timeoutMs);
}
