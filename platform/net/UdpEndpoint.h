#pragma once

#include "platform/net/IoEngine.h"
#include "platform/net/NetSocket.h"
#include "platform/net/NetWire.h"
#include "platform/net/UDPSocket.h"

#include <netinet/in.h>

#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace net::detail {

struct ReadBatch;

// Token bucket in bytes; may run into debt by one datagram so that any size gets through.
struct Bucket
{
    double tokens = 0;
    Clock::time_point last{};
    bool started = false;
    void Refill(Clock::time_point now, double rate);
};

// One UDP descriptor registered with the engine: fragments, reassembly, path opening, pacing.
class UdpEndpoint : public IoHandler
{
public:
    static constexpr size_t kMaxQueuedPerFlow = 8u << 20;
    static constexpr int kCallTries = 5;
    static constexpr auto kCallInterval = std::chrono::milliseconds(300);

    UdpEndpoint(int fd, CNetSocket* owner, ReceiveCallback cb, NotifyCallback notify);
    ~UdpEndpoint() override;

    // Sends every later datagram through the SOCKS5 UDP relay; controlFd is the association's link.
    void UseRelay(uint32_t relayAddress, uint16_t relayPortNetOrder, int controlFd);

    int SendTo(uint32_t address, uint16_t port, const void* data, int length, int bandwidthKbps);
    void Close();

    void Init(uint32_t ownId) { m_ownId = ownId; }
    int AddUser(const USER_TABLE& u);
    int DeleteUser(uint32_t id);
    int CallUser(uint32_t id);
    bool FindUser(uint32_t id, USER_TABLE* out);
    bool IsUserCalled(uint32_t id);
    uint32_t LocalIPAddress();
    uint16_t LocalPort() const { return m_localPort; }

    // Socket-wide rate in bytes per second from the send speed level; 0 = none.
    void SetSendSpeedLevel(int level);
    // Applies the class-wide settings (pack size is read at each send, bandwidth here).
    bool m_classBandwidthApplies = true;

    void OnIo(uint32_t events) override;
    void OnTick(Clock::time_point now) override;

    int m_fd;

private:
    struct Datagram
    {
        std::vector<uint8_t> bytes;
        uint32_t address;
        uint16_t port;
    };
    using FlowKey = std::tuple<uint32_t, uint16_t, int>; // address, port, bandwidth
    struct Flow
    {
        std::deque<Datagram> queue;
        size_t queuedBytes = 0;
        Bucket bucket;
        Clock::time_point lastUsed{};
    };
    struct Peer
    {
        USER_TABLE table;
        bool called = false;
        uint32_t token = 0;
        int triesLeft = 0;
        Clock::time_point nextTry{};
        uint32_t pathAddress = 0;
        uint16_t pathPort = 0;
    };

    void RawSend(const std::vector<uint8_t>& bytes, uint32_t address, uint16_t port);
    // Sends what the buckets allow; returns when to try again. Caller holds m_sendMutex.
    std::optional<Clock::time_point> PumpLocked(Clock::time_point now);
    double SocketRate() const;
    // The sender and the bytes of a datagram as read, through the proxy's relay header when there is
    // one; false when it is not to be taken.
    bool Unwrap(const uint8_t*& data, size_t& len, const sockaddr_in& from, uint32_t& address, uint16_t& port) const;
    bool UnwrapRelayed(const uint8_t*& data, size_t& len, const sockaddr_in& from, uint32_t& address,
                       uint16_t& port) const;
    // One datagram as read, inside the delivery of its batch: unwrapped, then as a packet, fragment,
    // call or answer.
    void HandleReceived(const uint8_t* data, size_t len, const sockaddr_in& from);
    // A batch as read, for the batch receiver.
    void DeliverBatch(ReadBatch& batch, unsigned n);
    void HandleDatagram(const uint8_t* data, size_t len, uint32_t address, uint16_t port);
    // A whole packet to the receive callback or, as a batch of one, to the batch receiver.
    void DeliverPacket(const uint8_t* data, size_t len, uint32_t address, uint16_t port);
    void SendCalls(Peer& p);

    CNetSocket* m_owner;
    ReceiveCallback m_callback;
    IBatchReceiver* m_batchReceiver; // the one m_callback calls, when it is one
    NotifyCallback m_notify;
    uint16_t m_localPort = 0;
    uint32_t m_boundAddress = 0;
    std::atomic<uint32_t> m_ownId{0};
    std::atomic<uint32_t> m_nextPacketId{1};
    std::atomic<double> m_speedRate{0};

    // Relay through a SOCKS5 proxy (set once before the endpoint is used).
    uint32_t m_relayAddress = 0;
    uint16_t m_relayPort = 0;
    int m_controlFd = -1;

    std::mutex m_sendMutex; // guards m_flows, m_socketBucket
    std::map<FlowKey, Flow> m_flows;
    Bucket m_socketBucket;

    std::mutex m_peerMutex; // guards m_peers
    std::map<uint32_t, Peer> m_peers;

    Reassembler m_reassembler; // I/O thread only
};

} // namespace net::detail
