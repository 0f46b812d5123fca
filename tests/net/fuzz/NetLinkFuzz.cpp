// The link layer's decoders under hostile bytes: the TCP framing of every link, the UDP fragments
// with their reassembly and its memory bounds, and the path-opening calls. An input is a run of
// records {u8 op, u16 n, n bytes}; the op picks the decoder and, in its high bits, the source, the
// frame limit or the time that passes.
#include "platform/net/NetWire.h"
#include "tests/fuzz/FuzzRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using namespace net;

namespace {

// Bytes of each packet in reassembly that some fragment wrote, as the fuzzer fed them; it never holds
// less than the reassembler holds, so a packet delivered with a byte no fragment wrote shows here.
struct Coverage
{
    std::vector<bool> written;
};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FrameDecoder decoder;
    std::vector<uint8_t> streamFed;   // every byte fed to the decoder while it was whole
    std::vector<uint8_t> streamAgain; // the messages it gave, framed again
    Reassembler reassembler;
    Reassembler::Clock::time_point now{};
    std::map<std::pair<uint64_t, uint32_t>, Coverage> coverage;

    CFuzzRecords records(data, size);
    FuzzRecord record;
    while (records.Next(record)) {
        const auto [op, p, n] = record;
        switch (op & 3) {
        case 0: {
            // A read of the TCP stream; the high bits may lower the frame limit first.
            if (op & 0x80)
                decoder.SetMaxFrameSize(op & 0x40 ? uint32_t(op & 0x3C) * 16 : kMaxFrameSize);
            if (decoder.Broken()) {
                Check(!decoder.Feed(p, n, [](const uint8_t*, size_t) { std::abort(); }));
                break;
            }
            streamFed.insert(streamFed.end(), p, p + n);
            const bool ok = decoder.Feed(p, n, [&](const uint8_t* m, size_t len) {
                Check(len > 0 && len <= kMaxFrameSize);
                Check(AppendFrame(streamAgain, m, len));
            });
            Check(ok == !decoder.Broken());
            // What came out is the stream's start, framed as it was; the rest is held or broke it.
            Check(streamAgain.size() <= streamFed.size());
            Check(std::equal(streamAgain.begin(), streamAgain.end(), streamFed.begin()));
            if (ok)
                Check(streamAgain.size() + decoder.Pending() == streamFed.size());
            else
                Check(decoder.Pending() == 0);
            break;
        }
        case 1: {
            // A datagram from one of four sources.
            const uint64_t source = op >> 2 & 3;
            const uint8_t kind = DatagramKind(p, n);
            FragmentHeader h;
            std::span<const uint8_t> payload;
            const bool parsed = ParseFragment(p, n, &h, &payload);
            Check(!parsed || kind == kKindFragment);
            if (!parsed)
                break;
            Check(payload.data() >= p && payload.data() + payload.size() <= p + n);
            Check(!payload.empty() && h.offset + payload.size() <= h.totalLength);
            const auto key = std::make_pair(source, h.packetId);
            Coverage& c = coverage[key];
            if (c.written.size() < h.totalLength && h.totalLength <= (1u << 16))
                c.written.resize(h.totalLength, false);
            if (h.totalLength <= c.written.size())
                std::fill(c.written.begin() + h.offset, c.written.begin() + h.offset + payload.size(), true);
            const auto whole = reassembler.Feed(source, h, payload, now);
            if (whole) {
                Check(whole->size() == h.totalLength);
                if (h.count > 1 && h.totalLength <= c.written.size())
                    Check(std::find(c.written.begin(), c.written.begin() + h.totalLength, false) ==
                          c.written.begin() + h.totalLength);
                coverage.erase(key);
            }
            Check(reassembler.PendingBytes() <= Reassembler::kMaxBytesTotal);
            Check(reassembler.PendingPackets() <= 4 * Reassembler::kMaxPendingPerSource);
            if (reassembler.PendingPackets() == 0)
                Check(reassembler.PendingBytes() == 0 && !reassembler.NextExpiry());
            break;
        }
        case 2: {
            // Time passes, up to a few seconds, and stale packets go.
            now += std::chrono::milliseconds((op >> 2) * 50);
            reassembler.Expire(now);
            if (auto next = reassembler.NextExpiry())
                Check(*next > now);
            break;
        }
        case 3: {
            CallMessage m;
            if (ParseCall(p, n, &m)) {
                Check(DatagramKind(p, n) == m.kind);
                const std::vector<uint8_t> again = EncodeCall(m);
                Check(again.size() == kCallSize && n >= kCallSize);
                Check(std::memcmp(again.data(), p, 5) == 0 && std::memcmp(again.data() + 6, p + 6, 12) == 0);
            }
            // A packet split at a pack size the op picks comes back whole through the reassembler.
            if (n > 0 && (op & 0x80)) {
                const size_t packSize = kFragmentHeaderSize + 1 + (op >> 2 & 0x1F) * 8;
                const auto pieces = SplitPacket(p, n, packSize, 0xF0000000u | uint32_t(records.Offset()));
                Reassembler fresh;
                std::optional<std::vector<uint8_t>> whole;
                for (const auto& piece : pieces) {
                    Check(piece.size() <= std::max(packSize, n));
                    FragmentHeader h;
                    std::span<const uint8_t> payload;
                    if (DatagramKind(piece.data(), piece.size()) != kKindFragment) {
                        whole = piece;
                        continue;
                    }
                    Check(ParseFragment(piece.data(), piece.size(), &h, &payload));
                    whole = fresh.Feed(9, h, payload, now);
                }
                Check(whole && whole->size() == n && std::memcmp(whole->data(), p, n) == 0);
            }
            break;
        }
        }
    }
    return 0;
}
