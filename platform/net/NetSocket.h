#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// Common types of the socket layer. Every socket reports received data through one receive callback
// on the layer's I/O thread: (data, length, socket) for each whole packet, in arrival order, and
// (nullptr, 0, socket) once when the far side closed the link or it broke. A local Close never calls
// back. The callback must not block on the UI thread; the data is valid only during the call.
//
// Byte orders at the API:
//  - an IPv4 address in a u32 is the four address bytes in network order (in_addr.s_addr);
//  - ports given to CConnectSocket::Create (server and proxy port) and CListenSocket::Create are in
//    network byte order, as the callers convert them;
//  - every other port (UDP, multicast, peer table, LocalPort results) is a plain host-order number.

class CNetSocket;

namespace net {

namespace detail {
class TcpLink;
}

using ReceiveCallback = std::function<void(const uint8_t* data, int32_t length, CNetSocket* socket)>;
// The UDP socket's notify callback: (event, user id, IPv4). Event 1: the path to the user opened.
using NotifyCallback = std::function<void(uint32_t event, uint32_t userId, uint32_t address)>;
// A listener's accept callback: the new link, its peer address and port (host order).
using AcceptCallback = std::function<void(CNetSocket* link, uint32_t address, uint16_t port)>;

constexpr uint32_t kNotifyPathOpen = 1;

// Where the packet being handed to a receive callback came from: for a datagram (whole, reassembled
// or through a proxy's relay) the sender's IPv4 in network order and its port in host order. Valid
// only inside a receive callback of a UDP or multicast socket, on that thread; zero elsewhere. A TCP
// link's peer is a property of the link (CAcceptedLink::GetPeerAddress).
struct PacketSource
{
    uint32_t address = 0;
    uint16_t port = 0;
};
PacketSource CurrentPacketSource();

// Names the source of the packet a receive callback is given, for the time of the call: the layer
// opens one around every datagram it delivers; code that hands a packet to a callback itself (tests)
// may do the same.
class PacketSourceScope
{
public:
    PacketSourceScope(uint32_t address, uint16_t port);
    ~PacketSourceScope();
    PacketSourceScope(const PacketSourceScope&) = delete;
    PacketSourceScope& operator=(const PacketSourceScope&) = delete;

private:
    PacketSource m_previous;
};

// One datagram of a batch that a UDP or multicast socket read at once, as a batch receiver is given it.
struct ReceivedDatagram
{
    const uint8_t* data = nullptr;
    int32_t length = 0;
    PacketSource source;
    // The bytes are followed by kDatagramPadding zero bytes that the receiver may read too.
    bool padded = false;
};
constexpr uint32_t kDatagramPadding = 128;

// A receiver that takes the packets a UDP or multicast socket read at once in one call, in arrival
// order, rather than one call each; a reassembled packet comes as a batch of one. Other sockets call
// it packet by packet, as any receive callback. Called on the I/O thread; the bytes are valid only
// during the call, and a Close inside it takes effect from the next batch.
class IBatchReceiver
{
public:
    virtual void OnReceive(const uint8_t* data, int32_t length, CNetSocket* socket) = 0;
    virtual void OnReceiveBatch(std::span<const ReceivedDatagram> datagrams, CNetSocket* socket) = 0;

protected:
    ~IBatchReceiver() = default;
};

// The receive callback of a batch receiver, for any socket's Create.
ReceiveCallback BatchReceiving(IBatchReceiver& receiver);
// The batch receiver a callback made by BatchReceiving calls, or null for any other callback.
IBatchReceiver* BatchReceiverOf(const ReceiveCallback& callback);

// Pauses and resumes the reading of one TCP link, from any thread, for a receiver that cannot take
// more for a while: the peer's messages then wait in the system's buffers and the peer's sends stall,
// nothing is lost, and the link still sends. Once reading resumes, the messages read before the
// pause come first, in order, then the rest; a far side that closed meanwhile is noticed then. It
// holds the link weakly: after the link is closed or freed, or for a socket that is no TCP link, it
// does nothing. A link closed while paused closes at once.
class ReadingControl
{
public:
    ReadingControl() = default;
    explicit ReadingControl(std::weak_ptr<detail::TcpLink> link) : m_link(std::move(link)) {}
    void Pause() const;
    void Resume() const;
    bool IsPaused() const;
    // The same link (both empty counts as the same).
    bool operator==(const ReadingControl& other) const
    {
        return !m_link.owner_before(other.m_link) && !other.m_link.owner_before(m_link);
    }

private:
    std::weak_ptr<detail::TcpLink> m_link;
};

// The `Connect` setting.
enum ConnectType : int {
    kConnectDirect = 0,
    kConnectGateway = 1, // no gateway protocol is defined; creating with it fails
    kConnectProxy = 2,   // SOCKS5, with user/password authentication when a user name is set
};

// Proxy settings as the create calls take them; port in network byte order.
struct ProxySettings
{
    int connectType = kConnectDirect;
    std::string host;
    uint16_t portNetOrder = 0;
    std::string user;
    std::string password;
};

// Dotted text of an address in network order, and back (0 on failure; "0.0.0.0" gives 0 too).
std::string AddressText(uint32_t address);
uint32_t AddressFromText(const std::string& text, bool* ok = nullptr);
inline uint16_t HostToNet16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
inline uint16_t NetToHost16(uint16_t v)
{
    return HostToNet16(v);
}
// Builds an address in network order from its four bytes a.b.c.d.
inline uint32_t MakeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

} // namespace net

// Base of every socket object; the receive callback identifies the socket by this pointer.
class CNetSocket
{
public:
    CNetSocket() = default;
    virtual ~CNetSocket() = default;
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    virtual void Close() = 0;
    // The control of the link's reading; empty for datagram sockets and listeners.
    virtual net::ReadingControl Reading() const { return {}; }
};
