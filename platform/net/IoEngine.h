#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Inner side of the network engine; only the layer's own sources include this.
namespace net::detail {

using Clock = std::chrono::steady_clock;

class Engine;

// Handlers whose callbacks are closed and waited for together: a listener and its accepted links.
struct GateGroup
{
    std::atomic<bool> closed{false};
};

// One registered file descriptor (or a timer-only object) served by the I/O thread.
class IoHandler
{
public:
    virtual ~IoHandler() = default;
    // Readiness of the descriptor (EPOLLIN, EPOLLOUT, ...).
    virtual void OnIo(uint32_t events) = 0;
    // Called on the I/O thread once the deadline set by RequestTick has passed.
    virtual void OnTick(Clock::time_point /*now*/) {}

    // Asks for OnTick at t (keeps the earlier of t and a pending request) and wakes the I/O thread.
    void RequestTick(Clock::time_point t);

    std::atomic<bool> m_closed{false};  // no callbacks once set
    std::shared_ptr<GateGroup> m_group; // set before registration, or null
    std::atomic<int64_t> m_deadline{INT64_MAX};
    uint64_t m_key = 0;
    std::shared_ptr<Engine> m_engine;
};

class Engine
{
public:
    ~Engine();
    // The running engine, or null before Startup / after Cleanup.
    static std::shared_ptr<Engine> Current();

    // Watches fd for events with handler; the handler stays alive while registered.
    bool Register(int fd, uint32_t events, const std::shared_ptr<IoHandler>& handler);
    // A handler without descriptor that only uses ticks.
    void RegisterTimerOnly(const std::shared_ptr<IoHandler>& handler);
    bool Modify(int fd, uint32_t events, IoHandler& handler);
    // Stops watching; the descriptor stays open (its owner closes it).
    void Unregister(int fd, IoHandler& handler);
    void Wake();
    bool OnIoThread() const;
    // Lowers the time of the engine's next tick scan to t (ticks of Clock) when t is earlier.
    void NoteDeadline(int64_t t);

    // Runs fn as a receive callback of h unless h or its group is closed; Close waits for it (see
    // CloseGate and CloseGroup).
    void Deliver(IoHandler& h, const std::function<void()>& fn);
    // Marks h closed, so that no callback of h starts any more; with wait, off the I/O thread, also
    // waits until a callback of h in progress has returned.
    void CloseGate(IoHandler& h, bool wait = true);
    // Marks the group closed; off the I/O thread, waits until no callback of any member is running.
    void CloseGroup(GateGroup& group);
    // Runs fn on the I/O thread once the handler it is serving has returned (so, called from inside
    // a callback, after that callback); at once on the caller's thread when the engine has stopped.
    void Post(std::function<void()> fn);

    // Local IPv4 of the latest TCP link made, a hint for the UDP socket's local address.
    void SetLastLocalAddress(uint32_t a) { m_lastLocalAddress = a; }
    uint32_t LastLocalAddress() const { return m_lastLocalAddress; }

    // Used by Startup / Cleanup.
    static bool Start();
    static void Stop();

private:
    Engine() = default;
    void Run();
    // Runs the posted functions; with last, marks the queue closed once it is empty.
    void RunPosted(bool last = false);

    struct State;
    std::unique_ptr<State> m_state;
    std::mutex m_gateMutex;
    std::condition_variable m_gateCv;
    int m_gateWaiters = 0;                        // closers waiting on m_gateCv; guarded by m_gateMutex
    const IoHandler* m_delivering = nullptr;      // identity only, never dereferenced
    const GateGroup* m_deliveringGroup = nullptr; // identity only, never dereferenced
    std::mutex m_postMutex;                       // guards m_posted, m_postClosed
    std::vector<std::function<void()>> m_posted;
    bool m_postClosed = false;
    std::atomic<bool> m_hasPosted{false};
    std::atomic<uint32_t> m_lastLocalAddress{0};
    // The earliest deadline any handler asked for since the last scan; INT64_MAX when none, so that
    // a loop with no ticks pending reads no clock and scans no handlers.
    std::atomic<int64_t> m_nextDeadline{INT64_MAX};
};

inline int64_t ToTicks(Clock::time_point t)
{
    return t.time_since_epoch().count();
}
inline Clock::time_point FromTicks(int64_t v)
{
    return Clock::time_point(Clock::duration(v));
}

} // namespace net::detail
