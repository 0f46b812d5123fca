#pragma once

#include "platform/net/NetSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace net::detail {
class TcpLink;
}

// A TCP link to a server, made directly or through a SOCKS5 proxy. Messages are framed (see
// docs/wire.md); each received message reaches the callback whole and in order. Send only queues and
// never blocks; it may be called from any thread, concurrent calls are serialised in call order.
class CConnectSocket : public CNetSocket
{
public:
    CConnectSocket();
    ~CConnectSocket() override;

    // Connects to host:port (port in network byte order), directly or, with connectType 2, through
    // the SOCKS5 proxy at proxyHost:proxyPort (network byte order) with user/password when a user is
    // given. Blocks the calling thread until the link is up (non-zero), fails, times out or is
    // aborted by Disconnect (0). An open link is closed first.
    int Create(net::ReceiveCallback callback, const char* host, uint16_t port, int connectType, const char* proxyHost,
               uint16_t proxyPort, const char* proxyUser, const char* proxyPassword);

    // Queues one message (1..16 MiB); flag is kept for the callers' sake and ignored. Returns length
    // when queued, 0 when the link is not connected, the length is out of range or the queue is full.
    int Send(const void* data, int length, int flag = 1);

    // Closes the link; no callback follows. Pending queued messages are dropped. From another thread
    // than the I/O thread it waits for a callback of this socket in progress, so after it returns no
    // callback runs any more: do not call it while holding a lock that this socket's callback takes.
    void Close() override;
    // Aborts a Create in progress on another thread (it then returns 0); otherwise nothing.
    void Disconnect();
    // The reading of the link open now; a later Create makes a link of its own, read at once.
    net::ReadingControl Reading() const override;

    // Number of messages queued and not yet wholly handed to the system.
    int GetRemainSize() const;
    bool IsConnected() const;
    // Remote IPv4 (network order) of the server: with a proxy, the server's resolved address (0 when
    // only the proxy could resolve the name). Valid after a successful Create.
    uint32_t GetPeerAddress() const;
    // Local address and port (host order) of the link.
    uint32_t GetLocalAddress() const;
    uint16_t GetLocalPort() const;

    // Upper bound of one Create; 0 = no limit. Default 30000 ms.
    void SetConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }

private:
    std::shared_ptr<net::detail::TcpLink> CurrentLink() const;

    mutable std::mutex m_mutex; // guards m_link, m_abortFd
    std::shared_ptr<net::detail::TcpLink> m_link;
    int m_abortFd = -1; // eventfd of the Create in progress
    std::atomic<bool> m_abortRequested{false};
    std::atomic<int> m_connectTimeoutMs{30000};
};
