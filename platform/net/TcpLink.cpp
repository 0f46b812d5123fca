#include "platform/net/TcpLink.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace net::detail {

namespace {
constexpr uint32_t kBaseEvents = EPOLLIN | EPOLLRDHUP;
constexpr size_t kReadChunk = 256 * 1024;
// Bytes read per readiness report before other sockets get their turn.
constexpr size_t kReadBudget = 1u << 20;
// Frames given to one system call.
constexpr int kFramesPerWrite = 64;

// The links that were sent to in the I/O thread's current round, and whether their flush is posted.
thread_local std::vector<std::shared_ptr<TcpLink>> t_gathered;
thread_local bool t_flushPosted = false;
} // namespace

TcpLink::TcpLink(int fd, CNetSocket* owner, ReceiveCallback callback)
    : m_fd(fd), m_owner(owner), m_callback(std::move(callback))
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        m_peerAddress = sa.sin_addr.s_addr;
        m_peerPort = ntohs(sa.sin_port);
    }
    len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
        m_localAddress = sa.sin_addr.s_addr;
        m_localPort = ntohs(sa.sin_port);
    }
}

TcpLink::~TcpLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TcpLink::Attach(const std::shared_ptr<TcpLink>& link, const std::shared_ptr<Engine>& engine)
{
    link->m_engine = engine;
    link->m_armed = kBaseEvents;
    if (!engine->Register(link->m_fd, kBaseEvents, link)) {
        link->m_closed = true;
        link->m_connected = false;
        return false;
    }
    return true;
}

size_t TcpLink::RemainBytes() const
{
    int inSystem = 0;
    if (::ioctl(m_fd, SIOCOUTQ, &inSystem) != 0 || inSystem < 0)
        inSystem = 0;
    std::lock_guard lk(m_sendMutex);
    return m_queuedBytes + static_cast<size_t>(inSystem);
}

int TcpLink::Send(const void* data, int length)
{
    if (!m_connected || m_closed || length <= 0 || static_cast<uint32_t>(length) > kMaxFrameSize || !data)
        return 0;
    bool gather = false;
    {
        std::lock_guard lk(m_sendMutex);
        if (m_queuedBytes + static_cast<size_t>(length) + 4 > kMaxQueuedBytes)
            return 0;
        std::vector<uint8_t> frame;
        frame.reserve(static_cast<size_t>(length) + 4);
        AppendFrame(frame, data, static_cast<size_t>(length));
        m_queuedBytes += frame.size();
        m_queue.push_back(std::move(frame));
        ++m_remain;
        if (m_queue.size() == 1 && m_engine && m_engine->OnIoThread()) {
            // Inside a receive callback: this round's frames go out together after it (unless a
            // write is already due).
            gather = !m_flushPending && !m_wantOut;
            m_flushPending = m_flushPending || gather;
        } else {
            // Write at once when nothing is waiting before us; the rest goes out from the I/O thread.
            if (m_queue.size() == 1 && !FlushLocked()) {
                // The I/O thread sees the error on its next read.
            }
            UpdateInterestLocked();
        }
    }
    if (gather)
        FlushAfterRound();
    return length;
}

void TcpLink::FlushAfterRound()
{
    // On the I/O thread, outside m_sendMutex: a post may run at once when the engine has stopped.
    t_gathered.push_back(shared_from_this());
    if (!t_flushPosted) {
        t_flushPosted = true;
        m_engine->Post([] { FlushGathered(); });
    }
}

void TcpLink::FlushGathered()
{
    std::vector<std::shared_ptr<TcpLink>> links;
    links.swap(t_gathered);
    t_flushPosted = false;
    for (const std::shared_ptr<TcpLink>& link : links) {
        std::lock_guard lk(link->m_sendMutex);
        link->m_flushPending = false;
        if (link->m_closed)
            continue;
        link->FlushLocked();
        link->UpdateInterestLocked();
    }
}

bool TcpLink::FlushLocked()
{
    while (!m_queue.empty()) {
        iovec iov[kFramesPerWrite];
        int n = 0;
        size_t off = m_headOffset;
        for (auto it = m_queue.begin(); it != m_queue.end() && n < kFramesPerWrite; ++it, ++n) {
            iov[n].iov_base = it->data() + off;
            iov[n].iov_len = it->size() - off;
            off = 0;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = static_cast<size_t>(n);
        ssize_t w = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        size_t left = static_cast<size_t>(w);
        m_queuedBytes -= left;
        while (left > 0 && !m_queue.empty()) {
            size_t rest = m_queue.front().size() - m_headOffset;
            if (left >= rest) {
                left -= rest;
                m_queue.pop_front();
                m_headOffset = 0;
                --m_remain;
            } else {
                m_headOffset += left;
                left = 0;
            }
        }
    }
    return true;
}

void TcpLink::UpdateInterestLocked()
{
    if (m_closed || !m_engine)
        return;
    m_wantOut = !m_queue.empty();
    const uint32_t out = m_wantOut ? uint32_t(EPOLLOUT) : 0u;
    uint32_t events = kBaseEvents | out;
    if (m_readPaused) {
        if (m_pausedHangup)
            return;
        events = EPOLLONESHOT | out;
    }
    if (events == m_armed)
        return;
    m_armed = events;
    m_engine->Modify(m_fd, events, *this);
}

void TcpLink::PauseReading()
{
    std::lock_guard lk(m_sendMutex);
    if (m_closed || m_readPaused.exchange(true))
        return;
    UpdateInterestLocked();
}

void TcpLink::ResumeReading()
{
    {
        std::lock_guard lk(m_sendMutex);
        if (!m_readPaused.exchange(false) || m_closed)
            return;
        m_pausedHangup = false;
        UpdateInterestLocked();
    }
    // What was read before the pause goes first, also when the peer sends nothing more.
    if (m_engine)
        m_engine->Post([weak = weak_from_this()] {
            if (std::shared_ptr<TcpLink> self = weak.lock())
                self->DeliverHeld();
        });
}

void TcpLink::DeliverMessage(const uint8_t* data, size_t length)
{
    if (m_closed)
        return;
    m_engine->Deliver(*this, [&] { m_callback(data, static_cast<int32_t>(length), m_owner); });
}

void TcpLink::DeliverHeld()
{
    if (m_closed || m_readPaused || m_decoder.Pending() == 0)
        return;
    if (!m_decoder.Feed(
            nullptr, 0, [this](const uint8_t* p, size_t len) { DeliverMessage(p, len); },
            [this] { return m_readPaused.load(); }))
        PeerClosed();
}

void TcpLink::OnIo(uint32_t events)
{
    if ((events & EPOLLOUT) || m_readPaused) {
        std::lock_guard lk(m_sendMutex);
        if (m_armed & EPOLLONESHOT) {
            m_armed = 0; // the report disarmed the descriptor
            if (events & (EPOLLHUP | EPOLLERR))
                m_pausedHangup = true;
        }
        if (events & EPOLLOUT)
            FlushLocked();
        UpdateInterestLocked();
    }
    if (m_readPaused)
        return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        thread_local std::vector<uint8_t> buf(kReadChunk);
        size_t budget = kReadBudget;
        const auto deliver = [this](const uint8_t* p, size_t len) { DeliverMessage(p, len); };
        const auto hold = [this] { return m_readPaused.load(); };
        while (budget > 0 && !m_closed && !m_readPaused) {
            ssize_t n = ::recv(m_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n > 0) {
                budget -= std::min(budget, static_cast<size_t>(n));
                bool ok = m_decoder.Feed(buf.data(), static_cast<size_t>(n), deliver, hold);
                if (!ok) {
                    PeerClosed(); // broken framing: the stream cannot be followed any further
                    return;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            PeerClosed(); // end of stream or error
            return;
        }
    }
}

void TcpLink::PeerClosed()
{
    if (m_closed)
        return;
    m_connected = false;
    m_engine->Unregister(m_fd, *this);
    m_engine->Deliver(*this, [&] { m_callback(nullptr, 0, m_owner); });
    m_closed = true;
    {
        std::lock_guard lk(m_sendMutex);
        m_queue.clear();
        m_queuedBytes = 0;
        m_remain = 0;
    }
    // The owner may free itself, and with it its reference to this link, in there: nothing of this
    // object is used afterwards.
    if (std::function<void()> peerClosed = std::move(m_onPeerClosed))
        peerClosed();
}

void TcpLink::Close(bool wait)
{
    m_connected = false;
    if (m_engine) {
        m_engine->CloseGate(*this, wait);
        m_engine->Unregister(m_fd, *this);
    }
    m_closed = true;
    ::shutdown(m_fd, SHUT_RDWR);
    std::lock_guard lk(m_sendMutex);
    m_queue.clear();
    m_queuedBytes = 0;
    m_remain = 0;
}

} // namespace net::detail

namespace net {

void ReadingControl::Pause() const
{
    if (std::shared_ptr<detail::TcpLink> link = m_link.lock())
        link->PauseReading();
}

void ReadingControl::Resume() const
{
    if (std::shared_ptr<detail::TcpLink> link = m_link.lock())
        link->ResumeReading();
}

bool ReadingControl::IsPaused() const
{
    const std::shared_ptr<detail::TcpLink> link = m_link.lock();
    return link && link->ReadingPaused();
}

} // namespace net
