#include "core/session/LoginThread.h"

#include "core/session/SessionCommands.h"
#include "platform/framework/MessageTarget.h"

#include <chrono>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kMsgBarrier = WM_USER + 1;

} // namespace

LoginResult LoginResultOfReply(const SessionCommand& reply)
{
    if (reply.kind != SessionKind::LoginReply)
        return LoginResultBadReply;
    return LoginResultFromReply(reply.subCode);
}

struct CLoginThread::Attempt : std::enable_shared_from_this<Attempt>
{
    LoginSettings settings;
    LoginSockets sockets;
    CMessageTargetRef barrier;
    std::shared_ptr<Attempt> previous; // waited for before the sockets are touched

    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex:
    ILoginObserver* observer = nullptr;
    bool stop = false;
    bool armed = false;    // the request is going out; a reply completes this attempt
    bool replying = false; // the reply side is handling the reply
    bool replied = false;
    LoginResult result = LoginResultTimeOut;
    uint64_t barrierPosted = 0;
    uint64_t barrierPassed = 0;
    bool closeOnExit = false; // cancelled while still running: the thread closes the sockets itself
    bool ended = false;

    enum class Wait { Passed, Stopped, TimedOut };

    bool Stopped()
    {
        std::lock_guard lock(mutex);
        return stop;
    }

    void Progress(LoginStage stage)
    {
        std::lock_guard lock(mutex);
        if (observer && !stop)
            observer->OnLoginProgress(stage);
    }

    // Waits until every packet queued on the UI thread before now has been handled there.
    Wait Drain(std::optional<Clock::time_point> deadline);
    std::optional<LoginResult> Execute();
};

// Runs on the UI thread, behind every packet queued there before it was posted.
class CLoginThread::CBarrier : public CMessageTarget
{
protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM, CMessagePayload* payload) override
    {
        if (msg != kMsgBarrier)
            return 0;
        auto* holder = dynamic_cast<CPayloadOf<std::shared_ptr<Attempt>>*>(payload);
        if (!holder || !holder->value)
            return 0;
        Attempt& a = *holder->value;
        {
            std::lock_guard lock(a.mutex);
            if (wParam > a.barrierPassed)
                a.barrierPassed = wParam;
        }
        a.cv.notify_all();
        return 0;
    }
};

CLoginThread::Attempt::Wait CLoginThread::Attempt::Drain(std::optional<Clock::time_point> deadline)
{
    std::unique_lock lock(mutex);
    const uint64_t seq = ++barrierPosted;
    lock.unlock();
    // Without a UI queue to wait for (it is gone) there is nothing left to drain.
    if (!barrier.PostMessage(kMsgBarrier, static_cast<WPARAM>(seq), 0, MakePayload(shared_from_this())))
        return Wait::Passed;
    lock.lock();
    while (barrierPassed < seq) {
        if (stop)
            return Wait::Stopped;
        if (deadline) {
            if (cv.wait_until(lock, *deadline) == std::cv_status::timeout && barrierPassed < seq && !stop)
                return Wait::TimedOut;
        } else {
            cv.wait(lock);
        }
    }
    return stop ? Wait::Stopped : Wait::Passed;
}

std::optional<LoginResult> CLoginThread::Attempt::Execute()
{
    const LoginSettings& s = settings;
    CConnectSocket& link = *sockets.sessionLink;
    CUDPCastSocket& udp = *sockets.udp;
    Progress(LoginStage::Connecting);

    // The UDP socket's own result does not stop the login: media then goes through the server.
    udp.Create(sockets.receive, sockets.notify, 0, nullptr, s.connectType, s.proxyHost.c_str(),
               net::HostToNet16(s.proxyPort), s.proxyUser.c_str(), s.proxyPassword.c_str());
    udp.SetSendSpeed(s.sendSpeed);
    if (Stopped())
        return std::nullopt;

    link.SetConnectTimeout(s.connectTimeoutMs);
    const int connected =
        link.Create(sockets.receive, s.serverHost.c_str(), net::HostToNet16(s.serverPort), s.connectType,
                    s.proxyHost.c_str(), net::HostToNet16(s.proxyPort), s.proxyUser.c_str(), s.proxyPassword.c_str());
    if (Stopped())
        return std::nullopt;
    if (!connected)
        return LoginResultConnectFailed;

    LoginRequest request = s.request;
    request.localAddress = udp.LocalIPAddress();
    request.localPort = udp.GetLocalPort();
    if (sockets.onConnected)
        sockets.onConnected(link.GetPeerAddress(), request.localAddress);

    std::optional<Clock::time_point> deadline;
    if (s.replyTimeoutMs)
        deadline = Clock::now() + std::chrono::milliseconds(s.replyTimeoutMs);

    // Whatever an earlier link left in the UI queue is handled before the wait is armed.
    switch (Drain(deadline)) {
    case Wait::Stopped:
        return std::nullopt;
    case Wait::TimedOut:
        return LoginResultTimeOut;
    case Wait::Passed:
        break;
    }
    {
        std::lock_guard lock(mutex);
        if (stop)
            return std::nullopt;
        armed = true; // before the request leaves: the fastest reply still finds the wait
    }
    const std::vector<uint8_t> bytes = request.Pack();
    if (link.Send(bytes.data(), static_cast<int>(bytes.size()), 1) == 0)
        return LoginResultLinkClosed;
    Progress(LoginStage::WaitingReply);

    std::unique_lock lock(mutex);
    for (;;) {
        if (stop)
            return std::nullopt;
        if (replied)
            return result;
        if (replying) {
            cv.wait(lock);
            continue;
        }
        if (deadline && Clock::now() >= *deadline)
            return LoginResultTimeOut;
        if (!link.IsConnected()) {
            // The reply may have arrived just before the link went: it is queued ahead of the barrier.
            lock.unlock();
            const Wait drained = Drain(deadline);
            lock.lock();
            if (stop || drained == Wait::Stopped)
                return std::nullopt;
            if (replied)
                return result;
            if (replying)
                continue;
            return LoginResultLinkClosed;
        }
        cv.wait_for(lock, std::chrono::milliseconds(kLinkCheckMs));
    }
}

void CLoginThread::Run(const std::shared_ptr<Attempt>& attempt)
{
    Attempt& a = *attempt;
    if (std::shared_ptr<Attempt> previous = std::move(a.previous)) {
        // The sockets are the previous attempt's until its thread has ended.
        std::unique_lock prevLock(previous->mutex);
        while (!previous->ended) {
            previous->cv.wait_for(prevLock, std::chrono::milliseconds(kLinkCheckMs));
            if (a.Stopped())
                break;
        }
    }

    std::optional<LoginResult> result;
    if (!a.Stopped())
        result = a.Execute();

    std::lock_guard lock(a.mutex);
    if (result && !a.stop) {
        if (*result != LoginResultOk) {
            a.sockets.sessionLink->Close();
            a.sockets.udp->Close();
        }
        if (a.observer)
            a.observer->OnLoginResult(*result);
    }
    if (a.closeOnExit) {
        a.sockets.sessionLink->Close();
        a.sockets.udp->Close();
    }
    a.observer = nullptr;
    a.armed = false;
    a.ended = true;
    a.cv.notify_all();
}

CLoginThread::CLoginThread() : m_barrier(std::make_unique<CBarrier>()) {}

CLoginThread::~CLoginThread()
{
    Cancel(3000);
    // Every worker is waited for by its destructor; none touches this object.
    m_workers.clear();
}

void CLoginThread::Start(LoginSettings settings, LoginSockets sockets, ILoginObserver* observer)
{
    std::shared_ptr<Attempt> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = m_current;
    }
    if (previous)
        Stop(previous, 1000, false);

    auto attempt = std::make_shared<Attempt>();
    attempt->settings = std::move(settings);
    attempt->sockets = std::move(sockets);
    attempt->barrier = m_barrier->MessageRef();
    attempt->observer = observer;
    if (previous) {
        std::lock_guard lock(previous->mutex);
        if (!previous->ended)
            attempt->previous = previous;
    }

    // Finished workers are let go; a running one stays until it ends.
    std::erase_if(m_workers, [](const std::unique_ptr<CWorkerThread>& w) { return !w->IsRunning(); });
    auto worker = std::make_unique<CWorkerThread>();
    {
        std::lock_guard lock(m_mutex);
        m_current = attempt;
    }
    worker->Start([attempt] { Run(attempt); });
    m_workers.push_back(std::move(worker));
}

bool CLoginThread::Stop(const std::shared_ptr<Attempt>& a, uint32_t waitMs, bool closeSockets)
{
    {
        std::lock_guard lock(a->mutex);
        a->observer = nullptr;
        a->stop = true;
    }
    a->cv.notify_all();
    // Aborts a connection attempt in progress; an open link is left to the caller.
    a->sockets.sessionLink->Disconnect();

    std::unique_lock lock(a->mutex);
    a->cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return a->ended; });
    const bool ended = a->ended;
    if (closeSockets) {
        if (ended) {
            lock.unlock();
            a->sockets.sessionLink->Close();
            a->sockets.udp->Close();
        } else {
            a->closeOnExit = true;
        }
    }
    return ended;
}

bool CLoginThread::Cancel(uint32_t waitMs)
{
    std::shared_ptr<Attempt> a;
    {
        std::lock_guard lock(m_mutex);
        a = m_current;
        m_current.reset();
    }
    if (!a)
        return !IsRunning();
    if (Stop(a, waitMs, true)) {
        // The attempt marks itself ended just before its thread returns: wait for that too, so a
        // caller told "stopped" never sees the thread still running.
        for (const auto& w : m_workers)
            w->Wait(waitMs);
    }
    return !IsRunning();
}

bool CLoginThread::Release(uint32_t waitMs)
{
    std::shared_ptr<Attempt> a;
    {
        std::lock_guard lock(m_mutex);
        a = m_current;
        m_current.reset();
    }
    if (!a)
        return true;
    return Stop(a, waitMs, false);
}

bool CLoginThread::IsAwaitingReply() const
{
    std::lock_guard lock(m_mutex);
    if (!m_current)
        return false;
    std::lock_guard attemptLock(m_current->mutex);
    return m_current->armed && !m_current->replying && !m_current->replied && !m_current->stop;
}

bool CLoginThread::BeginReply()
{
    std::lock_guard lock(m_mutex);
    if (!m_current)
        return false;
    std::lock_guard attemptLock(m_current->mutex);
    if (!m_current->armed || m_current->replying || m_current->replied || m_current->stop)
        return false;
    m_current->replying = true;
    return true;
}

void CLoginThread::CompleteReply(LoginResult result)
{
    std::shared_ptr<Attempt> a;
    {
        std::lock_guard lock(m_mutex);
        a = m_current;
    }
    if (!a)
        return;
    {
        std::lock_guard lock(a->mutex);
        if (!a->armed || a->replied || a->stop)
            return;
        a->replying = false;
        a->replied = true;
        a->result = result;
    }
    a->cv.notify_all();
}

bool CLoginThread::IsRunning() const
{
    for (const auto& w : m_workers)
        if (w->IsRunning())
            return true;
    return false;
}
