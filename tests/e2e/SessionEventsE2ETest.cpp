// End to end: the test classroom server in process, real clients (network object, session handler and
// the frame's session events over a fake frame) and raw protocol peers.

#include "tests/e2e/E2EClient.h"

#include "core/ClientEnv.h"
#include "core/DlgSelectClass.h"
#include "core/NetLinkWnd.h"
#include "core/SessionCommands.h"
#include "core/SessionEventHandler.h"
#include "platform/framework/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "testserver/TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kStudent2 = 202;

ServerConfig MakeConfig()
{
    ServerConfig c;
    c.bindAddress = "127.0.0.1";
    c.port = 0;
    c.accounts = {
        {kTeacher, "teacher", "t-pass", "Teacher Li", 1},
        {kStudent, "student", "s-pass", "Student One", 2},
        {kStudent2, "student2", "s2-pass", "Student Two", 2},
    };
    ServerClassroom room;
    room.id = 1;
    room.name = "Room One";
    room.ownerLogin = "teacher";
    room.ownerId = kTeacher;
    room.capacity = 30;
    room.groupAddress = 0x014DFFEF; // 239.255.77.1
    room.groupPort = 12001;
    room.bandwidth = 256;
    room.welcome = "Hello class";
    room.fileServerUrl = "http://files";
    room.params = "";
    ServerClassroom room2 = room;
    room2.id = 2;
    room2.name = "Room Two";
    c.classrooms = {room, room2};
    return c;
}

using e2e::Client;

class SessionEventsE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override { StartServer("orv-e2e", MakeConfig()); }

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
        c.env->m_commandLine = "127.0.0.1;" + login + ";" + password + ";" + std::to_string(classroom);
        c.env->m_cmdClassroom = static_cast<int32_t>(classroom);
        EXPECT_TRUE(c.Login());
        EXPECT_TRUE(WaitUntil([&] { return c.InClassroom(classroom); }));
        return c;
    }

    std::vector<std::unique_ptr<Client>> clients;
};

int Count(const CallLog& log, const std::string& line)
{
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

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

} // namespace
