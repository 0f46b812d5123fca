#include "core/wire/Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct WordCase
{
    uint32_t value;
    uint8_t mode, cls, command, subCode;
};

class CommandWordTest : public ::testing::TestWithParam<WordCase>
{
};

TEST_P(CommandWordTest, MakeAndFieldsAgree)
{
    const WordCase& c = GetParam();
    CommandWord w(c.value);
    EXPECT_TRUE(w.HasMarker());
    EXPECT_EQ(w.Mode(), c.mode);
    EXPECT_EQ(w.Class(), c.cls);
    EXPECT_EQ(w.Command(), c.command);
    EXPECT_EQ(w.SubCode(), c.subCode);
    EXPECT_EQ(CommandWord::Make(c.mode, c.cls, c.command, c.subCode).value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Words, CommandWordTest,
                         ::testing::Values(WordCase{0x01340B02, 3, 4, 0x0B, 2},    // private talk request
                                           WordCase{0x012414A7, 2, 4, 0x14, 0xA7}, // mode value in the sub-code
                                           WordCase{0x01040200, 0, 4, 0x02, 0},    // video frame
                                           WordCase{0x01140000, 1, 4, 0x00, 0},    // chat line
                                           WordCase{0x01220000, 2, 2, 0, 0},       // route to one user
                                           WordCase{0x01230000, 2, 3, 0, 0},       // route to a group
                                           WordCase{0x013116FF, 3, 1, 0x16, 0xFF}, // file distribution
                                           WordCase{0x01210600, 2, 1, 0x06, 0}));

TEST(CommandWord, MarkerByteIsByteThree)
{
    EXPECT_FALSE(CommandWord(0x00340B02).HasMarker());
    EXPECT_FALSE(CommandWord(0x02340B02).HasMarker());
    EXPECT_TRUE(CommandWord(0x01000000).HasMarker());
    EXPECT_EQ(CommandWord(0x01240000).WithSubCode(7).value, 0x01240007u);
}

TEST(CommandHeader, GroupHeaderToWholeClass)
{
    ByteWriter w;
    CommandHeader::ToGroup(kGroupWholeClass, 0x11223344, CommandWord(0x01340B02)).Write(w);
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x23, 0x01, 0xFD, 0xFF, 0xFF, 0xFF, 0x44, 0x33,
                                           0x22, 0x11, 0x02, 0x0B, 0x34, 0x01, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(w.Buffer(), expected);
}

TEST(CommandHeader, UserHeaderAndReadBack)
{
    ByteWriter w;
    CommandHeader::ToUser(42, 7, CommandWord(0x01140000)).Write(w);
    ASSERT_EQ(w.Size(), CommandHeader::kSize);
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x22, 0x01, 42,   0,    0, 0, 7, 0,
                                           0,    0,    0x00, 0x00, 0x14, 0x01, 7, 0, 0, 0};
    EXPECT_EQ(w.Buffer(), expected);

    CommandHeader h;
    ByteReader r(w.Buffer());
    ASSERT_TRUE(h.Read(r));
    EXPECT_EQ(h.routingWord, kRouteToUser);
    EXPECT_EQ(h.target, 42u);
    EXPECT_EQ(h.sender, 7u);
    EXPECT_EQ(h.innerWord, CommandWord(0x01140000));
    EXPECT_EQ(h.innerSender, 7u);
}

TEST(CommandHeader, ReadFailsOnShortInput)
{
    const uint8_t bytes[19] = {};
    CommandHeader h;
    ByteReader r(bytes, sizeof bytes);
    EXPECT_FALSE(h.Read(r));
    ShortCommandHeader s;
    ByteReader r2(bytes, 7);
    EXPECT_FALSE(s.Read(r2));
}

TEST(ShortCommandHeader, Layout)
{
    ByteWriter w;
    ShortCommandHeader{CommandWord(0x01040500), 0x01020304}.Write(w);
    const std::vector<uint8_t> expected = {0x00, 0x05, 0x04, 0x01, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(w.Buffer(), expected);
}

TEST(GroupIds, Values)
{
    EXPECT_EQ(kGroupWholeClass, static_cast<uint32_t>(-3));
    EXPECT_EQ(VideoViewersGroup(0x12), 0x1200u);
    EXPECT_EQ(ChosenUsersGroup(0x12), 0x12000003u);
}

// Payload fields follow the headers with no gap: a name cut to its field, a u32 right after a u8.
TEST(PacketLayout, FieldsArePacked)
{
    ByteWriter w;
    ShortCommandHeader{CommandWord(0x01140000), 9}.Write(w);
    w.FixedText(std::string(40, 'a'), 32).U8(1).U32(0xAABBCCDD);
    ASSERT_EQ(w.Size(), 8u + 32 + 1 + 4);
    ByteReader r(w.Buffer());
    r.Skip(8);
    EXPECT_EQ(r.FixedText(32), std::string(31, 'a'));
    EXPECT_EQ(w.Buffer()[8 + 31], 0);
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U32(), 0xAABBCCDDu);
    EXPECT_TRUE(r.Ok());
}

struct RouteCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    PacketTarget target;
    uint32_t word;
    size_t dataOffset;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> dwords, size_t extra = 0)
{
    ByteWriter w;
    for (uint32_t d : dwords)
        w.U32(d);
    w.Zeros(extra);
    return w.Take();
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n)
{
    v.resize(n);
    return v;
}

class RoutePacketTest : public ::testing::TestWithParam<RouteCase>
{
};

TEST_P(RoutePacketTest, Routes)
{
    const RouteCase& c = GetParam();
    PacketRoute r = RoutePacket(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(r.target, c.target);
    if (c.target != PacketTarget::Drop) {
        EXPECT_EQ(r.word.value, c.word);
        EXPECT_EQ(r.dataOffset, c.dataOffset);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packets, RoutePacketTest,
    ::testing::Values(
        RouteCase{"SessionBare", Bytes({0x01211200}), PacketTarget::Session, 0x01211200, 4},
        RouteCase{"SessionPayload", Bytes({0x01210D00, 1, 0}), PacketTarget::Session, 0x01210D00, 4},
        RouteCase{"SessionTooShort", {0x00, 0x12, 0x21}, PacketTarget::Drop, 0, 0},
        RouteCase{"Empty", {}, PacketTarget::Drop, 0, 0},
        RouteCase{"Feature", Bytes({0x01040200, 5}, 10), PacketTarget::Feature, 0x01040200, 4},
        RouteCase{"FeatureNoPayload", Bytes({0x01040200, 5}), PacketTarget::Feature, 0x01040200, 4},
        RouteCase{"FeatureTooShort", Cut(Bytes({0x01040200, 5}), 7), PacketTarget::Drop, 0, 0},
        RouteCase{"MarkerZero", Bytes({0x00340B02, 5}), PacketTarget::Drop, 0, 0},
        RouteCase{"MarkerTwo", Bytes({0x02210000}), PacketTarget::Drop, 0, 0},
        RouteCase{"ClassZero", Bytes({0x01200000, 5}), PacketTarget::Drop, 0, 0},
        RouteCase{"ClassFive", Bytes({0x01250000, 5}), PacketTarget::Drop, 0, 0},
        RouteCase{"ClassFifteen", Bytes({0x012F0000, 5}), PacketTarget::Drop, 0, 0},
        RouteCase{"RoutedFeatureExact", Bytes({kRouteToGroup, kGroupWholeClass, 3, 0x01340400, 3}),
                  PacketTarget::Feature, 0x01340400, 16},
        RouteCase{"RoutedToUser", Bytes({kRouteToUser, 8, 3, 0x01140000, 3}, 6), PacketTarget::Feature, 0x01140000, 16},
        RouteCase{"RoutedFeatureTooShort", Cut(Bytes({kRouteToGroup, 1, 3, 0x01340400, 3}), 19), PacketTarget::Drop, 0,
                  0},
        RouteCase{"RoutedSessionAt16", Cut(Bytes({kRouteToGroup, 1, 3, 0x01311601, 3}), 16), PacketTarget::Session,
                  0x01311601, 16},
        RouteCase{"RoutedTooShortForInner", Cut(Bytes({kRouteToGroup, 1, 3, 0x01311601}), 15), PacketTarget::Drop, 0,
                  0},
        RouteCase{"RoutedInnerClassTwo", Bytes({kRouteToGroup, 1, 3, 0x01220000, 3}), PacketTarget::Drop, 0, 0},
        RouteCase{"RoutedInnerClassThree", Bytes({kRouteToUser, 1, 3, 0x01230000, 3}), PacketTarget::Drop, 0, 0},
        RouteCase{"RoutedInnerBadMarker", Bytes({kRouteToGroup, 1, 3, 0x00340400, 3}), PacketTarget::Drop, 0, 0}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(RoutePacket, ImmediateOnlyForFeatureModesZeroAndOne)
{
    auto mode1Session = Bytes({0x01110000});
    EXPECT_FALSE(RoutePacket(mode1Session.data(), mode1Session.size()).IsImmediateFeature());
    auto mode0Feature = Bytes({0x01040200, 1});
    EXPECT_TRUE(RoutePacket(mode0Feature.data(), mode0Feature.size()).IsImmediateFeature());
    // The inner word's mode counts, not the routing word's.
    auto routedMode1 = Bytes({kRouteToGroup, 1, 3, 0x01140000, 3});
    EXPECT_TRUE(RoutePacket(routedMode1.data(), routedMode1.size()).IsImmediateFeature());
    auto routedMode3 = Bytes({kRouteToGroup, 1, 3, 0x01340000, 3});
    EXPECT_FALSE(RoutePacket(routedMode3.data(), routedMode3.size()).IsImmediateFeature());
}

} // namespace
