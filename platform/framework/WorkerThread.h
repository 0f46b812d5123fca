#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A worker thread that knows when its function has returned, so that its owner can wait for it a
// bounded time (std::thread has no timed join). A thread is never killed: its owner asks it to stop
// (run flag cleared, events set) and then waits.
//
// Destruction rule: the destructor waits for a running thread without limit. A worker uses its
// owner's members until it returns, so freeing them while it runs would be a use after free; killing
// it could leave a lock held or a buffer half written. Owners therefore ask their worker to stop
// before they are destroyed; one that still runs is waited for (with one warning in the log when it
// takes long), which at worst delays the exit instead of corrupting memory.
class CWorkerThread
{
public:
    CWorkerThread() = default;
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts fn on a new thread. False while a previous function still runs.
    bool Start(std::function<void()> fn);
    // Started and its function has not returned yet.
    bool IsRunning() const;
    // Waits up to timeoutMs for the function to return; true when it has (or nothing was started).
    // False at once when called on the worker itself.
    bool Wait(uint32_t timeoutMs);
    // True when called on this worker's own thread.
    bool IsCurrentThread() const;

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = false; // guarded by mutex
        std::thread::id id;   // guarded by mutex; the running worker's id
    };

    void Join();

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::mutex m_joinMutex; // serialises Start, Join and the destructor
    std::thread m_thread;
};

// After its owner has asked the worker to stop: waits at most timeoutMs for it to end. True when it
// has ended (at once for nullptr), false when it still runs. Holds no lock while waiting and never
// ends the thread by force.
bool WaitThreadOrTerminate(CWorkerThread* thread, uint32_t timeoutMs);
