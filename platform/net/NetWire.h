#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <vector>

// The layer's wire formats, shared by the client and the test server (described in docs/wire.md).
namespace net {

// ---- TCP framing: u32 little-endian length N, then the N bytes of one message.
constexpr uint32_t kMaxFrameSize = 16u << 20;

// Appends one frame holding data to out. False (out unchanged) when len is 0 or above the limit.
bool AppendFrame(std::vector<uint8_t>& out, const void* data, size_t len);

// Cuts a TCP byte stream into messages. Once a frame is broken (length 0 or above the limit) the
// decoder stays broken and the link must be closed.
class FrameDecoder
{
public:
    // Calls onMessage for every complete message in order; returns false when the stream is broken.
    // With hold, asked before each message: once it returns true, the rest waits here, whole, for the
    // next Feed (which may bring no bytes: Feed(nullptr, 0, ...) delivers what waits).
    bool Feed(const uint8_t* data, size_t len, const std::function<void(const uint8_t*, size_t)>& onMessage,
              const std::function<bool()>& hold = {});
    bool Broken() const { return m_broken; }
    // Bytes held for an incomplete frame.
    size_t Pending() const { return m_buf.size(); }
    // Lowers (or restores) the largest length taken, from any thread, also from inside onMessage:
    // it applies from the next frame on. Clamped to kMaxFrameSize.
    void SetMaxFrameSize(uint32_t size) { m_maxFrame = size < kMaxFrameSize ? size : kMaxFrameSize; }
    uint32_t MaxFrameSize() const { return m_maxFrame; }

private:
    std::vector<uint8_t> m_buf;
    bool m_broken = false;
    std::atomic<uint32_t> m_maxFrame{kMaxFrameSize};
};

// ---- Datagrams of the layer itself: they begin with the magic "ORVN" (bytes 4F 52 56 4E). Every
// other datagram is one whole packet (all packets begin with a command word whose 4th byte is 0x01).
constexpr uint32_t kNetMagic = 0x4E56524F;
enum NetKind : uint8_t {
    kKindFragment = 1,
    kKindCall = 2,
    kKindAnswer = 3,
};
constexpr size_t kFragmentHeaderSize = 22;
constexpr size_t kCallSize = 18;
constexpr size_t kMaxFragments = 0xFFFF;

struct FragmentHeader
{
    uint16_t index = 0;
    uint16_t count = 0;
    uint32_t packetId = 0;
    uint32_t totalLength = 0;
    uint32_t offset = 0;
};

struct CallMessage
{
    uint8_t kind = kKindCall; // kKindCall or kKindAnswer
    uint32_t callerId = 0;    // the id of the side that called
    uint32_t calleeId = 0;    // the id called; in an answer the answering side's own id
    uint32_t token = 0;       // chosen by the caller, echoed by the answer
};

// Kind of a layer datagram, or 0 when data is an application packet. Read for every datagram, so
// byte by byte here rather than through a reader.
inline uint8_t DatagramKind(const uint8_t* data, size_t len)
{
    if (len < 5 || data[0] != uint8_t(kNetMagic) || data[1] != uint8_t(kNetMagic >> 8) ||
        data[2] != uint8_t(kNetMagic >> 16) || data[3] != uint8_t(kNetMagic >> 24))
        return 0;
    return data[4];
}

// Splits a packet into datagrams of at most packSize bytes: the packet itself when it fits, else
// fragments. Empty when it cannot be split (more than kMaxFragments, or packSize too small).
std::vector<std::vector<uint8_t>> SplitPacket(const uint8_t* data, size_t len, size_t packSize, uint32_t packetId);

bool ParseFragment(const uint8_t* data, size_t len, FragmentHeader* header, std::span<const uint8_t>* payload);
std::vector<uint8_t> EncodeCall(const CallMessage& msg);
bool ParseCall(const uint8_t* data, size_t len, CallMessage* msg);

// Puts fragments together per source. Memory is bounded: per source at most kMaxPendingPerSource
// packets and kMaxBytesPerSource bytes, in all kMaxBytesTotal bytes; a packet incomplete for longer
// than the timeout is dropped, and the oldest packet goes first when a bound is reached.
class Reassembler
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxPacketSize = kMaxFrameSize;
    static constexpr size_t kMaxPendingPerSource = 16;
    static constexpr size_t kMaxBytesPerSource = 24u << 20;
    static constexpr size_t kMaxBytesTotal = 64u << 20;

    explicit Reassembler(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) : m_timeout(timeout) {}

    // Takes one fragment from source (any key naming the sender, e.g. address and port). Returns the
    // whole packet once its last missing fragment arrived.
    std::optional<std::vector<uint8_t>> Feed(uint64_t source, const FragmentHeader& header,
                                             std::span<const uint8_t> payload, Clock::time_point now);
    // Drops packets incomplete for longer than the timeout.
    void Expire(Clock::time_point now);
    size_t PendingPackets() const;
    size_t PendingBytes() const { return m_totalBytes; }
    std::optional<Clock::time_point> NextExpiry() const;

private:
    struct Pending
    {
        std::vector<uint8_t> data;
        size_t size = 0;
        std::vector<bool> have;
        std::vector<bool> written; // the bytes a fragment filled, so that two never overlap
        uint32_t received = 0;
        Clock::time_point started;
    };
    using Key = std::pair<uint64_t, uint32_t>; // source, packet id
    void Drop(std::map<Key, Pending>::iterator it);
    void DropOldest(std::optional<uint64_t> source);

    std::chrono::milliseconds m_timeout;
    std::map<Key, Pending> m_pending;
    std::map<uint64_t, size_t> m_bytesPerSource;
    std::map<uint64_t, size_t> m_countPerSource;
    size_t m_totalBytes = 0;
    // Recently completed packets, so that a late duplicate fragment does not start them again.
    static constexpr size_t kRecentDone = 256;
    std::deque<Key> m_recentOrder;
    std::set<Key> m_recent;
};

} // namespace net
