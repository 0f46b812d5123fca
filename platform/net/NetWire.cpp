#include "platform/net/NetWire.h"

#include "platform/framework/ByteStream.h"

#include <algorithm>
#include <cstring>

namespace net {

bool AppendFrame(std::vector<uint8_t>& out, const void* data, size_t len)
{
    if (len == 0 || len > kMaxFrameSize || !data)
        return false;
    size_t at = out.size();
    out.resize(at + 4 + len);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(len >> (8 * i));
    std::memcpy(out.data() + at + 4, data, len);
    return true;
}

bool FrameDecoder::Feed(const uint8_t* data, size_t len, const std::function<void(const uint8_t*, size_t)>& onMessage,
                        const std::function<bool()>& hold)
{
    if (m_broken)
        return false;
    // Messages wholly inside data are delivered in place; only a partial tail, or what is held, is
    // copied.
    auto consume = [&](const uint8_t* p, size_t n) -> size_t {
        size_t off = 0;
        while (n - off >= 4 && !(hold && hold())) {
            ByteReader r(p + off, 4);
            uint32_t size = r.U32();
            if (size == 0 || size > m_maxFrame.load(std::memory_order_relaxed)) {
                m_broken = true;
                return off;
            }
            if (n - off - 4 < size)
                break;
            onMessage(p + off + 4, size);
            off += 4 + size;
        }
        return off;
    };
    if (m_buf.empty()) {
        size_t used = consume(data, len);
        if (m_broken)
            return false;
        m_buf.assign(data + used, data + len);
        return true;
    }
    // Complete the held frame first.
    m_buf.insert(m_buf.end(), data, data + len);
    size_t used = consume(m_buf.data(), m_buf.size());
    if (m_broken) {
        m_buf.clear();
        return false;
    }
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

std::vector<std::vector<uint8_t>> SplitPacket(const uint8_t* data, size_t len, size_t packSize, uint32_t packetId)
{
    std::vector<std::vector<uint8_t>> out;
    if (len == 0 || len > Reassembler::kMaxPacketSize)
        return out;
    if (len <= packSize && DatagramKind(data, len) == 0) {
        out.emplace_back(data, data + len);
        return out;
    }
    if (packSize <= kFragmentHeaderSize)
        return out;
    size_t chunk = packSize - kFragmentHeaderSize;
    size_t count = (len + chunk - 1) / chunk;
    if (count > kMaxFragments)
        return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        size_t off = i * chunk;
        size_t n = std::min(chunk, len - off);
        ByteWriter w(kFragmentHeaderSize + n);
        w.U32(kNetMagic)
            .U8(kKindFragment)
            .U8(0)
            .U16(static_cast<uint16_t>(i))
            .U16(static_cast<uint16_t>(count))
            .U32(packetId)
            .U32(static_cast<uint32_t>(len))
            .U32(static_cast<uint32_t>(off))
            .Bytes(data + off, n);
        out.push_back(w.Take());
    }
    return out;
}

bool ParseFragment(const uint8_t* data, size_t len, FragmentHeader* h, std::span<const uint8_t>* payload)
{
    ByteReader r(data, len);
    if (r.U32() != kNetMagic || r.U8() != kKindFragment)
        return false;
    r.U8();
    h->index = r.U16();
    h->count = r.U16();
    h->packetId = r.U32();
    h->totalLength = r.U32();
    h->offset = r.U32();
    if (!r.Ok() || r.Remaining() == 0)
        return false;
    *payload = r.Span(r.Remaining());
    if (h->count == 0 || h->index >= h->count || h->totalLength == 0 || h->totalLength > Reassembler::kMaxPacketSize ||
        h->offset > h->totalLength || payload->size() > h->totalLength - h->offset)
        return false;
    return true;
}

std::vector<uint8_t> EncodeCall(const CallMessage& m)
{
    ByteWriter w(kCallSize);
    w.U32(kNetMagic).U8(m.kind).U8(0).U32(m.callerId).U32(m.calleeId).U32(m.token);
    return w.Take();
}

bool ParseCall(const uint8_t* data, size_t len, CallMessage* m)
{
    ByteReader r(data, len);
    if (r.U32() != kNetMagic)
        return false;
    m->kind = r.U8();
    r.U8();
    m->callerId = r.U32();
    m->calleeId = r.U32();
    m->token = r.U32();
    return r.Ok() && (m->kind == kKindCall || m->kind == kKindAnswer);
}

void Reassembler::Drop(std::map<Key, Pending>::iterator it)
{
    uint64_t src = it->first.first;
    size_t bytes = it->second.size;
    m_totalBytes -= bytes;
    if ((m_bytesPerSource[src] -= bytes) == 0)
        m_bytesPerSource.erase(src);
    if (--m_countPerSource[src] == 0)
        m_countPerSource.erase(src);
    m_pending.erase(it);
}

void Reassembler::DropOldest(std::optional<uint64_t> source)
{
    auto oldest = m_pending.end();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (source && it->first.first != *source)
            continue;
        if (oldest == m_pending.end() || it->second.started < oldest->second.started)
            oldest = it;
    }
    if (oldest != m_pending.end())
        Drop(oldest);
}

std::optional<std::vector<uint8_t>> Reassembler::Feed(uint64_t source, const FragmentHeader& h,
                                                      std::span<const uint8_t> payload, Clock::time_point now)
{
    if (h.count == 0 || h.index >= h.count || h.totalLength == 0 || h.totalLength > kMaxPacketSize ||
        h.offset > h.totalLength || payload.size() > h.totalLength - h.offset || payload.empty())
        return std::nullopt;
    Key key{source, h.packetId};
    if (m_recent.count(key))
        return std::nullopt;
    auto it = m_pending.find(key);
    if (it != m_pending.end() && (it->second.size != h.totalLength || it->second.have.size() != h.count)) {
        Drop(it); // the id was reused for another packet
        it = m_pending.end();
    }
    if (it == m_pending.end()) {
        if (h.count == 1) {
            if (payload.size() != h.totalLength)
                return std::nullopt;
            return std::vector<uint8_t>(payload.begin(), payload.end());
        }
        while (m_countPerSource[source] >= kMaxPendingPerSource ||
               (m_bytesPerSource[source] + h.totalLength > kMaxBytesPerSource && m_countPerSource[source] > 0))
            DropOldest(source);
        while (m_totalBytes + h.totalLength > kMaxBytesTotal && !m_pending.empty())
            DropOldest(std::nullopt);
        if (m_countPerSource[source] == 0)
            m_countPerSource.erase(source);
        if (h.totalLength > kMaxBytesPerSource)
            return std::nullopt;
        Pending p;
        p.data.resize(h.totalLength);
        p.size = h.totalLength;
        p.have.assign(h.count, false);
        p.written.assign(h.totalLength, false);
        p.started = now;
        it = m_pending.emplace(key, std::move(p)).first;
        m_totalBytes += h.totalLength;
        m_bytesPerSource[source] += h.totalLength;
        ++m_countPerSource[source];
    }
    Pending& p = it->second;
    if (p.have[h.index])
        return std::nullopt;
    // Pieces that overlap cannot cover the packet exactly, however their lengths add up: the bytes
    // between them would be delivered as zeros.
    const auto from = p.written.begin() + h.offset;
    const auto to = from + static_cast<std::ptrdiff_t>(payload.size());
    if (std::find(from, to, true) != to) {
        Drop(it);
        return std::nullopt;
    }
    std::fill(from, to, true);
    std::memcpy(p.data.data() + h.offset, payload.data(), payload.size());
    p.have[h.index] = true;
    p.received += static_cast<uint32_t>(payload.size());
    if (std::find(p.have.begin(), p.have.end(), false) != p.have.end())
        return std::nullopt;
    std::vector<uint8_t> whole;
    // Fragments that do not cover the packet exactly make it unusable.
    if (p.received == p.size)
        whole = std::move(p.data);
    Drop(it);
    m_recent.insert(key);
    m_recentOrder.push_back(key);
    if (m_recentOrder.size() > kRecentDone) {
        m_recent.erase(m_recentOrder.front());
        m_recentOrder.pop_front();
    }
    if (whole.empty())
        return std::nullopt;
    return whole;
}

void Reassembler::Expire(Clock::time_point now)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        auto next = std::next(it);
        if (now - it->second.started >= m_timeout)
            Drop(it);
        it = next;
    }
}

size_t Reassembler::PendingPackets() const
{
    return m_pending.size();
}

std::optional<Reassembler::Clock::time_point> Reassembler::NextExpiry() const
{
    std::optional<Clock::time_point> t;
    for (auto& [k, p] : m_pending)
        if (!t || p.started + m_timeout < *t)
            t = p.started + m_timeout;
    return t;
}

} // namespace net
