// End to end: the test classroom server in process, real clients (network object, session handler and
// the frame's session events over a fake frame) and raw protocol peers.

#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"

#include "core/session/DlgSelectClass.h"
#include "core/wire/ClassCommands.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Client;
using e2e::E2EFrame;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;

class SessionEventsE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override { StartServer("orv-e2e", E2EServerConfig()); }

    void TearDown() override
    {
        clients.clear();
        StopServer();
    }

    Client& NewClient(const std::string& login, const std::string& password)
    {
        const std::string dir = scratch->path + "/" + login + std::to_string(clients.size()) + "/";
        clients.push_back(std::make_unique<Client>(dir, server->Port(), login, password));
        return *clients.back();
    }

    // A client started with the classroom on its command line: it logs in and enters by itself.
    Client& EnteredClient(const std::string& login, const std::string& password, uint32_t classroom)
    {
        Client& c = NewClient(login, password);
        EXPECT_TRUE(c.Enter(classroom));
        return c;
    }

    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(SessionEventsE2ETest, CommandLineClassroomIsEnteredOnceAndTheReplyApplied)
{
    Client& c = EnteredClient("student", "s-pass", 1);
    ASSERT_TRUE(c.InClassroom(1));
    EXPECT_EQ(c.frame.selectTimerRuns, 1);
    EXPECT_FALSE(c.handler->SelectDialog().IsOpen());
    EXPECT_FALSE(c.handler->SelectDialog().IsEntryPending());

    // The entry reply: group, bandwidth, file server, welcome text.
    EXPECT_EQ(c.env->m_multicastGroup.load(), 0x014DFFEFu);
    EXPECT_EQ(c.env->m_multicastPort.load(), 12001u);
    EXPECT_EQ(c.env->m_classBandwidth.load(), 256);
    EXPECT_EQ(c.env->m_fileServerUrl, "http://files/");
    EXPECT_EQ(c.env->m_classText, "Hello class");
    EXPECT_EQ(c.frame.forum.text, "Hello class");
    EXPECT_EQ(c.env->m_self.role, UserRoleStudent);
    // Logged in, in the classroom, may record.
    EXPECT_EQ(c.env->OwnFlags() & (UserFlagLoggedIn | UserFlagInClassroom | UserFlagRecord),
              UserFlagLoggedIn | UserFlagInClassroom | UserFlagRecord);

    // The roster follows the entry; the own record is in it.
    ASSERT_TRUE(WaitUntil([&] { return c.env->m_userList.FindUser(kStudent) != nullptr; }));
    EXPECT_TRUE(Has(c.frame.log, "list.fill"));

    // One entry request, one entry: the frame's part ran once.
    EXPECT_EQ(Count(c.frame.log, "capture.open"), 1);
    EXPECT_EQ(Count(c.frame.log, "bottom.repaint"), 1);
    EXPECT_EQ(server->Inspect([](const CClassroomServer& s) { return s.ClassroomOf(kStudent); }), 1u);
}

TEST_F(SessionEventsE2ETest, UserPicksAClassroomInTheDialog)
{
    Client& c = NewClient("student", "s-pass");
    ASSERT_TRUE(c.Login());
    CDlgSelectClass& dialog = c.handler->SelectDialog();
    ASSERT_TRUE(WaitUntil([&] { return dialog.IsOpen() && dialog.List()->topLevelItemCount() == 2; }));
    EXPECT_FALSE(dialog.IsEntryPending()); // nothing on the command line: it waits for the user

    dialog.List()->setCurrentItem(dialog.List()->topLevelItem(1)); // "Room Two"
    dialog.OnOk();
    ASSERT_TRUE(WaitUntil([&] { return c.InClassroom(2); }));
    EXPECT_TRUE(WaitUntil([&] { return !dialog.IsOpen(); }));

    // Asking for the same classroom again is refused locally.
    c.handler->OnSelectClassroom();
    ASSERT_TRUE(WaitUntil([&] { return dialog.List()->topLevelItemCount() == 2; }));
    dialog.List()->setCurrentItem(dialog.List()->topLevelItem(1));
    const size_t before = boxes->Count();
    dialog.OnOk();
    ASSERT_EQ(boxes->Count(), before + 1);
    EXPECT_EQ(boxes->Last().text, "You have already in the classroom!");
    dialog.CloseWindow();
}

TEST_F(SessionEventsE2ETest, JoinFlagsAndLeaveReachTheTeachersFrame)
{
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    ASSERT_TRUE(teacher.InClassroom(1));
    EXPECT_EQ(teacher.env->m_self.role, UserRoleTeacher);
    // The teacher made itself the speaker; the echo keeps the session bits.
    ASSERT_TRUE(WaitUntil([&] { return (teacher.env->OwnFlags() & UserFlagSpeaker) != 0; }));
    EXPECT_TRUE(teacher.env->OwnFlags() & UserFlagLoggedIn);
    EXPECT_TRUE(teacher.env->OwnFlags() & UserFlagInClassroom);

    teacher.env->m_masterMode.store(1);
    Client& student = EnteredClient("student", "s-pass", 1);

    // Joined: listed, in the chat, announced, and greeted with the class modes.
    ASSERT_TRUE(WaitUntil([&] { return Has(teacher.frame.log, "sys 0 201"); }));
    EXPECT_TRUE(InOrder(teacher.frame.log, {"list.add 201", "chat.add 201", "sys 0 201"}));
    EXPECT_TRUE(WaitUntil([&] { return Has(student.frame.log, "class 0x14 1"); }));
    EXPECT_TRUE(WaitUntil([&] { return Has(student.frame.log, "class 0x27 0"); }));

    // A raised hand is counted on the teacher's panel and set in the roster.
    student.link.SetUserFlag(kStudent, UserFlagHandUp, 1);
    ASSERT_TRUE(WaitUntil([&] { return Has(teacher.frame.log, "list.refresh 201"); }));
    EXPECT_TRUE(InOrder(teacher.frame.log, {"status.hand 1", "status.show 1", "list.refresh 201"}));
    EXPECT_TRUE(teacher.env->m_userList.FindUser(kStudent)->HasFlag(UserFlagHandUp));
    // The student's own word took the echo and kept its session bits.
    ASSERT_TRUE(WaitUntil([&] { return (student.env->OwnFlags() & UserFlagHandUp) != 0; }));
    EXPECT_TRUE(student.env->OwnFlags() & UserFlagLoggedIn);

    // Leaving with the hand up: one hand fewer, unlisted, announced while the record is still known.
    student.session->Logout(student.link);
    ASSERT_TRUE(WaitUntil([&] { return Has(teacher.frame.log, "sys 1 201"); }));
    EXPECT_TRUE(InOrder(teacher.frame.log, {"status.hand 0", "list.remove 201", "chat.remove 201", "sys 1 201"}));
    EXPECT_FALSE(teacher.env->m_userList.FindUser(kStudent));
}

TEST_F(SessionEventsE2ETest, TwoClientsSeeEachOther)
{
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    Client& student = EnteredClient("student", "s-pass", 1);
    ASSERT_TRUE(WaitUntil([&] { return Has(teacher.frame.log, "sys 0 201"); }));
    // The student's roster has the teacher, who is its teacher copy once the list is filled.
    ASSERT_TRUE(WaitUntil([&] { return student.env->m_userList.FindUser(kTeacher) != nullptr; }));

    // The teacher withdraws the student's whiteboard: both see the flag, the student is told.
    teacher.link.SetUserFlag(kStudent, UserFlagNoDrawing, 1);
    ASSERT_TRUE(WaitUntil([&] { return (student.env->OwnFlags() & UserFlagNoDrawing) != 0; }));
    EXPECT_TRUE(Has(student.frame.log, "sys 3 201 0"));
    EXPECT_TRUE(Has(student.frame.log, "canvas.draw 0"));
    EXPECT_TRUE(student.env->OwnFlags() & UserFlagLoggedIn);
    ASSERT_TRUE(WaitUntil([&] { return teacher.env->m_userList.FindUser(kStudent)->HasFlag(UserFlagNoDrawing); }));

    // The teacher leaves: the student's voice button comes back, the class is reset.
    student.frame.log.clear();
    teacher.session->Logout(teacher.link);
    ASSERT_TRUE(WaitUntil([&] { return Has(student.frame.log, "sys 1 101"); }));
    EXPECT_TRUE(InOrder(student.frame.log, {"list.remove 101", "seat.enable 32773 1", "applyMaster"}));
    EXPECT_EQ(student.env->m_teacher.id, 0u);
}

// ---- packets straight to a client ----

std::vector<uint8_t> Packet(std::initializer_list<uint32_t> dwords, std::vector<uint8_t> payload = {})
{
    ByteWriter w;
    for (uint32_t d : dwords)
        w.U32(d);
    w.Bytes(payload);
    return w.Take();
}

bool HasCommand(E2EFrame& frame, uint32_t wParam, uint32_t sender, CommandPath path)
{
    for (const E2EFrame::Command& c : frame.Commands())
        if (c.wParam == wParam && c.sender == sender && c.path == path)
            return true;
    return false;
}

// What the issue saw a forger do to the teacher, by the UDP port every member finds in the roster and
// by the teacher's listen port: none of it reaches the teacher's frame or session, and the genuine
// packets sent after the forged ones do.
TEST_F(SessionEventsE2ETest, ForgedPacketsStraightToTheTeacherAreDropped)
{
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    Client& student = EnteredClient("student", "s-pass", 1);
    ASSERT_TRUE(WaitUntil([&] {
        const UserPtr t = student.env->m_userList.FindUser(kTeacher);
        return t && t->port != 0 && teacher.env->m_userList.FindUser(kStudent) != nullptr;
    }));
    const UserPtr published = student.env->m_userList.FindUser(kTeacher);
    ASSERT_TRUE(teacher.link.m_listenSocket.IsListening());

    std::vector<uint8_t> run(1 + 3 * 256 + 1, 0);
    run[0] = 1;
    const char program[] = "/usr/bin/touch";
    std::copy(program, program + sizeof program - 1, run.begin() + 1);
    const std::vector<std::vector<uint8_t>> forged = {
        Packet({kRouteToUser, kTeacher, 0xFFFFFFFF, 0x01341900, 0xFFFFFFFF},
               run),          // remote command as the cast computer
        Packet({0x01211300}), // the link-lost word
        Packet({kRouteToUser, kTeacher, 0xFFFFFFFF, 0x01341700, 0xFFFFFFFF}, {60, 0, 0, 0}), // kick-out
        Packet({0x01241401, kStudent}),      // master mode, short header
        Packet({0x01040500, kTeacher}, {1}), // a screen frame in the teacher's own name
    };
    // A genuine direct packet: the student's screen frame from its own machine and port.
    const std::vector<uint8_t> genuine = Packet({0x01040500, kStudent}, {2});
    const uint32_t screenFrame = ClassCommandScreenFrame;

    // By UDP, from a socket of its own on the same host.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = published->address;
    to.sin_port = htons(static_cast<uint16_t>(published->port));
    for (const auto& p : forged)
        ASSERT_EQ(::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(p.size()));
    ::close(fd);
    ASSERT_GT(student.link.m_udpCast.Send(published->address, published->port, genuine.data(),
                                          static_cast<int>(genuine.size())),
              0);
    ASSERT_TRUE(WaitUntil([&] { return HasCommand(teacher.frame, screenFrame, kStudent, CommandPath::PeerDatagram); }));

    // Over a link to the teacher's listen port.
    CConnectSocket forger;
    ASSERT_NE(forger.Create([](const uint8_t*, int32_t, CNetSocket*) {}, "127.0.0.1",
                            net::HostToNet16(teacher.link.m_listenSocket.GetLocalPort()), net::kConnectDirect, "", 0,
                            "", ""),
              0);
    for (const auto& p : forged)
        ASSERT_GT(forger.Send(p.data(), static_cast<int>(p.size())), 0);
    ASSERT_GT(forger.Send(genuine.data(), static_cast<int>(genuine.size())), 0);
    ASSERT_TRUE(WaitUntil([&] { return HasCommand(teacher.frame, screenFrame, kStudent, CommandPath::PeerLink); }));
    forger.Close();

    // The teacher's frame saw only the two genuine frames, and its session stands.
    const auto commands = teacher.frame.Commands();
    EXPECT_EQ(commands.size(), 2u);
    for (const E2EFrame::Command& c : commands) {
        EXPECT_EQ(c.wParam, screenFrame);
        EXPECT_EQ(c.sender, kStudent);
    }
    EXPECT_TRUE(teacher.env->OwnFlags() & UserFlagLoggedIn);
    EXPECT_TRUE(teacher.link.m_sessionLink.IsConnected());
    EXPECT_TRUE(teacher.InClassroom(1));
}

// Through the server a member cannot pose as another: the server stamps its own id over the sender
// dwords, and the receiver takes the packet as the session link's.
TEST_F(SessionEventsE2ETest, RoutedPacketsCarryTheSenderTheServerStamped)
{
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    Client& student = EnteredClient("student", "s-pass", 1);
    ASSERT_TRUE(WaitUntil([&] { return teacher.env->m_userList.FindUser(kStudent) != nullptr; }));
    const auto forged = Packet({kRouteToUser, kTeacher, 0xFFFFFFFF, 0x01340400, 0xFFFFFFFF}, {'h', 'i'});
    ASSERT_GT(student.link.m_sessionLink.Send(forged.data(), static_cast<int>(forged.size()), 1), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return HasCommand(teacher.frame, ClassCommandMessage, kStudent, CommandPath::Session); }));
    for (const E2EFrame::Command& c : teacher.frame.Commands())
        EXPECT_NE(c.sender, 0xFFFFFFFFu);
}

// The same forger one step further: datagrams to the server's UDP port from the teacher's own
// address and port (which anyone on the network can forge, or find by trying every port), and a
// student asking the server for the teacher's rights. The server passes on only the media frames,
// by UDP from its own port, and changes only the flags a student's client sets on itself.
TEST_F(SessionEventsE2ETest, ForgedDatagramsToTheServerAndAStudentsFlagRequestsGetNoRights)
{
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    Client& student = EnteredClient("student", "s-pass", 1);
    ASSERT_TRUE(WaitUntil(
        [&] { return student.env->m_userList.FindUser(kTeacher) && teacher.env->m_userList.FindUser(kStudent); }));

    std::vector<uint8_t> run(1 + 3 * 256 + 1, 0);
    run[0] = 1;
    const char program[] = "/usr/bin/touch";
    std::copy(program, program + sizeof program - 1, run.begin() + 1);
    const std::vector<std::vector<uint8_t>> forged = {
        Packet({kRouteToGroup, kGroupWholeClass, kTeacher, 0x01341900, kTeacher}, run), // remote command
        Packet({kRouteToUser, kStudent, kTeacher, 0x01341900, kTeacher}, run),
        Packet({kRouteToUser, kStudent, kTeacher, 0x01341700, kTeacher}, {60, 0, 0, 0}),     // kick-out
        Packet({kRouteToGroup, kGroupWholeClass, kTeacher, 0x01341B00, kTeacher}, {0, 1}),   // lock
        Packet({kRouteToGroup, kGroupWholeClass, kTeacher, 0x01241401, kTeacher}),           // master mode
        Packet({kRouteToUser, kStudent, kTeacher, 0x01242601, kTeacher}),                    // speaker
        Packet({kRouteToGroup, kGroupWholeClass, kTeacher, 0x01140000, kTeacher}, {'h', 0}), // chat
    };
    const auto toServer = [&](const std::vector<uint8_t>& p) {
        return teacher.link.m_udpCast.Send(teacher.env->m_serverAddr.load(),
                                           static_cast<uint32_t>(teacher.env->m_serverUdpPort.load()), p.data(),
                                           static_cast<int>(p.size()));
    };
    for (const auto& p : forged)
        ASSERT_GT(toServer(p), 0);
    // A genuine screen frame the same way, once the teacher's session has announced its screen
    // view as the cast window does: it reaches the student as the server's media.
    const std::vector<uint8_t> viewOn = Packet({kRouteToGroup, kGroupWholeClass, kTeacher, 0x01340A01, kTeacher});
    ASSERT_GT(teacher.link.m_sessionLink.Send(viewOn.data(), static_cast<int>(viewOn.size()), 1), 0);
    const std::vector<uint8_t> frame = Packet({kRouteToGroup, kGroupWholeClass, kTeacher, 0x01040500, kTeacher}, {1});
    const uint32_t screenFrame = ClassCommandScreenFrame;
    ASSERT_TRUE(WaitUntil([&] {
        toServer(frame);
        return HasCommand(student.frame, screenFrame, kTeacher, CommandPath::ServerMedia);
    }));
    // Besides it, the student has only the teacher's greeting, from its session link.
    for (const E2EFrame::Command& c : student.frame.Commands()) {
        const uint32_t command = c.wParam & 0xFF;
        if (c.wParam == screenFrame)
            continue;
        EXPECT_EQ(c.path, CommandPath::Session) << Hex(c.wParam);
        for (uint32_t forbidden : {0x19u, 0x17u, 0x1Bu, 0x26u, 0x00u})
            EXPECT_NE(command, forbidden) << Hex(c.wParam);
    }
    EXPECT_TRUE(student.InClassroom(1));

    // The student asks for the speaker's role, then raises its hand: only the hand goes up.
    student.link.SetUserFlag(kStudent, UserFlagSpeaker, 1);
    student.link.SetUserFlag(kStudent, UserFlagHandUp, 1);
    ASSERT_TRUE(WaitUntil([&] { return teacher.env->m_userList.FindUser(kStudent)->HasFlag(UserFlagHandUp); }));
    EXPECT_FALSE(teacher.env->m_userList.FindUser(kStudent)->HasFlag(UserFlagSpeaker));
    EXPECT_FALSE(student.env->OwnFlags() & UserFlagSpeaker);
    EXPECT_FALSE(server->Inspect([](const CClassroomServer& s) { return s.UserFlags(kStudent); }) & UserFlagSpeaker);
}

} // namespace
