#include "platform/net/MultiCastSocket.h"
#include "platform/net/UdpEndpoint.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net::detail {
int OpenUdp(uint32_t address, uint16_t port, bool reuse);
}

using namespace net::detail;

CMultiCastSocket::CMultiCastSocket() = default;

CMultiCastSocket::~CMultiCastSocket()
{
    Close();
}

int CMultiCastSocket::Create(net::ReceiveCallback callback, uint32_t group, uint16_t port, const char* bindAddress)
{
    Close();
    auto engine = Engine::Current();
    if (!engine || !callback || port == 0)
        return 0;
    // Only class-D groups.
    if ((reinterpret_cast<const uint8_t*>(&group)[0] & 0xF0) != 0xE0)
        return 0;
    uint32_t iface = 0;
    if (bindAddress && *bindAddress) {
        bool ok = false;
        iface = net::AddressFromText(bindAddress, &ok);
        if (!ok)
            return 0;
    }
    // Bound to the group itself, so that this socket gets that group's datagrams only; several
    // members on one host share the port.
    int fd = OpenUdp(group, port, true);
    if (fd < 0)
        return 0;
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = group;
    mreq.imr_interface.s_addr = iface;
    unsigned char loop = m_loopback ? 1 : 0;
    int ttl = m_ttl;
    in_addr ifaceAddr{};
    ifaceAddr.s_addr = iface;
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        (iface && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaceAddr, sizeof ifaceAddr) != 0)) {
        ::close(fd);
        return 0;
    }
    auto ep = std::make_shared<UdpEndpoint>(fd, this, std::move(callback), nullptr);
    ep->m_engine = engine;
    ep->m_classBandwidthApplies = false;
    if (!engine->Register(fd, EPOLLIN, ep))
        return 0;
    std::lock_guard lk(m_mutex);
    m_endpoint = std::move(ep);
    m_group = group;
    return 1;
}

int CMultiCastSocket::Send(uint16_t port, const void* data, int length, int, int)
{
    std::shared_ptr<UdpEndpoint> ep;
    uint32_t group;
    {
        std::lock_guard lk(m_mutex);
        ep = m_endpoint;
        group = m_group;
    }
    return ep ? ep->SendTo(group, port, data, length, 0) : 0;
}

void CMultiCastSocket::Close()
{
    std::shared_ptr<UdpEndpoint> ep;
    {
        std::lock_guard lk(m_mutex);
        ep = std::move(m_endpoint);
    }
    if (ep)
        ep->Close(); // closing the descriptor leaves the group
}

bool CMultiCastSocket::IsOpen() const
{
    std::lock_guard lk(m_mutex);
    return m_endpoint != nullptr;
}

void CMultiCastSocket::SetTTL(int ttl)
{
    m_ttl = ttl;
    std::lock_guard lk(m_mutex);
    if (m_endpoint)
        ::setsockopt(m_endpoint->m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
}

void CMultiCastSocket::SetLoopback(bool on)
{
    m_loopback = on;
    unsigned char loop = on ? 1 : 0;
    std::lock_guard lk(m_mutex);
    if (m_endpoint)
        ::setsockopt(m_endpoint->m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
}
