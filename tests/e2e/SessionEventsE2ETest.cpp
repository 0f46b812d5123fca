// End to end: the test classroom server in process, real clients (network object, session handler and
// the frame's session events over a fake frame) and raw protocol peers.

#include "tests/core/FakeSessionFrame.h"
#include "tests/e2e/E2EServerConfig.h"

#include "core/ClassCommands.h"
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

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kStudent2 = 202;
constexpr int kWaitMs = 20000;

ServerConfig MakeConfig()
{
    return E2EServerConfig();
}

// Runs the UI thread's events until done() holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class LinkEnv : public INetLinkEnv
{
public:
    explicit LinkEnv(const CClientEnv& env) : m_env(env) {}
    uint32_t OwnUserId() const override { return m_env.m_self.id; }
    bool IsClosing() const override { return m_env.m_closing.load() != 0; }
    bool RelayMultiData() const override { return false; }
    uint16_t MulticastPort() const override { return 0; }
    uint32_t PollingLinkMs() const override { return 30000; }
    std::shared_ptr<const CUserList::Roster> Roster() const override { return m_env.m_userList.Snapshot(); }
    uint32_t ServerAddress() const override { return m_env.m_serverAddr.load(); }
    bool IsServerDatagramSource(uint32_t address, uint16_t port) const override
    {
        return IsServerDatagramSourceOf(m_env, address, port);
    }

private:
    const CClientEnv& m_env;
};

// The frame as the session events see it, registered with the client's own network object: its
// WM_NETEVENT and its timers 1 and 2 go to the handler as the main frame forwards them.
class E2EFrame : public FakeSessionFrame, public CMessageTarget, public INetFrame
{
public:
    // Feature commands of modes 2 and 3 arrive on the UI thread: "class 0x14 1".
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override
    {
        if (IsOwnerThread())
            log.push_back("class " + Hex(wParam & 0xFFFF) + " " + std::to_string(wParam >> 16));
        std::lock_guard lock(commandsMutex);
        commands.push_back({static_cast<uint32_t>(wParam), info.source, info.path});
    }

    // Every feature command that reached the frame, on any thread.
    struct Command
    {
        uint32_t wParam;
        uint32_t sender;
        CommandPath path;
    };
    std::vector<Command> Commands()
    {
        std::lock_guard lock(commandsMutex);
        return commands;
    }
    void PostNetEvent(WPARAM wParam, LPARAM lParam) override { PostMessage(WM_NETEVENT, wParam, lParam); }

    CSessionEventHandler* handler = nullptr;
    int selectTimerRuns = 0;
    std::mutex commandsMutex;
    std::vector<Command> commands;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override
    {
        if (msg == WM_NETEVENT && handler)
            handler->OnNetEvent(wParam, lParam, payload);
        return 0;
    }
    void OnTimer(UINT id) override
    {
        if (!handler)
            return;
        if (id == 2) {
            KillTimer(2);
            ++selectTimerRuns;
            handler->OnSelectClassroomTimer();
        } else if (id == 1) {
            handler->OnSecondTimer();
        }
    }
};

class LoginObserver : public ILoginObserver
{
public:
    void OnLoginProgress(LoginStage) override {}
    void OnLoginResult(LoginResult r) override
    {
        result.store(static_cast<int>(r));
        done.store(true);
    }
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
};

// One client in this process.
struct Client
{
    Client(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password)
    {
        fs::create_directories(programDir);
        env = std::make_unique<CClientEnv>(programDir);
        env->ServerListenIP = "127.0.0.1";
        env->ServerListenPort = port;
        env->Connect = 0;
        env->ReceiveProtocol = 1; // UDP: no multicast group is joined
        env->RelayMultiData = 0;
        env->ListenPort = 0; // a teacher's listener on a port the system picks
        env->m_self.loginName = login;
        env->m_self.password = password;
        linkEnv = std::make_unique<LinkEnv>(*env);
        link.SetEnv(linkEnv.get());
        session = std::make_unique<CSessionCommands>(*env);
        session->SetLoginTimeouts(kWaitMs, kWaitMs);
        link.SetSessionHandler(session.get());
        link.Create();
        frame.av.capture.canOpen = true;
        handler = std::make_unique<CSessionEventHandler>(frame, *env, *session, link);
        frame.handler = handler.get();
        link.RegisterFrame(&frame, handler->SelectWnd());
    }

    ~Client()
    {
        link.UnregisterFrame();
        if (env->OwnFlags() & UserFlagLoggedIn)
            session->Logout(link);
        session->CancelLogin(link);
        frame.handler = nullptr;
        handler.reset();
        link.SetSessionHandler(nullptr);
        link.m_castComputerLink.Close();
        link.m_secondLink.Close();
        link.m_udpCast.Close();
        link.m_sessionLink.Close();
        session.reset();
        env.reset();
    }

    bool Login()
    {
        session->StartLogin(link, &observer);
        return WaitUntil([&] { return observer.done.load(); }) && observer.result.load() == LoginResultOk;
    }

    bool InClassroom(uint32_t id) const { return env->m_classroom.id == id && (env->OwnFlags() & UserFlagInClassroom); }

    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<LinkEnv> linkEnv;
    CNetLinkWnd link;
    std::unique_ptr<CSessionCommands> session;
    E2EFrame frame;
    std::unique_ptr<CSessionEventHandler> handler;
    LoginObserver observer;
};

class SessionEventsE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net::Startup());
        std::string pattern = (fs::temp_directory_path() / "orv-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_oldCwd = fs::current_path();
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            m_hadXdg = true;
            m_oldXdg = old;
        }
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        server = std::make_unique<CTestServer>(MakeConfig());
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        boxes->SetDefaultAnswer(IDOK);
    }

    void TearDown() override
    {
        clients.clear();
        server->Stop();
        server.reset();
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root, ec);
        net::Cleanup();
    }

    Client& NewClient(const std::string& login, const std::string& password)
    {
        const std::string dir = m_root + "/" + login + std::to_string(clients.size()) + "/";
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

    std::unique_ptr<CTestServer> server;
    std::vector<std::unique_ptr<Client>> clients;
    CScopedMessageBoxScript boxes;

private:
    std::string m_root;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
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

} // namespace
