#include "platform/net/NetWire.h"

#include "NetTestUtil.h"

#include <algorithm>
#include <random>

using namespace net;

namespace {

std::vector<std::vector<uint8_t>> Decode(FrameDecoder& d, const std::vector<uint8_t>& stream, size_t step, bool* ok)
{
    std::vector<std::vector<uint8_t>> out;
    *ok = true;
    for (size_t i = 0; i < stream.size() && *ok; i += step) {
        size_t n = std::min(step, stream.size() - i);
        *ok = d.Feed(stream.data() + i, n, [&](const uint8_t* p, size_t len) { out.emplace_back(p, p + len); });
    }
    return out;
}

} // namespace

TEST(FrameDecoderTest, MessagesSurviveAnySplitOfTheStream)
{
    std::vector<std::vector<uint8_t>> msgs = {Pattern(1, 1), Pattern(3, 2), Pattern(70000, 3), Pattern(5, 4)};
    std::vector<uint8_t> stream;
    for (auto& m : msgs)
        ASSERT_TRUE(AppendFrame(stream, m.data(), m.size()));
    EXPECT_EQ(stream[0], 1);
    EXPECT_EQ(stream[1], 0); // little-endian length
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4096), stream.size()}) {
        FrameDecoder d;
        bool ok;
        auto got = Decode(d, stream, step, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(got, msgs) << "step " << step;
        EXPECT_EQ(d.Pending(), 0u);
    }
}

TEST(FrameDecoderTest, LengthAboveLimitOrZeroBreaksTheStream)
{
    struct Case
    {
        uint32_t length;
        bool broken;
    } cases[] = {{kMaxFrameSize + 1, true}, {0xFFFFFFFFu, true}, {0, true}, {kMaxFrameSize, false}};
    for (auto c : cases) {
        std::vector<uint8_t> head = {uint8_t(c.length), uint8_t(c.length >> 8), uint8_t(c.length >> 16),
                                     uint8_t(c.length >> 24)};
        FrameDecoder d;
        int calls = 0;
        bool ok = d.Feed(head.data(), head.size(), [&](const uint8_t*, size_t) { ++calls; });
        EXPECT_EQ(!ok, c.broken) << c.length;
        EXPECT_EQ(d.Broken(), c.broken);
        EXPECT_EQ(calls, 0);
    }
    std::vector<uint8_t> big;
    EXPECT_FALSE(AppendFrame(big, Pattern(1, 1).data(), kMaxFrameSize + 1));
    EXPECT_TRUE(big.empty());
}

TEST(FrameDecoderTest, LoweredLimitBreaksAtTheLengthAndARaiseAppliesFromTheNextFrame)
{
    // Two small frames and a large one in one read; the limit is raised by the first message.
    std::vector<uint8_t> stream;
    const auto small = Pattern(77, 1), large = Pattern(5000, 2);
    ASSERT_TRUE(AppendFrame(stream, small.data(), small.size()));
    ASSERT_TRUE(AppendFrame(stream, large.data(), large.size()));
    for (bool raise : {false, true}) {
        FrameDecoder d;
        d.SetMaxFrameSize(77);
        std::vector<size_t> sizes;
        const bool ok = d.Feed(stream.data(), stream.size(), [&](const uint8_t*, size_t len) {
            sizes.push_back(len);
            if (raise)
                d.SetMaxFrameSize(kMaxFrameSize);
        });
        EXPECT_EQ(ok, raise);
        EXPECT_EQ(sizes, raise ? std::vector<size_t>({77, 5000}) : std::vector<size_t>({77}));
        EXPECT_EQ(d.Pending(), 0u) << "nothing of the refused frame is held";
    }
    // Only the header of an oversized frame is needed to refuse it.
    FrameDecoder d;
    d.SetMaxFrameSize(77);
    const std::vector<uint8_t> head = {0x00, 0x00, 0xF0, 0x00}; // 15 MiB
    EXPECT_FALSE(d.Feed(head.data(), head.size(), [](const uint8_t*, size_t) {}));
    d.SetMaxFrameSize(0xFFFFFFFFu);
    EXPECT_EQ(d.MaxFrameSize(), kMaxFrameSize);
}

TEST(FragmentTest, SmallPacketIsOneDatagramLargeOneFragments)
{
    auto small = Pattern(1400, 1);
    auto parts = SplitPacket(small.data(), small.size(), 1400, 7);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], small);

    auto large = Pattern(10000, 2);
    parts = SplitPacket(large.data(), large.size(), 1400, 7);
    ASSERT_EQ(parts.size(), (10000 + 1377) / 1378);
    for (auto& p : parts) {
        EXPECT_LE(p.size(), 1400u);
        EXPECT_EQ(DatagramKind(p.data(), p.size()), kKindFragment);
    }
    // Header layout: magic, kind, reserved, index, count, packet id, total, offset.
    const auto& second = parts[1];
    std::vector<uint8_t> head(second.begin(), second.begin() + kFragmentHeaderSize);
    std::vector<uint8_t> expect = {0x4F, 0x52, 0x56, 0x4E, 1,    0,    1, 0, uint8_t(parts.size()), 0, 7, 0, 0, 0,
                                   0x10, 0x27, 0,    0,    0x62, 0x05, 0, 0};
    EXPECT_EQ(head, expect);
}

TEST(FragmentTest, PacketThatLooksLikeALayerDatagramIsAlwaysFragmented)
{
    std::vector<uint8_t> tricky = {0x4F, 0x52, 0x56, 0x4E, 2, 0, 0, 0};
    auto parts = SplitPacket(tricky.data(), tricky.size(), 1400, 1);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(DatagramKind(parts[0].data(), parts[0].size()), kKindFragment);
    FragmentHeader h;
    std::span<const uint8_t> payload;
    ASSERT_TRUE(ParseFragment(parts[0].data(), parts[0].size(), &h, &payload));
    Reassembler r;
    auto whole = r.Feed(1, h, payload, Reassembler::Clock::now());
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, tricky);
}

TEST(ReassemblerTest, OutOfOrderAndDuplicateFragmentsGiveThePacketOnce)
{
    auto data = Pattern(50000, 3);
    auto parts = SplitPacket(data.data(), data.size(), 1000, 42);
    std::mt19937 rng(5);
    std::shuffle(parts.begin(), parts.end(), rng);
    parts.push_back(parts.front()); // duplicate at the end
    Reassembler r;
    int delivered = 0;
    auto now = Reassembler::Clock::now();
    for (auto& p : parts) {
        FragmentHeader h;
        std::span<const uint8_t> payload;
        ASSERT_TRUE(ParseFragment(p.data(), p.size(), &h, &payload));
        if (auto whole = r.Feed(9, h, payload, now)) {
            EXPECT_EQ(*whole, data);
            ++delivered;
        }
    }
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(r.PendingBytes(), 0u);
}

TEST(ReassemblerTest, OverlappingPiecesWhoseLengthsAddUpGiveNoPacket)
{
    // Three pieces of 300 bytes; a forged third piece repeats the first one's bytes, so that the
    // lengths add up to the total while bytes 600..899 were never sent.
    const auto data = Pattern(900, 6);
    const auto parts = SplitPacket(data.data(), data.size(), 300 + kFragmentHeaderSize, 7);
    ASSERT_EQ(parts.size(), 3u);
    auto forged = parts[0];
    forged[6] = 2; // index 2, offset still 0
    Reassembler r;
    const auto now = Reassembler::Clock::now();
    auto feed = [&](const std::vector<uint8_t>& p) {
        FragmentHeader h;
        std::span<const uint8_t> payload;
        EXPECT_TRUE(ParseFragment(p.data(), p.size(), &h, &payload));
        return r.Feed(3, h, payload, now);
    };
    EXPECT_FALSE(feed(parts[0]));
    EXPECT_FALSE(feed(parts[1]));
    EXPECT_FALSE(feed(forged)) << "a packet with 300 bytes never sent";
    EXPECT_EQ(r.PendingBytes(), 0u);
    // Sent again whole, the packet comes through.
    EXPECT_FALSE(feed(parts[0]));
    EXPECT_FALSE(feed(parts[2]));
    const auto whole = feed(parts[1]);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, data);
}

TEST(ReassemblerTest, IncompletePacketsExpireAndMemoryStaysBounded)
{
    Reassembler r(std::chrono::milliseconds(500));
    auto t0 = Reassembler::Clock::now();
    // One source opens many packets of 1 MiB and never finishes any.
    auto data = Pattern(1 << 20, 4);
    for (uint32_t id = 0; id < 100; ++id) {
        auto parts = SplitPacket(data.data(), data.size(), 60000, id);
        FragmentHeader h;
        std::span<const uint8_t> payload;
        ASSERT_TRUE(ParseFragment(parts[0].data(), parts[0].size(), &h, &payload));
        EXPECT_FALSE(r.Feed(1, h, payload, t0));
        EXPECT_LE(r.PendingPackets(), Reassembler::kMaxPendingPerSource);
        EXPECT_LE(r.PendingBytes(), Reassembler::kMaxBytesPerSource);
    }
    r.Expire(t0 + std::chrono::milliseconds(499));
    EXPECT_GT(r.PendingPackets(), 0u);
    r.Expire(t0 + std::chrono::milliseconds(500));
    EXPECT_EQ(r.PendingPackets(), 0u);
    EXPECT_EQ(r.PendingBytes(), 0u);
}

TEST(ReassemblerTest, BadFragmentHeadersAreRejected)
{
    auto data = Pattern(3000, 5);
    auto parts = SplitPacket(data.data(), data.size(), 1000, 1);
    auto& p = parts[1];
    struct Case
    {
        size_t offset;
        uint8_t value;
    } cases[] = {
        {6, 9},     // index beyond count
        {8, 0},     // count 0
        {17, 0x7F}, // total length far beyond the limit
        {21, 0x7F}, // offset beyond the total
    };
    for (auto c : cases) {
        auto bad = p;
        bad[c.offset] = c.value;
        if (c.offset == 8)
            bad[9] = 0;
        FragmentHeader h;
        std::span<const uint8_t> payload;
        EXPECT_FALSE(ParseFragment(bad.data(), bad.size(), &h, &payload)) << c.offset;
    }
    std::vector<uint8_t> shortOne(p.begin(), p.begin() + kFragmentHeaderSize);
    FragmentHeader h;
    std::span<const uint8_t> payload;
    EXPECT_FALSE(ParseFragment(shortOne.data(), shortOne.size(), &h, &payload));
}

TEST(CallMessageTest, RoundTrip)
{
    CallMessage m{kKindAnswer, 5, 6, 0xDEADBEEF};
    auto bytes = EncodeCall(m);
    ASSERT_EQ(bytes.size(), kCallSize);
    CallMessage back;
    ASSERT_TRUE(ParseCall(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.kind, m.kind);
    EXPECT_EQ(back.callerId, 5u);
    EXPECT_EQ(back.calleeId, 6u);
    EXPECT_EQ(back.token, 0xDEADBEEFu);
    EXPECT_FALSE(ParseCall(bytes.data(), bytes.size() - 1, &back));
}
