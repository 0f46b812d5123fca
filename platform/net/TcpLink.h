#pragma once

#include "platform/net/IoEngine.h"
#include "platform/net/NetSocket.h"
#include "platform/net/NetWire.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace net::detail {

// One connected TCP descriptor registered with the engine: framed receive, queued framed send.
// A send from outside the I/O thread is written at once when nothing waits before it. Sends made on
// the I/O thread (inside a receive callback) are gathered: each link writes what it was given in one
// system call once the callback's round has ended, so a packet routed to forty links costs forty
// writes per round, not forty per packet. The frames on the wire are the same.
class TcpLink : public IoHandler, public std::enable_shared_from_this<TcpLink>
{
public:
    static constexpr size_t kMaxQueuedBytes = 64u << 20;

    TcpLink(int fd, CNetSocket* owner, ReceiveCallback callback);
    ~TcpLink() override;

    // Registers the descriptor with engine; false when that fails (the descriptor is then closed).
    static bool Attach(const std::shared_ptr<TcpLink>& link, const std::shared_ptr<Engine>& engine);
    int Send(const void* data, int length);
    // No callback starts after this; with wait, off the I/O thread, a callback in progress has
    // also returned. The descriptor is shut down at once and closed when the object goes.
    void Close(bool wait = true);
    int RemainCount() const { return m_remain; }
    // Bytes sent and not yet taken by the peer, frame lengths included: queued here, and in the
    // system's send buffer waiting to go out or to be acknowledged.
    size_t RemainBytes() const;
    // The largest message taken from the peer; a longer one breaks the link (see FrameDecoder).
    void SetMaxMessageSize(uint32_t size) { m_decoder.SetMaxFrameSize(size); }
    bool Connected() const { return m_connected; }
    uint32_t PeerAddress() const { return m_peerAddress; }
    void SetPeerAddress(uint32_t a) { m_peerAddress = a; }
    uint16_t PeerPort() const { return m_peerPort; }
    uint32_t LocalAddress() const { return m_localAddress; }
    uint16_t LocalPort() const { return m_localPort; }

    // Stops taking messages from the peer, and takes them again; any thread. Sending goes on while
    // reading is paused. What was read already waits, whole and in order, and is delivered first
    // once reading resumes; a far side that closed meanwhile is noticed then.
    void PauseReading();
    void ResumeReading();
    bool ReadingPaused() const { return m_readPaused; }

    void OnIo(uint32_t events) override;

    // Called on the I/O thread after the empty callback of a link the far side closed.
    std::function<void()> m_onPeerClosed;

private:
    void PeerClosed();
    void DeliverMessage(const uint8_t* data, size_t length);
    // Writes queued bytes until the queue is empty or the system buffer is full. Caller holds m_sendMutex.
    bool FlushLocked();
    // Watches the descriptor for what the link wants now: reading unless paused, writing while
    // frames wait. Caller holds m_sendMutex.
    void UpdateInterestLocked();
    // Delivers what was read before a pause; on the I/O thread.
    void DeliverHeld();
    // Has the link write its queue once the I/O thread's current round has ended; m_flushPending is
    // set already.
    void FlushAfterRound();
    // Writes the queues of the links gathered in this round; on the I/O thread.
    static void FlushGathered();

    int m_fd;
    CNetSocket* m_owner;
    ReceiveCallback m_callback;
    FrameDecoder m_decoder;
    std::atomic<bool> m_connected{true};
    uint32_t m_peerAddress = 0;
    uint16_t m_peerPort = 0;
    uint32_t m_localAddress = 0;
    uint16_t m_localPort = 0;

    // Guards the queue, m_headOffset, m_queuedBytes, m_wantOut, m_armed, m_pausedHangup.
    mutable std::mutex m_sendMutex;
    std::deque<std::vector<uint8_t>> m_queue;
    size_t m_headOffset = 0;
    size_t m_queuedBytes = 0;
    bool m_wantOut = false;
    // The events the descriptor is watched for: while reading is paused only writing, and once
    // (one-shot), since a hang-up is reported whatever is asked; 0 once such a report disarmed it.
    uint32_t m_armed = 0;
    // A paused link was hung up: it is left unwatched until reading resumes and takes the hang-up.
    bool m_pausedHangup = false;
    std::atomic<bool> m_readPaused{false};
    bool m_flushPending = false; // gathered for the end of the round
    std::atomic<int> m_remain{0};
};

} // namespace net::detail
