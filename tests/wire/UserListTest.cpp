#include "core/wire/UserList.h"

#include "platform/net/UDPSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Writes value little-endian at offset of buf, width bytes.
void Put(std::vector<uint8_t>& buf, size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        buf[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 94-byte wire record built byte by byte at the documented offsets, independent of the packer.
std::vector<uint8_t> HandMadeUserRecord()
{
    std::vector<uint8_t> b(94, 0);
    Put(b, 0, 0x11223344, 4);
    std::memcpy(&b[4], "wang", 4);
    std::memcpy(&b[36], "Teacher Wang", 12);
    b[68] = 1;
    b[69] = 7;
    Put(b, 70, 0x00001003, 4);
    b[74] = 5;
    b[75] = 0x21; // connection type 2 (high nibble), receive protocol 1 (low nibble)
    Put(b, 76, 0x0100007F, 4);
    Put(b, 80, 0xBEEF, 2);
    Put(b, 82, 0x0A0A0A0A, 4);
    Put(b, 86, 0x1234, 2);
    Put(b, 88, 0x5566, 2);
    Put(b, 90, 0x0000012C, 4);
    return b;
}

UserRecord MakeUser(uint32_t id, uint32_t role, uint32_t flags = 0)
{
    UserRecord u;
    u.id = id;
    u.role = role;
    u.flags = flags;
    u.loginName = "user" + std::to_string(id);
    u.displayName = "User " + std::to_string(id);
    return u;
}

} // namespace

TEST(UserRecordWire, ReadsEveryFieldAtItsOffset)
{
    const auto bytes = HandMadeUserRecord();
    UserRecord rec;
    size_t offset = 0;
    ASSERT_TRUE(ParseUserRecord(bytes.data(), bytes.size(), offset, rec));
    EXPECT_EQ(offset, 94u);
    EXPECT_EQ(rec.id, 0x11223344u);
    EXPECT_EQ(rec.loginName, "wang");
    EXPECT_EQ(rec.displayName, "Teacher Wang");
    EXPECT_EQ(rec.role, 1u);
    EXPECT_EQ(rec.attribute, 7u);
    EXPECT_EQ(rec.flags, 0x1003u);
    EXPECT_EQ(rec.speed, 5u);
    EXPECT_EQ(rec.protocol, 1u);
    EXPECT_EQ(rec.connectType, 2u);
    EXPECT_EQ(rec.address, 0x0100007Fu);
    EXPECT_EQ(rec.port, 0xBEEFu);
    EXPECT_EQ(rec.address2, 0x0A0A0A0Au);
    EXPECT_EQ(rec.port2, 0x1234u);
    EXPECT_EQ(rec.spare, 0x5566u);
    EXPECT_EQ(rec.score, 300u);
    EXPECT_TRUE(rec.password.empty());
    EXPECT_EQ(rec.watching, 0u);

    // Packing the parsed record gives back the very same bytes.
    ByteWriter w;
    PackUserRecord(w, rec);
    EXPECT_EQ(w.Buffer(), bytes);
}

TEST(UserRecordWire, RoundTripTable)
{
    struct Case
    {
        const char* login;
        const char* display;
        uint32_t protocol, connect, port;
    };
    const Case cases[] = {
        {"", "", 0, 0, 0},
        {"a", "b", 2, 1, 65535},
        {"exactly-thirty-one-characters!!", "\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\x88", 15, 15, 1},
    };
    for (const auto& c : cases) {
        UserRecord in = MakeUser(42, 2, 0x20);
        in.loginName = c.login;
        in.displayName = c.display;
        in.protocol = c.protocol;
        in.connectType = c.connect;
        in.port = c.port;
        in.port2 = c.port;
        ByteWriter w;
        PackUserRecord(w, in);
        ASSERT_EQ(w.Size(), kUserRecordWireSize);
        ByteReader r(w.Buffer().data(), w.Size());
        UserRecord out;
        ASSERT_TRUE(ParseUserRecord(r, out)) << c.login;
        EXPECT_EQ(out, in) << c.login;
    }
}

TEST(UserRecordWire, UnterminatedNameYieldsThirtyOneCharacters)
{
    auto bytes = HandMadeUserRecord();
    std::memset(&bytes[4], 'x', 32);
    std::memset(&bytes[36], 'y', 32);
    UserRecord rec;
    size_t offset = 0;
    ASSERT_TRUE(ParseUserRecord(bytes.data(), bytes.size(), offset, rec));
    EXPECT_EQ(rec.loginName, std::string(31, 'x'));
    EXPECT_EQ(rec.displayName, std::string(31, 'y'));
    EXPECT_EQ(rec.role, 1u) << "the name must not run into the next field";
}

TEST(UserRecordWire, PackCutsLongNamesOnACharacterBoundary)
{
    UserRecord in = MakeUser(1, 2);
    in.loginName = std::string(30, 'a') + "\xC3\xA9"; // 32 bytes; the 2-byte character would straddle the cut
    ByteWriter w;
    PackUserRecord(w, in);
    ByteReader r(w.Buffer().data(), w.Size());
    UserRecord out;
    ASSERT_TRUE(ParseUserRecord(r, out));
    EXPECT_EQ(out.loginName, std::string(30, 'a'));
}

TEST(UserRecordWire, ShortInputIsRejectedWhole)
{
    const auto full = HandMadeUserRecord();
    for (size_t len : {size_t{0}, size_t{1}, size_t{70}, size_t{93}}) {
        UserRecord rec = MakeUser(9, 2);
        const UserRecord before = rec;
        size_t offset = 0;
        EXPECT_FALSE(ParseUserRecord(full.data(), len, offset, rec)) << len;
        EXPECT_EQ(offset, 0u) << len;
        EXPECT_EQ(rec, before) << len;
    }
    UserRecord rec;
    size_t offset = 95;
    EXPECT_FALSE(ParseUserRecord(full.data(), full.size(), offset, rec)) << "offset past the end";
    EXPECT_FALSE(ParseUserRecord(nullptr, 94, offset = 0, rec));
}

TEST(UserRecordWire, OffsetFormWalksConsecutiveRecords)
{
    ByteWriter w;
    PackUserRecord(w, MakeUser(1, 1));
    PackUserRecord(w, MakeUser(2, 2));
    UserRecord a, b, c;
    size_t offset = 0;
    ASSERT_TRUE(ParseUserRecord(w.Buffer().data(), w.Size(), offset, a));
    ASSERT_TRUE(ParseUserRecord(w.Buffer().data(), w.Size(), offset, b));
    EXPECT_EQ(offset, 188u);
    EXPECT_FALSE(ParseUserRecord(w.Buffer().data(), w.Size(), offset, c));
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(b.id, 2u);
}

TEST(UserRecordWire, ListCountsTable)
{
    ByteWriter w;
    for (uint32_t id = 1; id <= 3; ++id)
        PackUserRecord(w, MakeUser(id, 2));
    w.U8(0xAA); // a trailing byte is left for the caller
    struct Case
    {
        uint32_t count;
        bool ok;
    };
    const Case cases[] = {{0, true}, {3, true}, {4, false}, {0x02C8590B, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases) {
        ByteReader r(w.Buffer().data(), w.Size());
        std::vector<UserRecord> out{MakeUser(77, 2)};
        EXPECT_EQ(ParseUserRecords(r, c.count, out), c.ok) << c.count;
        if (c.ok) {
            ASSERT_EQ(out.size(), c.count);
            EXPECT_EQ(r.Offset(), c.count * kUserRecordWireSize);
            for (uint32_t i = 0; i < c.count; ++i)
                EXPECT_EQ(out[i].id, i + 1);
        } else {
            ASSERT_EQ(out.size(), 1u) << "a lying count leaves the output alone";
            EXPECT_EQ(out[0].id, 77u);
            EXPECT_FALSE(r.Ok());
        }
    }
}

TEST(UserRecordWire, PeerEntryTakesBothAddresses)
{
    UserRecord u = MakeUser(12, 2);
    u.connectType = 1;
    u.address = 0x0201A8C0;
    u.port = 5000;
    u.address2 = 0x0100000A;
    u.port2 = 6000;
    const USER_TABLE t = MakeUserTable(u);
    EXPECT_EQ(t.id, 12u);
    EXPECT_EQ(t.connectType, 1u);
    EXPECT_EQ(t.address, 0x0201A8C0u);
    EXPECT_EQ(t.port, 5000u);
    EXPECT_EQ(t.address2, 0x0100000Au);
    EXPECT_EQ(t.port2, 6000u);
}

TEST(UserRecordScore, NeverBelowZeroNorWrapping)
{
    struct Case
    {
        uint32_t score;
        int32_t delta;
        uint32_t expected;
    };
    const Case cases[] = {
        {10, 5, 15}, {10, -10, 0}, {10, -11, 0}, {0, INT32_MIN, 0}, {0xFFFFFFF0u, 100, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScoreAfterDelta(c.score, c.delta), c.expected) << c.score << " " << c.delta;
}

TEST(UserList, LookUps)
{
    CUserList list;
    list.AddUser(MakeUser(1, UserRoleTeacher));
    list.AddUser(MakeUser(2, UserRoleStudent, UserFlagSpeaker | UserFlagLoggedIn));
    list.AddUser(MakeUser(3, UserRoleAssistant));
    list.AddUser(MakeUser(4, UserRoleStudent, UserFlagLoggedIn));
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.IndexOfUser(3), 2);
    EXPECT_EQ(list.IndexOfUser(99), -1);
    ASSERT_TRUE(list.FindUser(4));
    EXPECT_EQ(list.FindUser(4)->loginName, "user4");
    EXPECT_FALSE(list.FindUser(99));
    EXPECT_EQ(list.GetUserAt(0)->id, 1u);
    EXPECT_FALSE(list.GetUserAt(-1));
    EXPECT_FALSE(list.GetUserAt(4));

    struct Case
    {
        uint32_t id;
        bool teacher, speaker;
    };
    const Case cases[] = {
        {1, true, false},
        {2, false, true},
        {3, true, false},
        {4, false, false},
        {99, false, false},
        {kCastComputerId, true, false}, // the cast computer counts as a teacher though it has no record
        {0, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(list.IsTeacherId(c.id), c.teacher) << c.id;
        EXPECT_EQ(list.IsSpeakerId(c.id), c.speaker) << c.id;
    }
    CUserList empty;
    EXPECT_TRUE(empty.IsTeacherId(kCastComputerId));
}

TEST(UserList, FirstRecordWinsForADuplicateId)
{
    CUserList list;
    list.AddUser(MakeUser(5, UserRoleStudent));
    list.AddUser(MakeUser(5, UserRoleTeacher));
    EXPECT_EQ(list.IndexOfUser(5), 0);
    EXPECT_FALSE(list.IsTeacherId(5));
    EXPECT_TRUE(list.UpdateUser(5, [](UserRecord& u) { u.score = 9; }));
    EXPECT_EQ(list.GetUserAt(0)->score, 9u);
    EXPECT_EQ(list.GetUserAt(1)->score, 0u);
}

TEST(UserList, RemoveAndDeleteAll)
{
    CUserList list;
    for (uint32_t id = 1; id <= 3; ++id)
        list.AddUser(MakeUser(id, UserRoleStudent));
    EXPECT_FALSE(list.RemoveAt(3));
    EXPECT_FALSE(list.RemoveAt(-1));
    EXPECT_TRUE(list.RemoveAt(1));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetUserAt(1)->id, 3u);
    EXPECT_EQ(list.RemoveUser(3)->id, 3u);
    EXPECT_FALSE(list.RemoveUser(3));
    list.DeleteAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.FindUser(1));
}

TEST(UserList, HeldRecordsOutliveRemovalAndStayUnchanged)
{
    CUserList list;
    list.AddUser(MakeUser(1, UserRoleStudent));
    UserPtr held = list.FindUser(1);
    auto before = list.Snapshot();
    EXPECT_TRUE(list.UpdateUser(1, [](UserRecord& u) { u.flags |= UserFlagHandUp; }));
    EXPECT_EQ(held->flags, 0u) << "changes are copies; a reader's record never changes under it";
    EXPECT_TRUE(list.FindUser(1)->HasFlag(UserFlagHandUp));
    list.DeleteAll();
    EXPECT_EQ(held->loginName, "user1");
    EXPECT_EQ(before->GetCount(), 1);
    EXPECT_EQ(list.Snapshot()->GetCount(), 0);
}

TEST(UserList, UpdateUsersCountsOnlyListedIds)
{
    CUserList list;
    for (uint32_t id = 1; id <= 3; ++id)
        list.AddUser(MakeUser(id, UserRoleStudent));
    const uint32_t ids[] = {3, 7, 1};
    EXPECT_EQ(list.UpdateUsers(ids, [](UserRecord& u) { u.score = ScoreAfterDelta(u.score, 2); }), 2);
    EXPECT_EQ(list.FindUser(1)->score, 2u);
    EXPECT_EQ(list.FindUser(2)->score, 0u);
    EXPECT_EQ(list.FindUser(3)->score, 2u);
    EXPECT_FALSE(list.UpdateUser(7, [](UserRecord& u) { u.score = 1; }));
}

TEST(UserList, JoinRuleTable)
{
    constexpr uint32_t kOwner = 10;
    struct Case
    {
        uint32_t id, role;
        bool teacherKnown;
        uint32_t expectedRole;
    };
    const Case cases[] = {
        {kOwner, UserRoleTeacher, false, UserRoleTeacher},
        {kOwner, UserRoleTeacher, true, UserRoleAssistant}, // a second teacher, even the owner
        {11, UserRoleTeacher, false, UserRoleAssistant},    // not the owner
        {11, UserRoleStudent, true, UserRoleStudent},
        {11, UserRoleAssistant, false, UserRoleAssistant},
        {kOwner, UserRoleStudent, false, UserRoleStudent},
    };
    for (const auto& c : cases) {
        CUserList list;
        UserPtr added = list.JoinUser(MakeUser(c.id, c.role), kOwner, c.teacherKnown);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->role, c.expectedRole) << c.id << " " << c.role << " " << c.teacherKnown;
        EXPECT_EQ(list.FindUser(c.id)->role, c.expectedRole);
    }
}

TEST(UserList, JoinOfAListedIdChangesNothing)
{
    CUserList list;
    list.AddUser(MakeUser(5, UserRoleStudent, UserFlagLoggedIn));
    auto before = list.Snapshot();
    UserRecord again = MakeUser(5, UserRoleTeacher);
    again.displayName = "impostor";
    EXPECT_FALSE(list.JoinUser(again, 5, false));
    EXPECT_EQ(list.Snapshot(), before);
    EXPECT_EQ(list.FindUser(5)->displayName, "User 5");
}

TEST(UserList, UserListRoleRuleTable)
{
    constexpr uint32_t kOwner = 10;
    struct Case
    {
        uint32_t ownRole;
        uint32_t expected[4]; // roles of ids 10 (sent 3), 11 (sent 1), 12 (sent 2), 13 (sent 3)
    };
    const Case cases[] = {
        {UserRoleStudent, {3, 1, 2, 3}}, // a student keeps the roles as sent
        {UserRoleTeacher, {1, 3, 2, 3}},
        {UserRoleAssistant, {1, 3, 2, 3}},
    };
    for (const auto& c : cases) {
        CUserList list;
        list.AddUser(MakeUser(99, UserRoleStudent)); // the old roster goes away
        list.TakeUserList({MakeUser(10, 3), MakeUser(11, 1), MakeUser(12, 2), MakeUser(13, 3)}, c.ownRole, kOwner);
        ASSERT_EQ(list.GetCount(), 4);
        EXPECT_FALSE(list.FindUser(99));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(list.GetUserAt(i)->role, c.expected[i]) << "own role " << c.ownRole << " row " << i;
    }
    CUserList list;
    list.AddUser(MakeUser(1, 2));
    list.TakeUserList({}, UserRoleTeacher, kOwner);
    EXPECT_EQ(list.GetCount(), 0);
}

// A reader on another thread walks snapshots while the owner rebuilds and changes the roster;
// under the sanitizers this catches any record read after being freed or changed in place.
TEST(UserList, ReadersOnAnotherThreadSeeWholeSnapshots)
{
    CUserList list;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto roster = list.Snapshot();
            // Every snapshot the writer publishes holds ids 1..n with a uniform score.
            const int n = roster->GetCount();
            uint32_t score = n ? roster->GetUserAt(0)->score : 0;
            for (int i = 0; i < n; ++i) {
                UserPtr u = roster->GetUserAt(i);
                EXPECT_EQ(u->id, static_cast<uint32_t>(i + 1));
                EXPECT_EQ(u->score, score);
            }
            list.IsTeacherId(1);
            list.FindUser(3);
            ++reads;
        }
    });
    std::vector<uint32_t> ids;
    for (int round = 0; round < 2000; ++round) {
        std::vector<UserRecord> recs;
        const int n = round % 8;
        ids.clear();
        for (int i = 1; i <= n; ++i) {
            recs.push_back(MakeUser(static_cast<uint32_t>(i), 2));
            ids.push_back(static_cast<uint32_t>(i));
        }
        list.ReplaceAll(std::move(recs));
        list.UpdateUsers(ids, [](UserRecord& u) { u.score += 1; });
    }
    // On a loaded machine the reader may not have run yet: let it look at least once.
    while (reads.load() == 0)
        std::this_thread::yield();
    done = true;
    reader.join();
}
