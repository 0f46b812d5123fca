#include "platform/net/NetEngine.h"
#include "platform/net/IoEngine.h"
#include "platform/net/NetSocket.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <vector>

namespace net::detail {

namespace {
std::mutex g_engineMutex;
std::shared_ptr<Engine> g_engine;
int g_startCount = 0;
} // namespace

struct Engine::State
{
    int epollFd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::thread::id threadId;
    std::atomic<bool> stop{false};
    std::mutex mapMutex; // guards handlers and nextKey
    std::map<uint64_t, std::shared_ptr<IoHandler>> handlers;
    uint64_t nextKey = 1;
};

void IoHandler::RequestTick(Clock::time_point t)
{
    int64_t v = ToTicks(t);
    int64_t cur = m_deadline.load();
    while (v < cur && !m_deadline.compare_exchange_weak(cur, v)) {
    }
    if (v < cur && m_engine) {
        m_engine->NoteDeadline(v);
        m_engine->Wake();
    }
}

void Engine::NoteDeadline(int64_t t)
{
    int64_t cur = m_nextDeadline.load();
    while (t < cur && !m_nextDeadline.compare_exchange_weak(cur, t)) {
    }
}

Engine::~Engine()
{
    if (!m_state)
        return;
    if (m_state->epollFd >= 0)
        ::close(m_state->epollFd);
    if (m_state->wakeFd >= 0)
        ::close(m_state->wakeFd);
}

std::shared_ptr<Engine> Engine::Current()
{
    std::lock_guard lk(g_engineMutex);
    return g_engine;
}

bool Engine::Start()
{
    std::lock_guard lk(g_engineMutex);
    if (g_startCount++ > 0)
        return true;
    std::shared_ptr<Engine> e(new Engine());
    e->m_state = std::make_unique<State>();
    e->m_state->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    e->m_state->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (e->m_state->epollFd < 0 || e->m_state->wakeFd < 0) {
        --g_startCount;
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    ::epoll_ctl(e->m_state->epollFd, EPOLL_CTL_ADD, e->m_state->wakeFd, &ev);
    // The thread keeps the engine alive: a Cleanup from inside a callback detaches it, and the loop
    // still runs until that callback has returned.
    e->m_state->thread = std::thread([e] { e->Run(); });
    e->m_state->threadId = e->m_state->thread.get_id();
    g_engine = std::move(e);
    return true;
}

void Engine::Stop()
{
    std::shared_ptr<Engine> e;
    {
        std::lock_guard lk(g_engineMutex);
        if (g_startCount == 0 || --g_startCount > 0)
            return;
        e = std::move(g_engine);
    }
    if (!e)
        return;
    e->m_state->stop = true;
    e->Wake();
    if (e->m_state->thread.joinable()) {
        if (e->m_state->thread.get_id() == std::this_thread::get_id())
            e->m_state->thread.detach(); // Cleanup from a callback: the loop ends after it
        else
            e->m_state->thread.join();
    }
    std::map<uint64_t, std::shared_ptr<IoHandler>> handlers;
    {
        std::lock_guard lk(e->m_state->mapMutex);
        handlers.swap(e->m_state->handlers);
    }
    for (auto& [key, h] : handlers)
        h->m_closed = true;
    handlers.clear();
}

bool Engine::Register(int fd, uint32_t events, const std::shared_ptr<IoHandler>& handler)
{
    {
        std::lock_guard lk(m_state->mapMutex);
        handler->m_key = m_state->nextKey++;
        m_state->handlers[handler->m_key] = handler;
    }
    NoteDeadline(handler->m_deadline.load()); // a tick asked for before the handler was known
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = handler->m_key;
    if (::epoll_ctl(m_state->epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        std::lock_guard lk(m_state->mapMutex);
        m_state->handlers.erase(handler->m_key);
        return false;
    }
    Wake(); // the loop recomputes its timeout
    return true;
}

void Engine::RegisterTimerOnly(const std::shared_ptr<IoHandler>& handler)
{
    {
        std::lock_guard lk(m_state->mapMutex);
        handler->m_key = m_state->nextKey++;
        m_state->handlers[handler->m_key] = handler;
    }
    NoteDeadline(handler->m_deadline.load());
    Wake();
}

bool Engine::Modify(int fd, uint32_t events, IoHandler& handler)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = handler.m_key;
    return ::epoll_ctl(m_state->epollFd, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void Engine::Unregister(int fd, IoHandler& handler)
{
    if (fd >= 0)
        ::epoll_ctl(m_state->epollFd, EPOLL_CTL_DEL, fd, nullptr);
    std::shared_ptr<IoHandler> keep; // released outside the lock
    std::lock_guard lk(m_state->mapMutex);
    auto it = m_state->handlers.find(handler.m_key);
    if (it != m_state->handlers.end()) {
        keep = std::move(it->second);
        m_state->handlers.erase(it);
    }
}

void Engine::Wake()
{
    uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(m_state->wakeFd, &one, sizeof one);
}

bool Engine::OnIoThread() const
{
    return std::this_thread::get_id() == m_state->threadId;
}

void Engine::Deliver(IoHandler& h, const std::function<void()>& fn)
{
    const IoHandler* outer;
    const GateGroup* outerGroup;
    {
        std::lock_guard lk(m_gateMutex);
        if (h.m_closed || (h.m_group && h.m_group->closed))
            return;
        outer = m_delivering;
        outerGroup = m_deliveringGroup;
        m_delivering = &h;
        m_deliveringGroup = h.m_group.get();
    }
    fn();
    bool waiters;
    {
        std::lock_guard lk(m_gateMutex);
        m_delivering = outer;
        m_deliveringGroup = outerGroup;
        waiters = m_gateWaiters > 0;
    }
    // Only a closer waits for a callback to end; the common case wakes nobody.
    if (waiters)
        m_gateCv.notify_all();
}

void Engine::CloseGate(IoHandler& h, bool wait)
{
    std::unique_lock lk(m_gateMutex);
    h.m_closed = true;
    if (wait && !OnIoThread()) {
        ++m_gateWaiters;
        m_gateCv.wait(lk, [&] { return m_delivering != &h; });
        --m_gateWaiters;
    }
}

void Engine::CloseGroup(GateGroup& group)
{
    std::unique_lock lk(m_gateMutex);
    group.closed = true;
    if (!OnIoThread()) {
        ++m_gateWaiters;
        m_gateCv.wait(lk, [&] { return m_deliveringGroup != &group; });
        --m_gateWaiters;
    }
}

void Engine::Post(std::function<void()> fn)
{
    {
        std::lock_guard lk(m_postMutex);
        if (!m_postClosed) {
            m_posted.push_back(std::move(fn));
            m_hasPosted = true;
            fn = nullptr;
        }
    }
    if (fn)
        fn(); // no I/O thread any more, so no callback can be running
    else
        Wake();
}

void Engine::RunPosted(bool last)
{
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lk(m_postMutex);
            if (m_posted.empty()) {
                m_hasPosted = false;
                if (last)
                    m_postClosed = true;
                return;
            }
            batch.swap(m_posted);
        }
        for (auto& fn : batch)
            fn();
    }
}

void Engine::Run()
{
    std::vector<epoll_event> events(64);
    std::vector<std::shared_ptr<IoHandler>> due;
    while (!m_state->stop) {
        int timeoutMs = -1;
        const int64_t next = m_nextDeadline.load();
        if (next != INT64_MAX) {
            const auto wait = FromTicks(next) - Clock::now();
            timeoutMs = wait <= Clock::duration::zero()
                            ? 0
                            : static_cast<int>(
                                  std::min<int64_t>(60000, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        }
        int n = ::epoll_wait(m_state->epollFd, events.data(), static_cast<int>(events.size()), timeoutMs);
        if (m_state->stop)
            break;
        for (int i = 0; i < n; ++i) {
            uint64_t key = events[i].data.u64;
            if (key == 0) {
                uint64_t v;
                while (::read(m_state->wakeFd, &v, sizeof v) > 0) {
                }
                continue;
            }
            std::shared_ptr<IoHandler> h;
            {
                std::lock_guard lk(m_state->mapMutex);
                auto it = m_state->handlers.find(key);
                if (it != m_state->handlers.end())
                    h = it->second;
            }
            if (h && !h->m_closed)
                h->OnIo(events[i].events);
            h.reset();
            if (m_hasPosted)
                RunPosted();
        }
        if (m_nextDeadline.load() != INT64_MAX) {
            const auto now = Clock::now();
            if (m_nextDeadline.load() <= ToTicks(now)) {
                // Every handler's deadline is looked at again: the due ones tick, the others set the
                // next scan. A tick asked for meanwhile lowers it on its own.
                m_nextDeadline.store(INT64_MAX);
                due.clear();
                {
                    std::lock_guard lk(m_state->mapMutex);
                    for (auto& [key, h] : m_state->handlers) {
                        const int64_t d = h->m_deadline.load();
                        if (d <= ToTicks(now))
                            due.push_back(h);
                        else if (d != INT64_MAX)
                            NoteDeadline(d);
                    }
                }
                for (auto& h : due) {
                    h->m_deadline = INT64_MAX;
                    if (!h->m_closed)
                        h->OnTick(now);
                }
                due.clear();
            }
        }
        if (m_hasPosted)
            RunPosted();
    }
    RunPosted(true);
}

} // namespace net::detail

namespace net {

bool Startup()
{
    return detail::Engine::Start();
}
void Cleanup()
{
    detail::Engine::Stop();
}
bool IsStarted()
{
    return detail::Engine::Current() != nullptr;
}
bool OnIoThread()
{
    auto e = detail::Engine::Current();
    return e && e->OnIoThread();
}

std::string AddressText(uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

uint32_t AddressFromText(const std::string& text, bool* ok)
{
    in_addr a{};
    bool good = ::inet_pton(AF_INET, text.c_str(), &a) == 1;
    if (ok)
        *ok = good;
    return good ? a.s_addr : 0;
}

} // namespace net
