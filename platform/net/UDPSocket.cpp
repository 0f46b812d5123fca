#include "platform/net/UDPSocket.h"
#include "platform/net/Socks5.h"
#include "platform/net/UdpEndpoint.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace net::detail {
extern std::atomic<int> g_packSize;
extern std::atomic<int> g_classBandwidthKbps;

// A UDP descriptor bound to address:port with a large receive buffer (fragment bursts), or -1.
int OpenUdp(uint32_t address, uint16_t port, bool reuse)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    if (reuse)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int size = 4 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace net::detail

using namespace net::detail;

CUDPSocket::CUDPSocket() = default;

CUDPSocket::~CUDPSocket()
{
    Close();
}

std::shared_ptr<UdpEndpoint> CUDPSocket::Endpoint() const
{
    std::lock_guard lk(m_mutex);
    return m_endpoint;
}

int CUDPSocket::Create(net::ReceiveCallback callback, net::NotifyCallback notify, uint16_t localPort,
                       void* /*listenCallback*/, int connectType, const char* proxyHost, uint16_t proxyPort,
                       const char* proxyUser, const char* proxyPassword, const char* bindAddress)
{
    Close();
    auto engine = Engine::Current();
    if (!engine || !callback)
        return 0;
    if (connectType != net::kConnectDirect && connectType != net::kConnectProxy)
        return 0;
    uint32_t bind = 0;
    if (bindAddress && *bindAddress) {
        bool ok = false;
        bind = net::AddressFromText(bindAddress, &ok);
        if (!ok)
            return 0;
    }
    int fd = OpenUdp(bind, localPort, false);
    if (fd < 0)
        return 0;
    auto ep = std::make_shared<UdpEndpoint>(fd, this, std::move(callback), std::move(notify));
    ep->m_engine = engine;
    if (connectType == net::kConnectProxy) {
        // UDP ASSOCIATE: the association lives as long as its TCP link to the proxy.
        uint32_t proxy = 0;
        if (!proxyHost || !ResolveIpv4(proxyHost, &proxy))
            return 0;
        Waiter w;
        w.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int control = ConnectTcp(proxy, proxyPort, w);
        if (control < 0)
            return 0;
        uint32_t relay = 0;
        uint16_t relayPort = 0;
        if (!Socks5Handshake(control, kSocksCmdUdpAssociate, 0, std::string(), 0, proxyUser ? proxyUser : "",
                             proxyPassword ? proxyPassword : "", w, &relay, &relayPort) ||
            relayPort == 0) {
            ::close(control);
            return 0;
        }
        ep->UseRelay(relay ? relay : proxy, relayPort, control);
    }
    ep->SetSendSpeedLevel(m_sendSpeed);
    if (!engine->Register(fd, EPOLLIN, ep))
        return 0;
    std::lock_guard lk(m_mutex);
    m_endpoint = std::move(ep);
    return 1;
}

void CUDPSocket::Close()
{
    std::shared_ptr<UdpEndpoint> ep;
    {
        std::lock_guard lk(m_mutex);
        ep = std::move(m_endpoint);
    }
    if (ep)
        ep->Close();
}

void CUDPSocket::Init(uint32_t ownId)
{
    if (auto ep = Endpoint())
        ep->Init(ownId);
}

int CUDPSocket::AddUser(const USER_TABLE& user)
{
    auto ep = Endpoint();
    return ep ? ep->AddUser(user) : 0;
}

int CUDPSocket::DeleteUser(uint32_t id)
{
    auto ep = Endpoint();
    return ep ? ep->DeleteUser(id) : 0;
}

int CUDPSocket::CallUser(uint32_t id)
{
    auto ep = Endpoint();
    return ep ? ep->CallUser(id) : 0;
}

bool CUDPSocket::FindUser(uint32_t id, USER_TABLE* out) const
{
    auto ep = Endpoint();
    return ep && out && ep->FindUser(id, out);
}

bool CUDPSocket::IsUserCalled(uint32_t id) const
{
    auto ep = Endpoint();
    return ep && ep->IsUserCalled(id);
}

uint32_t CUDPSocket::LocalIPAddress() const
{
    auto ep = Endpoint();
    return ep ? ep->LocalIPAddress() : 0;
}

uint16_t CUDPSocket::GetLocalPort() const
{
    auto ep = Endpoint();
    return ep ? ep->LocalPort() : 0;
}

bool CUDPSocket::IsOpen() const
{
    return Endpoint() != nullptr;
}

void CUDPSocket::SetPackSize(int bytes)
{
    g_packSize = bytes <= 0 ? 1400 : std::clamp(bytes, 256, 65507);
}

int CUDPSocket::GetPackSize()
{
    return g_packSize;
}

void CUDPSocket::SetBandWidth(int kbps)
{
    g_classBandwidthKbps = std::max(kbps, 0);
}

int CUDPSocket::GetBandWidth()
{
    return g_classBandwidthKbps;
}

CUDPCastSocket::~CUDPCastSocket()
{
    Close();
}

void CUDPCastSocket::SetSendSpeed(int level)
{
    m_sendSpeed = level;
    if (auto ep = Endpoint())
        ep->SetSendSpeedLevel(level);
}

int CUDPCastSocket::Send(uint32_t address, uint32_t port, const void* data, int length, int, int, int bandwidth)
{
    auto ep = Endpoint();
    if (!ep || port == 0 || port > 0xFFFF)
        return 0;
    return ep->SendTo(address, static_cast<uint16_t>(port), data, length, bandwidth);
}

int CUDPCastSocket::Send(std::span<const uint32_t> addresses, std::span<const uint32_t> ports, const void* data,
                         int length, int, int, int bandwidth)
{
    auto ep = Endpoint();
    if (!ep)
        return 0;
    size_t n = std::min(addresses.size(), ports.size());
    int sent = 0;
    for (size_t i = 0; i < n; ++i)
        if (ports[i] != 0 && ports[i] <= 0xFFFF &&
            ep->SendTo(addresses[i], static_cast<uint16_t>(ports[i]), data, length, bandwidth) > 0)
            ++sent;
    return sent > 0 ? length : 0;
}
