// End to end through the test classroom server: the teacher's class control sends over its own
// session link, the server routes, and a student's dispatcher and class control obey (or refuse) what
// arrives. Both members are protocol peers on real links; everything above the socket is the client's.

#include "tests/common/FrameFixture.h"
#include "tests/common/QuietFrameParts.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"

#include "core/frame/ClassCommandDispatcher.h"
#include "core/frame/ClassControl.h"
#include "core/frame/StudentListCtrl.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/session/SessionRequests.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/ClassControlCommands.h"
#include "core/wire/GroupCommands.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "tests/core/VideoFakes.h"
#include "testserver/ServerCommands.h"
#include "testserver/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using frametest::PumpUntil;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kStudent2 = 202;
constexpr uint32_t kAssistant = 102;
constexpr uint32_t kRoom = 1;

// A member's session requests, sent on its link to the server.
class PeerRequests : public ISessionRequests
{
public:
    explicit PeerRequests(ServerPeer& peer) : m_peer(peer) {}
    void SendSession(std::span<const uint8_t> bytes) override { m_peer.Send({bytes.begin(), bytes.end()}); }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override
    {
        const uint32_t ids[] = {id};
        m_peer.Send(CNetLinkWnd::UserFlagRequest(ids, mask, set));
    }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override
    {
        m_peer.Send(CNetLinkWnd::GroupRequest(kCmdCreateGroup, group, ids));
    }
    void DeleteGroup(GroupId group) override { m_peer.Send(CNetLinkWnd::DeleteGroupRequest(group)); }

private:
    ServerPeer& m_peer;
};

// The panes and windows of a member, as far as the class control reaches them: what it does there is
// logged.
class LoggingControlFrame : public IClassControlFrame
{
public:
    explicit LoggingControlFrame(CStudentListCtrl& list) : m_list(list) {}
    QWidget* MainWindow() override { return nullptr; }
    void SetPaneButtonCheck(CommandPane, UINT id, bool on) override { Add("check", id, on); }
    void SetPaneButtonEnabled(CommandPane, UINT id, bool on) override { Add("enable", id, on); }
    void SetToolBarButtonState(UINT id, uint32_t state) override { Add("bar", id, state != 0); }
    void SetToolBarButtonCheck(UINT id, bool on) override { Add("barcheck", id, on); }
    void EnableAddressBox(bool) override {}
    bool IsCoursewareVisible() const override { return false; }
    IAVView* AVView() override { return &m_av; }
    IDrawCanvasWnd* Canvas() override { return nullptr; }
    IForumView* ForumView() override { return nullptr; }
    bool IsCastScreenRunning() const override { return false; }
    void DestroyCastScreenWindow() override {}
    CStudentListCtrl* StudentList() override { return &m_list; }
    bool IsStudentListShown() const override { return true; }
    ICourseTreeCtrl* CourseTree() override { return nullptr; }
    void ResetClassState(bool) override { log.push_back("reset"); }
    void CloseMainWindow() override { log.push_back("close"); }

    std::vector<std::string> log;

private:
    void Add(const char* what, UINT id, bool on)
    {
        log.push_back(std::string(what) + " " + std::to_string(id) + " " + std::to_string(on));
    }
    CStubAVView m_av;
    CStudentListCtrl& m_list;
};

// The rest of a member's main frame as the dispatcher sees it: nothing but the session link and the
// class control.
class QuietCommandFrame : public NoPanesCommandFrame
{
public:
    QuietCommandFrame(ISessionRequests& requests, IClassControl& control) : m_requests(requests), m_control(control) {}
    void SendSession(std::span<const uint8_t> bytes) override { m_requests.SendSession(bytes); }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override { m_requests.SetUserFlag(id, mask, set); }
    IClassControl& ClassControl() override { return m_control; }

private:
    ISessionRequests& m_requests;
    IClassControl& m_control;
};

// One member: logged in and in the classroom on its own link, with the class control and the
// dispatcher of a client over it.
struct Member
{
    Member(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password,
           uint32_t id, uint32_t role)
    {
        fs::create_directories(programDir);
        env = std::make_unique<CClientEnv>(programDir);
        env->m_self.id = id;
        env->m_self.role = role;
        env->m_self.loginName = login;
        env->Kickout = 5;
        env->KickoutTime = 20;
        connected = peer.Connect(port) && peer.Login(login, password) == 0 && peer.Enter(kRoom);
        env->m_classroom.id = kRoom;
        list = std::make_unique<CStudentListCtrl>(*env);
        requests = std::make_unique<PeerRequests>(peer);
        frame = std::make_unique<LoggingControlFrame>(*list);
        control = std::make_unique<CClassControl>(*frame, *env, *requests);
        commandFrame = std::make_unique<QuietCommandFrame>(*requests, *control);
        dispatcher = std::make_unique<CClassCommandDispatcher>(*commandFrame, *env);
    }
    ~Member()
    {
        dispatcher.reset();
        control.reset();
    }

    void SetRoster(const std::vector<UserRecord>& users)
    {
        env->m_userList.ReplaceAll(users);
        list->FillUsers();
    }

    // Hands every feature command that arrived to the dispatcher as the network window does; true
    // once one with that command byte was among them.
    bool Dispatch(uint8_t command, int timeoutMs = 5000)
    {
        bool seen = false;
        QElapsedTimer t;
        t.start();
        while (!seen && t.elapsed() < timeoutMs) {
            const std::optional<ServerPeer::Packet> packet = peer.Receive(50);
            QCoreApplication::processEvents();
            if (!packet)
                continue;
            const PacketRoute route = RoutePacket(packet->data(), packet->size());
            if (route.target != PacketTarget::Feature || packet->size() < route.dataOffset + 4)
                continue;
            const uint32_t sender = LoadU32(packet->data() + route.dataOffset);
            const size_t at = route.dataOffset + 4;
            const PacketInfo info =
                PacketInfo::Borrow(packet->data() + at, static_cast<uint32_t>(packet->size() - at), sender);
            dispatcher->OnClassCommand(route.word.Command() | WPARAM(route.word.SubCode()) << 16, info);
            seen = seen || route.word.Command() == command;
        }
        return seen;
    }

    std::unique_ptr<CClientEnv> env;
    ServerPeer peer;
    bool connected = false;
    std::unique_ptr<CStudentListCtrl> list;
    std::unique_ptr<PeerRequests> requests;
    std::unique_ptr<LoggingControlFrame> frame;
    std::unique_ptr<CClassControl> control;
    std::unique_ptr<QuietCommandFrame> commandFrame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
};

UserRecord User(uint32_t id, uint32_t role, const std::string& login)
{
    UserRecord r;
    r.id = id;
    r.role = role;
    r.loginName = login;
    r.displayName = login;
    return r;
}

class ClassControlE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(net::Startup());
        m_oldCwd = fs::current_path(); // each environment moves into its program folder
        std::string pattern = (fs::temp_directory_path() / "orv-cce2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        server = std::make_unique<CTestServer>(E2EServerConfig());
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        teacher =
            std::make_unique<Member>(m_root + "/t/", server->Port(), "teacher", "t-pass", kTeacher, UserRoleTeacher);
        student =
            std::make_unique<Member>(m_root + "/s/", server->Port(), "student", "s-pass", kStudent, UserRoleStudent);
        ASSERT_TRUE(teacher->connected);
        ASSERT_TRUE(student->connected);
        const std::vector<UserRecord> roster = {User(kTeacher, UserRoleTeacher, "teacher"),
                                                User(kStudent, UserRoleStudent, "student")};
        teacher->SetRoster(roster);
        student->SetRoster(roster);
        student->env->m_teacher.id = kTeacher;
        boxes->SetDefaultAnswer(IDOK);
    }

    void TearDown() override
    {
        student.reset();
        teacher.reset();
        if (server)
            server->Stop();
        server.reset();
        std::error_code ec;
        if (!m_oldCwd.empty())
            fs::current_path(m_oldCwd, ec);
        fs::remove_all(m_root, ec);
        net::Cleanup();
    }

    fs::path m_oldCwd;
    std::unique_ptr<CTestServer> server;
    std::unique_ptr<Member> teacher;
    std::unique_ptr<Member> student;
    CScopedMessageBoxScript boxes;
    std::string m_root;
};

TEST_F(ClassControlE2ETest, MasterControlReachesTheStudent)
{
    teacher->control->OnCommand(ID_MASTER_CONTROL);
    ASSERT_TRUE(student->Dispatch(ClassCommandMasterMode));
    EXPECT_EQ(student->env->m_masterMode.load(), 1u);
    const auto& log = student->frame->log;
    EXPECT_NE(std::find(log.begin(), log.end(), "barcheck 32818 1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "bar 32776 0"), log.end()); // work-mode buttons withdrawn

    // The teacher turns it off again.
    teacher->control->OnCommand(ID_MASTER_CONTROL);
    ASSERT_TRUE(student->Dispatch(ClassCommandMasterMode));
    EXPECT_EQ(student->env->m_masterMode.load(), 0u);
}

TEST_F(ClassControlE2ETest, KickedOutStudentLeavesAndCannotComeBackBeforeTheBanEnds)
{
    const int rows[] = {teacher->list->FindUserRow(kStudent)};
    ASSERT_GE(rows[0], 0);
    teacher->list->SelectRows(rows);
    teacher->control->OnCommand(ID_KICKOUT);
    // The steps run on the teacher's timers while the student waits for the command.
    ASSERT_TRUE(student->Dispatch(ClassCommandKickOut, 10000));
    EXPECT_EQ(student->frame->log, (std::vector<std::string>{"reset", "close"}));
    EXPECT_EQ(boxes->Last().text,
              "You have been kickouted by the teacher,you can login the classroom after 20.00 minute!");
    EXPECT_EQ(student->env->m_classroom.id, kNoClassroomId);

    // The server took the score and, from the student's acknowledgement, the ban.
    ASSERT_TRUE(PumpUntil([&] {
        return server->Inspect([](const CClassroomServer& s) { return s.BanSecondsLeft("student", kRoom); }) > 0;
    }));
    const uint32_t left = server->Inspect([](const CClassroomServer& s) { return s.BanSecondsLeft("student", kRoom); });
    EXPECT_GT(left, 19u * 60);
    EXPECT_LE(left, 20u * 60);

    // The program ended; started again, it may log in but not enter while the ban runs: the server
    // answers with the time left.
    student->peer.Close();
    ServerPeer again;
    ASSERT_TRUE(again.Connect(server->Port()));
    ASSERT_EQ(again.Login("student", "s-pass"), 0);
    ASSERT_TRUE(again.Send(WordAndU32(0x01210300, kRoom)));
    const std::optional<ServerPeer::Packet> refused = again.WaitFor(testserver::kNoticeKickedOut);
    ASSERT_TRUE(refused.has_value());
    ASSERT_GE(refused->size(), 8u);
    EXPECT_GT(U32At(*refused, 4), 0u);
}

TEST_F(ClassControlE2ETest, SpeakerChangeIsTakenFromTheTeacherOnly)
{
    // A classmate's forged speaker word changes nothing.
    ServerPeer classmate;
    ASSERT_TRUE(classmate.Connect(server->Port()));
    ASSERT_EQ(classmate.Login("student2", "s2-pass"), 0);
    ASSERT_TRUE(classmate.Enter(kRoom));
    ASSERT_TRUE(classmate.Send(Routed(kRouteToUser, kStudent, kStudent2, 0x01242601)));
    EXPECT_TRUE(student->Dispatch(ClassCommandSpeaker));
    EXPECT_TRUE(student->frame->log.empty());

    // The teacher's does: under master control the courseware and work-mode buttons come back.
    student->env->m_masterMode = 1;
    ASSERT_TRUE(teacher->peer.Send(Routed(kRouteToUser, kStudent, kTeacher, 0x01242601)));
    ASSERT_TRUE(student->Dispatch(ClassCommandSpeaker));
    const auto& log = student->frame->log;
    EXPECT_NE(std::find(log.begin(), log.end(), "bar 32776 1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "bar 32792 1"), log.end());
}

// The assistant's login, as the server stamps it, steers the teacher's machine in nothing: the
// teacher's client neither takes the kick-out (so the server bars nobody), nor answers a tutor
// request, nor takes a program share, a lock or a course page it did not grant the power for.
TEST_F(ClassControlE2ETest, TheAssistantSteersNothingOnTheTeachersMachine)
{
    server->Stop();
    teacher.reset();
    student.reset();
    ServerConfig config = E2EServerConfig();
    config.accounts.push_back({kAssistant, "assistant", "a-pass", "Helper", 3});
    server = std::make_unique<CTestServer>(config);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    teacher = std::make_unique<Member>(m_root + "/t2/", server->Port(), "teacher", "t-pass", kTeacher, UserRoleTeacher);
    ASSERT_TRUE(teacher->connected);
    teacher->SetRoster({User(kTeacher, UserRoleTeacher, "teacher"), User(kAssistant, UserRoleAssistant, "assistant")});
    teacher->env->m_assistant.id = kAssistant;
    ServerPeer assistant;
    ASSERT_TRUE(assistant.Connect(server->Port()));
    ASSERT_EQ(assistant.Login("assistant", "a-pass"), 0);
    ASSERT_TRUE(assistant.Enter(kRoom));
    boxes->Clear();

    const auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    const std::vector<uint8_t> minutes = u32(525600);
    const std::vector<uint8_t> tutor = {1};
    const std::vector<uint8_t> lock = {0, 1};
    const std::vector<uint8_t> page = {4};
    for (const auto& [word, payload] : std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{{0x01341700, minutes},
                                                                                              {0x01341A01, tutor},
                                                                                              {0x01341601, {}},
                                                                                              {0x01341B00, lock},
                                                                                              {0x01242600, {}},
                                                                                              {0x01240600, page},
                                                                                              {0x01342301, {}}})
        ASSERT_TRUE(assistant.Send(Routed(kRouteToUser, kTeacher, kAssistant, word, payload)));
    // A last word the teacher takes, so that all before it have been handled.
    ASSERT_TRUE(assistant.Send(Routed(kRouteToUser, kTeacher, kAssistant, 0x01342000, u32(0))));
    ASSERT_TRUE(teacher->Dispatch(ClassCommandAskPower, 10000));

    EXPECT_TRUE(teacher->frame->log.empty());
    EXPECT_EQ(boxes->Count(), 0u) << boxes->Last().text;
    EXPECT_EQ(teacher->env->m_classroom.id, kRoom);
    EXPECT_EQ(teacher->env->m_tutorPartner.load(), -1);
    EXPECT_EQ(teacher->env->m_shareTarget.load(), -1);
    EXPECT_EQ(teacher->env->m_assistantPowers.load(), 0u);
    // No kick-out acknowledgement reached the server, so the teacher may come back at once, and the
    // assistant got no tutoring answer.
    EXPECT_EQ(server->Inspect([](const CClassroomServer& s) { return s.BanSecondsLeft("teacher", kRoom); }), 0u);
    const std::vector<ServerPeer::Packet> seen = assistant.Sync();
    for (const ServerPeer::Packet& p : seen)
        EXPECT_NE(WordOf(p), 0x01220000u) << "the teacher answered the assistant";
}

} // namespace
