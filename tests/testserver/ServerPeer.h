#pragma once

#include "platform/framework/ByteStream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A scripted protocol peer for the server tests: a plain TCP socket speaking the session framing
// (u32 little-endian length, then the packet), independent of the socket layer under test.
class ServerPeer
{
public:
    using Packet = std::vector<uint8_t>;
    static constexpr int kWaitMs = 10000;

    ServerPeer() = default;
    ~ServerPeer();
    ServerPeer(const ServerPeer&) = delete;
    ServerPeer& operator=(const ServerPeer&) = delete;

    // source: the local loopback address to connect from (network order; 0: the system's choice).
    bool Connect(uint16_t port, uint32_t source = 0);
    // The socket's receive buffer at the next Connect (0: the system's), for a member that reads
    // slowly.
    void SetReceiveBuffer(int bytes) { m_receiveBuffer = bytes; }
    void Close();
    // The socket, for a reader that waits on many peers at once (-1 when not connected).
    int Fd() const { return m_fd; }
    bool Send(const Packet& packet);
    // Bytes straight onto the stream, framing included or not.
    bool SendRaw(const Packet& bytes);

    // The next packet, or none when nothing came in time or the link closed.
    std::optional<Packet> Receive(int timeoutMs = kWaitMs);
    // Skips packets until one whose word (with mask applied) equals word; the skipped ones are kept
    // in Skipped().
    std::optional<Packet> WaitFor(uint32_t word, uint32_t mask = 0xFFFFFFFF, int timeoutMs = kWaitMs);
    // True once the server closed the link.
    bool WaitClosed(int timeoutMs = kWaitMs);

    // Logs in and reads the reply; returns the reply code, or -1 when none came. connection is the
    // request's Connect << 4 | ReceiveProtocol byte.
    int Login(const std::string& name, const std::string& password, uint8_t version = 4, uint16_t udpPort = 0,
              uint8_t connection = 0x01);
    // After a successful Login.
    uint32_t Id() const { return m_id; }
    // Enters and waits for the roster; the entry reply and roster are kept.
    bool Enter(uint32_t classroom);
    Packet EntryReply() const { return m_entryReply; }
    Packet Roster() const { return m_roster; }

    // A round trip: every packet the server queued for this peer before it is in the returned
    // list. Uses a flag request that changes nothing (mask 0) on the own id.
    std::vector<Packet> Sync();

    const std::vector<Packet>& Skipped() const { return m_skipped; }
    void ClearSkipped() { m_skipped.clear(); }

private:
    int m_fd = -1;
    int m_receiveBuffer = 0;
    std::vector<uint8_t> m_in;
    std::vector<Packet> m_skipped;
    uint32_t m_id = 0;
    Packet m_entryReply;
    Packet m_roster;
};

uint32_t WordOf(const ServerPeer::Packet& p);
uint32_t U32At(const ServerPeer::Packet& p, size_t offset);

// Request builders.
ServerPeer::Packet LoginRequest(const std::string& name, const std::string& password, uint8_t version = 4,
                                uint32_t udpAddress = 0x0100007F, uint16_t udpPort = 0, uint8_t connection = 0x01);
ServerPeer::Packet WordAndU32(uint32_t word, uint32_t value);
ServerPeer::Packet IdListRequest(uint32_t word, uint32_t first, const std::vector<uint32_t>& ids);
ServerPeer::Packet FlagRequest(uint32_t mask, uint8_t set, const std::vector<uint32_t>& ids);
ServerPeer::Packet ScoreRequest(uint32_t classroom, int32_t delta, const std::vector<uint32_t>& ids);
ServerPeer::Packet Routed(uint32_t routing, uint32_t target, uint32_t sender, uint32_t inner,
                          const std::vector<uint8_t>& payload = {});
