#include "player/MpgRingBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(int n, uint8_t first = 1)
{
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(RingBuffer, ReadOfExactlyTheFillEmptiesIt)
{
    CMpgRingBuffer ring;
    ASSERT_EQ(ring.SetCapacity(64), 1);
    auto data = Bytes(40);
    ASSERT_EQ(ring.Write(data.data(), 40), 1);
    std::vector<uint8_t> out(41, 0xEE);
    EXPECT_EQ(ring.Read(out.data(), 41), 0);
    EXPECT_EQ(out[0], 0xEE) << "a read of one byte more delivers nothing";
    EXPECT_EQ(ring.Fill(), 40);
    EXPECT_EQ(ring.Read(out.data(), 40), 40);
    EXPECT_EQ(ring.Fill(), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST(RingBuffer, WriteEndingAtCapacityWrapsTheNextOne)
{
    CMpgRingBuffer ring;
    ring.SetCapacity(16);
    auto a = Bytes(16, 1);
    ASSERT_EQ(ring.Write(a.data(), 16), 1);
    EXPECT_EQ(ring.WriteOffset(), 16);
    std::vector<uint8_t> out(16);
    ASSERT_EQ(ring.Read(out.data(), 10), 10);
    auto b = Bytes(6, 100);
    ASSERT_EQ(ring.Write(b.data(), 6), 1);
    EXPECT_EQ(ring.WriteOffset(), 6);
    ASSERT_EQ(ring.Read(out.data(), 12), 12);
    const std::vector<uint8_t> expected = {11, 12, 13, 14, 15, 16, 100, 101, 102, 103, 104, 105};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), expected);
}

TEST(RingBuffer, DataAcrossTheEndReadsBackInOrderAndIsNotEmpty)
{
    CMpgRingBuffer ring;
    ring.SetCapacity(10);
    auto a = Bytes(7);
    std::vector<uint8_t> out(10);
    ring.Write(a.data(), 7);
    ring.Read(out.data(), 7);
    auto b = Bytes(6, 50);
    ASSERT_EQ(ring.Write(b.data(), 6), 1);
    EXPECT_FALSE(ring.IsEmpty());
    ASSERT_EQ(ring.Read(out.data(), 6), 6);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin()));
}

TEST(RingBuffer, WriteLargerThanTheFreeSpaceIsRefusedAndOverwritesNothing)
{
    CMpgRingBuffer ring;
    ring.SetCapacity(16);
    auto a = Bytes(10);
    ring.Write(a.data(), 10);
    auto b = Bytes(7, 200);
    EXPECT_EQ(ring.Write(b.data(), 7), 0);
    EXPECT_EQ(ring.Fill(), 10);
    auto big = Bytes(17);
    EXPECT_EQ(ring.Write(big.data(), 17), 0);
    EXPECT_EQ(ring.Write(b.data(), -3), 0);
    std::vector<uint8_t> out(10);
    ASSERT_EQ(ring.Read(out.data(), 10), 10);
    EXPECT_EQ(out, a);
}

TEST(RingBuffer, ResetZeroesTheBlock)
{
    CMpgRingBuffer ring;
    ring.SetCapacity(32);
    auto a = Bytes(20);
    ring.Write(a.data(), 20);
    ring.Reset();
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.ReadOffset(), 0);
    EXPECT_EQ(ring.WriteOffset(), 0);
    EXPECT_TRUE(ring.BlockIsZero());
}

} // namespace

// A reader that waits for bytes is woken by the write that brings enough of them; without them
// it gives up when its time is up.
TEST(RingBuffer, WaitForFillEndsWithTheWriteThatBringsTheBytes)
{
    CMpgRingBuffer ring;
    ASSERT_EQ(ring.SetCapacity(64), 1);
    EXPECT_FALSE(ring.WaitForFill(16, std::chrono::milliseconds(20)));
    const std::vector<uint8_t> bytes(16, 7);
    std::thread writer([&] {
        ring.Write(bytes.data(), 8); // not enough yet
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ring.Write(bytes.data(), 8);
    });
    // Far longer than the writer needs: the write ends the wait, not the time.
    EXPECT_TRUE(ring.WaitForFill(16, std::chrono::seconds(30)));
    writer.join();
    EXPECT_EQ(ring.Fill(), 16);
    EXPECT_TRUE(ring.WaitForFill(16, std::chrono::milliseconds(0)));
}
