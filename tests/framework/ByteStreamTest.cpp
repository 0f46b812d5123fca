#include "platform/framework/ByteStream.h"

#include <gtest/gtest.h>

TEST(ByteStream, WritesLittleEndianPacked)
{
    ByteWriter w;
    w.U8(0x01).U16(0x0203).U32(0x04050607).I32(-2);
    const std::vector<uint8_t> expected = {0x01, 0x03, 0x02, 0x07, 0x06, 0x05, 0x04, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(w.Buffer(), expected);
}

TEST(ByteStream, FixedTextCutsOnCharacterBoundaryAndZeroFills)
{
    struct Case {
        std::string text;
        size_t width;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"ab", 4, {'a', 'b', 0, 0}},
        {"abcd", 4, {'a', 'b', 'c', 0}},
        // "é" is two bytes: it does not fit in the last byte before the terminator, so it is dropped whole.
        {"ab\xC3\xA9", 4, {'a', 'b', 0, 0}},
        {"", 2, {0, 0}},
    };
    for (const auto& c : cases) {
        ByteWriter w;
        w.FixedText(c.text, c.width);
        EXPECT_EQ(w.Buffer(), c.expected) << c.text;
        ByteReader r(w.Buffer().data(), w.Size());
        std::string back = r.FixedText(c.width);
        EXPECT_TRUE(r.Ok());
        EXPECT_EQ(back, std::string(reinterpret_cast<const char*>(c.expected.data())));
    }
}

TEST(ByteStream, ReaderStopsAtEndAndStaysFailed)
{
    const uint8_t data[] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.U16(), 0x0201);
    EXPECT_EQ(r.U32(), 0u);  // only one byte left
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0);  // stays failed even though a byte remains
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteStream, Text16RejectsLyingCount)
{
    const uint8_t data[] = {5, 0, 'a', 'b'};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.Text16(), "");
    EXPECT_FALSE(r.Ok());
}
