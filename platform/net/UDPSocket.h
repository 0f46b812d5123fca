#pragma once

#include "platform/net/NetSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace net::detail {
class UdpEndpoint;
}

// One peer of the UDP socket's peer table; ports are host-order numbers.
struct USER_TABLE
{
    uint32_t id = 0;
    uint32_t connectType = 0;
    uint32_t address = 0;
    uint32_t port = 0;
    uint32_t address2 = 0;
    uint32_t port2 = 0;
};

// A UDP socket with a peer table. Packets that fit the pack size travel as one datagram, larger ones
// in fragments that the receiving socket puts together (docs/wire.md); each reaches the callback
// whole. Sends only queue or send at once; they never block and may come from any thread.
class CUDPSocket : public CNetSocket
{
public:
    CUDPSocket();
    ~CUDPSocket() override;

    // Binds to localPort (host order; 0 = system-chosen) on all local addresses, or on bindAddress
    // when given. With connectType 2 every datagram goes through the SOCKS5 proxy's UDP relay
    // (proxyPort in network byte order). The notify callback may be empty; listenCallback is unused.
    int Create(net::ReceiveCallback callback, net::NotifyCallback notify, uint16_t localPort, void* listenCallback,
               int connectType, const char* proxyHost, uint16_t proxyPort, const char* proxyUser,
               const char* proxyPassword, const char* bindAddress = nullptr);
    void Close() override;

    // Own user id, carried in path-opening datagrams.
    void Init(uint32_t ownId);
    int AddUser(const USER_TABLE& user);
    int DeleteUser(uint32_t id);
    // Opens the path to a peer of the table (0 = the server): call datagrams go to both of its
    // addresses until it answers (a few tries); the answering address becomes the peer's address.
    int CallUser(uint32_t id);
    // Copy of a peer's entry; false when it is not in the table.
    bool FindUser(uint32_t id, USER_TABLE* out) const;
    // True once the peer answered a call.
    bool IsUserCalled(uint32_t id) const;

    // The local IPv4 address this socket's traffic leaves from (network order).
    uint32_t LocalIPAddress() const;
    uint16_t GetLocalPort() const; // host order
    bool IsOpen() const;

    // Class-wide: largest datagram (bytes, headers included; 0 restores the default 1400, values are
    // held within 256..65507), and the class bandwidth cap (kbit/s, 1 kbit = 1024 bits; 0 = no limit).
    static void SetPackSize(int bytes);
    static int GetPackSize();
    static void SetBandWidth(int kbps);
    static int GetBandWidth();

protected:
    std::shared_ptr<net::detail::UdpEndpoint> Endpoint() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<net::detail::UdpEndpoint> m_endpoint;
    std::atomic<int> m_sendSpeed{5}; // kept across Creates; set through CUDPCastSocket
};

// The UDP socket as the senders use it: sends to an address and port, paced.
class CUDPCastSocket : public CUDPSocket
{
public:
    // Closes before the object starts to come apart, so that a callback still running sees it whole.
    ~CUDPCastSocket() override;

    // Send speed level 0..5 (`NetSendSpeed`): caps the socket's rate at 1, 2, 5, 10, 20 Mbit/s
    // (1 Mbit = 1024 kbit) for levels 0..4; 5 and above is no limit. Applies to the open socket and
    // to later Creates.
    void SetSendSpeed(int level);
    int GetSendSpeed() const { return m_sendSpeed; }

    // Sends one packet to address:port (network-order IPv4, host-order port); reliable and flag are
    // ignored; bandwidth (kbit/s, 0 = none) paces the packets sent to that destination with that
    // bandwidth. Returns length when sent or queued, 0 otherwise. Loss is possible.
    int Send(uint32_t address, uint32_t port, const void* data, int length, int reliable = 1, int flag = 1,
             int bandwidth = 0);
    // One datagram to each listed destination (pairs addresses[i], ports[i]).
    int Send(std::span<const uint32_t> addresses, std::span<const uint32_t> ports, const void* data, int length,
             int reliable = 1, int flag = 1, int bandwidth = 0);
};
