#include "platform/net/ConnectSocket.h"
#include "platform/net/Socks5.h"
#include "platform/net/TcpLink.h"

#include <sys/eventfd.h>
#include <unistd.h>

using namespace net::detail;

CConnectSocket::CConnectSocket() = default;

CConnectSocket::~CConnectSocket()
{
    Close();
}

std::shared_ptr<TcpLink> CConnectSocket::CurrentLink() const
{
    std::lock_guard lk(m_mutex);
    return m_link;
}

int CConnectSocket::Create(net::ReceiveCallback callback, const char* host, uint16_t port, int connectType,
                           const char* proxyHost, uint16_t proxyPort, const char* proxyUser, const char* proxyPassword)
{
    Close();
    auto engine = Engine::Current();
    if (!engine || !callback || !host)
        return 0;
    if (connectType != net::kConnectDirect && connectType != net::kConnectProxy)
        return 0; // no gateway protocol exists to speak

    int abortFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (abortFd < 0)
        return 0;
    {
        std::lock_guard lk(m_mutex);
        m_abortFd = abortFd;
        m_abortRequested = false;
    }
    Waiter w;
    w.abortFd = abortFd;
    if (int ms = m_connectTimeoutMs; ms > 0)
        w.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);

    int fd = -1;
    uint32_t target = 0;
    bool resolved = ResolveIpv4(host, &target);
    if (connectType == net::kConnectDirect) {
        if (resolved)
            fd = ConnectTcp(target, port, w);
    } else {
        uint32_t proxy = 0;
        if (proxyHost && ResolveIpv4(proxyHost, &proxy)) {
            fd = ConnectTcp(proxy, proxyPort, w);
            if (fd >= 0 &&
                !Socks5Handshake(fd, kSocksCmdConnect, resolved ? target : 0, host, port, proxyUser ? proxyUser : "",
                                 proxyPassword ? proxyPassword : "", w, nullptr, nullptr)) {
                ::close(fd);
                fd = -1;
            }
        }
    }

    std::shared_ptr<TcpLink> link;
    if (fd >= 0 && !m_abortRequested) {
        link = std::make_shared<TcpLink>(fd, this, std::move(callback));
        fd = -1;
        if (connectType == net::kConnectProxy)
            link->SetPeerAddress(resolved ? target : 0);
        engine->SetLastLocalAddress(link->LocalAddress());
        if (!TcpLink::Attach(link, engine))
            link.reset();
    }
    if (fd >= 0)
        ::close(fd);
    std::lock_guard lk(m_mutex);
    m_abortFd = -1;
    ::close(abortFd);
    if (link && m_abortRequested) {
        link->Close();
        link.reset();
    }
    m_link = link;
    return link ? 1 : 0;
}

int CConnectSocket::Send(const void* data, int length, int /*flag*/)
{
    auto link = CurrentLink();
    return link ? link->Send(data, length) : 0;
}

void CConnectSocket::Close()
{
    std::shared_ptr<TcpLink> link;
    {
        std::lock_guard lk(m_mutex);
        link = std::move(m_link);
    }
    if (link)
        link->Close();
}

void CConnectSocket::Disconnect()
{
    std::lock_guard lk(m_mutex);
    if (m_abortFd >= 0) {
        m_abortRequested = true;
        uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(m_abortFd, &one, sizeof one);
    }
}

net::ReadingControl CConnectSocket::Reading() const
{
    return net::ReadingControl(CurrentLink());
}

int CConnectSocket::GetRemainSize() const
{
    auto link = CurrentLink();
    return link ? link->RemainCount() : 0;
}

bool CConnectSocket::IsConnected() const
{
    auto link = CurrentLink();
    return link && link->Connected();
}

uint32_t CConnectSocket::GetPeerAddress() const
{
    auto link = CurrentLink();
    return link ? link->PeerAddress() : 0;
}

uint32_t CConnectSocket::GetLocalAddress() const
{
    auto link = CurrentLink();
    return link ? link->LocalAddress() : 0;
}

uint16_t CConnectSocket::GetLocalPort() const
{
    auto link = CurrentLink();
    return link ? link->LocalPort() : 0;
}
