#include "platform/net/ListenSocket.h"
#include "platform/net/TcpLink.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>

namespace net::detail {

namespace {

// Descriptors a listener holds back so that the rest of the process (files, new sockets, and the
// sanitizers' own checks) still has some once the links have taken every other one.
constexpr size_t kReserveDescriptors = 4;
// How often a paused listener looks for free descriptors again when no link of its own closes.
constexpr auto kPausedRetry = std::chrono::milliseconds(250);

} // namespace

class AcceptedLink;

class TcpListener : public IoHandler
{
public:
    TcpListener(int fd, CListenSocket* owner, ReceiveCallback cb, AcceptCallback accept)
        : m_fd(fd), m_owner(owner), m_callback(std::move(cb)), m_accept(std::move(accept))
    {
        m_group = std::make_shared<GateGroup>();
    }
    ~TcpListener() override
    {
        ReleaseReserve();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void OnIo(uint32_t events) override;
    void OnTick(Clock::time_point now) override;
    void Close();
    // Holds the reserve descriptors; false when they are not all to be had.
    bool AcquireReserve();
    void ReleaseReserve();
    // On the I/O thread: stops and restarts watching for new links while descriptors are short.
    void PauseAccepting();
    void ResumeAccepting();
    // From any thread: a link of ours has gone, so a descriptor may be free again.
    void LinkFreed();
    // Frees the link unless a Close of it is in progress (that call hands it back when it ends).
    void Remove(AcceptedLink* link);
    // Frees every closed link that no Close call is still inside; on the I/O thread only.
    void Sweep();
    // Brackets a CAcceptedLink::Close: the link is not freed in between.
    void Pin(AcceptedLink* link);
    void Unpin(AcceptedLink* link);
    int Count()
    {
        std::lock_guard lk(m_mutex);
        return static_cast<int>(m_links.size());
    }

    int m_fd;
    CListenSocket* m_owner;
    ReceiveCallback m_callback;
    AcceptCallback m_accept;
    std::mutex m_mutex; // guards m_links, m_stopping and every link's m_closers
    std::map<AcceptedLink*, std::unique_ptr<AcceptedLink>> m_links;
    bool m_stopping = false; // Close has begun: no link is added any more
    std::weak_ptr<TcpListener> m_self;
    // I/O thread only (and Create, before registration):
    std::array<int, kReserveDescriptors> m_reserve{-1, -1, -1, -1};
    bool m_paused = false;
};

class AcceptedLink : public CAcceptedLink
{
public:
    AcceptedLink(std::shared_ptr<TcpListener> listener) : m_listener(std::move(listener)) {}
    ~AcceptedLink() override
    {
        // Freed only once no callback of the link can be running (see TcpListener).
        if (m_tcp)
            m_tcp->Close(false);
    }
    int Send(const void* data, int length, int) override { return m_tcp->Send(data, length); }
    int GetRemainSize() const override { return m_tcp->RemainCount(); }
    uint64_t GetRemainBytes() const override { return m_tcp->RemainBytes(); }
    void SetMaxMessageSize(uint32_t size) override { m_tcp->SetMaxMessageSize(size); }
    uint32_t GetPeerAddress() const override { return m_tcp->PeerAddress(); }
    uint16_t GetPeerPort() const override { return m_tcp->PeerPort(); }
    CListenSocket* Listener() const override { return m_listener->m_owner; }
    net::ReadingControl Reading() const override { return net::ReadingControl(m_tcp); }
    void Close() override
    {
        // It does not wait for a callback of the link in progress: the closer may hold a lock that
        // the callback is waiting for. The I/O thread frees the link after that callback instead.
        std::shared_ptr<TcpListener> listener = m_listener;
        listener->Pin(this);
        m_tcp->Close(false);
        listener->Unpin(this); // this object may be gone from here on
    }

    std::shared_ptr<TcpListener> m_listener;
    std::shared_ptr<TcpLink> m_tcp;
    int m_closers = 0; // Close calls in progress; guarded by the listener's m_mutex
};

bool TcpListener::AcquireReserve()
{
    for (int& fd : m_reserve) {
        if (fd < 0)
            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
    }
    return true;
}

void TcpListener::ReleaseReserve()
{
    for (int& fd : m_reserve) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TcpListener::PauseAccepting()
{
    // Level-triggered readiness would report the waiting links again at once: stop watching.
    ReleaseReserve();
    if (!m_paused && m_engine)
        m_engine->Modify(m_fd, 0, *this);
    m_paused = true;
    RequestTick(Clock::now() + kPausedRetry);
}

void TcpListener::ResumeAccepting()
{
    if (!m_paused || m_closed)
        return;
    if (!AcquireReserve()) {
        ReleaseReserve(); // all or none, so a part held back does not starve the others
        RequestTick(Clock::now() + kPausedRetry);
        return;
    }
    m_paused = false;
    if (m_engine)
        m_engine->Modify(m_fd, EPOLLIN, *this);
}

void TcpListener::OnTick(Clock::time_point)
{
    ResumeAccepting();
}

void TcpListener::LinkFreed()
{
    // Runs after the handler in progress has returned, when the link's descriptor is closed.
    if (m_engine)
        m_engine->Post([weak = m_self] {
            if (auto self = weak.lock())
                self->ResumeAccepting();
        });
}

void TcpListener::OnIo(uint32_t)
{
    for (int i = 0; i < 64 && !m_closed && !m_paused; ++i) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                PauseAccepting();
            return;
        }
        // The link took the last descriptor besides the reserve: hand the reserve back to the
        // process and take no more links until descriptors are free again.
        if (const int probe = ::fcntl(m_reserve[0] >= 0 ? m_reserve[0] : fd, F_DUPFD_CLOEXEC, 0); probe >= 0)
            ::close(probe);
        else
            PauseAccepting();
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto self = m_self.lock();
        auto link = std::make_unique<AcceptedLink>(self);
        AcceptedLink* raw = link.get();
        link->m_tcp = std::make_shared<TcpLink>(fd, raw, m_callback);
        link->m_tcp->m_group = m_group;
        std::weak_ptr<TcpListener> weak = m_self;
        link->m_tcp->m_onPeerClosed = [weak, raw] {
            if (auto l = weak.lock())
                l->Remove(raw);
        };
        auto tcp = link->m_tcp;
        {
            std::lock_guard lk(m_mutex);
            if (m_stopping)
                return; // the link goes unregistered with its descriptor
            m_links[raw] = std::move(link);
        }
        if (!TcpLink::Attach(tcp, m_engine)) {
            Remove(raw);
            continue;
        }
        if (m_accept)
            m_engine->Deliver(*this, [&] { m_accept(raw, sa.sin_addr.s_addr, ntohs(sa.sin_port)); });
    }
}

void TcpListener::Remove(AcceptedLink* link)
{
    std::unique_ptr<AcceptedLink> gone; // freed outside the lock
    {
        std::lock_guard lk(m_mutex);
        auto it = m_links.find(link);
        if (it == m_links.end() || it->second->m_closers > 0)
            return;
        gone = std::move(it->second);
        m_links.erase(it);
    }
    gone.reset();
    LinkFreed();
}

void TcpListener::Sweep()
{
    std::vector<std::unique_ptr<AcceptedLink>> gone;
    {
        std::lock_guard lk(m_mutex);
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (it->second->m_closers == 0 && it->second->m_tcp->m_closed) {
                gone.push_back(std::move(it->second));
                it = m_links.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (gone.empty())
        return;
    gone.clear();
    LinkFreed();
}

void TcpListener::Pin(AcceptedLink* link)
{
    std::lock_guard lk(m_mutex);
    ++link->m_closers;
}

void TcpListener::Unpin(AcceptedLink* link)
{
    {
        std::lock_guard lk(m_mutex);
        if (--link->m_closers > 0)
            return;
    }
    // The closer holds a reference to this listener, so m_self is alive.
    m_engine->Post([self = m_self.lock()] { self->Sweep(); });
}

void TcpListener::Close()
{
    {
        std::lock_guard lk(m_mutex);
        m_stopping = true;
    }
    m_closed = true;
    if (m_engine) {
        // After this no callback of the listener or of any of its links runs or starts.
        m_engine->CloseGroup(*m_group);
        m_engine->Unregister(m_fd, *this);
    }
    auto gone = std::make_shared<std::vector<std::unique_ptr<AcceptedLink>>>();
    {
        std::lock_guard lk(m_mutex);
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (it->second->m_closers == 0) {
                gone->push_back(std::move(it->second));
                it = m_links.erase(it);
            } else {
                ++it; // its Close in progress hands it back for freeing
            }
        }
    }
    for (auto& link : *gone)
        link->m_tcp->Close(false); // at once, so that sends on them fail from here on
    // From inside a callback the caller may still be using its link: free them after it returns.
    if (m_engine && m_engine->OnIoThread())
        m_engine->Post([gone] { gone->clear(); });
    else
        gone->clear(); // each link closes in its destructor
}

} // namespace net::detail

using namespace net::detail;

CListenSocket::CListenSocket() = default;

CListenSocket::~CListenSocket()
{
    Close();
}

int CListenSocket::Create(net::ReceiveCallback callback, uint16_t port, net::AcceptCallback acceptCallback,
                          const char* bindAddress)
{
    Close();
    auto engine = Engine::Current();
    if (!engine || !callback)
        return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = INADDR_ANY;
    if (bindAddress && *bindAddress) {
        bool ok = false;
        sa.sin_addr.s_addr = net::AddressFromText(bindAddress, &ok);
        if (!ok)
            return 0;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return 0;
    }
    auto l = std::make_shared<TcpListener>(fd, this, std::move(callback), std::move(acceptCallback));
    l->m_self = l;
    l->m_engine = engine;
    l->AcquireReserve(); // without it the first accept that finds no descriptor pauses
    if (!engine->Register(fd, EPOLLIN, l))
        return 0;
    std::lock_guard lk(m_mutex);
    m_listener = std::move(l);
    return 1;
}

void CListenSocket::Close()
{
    std::shared_ptr<TcpListener> l;
    {
        std::lock_guard lk(m_mutex);
        l = std::move(m_listener);
    }
    if (l)
        l->Close();
}

bool CListenSocket::IsListening() const
{
    std::lock_guard lk(m_mutex);
    return m_listener != nullptr;
}

uint16_t CListenSocket::GetLocalPort() const
{
    std::lock_guard lk(m_mutex);
    if (!m_listener)
        return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_listener->m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

int CListenSocket::LinkCount() const
{
    std::shared_ptr<TcpListener> l;
    {
        std::lock_guard lk(m_mutex);
        l = m_listener;
    }
    return l ? l->Count() : 0;
}
