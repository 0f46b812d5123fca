#include "TestServerFixture.h"

#include "core/wire/ClassroomRecord.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/ByteStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The entry reply's fields after the word.
struct EntryReply
{
    uint32_t classroom = 0;
    uint32_t groupAddress = 0;
    uint16_t groupPort = 0;
    std::string params;
    bool hasParams = false;
    int32_t bandwidth = 0;
    std::string url;
    std::string welcome;
};

EntryReply ParseEntry(const ServerPeer::Packet& p, bool withParams)
{
    ByteReader r(p.data() + 4, p.size() - 4);
    EntryReply e;
    e.classroom = r.U32();
    e.groupAddress = r.U32();
    e.groupPort = r.U16();
    if (withParams) {
        e.params = r.FixedText(250);
        e.hasParams = true;
    }
    e.bandwidth = r.I32();
    e.url = r.Text16();
    e.welcome = r.Text16();
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u) << "the reply holds more or fewer fields than expected";
    return e;
}

std::vector<UserRecord> ParseRoster(const ServerPeer::Packet& p)
{
    ByteReader r(p.data() + 4, p.size() - 4);
    r.U32(); // classroom
    const uint32_t n = r.U32();
    std::vector<UserRecord> users;
    EXPECT_TRUE(ParseUserRecords(r, n, users));
    EXPECT_EQ(r.Remaining(), 0u);
    return users;
}

TEST_F(TestServerTest, LoginReplyCarriesTheSessionFieldsAndTheClassroomListFollows)
{
    auto peer = Connected();
    ASSERT_TRUE(peer->Send(LoginRequest("student1", "s1", 4, 0x0100007F, 40000)));
    auto reply = peer->Receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 4u + 54u);
    ByteReader r(reply->data(), reply->size());
    EXPECT_EQ(r.U32(), 0x01210100u);
    EXPECT_EQ(r.U16(), m_server->UdpPort());
    EXPECT_EQ(r.U8(), 2);
    EXPECT_EQ(r.U32(), kStudent1);
    EXPECT_EQ(r.FixedText(32), "Student One");
    EXPECT_EQ(r.U32(), 0x0100007Fu); // 127.0.0.1 as the server sees it
    EXPECT_EQ(r.U16(), m_server->UdpPort());
    EXPECT_EQ(r.U32(), 5000u);
    EXPECT_EQ(r.U16(), 1200);
    EXPECT_EQ(r.U16(), 1); // newest version: no update offered
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Ok());

    auto list = peer->Receive();
    ASSERT_TRUE(list);
    ASSERT_EQ(WordOf(*list), 0x01210B00u);
    ByteReader lr(list->data() + 4, list->size() - 4);
    std::vector<ClassroomRecord> rooms;
    ASSERT_TRUE(ParseClassroomRecords(lr, lr.U32(), rooms));
    EXPECT_EQ(lr.Remaining(), 0u);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].id, 1u);
    EXPECT_EQ(rooms[0].name, "Room One");
    EXPECT_EQ(rooms[0].owner, kTeacher);
    EXPECT_EQ(rooms[0].teacherOnline, 0u);
    EXPECT_EQ(rooms[0].onlineCount, 0u);
    EXPECT_EQ(rooms[0].capacity, 30u);
}

struct LoginCase
{
    const char* what;
    const char* name;
    const char* password;
    uint8_t version;
    bool refuseSwitch;
    int code;
};

class LoginFailureTest : public TestServerTest, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(LoginFailureTest, AnswersWithTheCode)
{
    const LoginCase& c = GetParam();
    auto other = LoggedIn("student2", "s2"); // for the "already logged in" case
    m_server->SetRefuseVersion(c.refuseSwitch);
    auto peer = Connected();
    ASSERT_TRUE(peer->Send(LoginRequest(c.name, c.password, c.version)));
    auto reply = peer->Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(WordOf(*reply), 0x01210100u | c.code) << c.what;
    EXPECT_EQ(reply->size(), 4u) << "no fields follow a refusal";
    // The refused link stays logged out: nothing routed or listed reaches it, and a correct login
    // on it still works once the cause is gone.
    m_server->SetRefuseVersion(false);
    other.reset();
    EXPECT_EQ(peer->Login("student3", "s3"), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, LoginFailureTest,
                         ::testing::Values(LoginCase{"wrong password", "student1", "s2", 4, false, 1},
                                           LoginCase{"empty password", "student1", "", 4, false, 1},
                                           LoginCase{"password with a longer tail", "student1", "s1x", 4, false, 1},
                                           LoginCase{"unknown name", "nobody", "s1", 4, false, 1},
                                           LoginCase{"name differs in case", "Student1", "s1", 4, false, 1},
                                           LoginCase{"already logged in", "student2", "s2", 4, false, 2},
                                           LoginCase{"other client version", "student1", "s1", 3, false, 3},
                                           LoginCase{"version refused by switch", "student1", "s1", 4, true, 3}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

TEST_F(TestServerTest, ForceUpdateSwitchOffersTheVersionWithTheForceByte)
{
    m_server->SetForceUpdate(7);
    auto peer = Connected();
    ASSERT_TRUE(peer->Send(LoginRequest("student1", "s1")));
    auto reply = peer->Receive();
    ASSERT_TRUE(reply && reply->size() == 58u);
    EXPECT_EQ((*reply)[55] | (*reply)[56] << 8, 7);
    EXPECT_EQ((*reply)[57], 1);
}

TEST_F(TestServerTest, EntryReplyComesBeforeTheRosterAndHoldsParamsOnlyForTheOwner)
{
    auto teacher = LoggedIn("teacher", "t-pass");
    ASSERT_TRUE(teacher->Send(WordAndU32(0x01210300, 1)));
    auto first = teacher->WaitFor(0x01210000, 0xFFFFF000); // the entry reply 0x04 or the roster 0x0D
    while (first && WordOf(*first) != 0x01210401u && WordOf(*first) != 0x01210D00u)
        first = teacher->WaitFor(0x01210000, 0xFFFFF000);
    ASSERT_TRUE(first);
    ASSERT_EQ(WordOf(*first), 0x01210401u) << "the entry reply must come first";
    EntryReply e = ParseEntry(*first, true);
    EXPECT_EQ(e.classroom, 1u);
    EXPECT_EQ(e.groupAddress, 0x014DFFEFu);
    EXPECT_EQ(e.groupPort, 12001);
    EXPECT_EQ(e.params, "P0");
    EXPECT_EQ(e.bandwidth, 256);
    EXPECT_EQ(e.url, "http://files/");
    EXPECT_EQ(e.welcome, "Hello class");
    auto roster = teacher->Receive();
    ASSERT_TRUE(roster);
    ASSERT_EQ(WordOf(*roster), 0x01210D00u);
    auto users = ParseRoster(*roster);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].id, kTeacher);
    EXPECT_EQ(users[0].role, 1u);
    EXPECT_EQ(users[0].flags & 0x3u, 0x3u);

    // A student and a teacher-role account that does not own the room get no parameters.
    auto student = InClass("student1", "s1");
    ParseEntry(student->EntryReply(), false);
    auto assistant = InClass("assistant", "a-pass");
    ParseEntry(assistant->EntryReply(), false);
    auto roster3 = ParseRoster(assistant->Roster());
    ASSERT_EQ(roster3.size(), 3u);
    EXPECT_EQ(roster3[0].id, kTeacher);
    EXPECT_EQ(roster3[1].id, kStudent1);
    EXPECT_EQ(roster3[1].role, 2u);
    EXPECT_EQ(roster3[2].id, kAssistant);
    EXPECT_EQ(roster3[2].role, 3u) << "a teacher-role account is an assistant outside its own room";
}

TEST_F(TestServerTest, OthersGetJoinAndLeaveNotices)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");

    auto joined = teacher->WaitFor(0x01210300);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->size(), 4u + 94u);
    UserRecord rec;
    size_t off = 4;
    ASSERT_TRUE(ParseUserRecord(joined->data(), joined->size(), off, rec));
    EXPECT_EQ(rec.id, kStudent1);
    EXPECT_EQ(rec.loginName, "student1");
    EXPECT_EQ(rec.displayName, "Student One");
    EXPECT_FALSE(HasWord(s1->Sync(), 0x01210300)) << "the newcomer gets no notice of itself";

    // Logout, a closed link and a dropped link each tell the others.
    ASSERT_TRUE(s1->Send(WordAndU32(0x01210200, kStudent1)));
    auto left = teacher->WaitFor(0x01210500);
    ASSERT_TRUE(left);
    EXPECT_EQ(U32At(*left, 4), kStudent1);

    auto s2 = InClass("student2", "s2");
    ASSERT_TRUE(teacher->WaitFor(0x01210300));
    s2->Close();
    left = teacher->WaitFor(0x01210500);
    ASSERT_TRUE(left);
    EXPECT_EQ(U32At(*left, 4), kStudent2);

    auto s3 = InClass("student3", "s3");
    ASSERT_TRUE(teacher->WaitFor(0x01210300));
    ASSERT_TRUE(m_server->DropUser(kStudent3));
    EXPECT_TRUE(s3->WaitClosed());
    left = teacher->WaitFor(0x01210500);
    ASSERT_TRUE(left);
    EXPECT_EQ(U32At(*left, 4), kStudent3);
    EXPECT_FALSE(m_server->Inspect([](const CClassroomServer& s) { return s.IsLoggedIn(kStudent3); }));
}

TEST_F(TestServerTest, ClassroomUpdatesFollowEntryAndTheOwnersLogin)
{
    auto watcher = LoggedIn("student2", "s2");
    auto teacher = InClass("teacher", "t-pass");
    // The owner's login marks the teacher online; the entry counts one member.
    uint32_t online = 0, count = 0;
    for (int i = 0; i < 2; ++i) {
        auto upd = watcher->WaitFor(0x01210F00);
        ASSERT_TRUE(upd);
        ClassroomRecord rec;
        size_t off = 4;
        ASSERT_TRUE(ParseClassroomRecord(upd->data(), upd->size(), off, rec));
        EXPECT_EQ(rec.id, 1u);
        online = rec.teacherOnline;
        count = rec.onlineCount;
    }
    EXPECT_EQ(online, 1u);
    EXPECT_EQ(count, 1u);
}

TEST_F(TestServerTest, FlagChangesAreEchoedToTheWholeClassOnlyWhenAllowed)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");
    auto s2 = InClass("student2", "s2");

    // A student raises its own hand: everybody, the student included, gets the echo.
    ASSERT_TRUE(s1->Send(FlagRequest(0x20, 1, {kStudent1})));
    for (ServerPeer* p : {teacher.get(), s1.get(), s2.get()}) {
        auto echo = p->WaitFor(0x01211400, 0xFFFFFF00);
        ASSERT_TRUE(echo);
        ASSERT_EQ(echo->size(), 17u);
        EXPECT_EQ(U32At(*echo, 4), 0x20u);
        EXPECT_EQ((*echo)[8], 1);
        EXPECT_EQ(U32At(*echo, 9), 1u);
        EXPECT_EQ(U32At(*echo, 13), kStudent1);
    }
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.UserFlags(kStudent1); }), 0x23u);

    // A student cannot change another member's flags.
    ASSERT_TRUE(s1->Send(FlagRequest(0x1000, 1, {kStudent2})));
    s1->Sync();
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.UserFlags(kStudent2); }) & 0x1000u, 0u);

    // The teacher can, for several at once; ids not in the room are left out of the echo.
    ASSERT_TRUE(teacher->Send(FlagRequest(0x800, 1, {kStudent1, kStudent2, 999})));
    // Barrier echoes of the other members (mask 0) are skipped.
    auto echo = WaitForWhere(*s2, 0x01211400, [](const auto& p) { return U32At(p, 4) != 0; });
    ASSERT_TRUE(echo);
    ASSERT_EQ(echo->size(), 13u + 8u);
    EXPECT_EQ(U32At(*echo, 4), 0x800u);
    EXPECT_EQ(U32At(*echo, 9), 2u);
    EXPECT_EQ(U32At(*echo, 13), kStudent1);
    EXPECT_EQ(U32At(*echo, 17), kStudent2);

    ASSERT_TRUE(teacher->Send(FlagRequest(0x20, 0, {kStudent1})));
    ASSERT_TRUE(WaitForWhere(*s1, 0x01211400, [](const auto& p) { return U32At(p, 4) == 0x20 && p[8] == 0; }));
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.UserFlags(kStudent1); }), 0x803u);
}

TEST_F(TestServerTest, GroupPacketsReachOnlyTheGroupStampedWithTheRealSender)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");
    auto s2 = InClass("student2", "s2");

    ASSERT_TRUE(teacher->Send(IdListRequest(0x01210600, 6, {kStudent1})));
    // A student's group 6 is its own and leaves the teacher's alone.
    ASSERT_TRUE(s2->Send(IdListRequest(0x01210600, 6, {kTeacher})));
    ASSERT_TRUE(teacher->Send(Routed(0x01230000, 6, kTeacher, 0x01341D00, {0, 1})));
    auto got = s1->WaitFor(0x01230000);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 22u);
    EXPECT_EQ(U32At(*got, 4), 6u);
    EXPECT_EQ(U32At(*got, 8), kTeacher);
    EXPECT_EQ(U32At(*got, 12), 0x01341D00u);
    EXPECT_EQ(U32At(*got, 16), kTeacher);
    EXPECT_EQ((*got)[21], 1);
    teacher->Sync();
    EXPECT_FALSE(HasWord(s2->Sync(), 0x01230000)) << "not a member of the teacher's group 6";
    EXPECT_FALSE(HasWord(teacher->Sync(), 0x01230000)) << "the sender gets no copy";

    // A student posing as the teacher to the whole class arrives with its own id.
    ASSERT_TRUE(s2->Send(Routed(0x01230000, kWholeClass, kTeacher, 0x01340D00, {0})));
    got = s1->WaitFor(0x01230000);
    ASSERT_TRUE(got);
    EXPECT_EQ(U32At(*got, 8), kStudent2);
    EXPECT_EQ(U32At(*got, 16), kStudent2);
    got = teacher->WaitFor(0x01230000);
    ASSERT_TRUE(got);
    EXPECT_EQ(U32At(*got, 16), kStudent2);

    // Deleting the group stops its traffic; members added later receive.
    ASSERT_TRUE(teacher->Send(IdListRequest(0x01210800, 6, {kStudent2})));
    ASSERT_TRUE(teacher->Send(Routed(0x01230000, 6, kTeacher, 0x01341D00)));
    ASSERT_TRUE(s2->WaitFor(0x01230000));
    ASSERT_TRUE(s1->WaitFor(0x01230000));
    ASSERT_TRUE(teacher->Send(WordAndU32(0x01210700, 6)));
    ASSERT_TRUE(teacher->Send(Routed(0x01230000, 6, kTeacher, 0x01341D00)));
    teacher->Sync();
    EXPECT_FALSE(HasWord(s1->Sync(), 0x01230000));
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.GroupSize(kTeacher, 6); }), -1);
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.GroupSize(kStudent2, 6); }), 1);
}

TEST_F(TestServerTest, UserPacketsAndRelayedSessionFamiliesAreForwardedAndForgedNoticesDropped)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");

    // A vote answer to the teacher: a relayed class-1 family.
    ASSERT_TRUE(s1->Send(Routed(0x01220000, kTeacher, 0, 0x01311701, {0x05})));
    auto got = teacher->WaitFor(0x01220000);
    ASSERT_TRUE(got);
    EXPECT_EQ(U32At(*got, 12), 0x01311701u);
    EXPECT_EQ(U32At(*got, 16), kStudent1);

    // Server notices smuggled inside routed packets never reach the receiver's session handler.
    ASSERT_TRUE(s1->Send(Routed(0x01230000, kWholeClass, kStudent1, 0x01210D00, {0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(s1->Send(Routed(0x01220000, kTeacher, kStudent1, 0x01210100)));
    s1->Sync();
    EXPECT_FALSE(HasWord(teacher->Sync(), 0x01220000, 0xFFFF0000));
    EXPECT_FALSE(HasWord(teacher->Sync(), 0x01230000, 0xFFFF0000));
}

TEST_F(TestServerTest, StampingCanBeSwitchedOff)
{
    m_server->SetStampSender(false);
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");
    ASSERT_TRUE(s1->Send(Routed(0x01220000, kTeacher, 77, 0x01340100)));
    auto got = teacher->WaitFor(0x01220000);
    ASSERT_TRUE(got);
    EXPECT_EQ(U32At(*got, 8), 77u);
    EXPECT_EQ(U32At(*got, 16), 77u);
}

TEST_F(TestServerTest, KeepAliveIsAnsweredUntilSilenced)
{
    auto s1 = LoggedIn("student1", "s1");
    ASSERT_TRUE(s1->Send(WordAndU32(0x01211100, kStudent1)));
    auto answer = s1->WaitFor(0x01211200);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), 4u);

    m_server->SetKeepAliveSilent(true);
    ASSERT_TRUE(s1->Send(WordAndU32(0x01211100, kStudent1)));
    EXPECT_FALSE(HasWord(s1->Sync(), 0x01211200));
    m_server->SetKeepAliveSilent(false);
    ASSERT_TRUE(s1->Send(WordAndU32(0x01211100, kStudent1)));
    EXPECT_TRUE(s1->WaitFor(0x01211200));
}

TEST_F(TestServerTest, KeepAliveByUdpIsAnsweredToTheUsersOwnPort)
{
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(udp, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof local;
    ASSERT_EQ(::getsockname(udp, reinterpret_cast<sockaddr*>(&local), &len), 0);

    auto s1 = Connected();
    ASSERT_EQ(s1->Login("student1", "s1", 4, ntohs(local.sin_port)), 0);

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_server->UdpPort());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto ping = WordAndU32(0x01211100, kStudent1);
    bool answered = false;
    // UDP may lose a datagram even on loopback: a few tries.
    for (int i = 0; i < 10 && !answered; ++i) {
        ::sendto(udp, ping.data(), ping.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        pollfd pfd{udp, POLLIN, 0};
        if (::poll(&pfd, 1, 1000) == 1) {
            uint8_t buf[64];
            const ssize_t n = ::recv(udp, buf, sizeof buf, 0);
            answered = n == 4 && LoadU32(buf) == 0x01211200u;
        }
    }
    ::close(udp);
    EXPECT_TRUE(answered);
}

TEST_F(TestServerTest, ScoresChangeOnlyByTheTeacherAndNeverGoBelowZero)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");
    auto s2 = InClass("student2", "s2");

    ASSERT_TRUE(teacher->Send(ScoreRequest(1, 7, {kStudent1, kStudent2})));
    auto notice = s2->WaitFor(0x01211900);
    ASSERT_TRUE(notice);
    ASSERT_EQ(notice->size(), 16u + 8u);
    EXPECT_EQ(U32At(*notice, 4), 1u);
    EXPECT_EQ(static_cast<int32_t>(U32At(*notice, 8)), 7);
    EXPECT_EQ(U32At(*notice, 12), 2u);

    ASSERT_TRUE(teacher->Send(ScoreRequest(1, -10, {kStudent1})));
    ASSERT_TRUE(WaitForWhere(*s1, 0x01211900, [](const auto& p) { return static_cast<int32_t>(U32At(p, 8)) == -10; }));
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.UserScore(kStudent1); }), 0u);
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.UserScore(kStudent2); }), 7u);

    // A student's score request, or one naming another room, changes nothing.
    ASSERT_TRUE(s2->Send(ScoreRequest(1, 50, {kStudent2})));
    ASSERT_TRUE(teacher->Send(ScoreRequest(2, 50, {kStudent2})));
    s2->Sync();
    teacher->Sync();
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.UserScore(kStudent2); }), 7u);
}

TEST_F(TestServerTest, KickedOutStudentIsAnsweredWithTheSecondsLeft)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");

    ASSERT_TRUE(teacher->Send(ScoreRequest(1, -5, {kStudent1})));
    ASSERT_TRUE(s1->WaitFor(0x01211900));
    ASSERT_TRUE(teacher->Send(IdListRequest(0x01210600, 5, {kStudent1})));
    ASSERT_TRUE(teacher->Send(Routed(0x01230000, 5, kTeacher, 0x01341700, {20, 0, 0, 0})));
    auto kick = s1->WaitFor(0x01230000);
    ASSERT_TRUE(kick);
    EXPECT_EQ(U32At(*kick, 20), 20u);
    ASSERT_TRUE(teacher->Send(WordAndU32(0x01210700, 5)));

    // The student acknowledges and leaves without logging out.
    ASSERT_TRUE(s1->Send(WordAndU32(0x01211800, 20)));
    s1->Sync();
    s1->Close();
    ASSERT_TRUE(teacher->WaitFor(0x01210500));

    auto again = LoggedIn("student1", "s1");
    ASSERT_TRUE(again->Send(WordAndU32(0x01210300, 1)));
    auto notice = again->WaitFor(0x01210400);
    ASSERT_TRUE(notice);
    ASSERT_EQ(notice->size(), 8u);
    const uint32_t seconds = U32At(*notice, 4);
    EXPECT_LE(seconds, 1200u);
    EXPECT_GT(seconds, 1100u);
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.ClassroomOf(kStudent1); }), 0u);
    // The ban holds for that classroom only.
    EXPECT_TRUE(again->Enter(2));
}

// A ban is the classroom teacher's word, and nobody's over the teacher: a kick-out naming the
// teacher never reaches it, and an acknowledgement bans only a member the teacher kicked out.
TEST_F(TestServerTest, OnlyTheTeachersKickOutBansAndNobodyKicksOutTheTeacher)
{
    struct Case
    {
        const char* what;
        const char* kicker;
        uint32_t routing;
        uint32_t target; // a member, or the kicker's group 5 holding kicked
        uint32_t kicked;
        bool reaches;
        bool banned; // after the kicked member acknowledges a year
    };
    const std::vector<Case> cases = {
        {"the assistant kicks out the teacher", "assistant", 0x01220000, kTeacher, kTeacher, false, false},
        {"the assistant's group kick-out holding the teacher", "assistant", 0x01230000, 5, kTeacher, false, false},
        {"the assistant kicks out a student", "assistant", 0x01230000, 5, kStudent1, true, false},
        {"a student kicks out a classmate", "student2", 0x01220000, kStudent1, kStudent1, true, false},
        {"a student kicks out the teacher", "student2", 0x01230000, kWholeClass, kTeacher, false, false},
        {"the teacher kicks out a student", "teacher", 0x01230000, 5, kStudent1, true, true},
    };
    const std::map<uint32_t, std::pair<const char*, const char*>> logins = {{kTeacher, {"teacher", "t-pass"}},
                                                                            {kAssistant, {"assistant", "a-pass"}},
                                                                            {kStudent1, {"student1", "s1"}},
                                                                            {kStudent2, {"student2", "s2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(MakeConfig()); // no ban left from the case before
        std::map<std::string, std::unique_ptr<ServerPeer>> peers;
        std::map<uint32_t, ServerPeer*> byId;
        for (const auto& [id, login] : logins) {
            peers[login.first] = InClass(login.first, login.second);
            byId[id] = peers[login.first].get();
        }
        ServerPeer& kicker = *peers[c.kicker];
        if (c.routing == 0x01230000 && c.target == 5) {
            ASSERT_TRUE(kicker.Send(IdListRequest(0x01210600, 5, {c.kicked})));
        }
        ASSERT_TRUE(kicker.Send(Routed(c.routing, c.target, 0, 0x01341700, {0x40, 0x03, 0x08, 0}))); // about a year
        kicker.Sync();
        ServerPeer& kicked = *byId[c.kicked];
        const bool reached = HasWord(kicked.Sync(), c.routing);
        EXPECT_EQ(reached, c.reaches);
        // The kicked client acknowledges, as it would, and leaves.
        ASSERT_TRUE(kicked.Send(WordAndU32(0x01211800, 525600)));
        kicked.Sync();
        const std::string login = logins.at(c.kicked).first;
        const uint32_t ban = m_server->Inspect([&](const CClassroomServer& s) { return s.BanSecondsLeft(login, 1); });
        if (c.banned)
            EXPECT_GT(ban, 0u);
        else
            EXPECT_EQ(ban, 0u);
    }
}

TEST_F(TestServerTest, TeachersLogoutStoresTheClassParameters)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");

    // Parameters from anyone but the room's own teacher are refused.
    ByteWriter forged;
    forged.U32(0x01211B00).U32(1).FixedText("FORGED", 250);
    ASSERT_TRUE(s1->Send(forged.Take()));
    s1->Sync();

    ByteWriter params;
    params.U32(0x01211B00).U32(1).FixedText("1 0 1 30 5 20 1 0 0", 250);
    ASSERT_EQ(params.Size(), 258u);
    ASSERT_TRUE(teacher->Send(params.Take()));
    ASSERT_TRUE(teacher->Send(WordAndU32(0x01210200, kTeacher)));
    auto left = s1->WaitFor(0x01210500);
    ASSERT_TRUE(left);
    EXPECT_EQ(U32At(*left, 4), kTeacher);
    teacher->Close();

    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.ClassParams(1); }), "1 0 1 30 5 20 1 0 0");
    auto back = InClass("teacher", "t-pass");
    EXPECT_EQ(ParseEntry(back->EntryReply(), true).params, "1 0 1 30 5 20 1 0 0");
}

TEST_F(TestServerTest, ClassTextFromTheTeacherReachesEveryMember)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");
    ByteWriter w;
    w.U32(0x01212100).Text16("Today: fractions");
    ASSERT_TRUE(teacher->Send(w.Take()));
    auto text = s1->WaitFor(0x01212100);
    ASSERT_TRUE(text);
    ByteReader r(text->data() + 4, text->size() - 4);
    EXPECT_EQ(r.Text16(), "Today: fractions");
}

// Frames whose content is garbage of every kind; none may crash the server or change its state.
struct GarbageCase
{
    const char* what;
    std::vector<uint8_t> packet;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words, std::initializer_list<uint8_t> tail = {})
{
    ByteWriter w;
    for (uint32_t v : words)
        w.U32(v);
    for (uint8_t b : tail)
        w.U8(b);
    return w.Take();
}

std::vector<GarbageCase> GarbageCases()
{
    std::vector<GarbageCase> cases = {
        {"one byte", {0x01}},
        {"three bytes", {0x00, 0x00, 0x21}},
        {"wrong marker", Bytes({0x02210000, 1})},
        {"class 0", Bytes({0x01200000, 1})},
        {"class 15", Bytes({0x012F0000, 1})},
        {"feature class sent to the server", Bytes({0x01240100, kStudent1})},
        {"login while logged in", LoginRequest("teacher", "t-pass")},
        {"enter without id", Bytes({0x01210300}, {1, 0, 0})},
        {"enter unknown room", Bytes({0x01210300, 99})},
        {"flags without count", Bytes({0x01211400, 0x20}, {1})},
        {"flags lying count", Bytes({0x01211400, 0x20}, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0, 0, 0})},
        {"flags count one short", Bytes({0x01211400, 0x20}, {1, 2, 0, 0, 0, 0xC9, 0, 0, 0})},
        {"group create lying count", Bytes({0x01210600, 6, 0x40000000, kStudent1})},
        {"group add to unknown group", Bytes({0x01210800, 77, 1, kStudent1})},
        {"group delete short", Bytes({0x01210700}, {6})},
        {"routed 19 bytes", Bytes({0x01230000, kWholeClass, kStudent1, 0x01340100}, {0, 0, 0})},
        {"routed inner marker wrong", Bytes({0x01230000, kWholeClass, kStudent1, 0x00340100, kStudent1})},
        {"routed inner class 2", Bytes({0x01230000, kWholeClass, kStudent1, 0x01220000, kStudent1})},
        {"routed to unknown user", Bytes({0x01220000, 4242, kStudent1, 0x01340100, kStudent1})},
        {"routed to unknown group", Bytes({0x01230000, 4242, kStudent1, 0x01340100, kStudent1})},
        {"score short", Bytes({0x01211500}, {8, 1, 0, 0})},
        {"score lying count", Bytes({0x01211500}, {8, 1, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0})},
        {"user update unknown kind", Bytes({0x01211500}, {99})},
        {"kick ack short", Bytes({0x01211800}, {20})},
        {"params short", Bytes({0x01211B00, 1}, {'x'})},
        {"class text longer than the packet", Bytes({0x01212100}, {0xFF, 0xFF, 'a'})},
        {"class state short", Bytes({0x01211C00}, {1})},
        {"keep-alive short", Bytes({0x01211100})},
        {"unknown session command", Bytes({0x0121EE00, 1, 2, 3})},
    };
    std::vector<uint8_t> big(70000, 0xAB);
    cases.push_back({"large random", big});
    return cases;
}

TEST_F(TestServerTest, MalformedPacketsAreDroppedAndTheServerCarriesOn)
{
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");
    auto fresh = Connected(); // not logged in: everything but a login is dropped
    for (const GarbageCase& c : GarbageCases()) {
        SCOPED_TRACE(c.what);
        const uint64_t droppedBefore = m_server->Inspect([](const CClassroomServer& s) { return s.DroppedPackets(); });
        ASSERT_TRUE(s1->Send(c.packet));
        // A login request is no garbage on a link that has not logged in, and one larger than a
        // login request closes that link (see below).
        if (WordOf(c.packet) != 0x01210000u && c.packet.size() <= 77) {
            ASSERT_TRUE(fresh->Send(c.packet));
        }
        auto seen = s1->Sync();
        ASSERT_TRUE(seen.empty() || !seen.back().empty()) << "the server stopped answering";
        EXPECT_FALSE(HasWord(seen, 0x01210100, 0xFFFFFF00));
        EXPECT_FALSE(HasWord(teacher->Sync(), 0x01220000, 0xFFEF0000)) << "garbage was routed";
        EXPECT_GT(m_server->Inspect([](const CClassroomServer& s) { return s.DroppedPackets(); }), droppedBefore);
    }
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.UserFlags(kStudent1); }), 0x3u);
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.ClassroomOf(kStudent1); }), 1u);
    EXPECT_EQ(fresh->Login("student2", "s2"), 0);
}

TEST_F(TestServerTest, BrokenFramingClosesOnlyThatLink)
{
    auto teacher = InClass("teacher", "t-pass");
    // A zero length and a length above the limit are broken frames.
    for (const std::vector<uint8_t>& raw : {Bytes({0}), Bytes({0x7FFFFFFF}, {1, 2, 3})}) {
        auto bad = InClass("student2", "s2");
        ASSERT_TRUE(bad->SendRaw(raw));
        EXPECT_TRUE(bad->WaitClosed());
        auto left = teacher->WaitFor(0x01210500);
        ASSERT_TRUE(left);
        EXPECT_EQ(U32At(*left, 4), kStudent2);
    }
    auto seen = teacher->Sync();
    EXPECT_TRUE(seen.empty() || !seen.back().empty());
    EXPECT_FALSE(m_server->Inspect([](const CClassroomServer& s) { return s.IsLoggedIn(kStudent2); }));
}

// ---- limits: one member can neither stall the server nor make it large ----

TEST_F(TestServerTest, LinksBeforeTheLoginTakeOneLoginSizedPacketAndHaveADeadline)
{
    ServerConfig config = MakeConfig();
    config.loginTimeoutMs = 500;
    Start(config);

    // Each announces an unfinished 15 MiB frame: refused at its length, nothing of it held.
    std::vector<std::unique_ptr<ServerPeer>> hoarders;
    for (int i = 0; i < 20; ++i) {
        hoarders.push_back(Connected());
        ASSERT_TRUE(hoarders.back()->SendRaw(Bytes({15u << 20}, {1, 2, 3})));
    }
    for (auto& h : hoarders)
        EXPECT_TRUE(h->WaitClosed());
    // A packet one byte larger than a login request, before the login, closes the link too.
    auto large = Connected();
    ServerPeer::Packet login = LoginRequest("student1", "s1");
    ASSERT_EQ(login.size(), 77u);
    login.push_back(0);
    ASSERT_TRUE(large->Send(login));
    EXPECT_TRUE(large->WaitClosed());

    // A link that never logs in is closed after the deadline; one that logged in stays, and takes
    // packets of any size.
    auto idle = Connected();
    auto member = InClass("student1", "s1");
    EXPECT_TRUE(idle->WaitClosed());
    ASSERT_TRUE(member->Send(Routed(0x01230000, kWholeClass, kStudent1, 0x01340D00, std::vector<uint8_t>(70000, 1))));
    auto seen = member->Sync();
    EXPECT_TRUE(seen.empty() || !seen.back().empty()) << "the member's link was closed";
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
}

TEST_F(TestServerTest, SilentLinksAreClosedAndTheOthersToldTheyLeft)
{
    ServerConfig config = MakeConfig();
    config.idleTimeoutMs = 2000;
    Start(config);
    auto teacher = InClass("teacher", "t-pass");
    auto student = InClass("student1", "s1");
    // The student keeps sending keep-alives; the teacher says nothing.
    std::optional<ServerPeer::Packet> left;
    for (int i = 0; i < 150 && !left; ++i) {
        ASSERT_TRUE(student->Send(WordAndU32(0x01211100, kStudent1)));
        left = student->WaitFor(0x01210500, 0xFFFFFFFF, 200);
    }
    ASSERT_TRUE(left) << "the silent teacher was never closed";
    EXPECT_EQ(U32At(*left, 4), kTeacher);
    EXPECT_TRUE(teacher->WaitClosed());
    EXPECT_FALSE(LoggedInAtServer(kTeacher));
    EXPECT_TRUE(LoggedInAtServer(kStudent1));
}

// The cap holds the links that have not logged in; members' links do not count against it. With no
// room on probation beyond it, a link beyond it is closed at once.
TEST_F(TestServerTest, LinksBeyondTheCapAreClosedAtOnce)
{
    ServerConfig config = MakeConfig();
    config.maxLinks = 3;
    config.maxProbationLinks = 0;
    config.loginGraceMs = 600000;
    Start(config);
    std::vector<std::unique_ptr<ServerPeer>> members;
    for (int i = 0; i < 3; ++i)
        members.push_back(LoggedIn("student" + std::to_string(i + 1), "s" + std::to_string(i + 1)));
    std::vector<std::unique_ptr<ServerPeer>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(Connected());
    auto extra = Connected();
    EXPECT_TRUE(extra->WaitClosed());
    for (auto& p : members) {
        auto seen = p->Sync();
        EXPECT_TRUE(seen.empty() || !seen.back().empty());
    }
    // A link that goes makes room for the next one.
    waiting.pop_back();
    std::unique_ptr<ServerPeer> next;
    for (int i = 0; i < 100; ++i) {
        next = Connected();
        if (next->Login("teacher", "t-pass") == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(LoggedInAtServer(kTeacher));
}

TEST_F(TestServerTest, SendGroupsHoldOnlyTheClassroomsMembers)
{
    Start(MakeConfig());
    auto teacher = InClass("teacher", "t-pass");
    auto s1 = InClass("student1", "s1");
    auto s2 = InClass("student2", "s2");
    auto outside = Connected(); // logged in, in the other classroom
    ASSERT_EQ(outside->Login("student3", "s3"), 0);
    ASSERT_TRUE(outside->Enter(2));

    // Four million ids, among them two members, one member of another classroom and unknown ids.
    std::vector<uint32_t> ids;
    ids.reserve(4'000'000);
    for (uint32_t i = 0; ids.size() < 4'000'000 - 3; ++i)
        ids.push_back(1'000'000 + i);
    ids.insert(ids.begin() + 1'234'567, kTeacher);
    ids.push_back(kStudent3);
    ids.push_back(kStudent2);
    ASSERT_TRUE(s1->Send(IdListRequest(0x01210600, 9, ids)));
    s1->Sync();
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.GroupSize(kStudent1, 9); }), 2);
    // Adding as many again adds no one new.
    ASSERT_TRUE(s1->Send(IdListRequest(0x01210800, 9, ids)));
    s1->Sync();
    EXPECT_EQ(m_server->Inspect([](const CClassroomServer& s) { return s.GroupSize(kStudent1, 9); }), 2);

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(s1->Send(Routed(0x01230000, 9, kStudent1, 0x01341D00, {uint8_t(i)})));
    for (ServerPeer* member : {teacher.get(), s2.get()})
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(member->WaitFor(0x01230000)) << i;
    EXPECT_FALSE(HasWord(outside->Sync(), 0x01230000));
}

} // namespace
