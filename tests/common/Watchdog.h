#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Guards a scope that must end in bounded time. A hang (a join that never returns, a wait nobody
// wakes) cannot fail an assertion, so once the limit has passed the watchdog names what hung and
// aborts the test program: the run fails at once, with every thread's stack in the core, instead
// of waiting for the suite's time-out.
class CWatchdog
{
public:
    CWatchdog(std::string what, std::chrono::seconds limit) : m_what(std::move(what))
    {
        m_thread = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_for(lock, limit, [this] { return m_done; })) {
                std::fprintf(stderr, "watchdog: %s still runs after %lld s (%d passes done)\n", m_what.c_str(),
                             static_cast<long long>(limit.count()), m_passes.load());
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~CWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    // What a repeated scope has got through, for the message of a hang.
    void Passed(int passes) { m_passes.store(passes); }

    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

private:
    const std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false; // guarded by m_mutex
    std::atomic<int> m_passes{0};
    std::thread m_thread;
};
