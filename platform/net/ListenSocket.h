#pragma once

#include "platform/net/NetSocket.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace net::detail {
class TcpListener;
}

// A TCP listener. Every accepted link delivers its messages through the listener's receive callback,
// the socket argument being that link (a CAcceptedLink); the link's close is reported by the empty
// call with the link, after which the link object is gone. Links are freed on the I/O thread, never
// while a callback of the listener is running.
class CListenSocket : public CNetSocket
{
public:
    CListenSocket();
    ~CListenSocket() override;

    // Listens on port (network byte order; 0 = system-chosen) on all local addresses, or on bindAddress
    // (dotted text) when given. Returns non-zero on success, 0 when the port is taken or the engine is
    // not started.
    int Create(net::ReceiveCallback callback, uint16_t port, net::AcceptCallback acceptCallback = nullptr,
               const char* bindAddress = nullptr);
    // Stops listening and closes every accepted link, without callbacks. Off the I/O thread it waits
    // until no callback of the listener or of any of its links is running, and none starts after
    // it: do not call it while holding a lock that the callbacks take. From inside a callback it
    // does not wait; the links are then freed once that callback has returned.
    void Close() override;

    bool IsListening() const;
    uint16_t GetLocalPort() const; // host order
    int LinkCount() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<net::detail::TcpListener> m_listener;
};

// One link accepted by a CListenSocket; owned by the layer, borrowed by the callbacks.
class CAcceptedLink : public CNetSocket
{
public:
    // Closes the link from any thread, without callback: no callback of the link starts after it.
    // It does not wait for one in progress (so it may be called under a lock that callback takes);
    // the object stays valid until this call has returned and, called from inside a callback, until
    // that callback has returned. The I/O thread frees it after that.
    void Close() override = 0;

    // Queues one message back to the peer (as CConnectSocket::Send).
    virtual int Send(const void* data, int length, int flag = 1) = 0;
    virtual int GetRemainSize() const = 0;
    // Bytes sent and not yet taken by the peer (frame lengths included), here and in the system's
    // send buffer.
    virtual uint64_t GetRemainBytes() const = 0;
    // The largest message the peer may send (at most, and by default, the framing's limit); a
    // longer one closes the link as a broken frame, before any of it is held. Any thread.
    virtual void SetMaxMessageSize(uint32_t size) = 0;
    virtual uint32_t GetPeerAddress() const = 0;
    virtual uint16_t GetPeerPort() const = 0; // host order
    virtual CListenSocket* Listener() const = 0;
};
