#pragma once

#include "platform/net/NetSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace net::detail {
class UdpEndpoint;
}

// A member of one IP multicast group: receives the group's datagrams on port and sends to the group.
// Own datagrams are not looped back to this host. Packets larger than the pack size travel in
// fragments like those of CUDPSocket.
class CMultiCastSocket : public CNetSocket
{
public:
    CMultiCastSocket();
    ~CMultiCastSocket() override;

    // Joins group (network order) on port (host order) through the interface with the local address
    // bindAddress ("0.0.0.0" or empty: the system's choice). Returns non-zero on success.
    int Create(net::ReceiveCallback callback, uint32_t group, uint16_t port, const char* bindAddress);
    // Sends one packet to the group on port (host order); reliable and flag are ignored.
    int Send(uint16_t port, const void* data, int length, int reliable = 1, int flag = 1);
    // Leaves the group and closes.
    void Close() override;
    bool IsOpen() const;

    // Hop limit of sent datagrams (default 32) and whether own datagrams loop back to this host
    // (default off); both apply to the open socket and to later Creates.
    void SetTTL(int ttl);
    void SetLoopback(bool on);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<net::detail::UdpEndpoint> m_endpoint;
    uint32_t m_group = 0;
    std::atomic<int> m_ttl{32};
    std::atomic<bool> m_loopback{false};
};
