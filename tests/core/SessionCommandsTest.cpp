#include "core/session/SessionCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> UserBytes(uint32_t id, uint8_t role = UserRoleStudent)
{
    UserRecord u;
    u.id = id;
    u.loginName = "user" + std::to_string(id);
    u.displayName = "User " + std::to_string(id);
    u.role = role;
    ByteWriter w;
    PackUserRecord(w, u);
    return w.Take();
}

std::vector<uint8_t> RoomBytes(uint32_t id)
{
    ClassroomRecord r;
    r.id = id;
    r.name = "Room" + std::to_string(id);
    r.owner = 7;
    ByteWriter w;
    PackClassroomRecord(w, r);
    return w.Take();
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t drop)
{
    v.erase(v.end() - static_cast<std::ptrdiff_t>(drop), v.end());
    return v;
}

struct DecodeCase
{
    const char* name;
    uint32_t word;
    std::vector<uint8_t> payload;
    SessionKind kind;
};

std::vector<DecodeCase> Cases()
{
    auto w = [] { return ByteWriter(); };
    LoginReply reply;
    reply.userId = 42;
    reply.displayName = "Teacher";
    ByteWriter replyBytes;
    reply.Pack(replyBytes);

    auto userList = [&](uint32_t n, int records) {
        ByteWriter b;
        b.U32(1).U32(n);
        for (int i = 0; i < records; ++i)
            b.Bytes(UserBytes(10 + i));
        return b.Take();
    };
    auto roomList = [&](uint32_t n, int records) {
        ByteWriter b;
        b.U32(n);
        for (int i = 0; i < records; ++i)
            b.Bytes(RoomBytes(1 + i));
        return b.Take();
    };
    auto idList = [&](uint32_t head, uint32_t n, int ids) {
        ByteWriter b;
        b.U32(head).U8(1).U32(n);
        for (int i = 0; i < ids; ++i)
            b.U32(100 + i);
        return b.Take();
    };
    auto scores = [&](uint32_t n, int ids) {
        ByteWriter b;
        b.U32(3).I32(-5).U32(n);
        for (int i = 0; i < ids; ++i)
            b.U32(100 + i);
        return b.Take();
    };
    auto text = [&](uint16_t n, size_t bytes) {
        ByteWriter b;
        b.U16(n).Bytes(std::string(bytes, 'x').data(), bytes);
        return b.Take();
    };
    auto offer = [&](uint16_t n, size_t bytes) {
        ByteWriter b;
        b.U32(0x0100007F).U16(5000).U16(n).Bytes(std::string(bytes, 'c').data(), bytes);
        return b.Take();
    };

    return {
        {"login accepted", 0x01210100, replyBytes.Buffer(), SessionKind::LoginReply},
        {"login accepted cut short", 0x01210100, Cut(replyBytes.Buffer(), 1), SessionKind::Malformed},
        {"login refused needs no fields", 0x01210101, {}, SessionKind::LoginReply},
        {"user joined", 0x01210300, UserBytes(5), SessionKind::UserJoined},
        {"user joined cut short", 0x01210300, Cut(UserBytes(5), 1), SessionKind::Malformed},
        {"kick-out notice", 0x01210400, w().U32(90).Take(), SessionKind::KickOutNotice},
        {"kick-out notice cut short", 0x01210400, {1, 2, 3}, SessionKind::Malformed},
        {"entry reply", 0x01210401, w().U32(1).Take(), SessionKind::EnterReply},
        {"entry reply without id", 0x01210401, {1}, SessionKind::Malformed},
        {"user left", 0x01210500, w().U32(9).Take(), SessionKind::UserLeft},
        {"user left cut short", 0x01210500, {9}, SessionKind::Malformed},
        {"classroom list", 0x01210B00, roomList(2, 2), SessionKind::ClassroomList},
        {"classroom list empty", 0x01210B00, roomList(0, 0), SessionKind::ClassroomList},
        {"classroom list lying count", 0x01210B00, roomList(3, 2), SessionKind::Malformed},
        {"classroom list huge count", 0x01210B00, roomList(0xFFFFFFFF, 1), SessionKind::Malformed},
        {"user list", 0x01210D00, userList(2, 2), SessionKind::UserList},
        {"user list empty", 0x01210D00, userList(0, 0), SessionKind::UserList},
        {"user list lying count", 0x01210D00, userList(3, 2), SessionKind::Malformed},
        {"user list without count", 0x01210D00, w().U32(1).Take(), SessionKind::Malformed},
        {"classroom changed", 0x01210F00, RoomBytes(4), SessionKind::ClassroomChanged},
        {"classroom changed cut short", 0x01210F00, Cut(RoomBytes(4), 1), SessionKind::Malformed},
        {"user address", 0x01211000, w().U32(5).U32(0x0100007F).U16(4000).Take(), SessionKind::UserAddress},
        {"user address cut short", 0x01211000, w().U32(5).U32(0x0100007F).U8(1).Take(), SessionKind::Malformed},
        {"keep-alive answer", 0x01211200, {}, SessionKind::KeepAliveAnswer},
        {"link lost", 0x01211300, {}, SessionKind::LinkLost},
        {"user flags", 0x01211400, idList(0x20, 2, 2), SessionKind::UserFlags},
        {"user flags lying count", 0x01211400, idList(0x20, 3, 2), SessionKind::Malformed},
        {"user flags huge count", 0x01211400, idList(0x20, 0x40000001, 1), SessionKind::Malformed},
        {"file distribution", 0x01211603, {1, 2}, SessionKind::FileDistribution},
        {"quiz", 0x01311701, w().U32(7).U8(1).Take(), SessionKind::Quiz},
        {"quiz without its sender", 0x01311701, {7, 0, 0}, SessionKind::Malformed},
        {"scores", 0x01211900, scores(1, 1), SessionKind::Scores},
        {"scores lying count", 0x01211900, scores(2, 1), SessionKind::Malformed},
        {"second link", 0x01211E00, {}, SessionKind::OpenSecondLink},
        {"bandwidth", 0x01212000, w().U32(256).Take(), SessionKind::Bandwidth},
        {"bandwidth cut short", 0x01212000, {1, 0}, SessionKind::Malformed},
        {"class text 250 bytes", 0x01212100, text(250, 250), SessionKind::ClassText},
        {"class text 251 bytes ignored", 0x01212100, text(251, 251), SessionKind::Ignored},
        {"class text lying length", 0x01212100, text(20, 10), SessionKind::Malformed},
        {"cast computer offer", 0x01212200, offer(4, 4), SessionKind::CastComputerOffer},
        {"cast computer offer lying length", 0x01212200, offer(40, 4), SessionKind::Malformed},
        {"cast computer closed", 0x01212400, {}, SessionKind::CastComputerClosed},
        {"code 0x02 ignored", 0x01210200, {1, 2, 3}, SessionKind::Ignored},
        {"code 0x23 ignored", 0x01212300, {}, SessionKind::Ignored},
        {"code above 0x24 ignored", 0x01213000, {}, SessionKind::Ignored},
    };
}

TEST(SessionCommandsTest, EveryCommandDecodesOrIsRejectedWhole)
{
    for (const DecodeCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const SessionCommand cmd = DecodeSessionCommand(CommandWord(c.word), c.payload.data(), c.payload.size());
        EXPECT_EQ(cmd.kind, c.kind);
        if (cmd.kind == SessionKind::Malformed) {
            // Nothing of a rejected command is taken.
            EXPECT_TRUE(cmd.users.empty());
            EXPECT_TRUE(cmd.classrooms.empty());
            EXPECT_TRUE(cmd.flags.ids.empty());
            EXPECT_TRUE(cmd.scores.ids.empty());
        }
    }
}

TEST(SessionCommandsTest, DecodedFieldsAreTheWireFields)
{
    ByteWriter b;
    b.U32(0x40).U8(0).U32(2).U32(11).U32(12);
    SessionCommand flags = DecodeSessionCommand(CommandWord(0x01211400), b.Buffer().data(), b.Size());
    ASSERT_EQ(flags.kind, SessionKind::UserFlags);
    EXPECT_EQ(flags.flags.mask, 0x40u);
    EXPECT_FALSE(flags.flags.set);
    EXPECT_EQ(flags.flags.ids, (std::vector<uint32_t>{11, 12}));

    ByteWriter o;
    o.U32(0x0200000A).U16(6000).U16(6).Bytes("PC-01\0", 6);
    SessionCommand offer = DecodeSessionCommand(CommandWord(0x01212203), o.Buffer().data(), o.Size());
    ASSERT_EQ(offer.kind, SessionKind::CastComputerOffer);
    EXPECT_EQ(offer.subCode, 3);
    EXPECT_EQ(offer.offer.name, "PC-01");
    EXPECT_EQ(offer.offer.port, 6000);

    LoginReply reply;
    reply.serverUdpPort = 11016;
    reply.role = 1;
    reply.userId = 77;
    reply.displayName = std::string(40, 'n');
    reply.keepAliveMs = 30000;
    reply.newestVersion = 3;
    reply.forceUpdate = 1;
    ByteWriter r;
    reply.Pack(r);
    ASSERT_EQ(r.Size(), kLoginReplySize);
    SessionCommand login = DecodeSessionCommand(CommandWord(0x01210100), r.Buffer().data(), r.Size());
    ASSERT_EQ(login.kind, SessionKind::LoginReply);
    EXPECT_EQ(login.login.userId, 77u);
    EXPECT_EQ(login.login.displayName, std::string(31, 'n'));
    EXPECT_EQ(login.login.keepAliveMs, 30000u);
    EXPECT_EQ(login.login.forceUpdate, 1);
}

TEST(SessionCommandsTest, LoginRequestLayout)
{
    LoginRequest req;
    req.loginName = "alice";
    req.password = "secret";
    req.networkSpeed = -1;
    req.connectType = 2;
    req.receiveProtocol = 1;
    req.localAddress = 0x0100007F;
    req.localPort = 0x1234;
    const std::vector<uint8_t> b = req.Pack();
    ASSERT_EQ(b.size(), kLoginRequestSize);
    EXPECT_EQ(LoadU32(b.data()), kCmdLogin);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4)), "alice");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 36)), "secret");
    EXPECT_EQ(b[68], 0xFF);
    EXPECT_EQ(b[69], 0x21);
    EXPECT_EQ(LoadU32(b.data() + 70), 0x0100007Fu);
    EXPECT_EQ(b[74], 0x34);
    EXPECT_EQ(b[75], 0x12);
    EXPECT_EQ(b[76], 4);
}

TEST(SessionCommandsTest, ReplyCodesOutsideTheTableAreFailures)
{
    EXPECT_EQ(LoginResultFromReply(0), LoginResultOk);
    EXPECT_EQ(LoginResultFromReply(1), LoginResultBadPassword);
    EXPECT_EQ(LoginResultFromReply(2), LoginResultAlreadyLoggedIn);
    EXPECT_EQ(LoginResultFromReply(3), LoginResultVersionRefused);
    for (uint32_t code : {4u, 9u, 255u})
        EXPECT_EQ(LoginResultFromReply(code), LoginResultBadReply);
}

TEST(SessionCommandsTest, VersionCheckAsksOnlyForNewerVersionsBelow256)
{
    EXPECT_FALSE(IsNewerVersion(1, 1));
    EXPECT_TRUE(IsNewerVersion(2, 1));
    EXPECT_TRUE(IsNewerVersion(255, 1));
    EXPECT_FALSE(IsNewerVersion(256, 1));
    EXPECT_FALSE(IsNewerVersion(0, 1));
}

TEST(SessionCommandsTest, KickOutTextShowsMinutesWithTwoDecimals)
{
    const std::string t = "after %.2 minute!";
    EXPECT_EQ(FormatKickOutText(t, 90), "after 1.50 minute!");
    EXPECT_EQ(FormatKickOutText(t, 0), "after 0.00 minute!");
    EXPECT_EQ(FormatKickOutText(t, 1200), "after 20.00 minute!");
}

struct EntryCase
{
    const char* name;
    bool withParams;
    std::vector<uint8_t> bytes;
    bool ok;
    std::string fileServer;
    std::string welcome;
};

std::vector<uint8_t> EntryBytes(bool params, uint16_t n, size_t nBytes, uint16_t m, size_t mBytes, int32_t kbps = 64)
{
    ByteWriter w;
    w.U32(1).U32(0x010000EF).U16(5000);
    if (params)
        w.FixedText("1 2 3", kClassParamsWidth);
    w.I32(kbps).U16(n).Bytes(std::string(nBytes, 'h').data(), nBytes);
    w.U16(m).Bytes(std::string(mBytes, 'w').data(), mBytes);
    return w.Take();
}

TEST(SessionCommandsTest, EntryReplyIsCheckedWholeBeforeUse)
{
    const std::vector<EntryCase> cases = {
        {"plain", false, EntryBytes(false, 3, 3, 2, 2), true, "hhh", "ww"},
        {"with class parameters", true, EntryBytes(true, 0, 0, 0, 0), true, "", ""},
        {"parameters missing", true, EntryBytes(false, 0, 0, 0, 0), false, "", ""},
        {"file server longer than its bytes", false, EntryBytes(false, 9, 3, 0, 0), false, "", ""},
        {"welcome longer than its bytes", false, EntryBytes(false, 0, 0, 20, 5), false, "", ""},
        {"welcome of 250 bytes is not taken", false, EntryBytes(false, 0, 0, 250, 0), true, "", ""},
        {"no welcome length", false, Cut(EntryBytes(false, 0, 0, 0, 0), 2), false, "", ""},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnterClassroomReply reply;
        EXPECT_EQ(ParseEnterClassroomReply(c.bytes.data(), c.bytes.size(), c.withParams, reply), c.ok);
        if (c.ok) {
            EXPECT_EQ(reply.fileServer, c.fileServer);
            EXPECT_EQ(reply.welcome, c.welcome);
        }
    }
    EnterClassroomReply negative;
    const auto bytes = EntryBytes(false, 0, 0, 0, 0, -5);
    ASSERT_TRUE(ParseEnterClassroomReply(bytes.data(), bytes.size(), false, negative));
    EXPECT_EQ(negative.bandwidth, 0);
}

} // namespace
