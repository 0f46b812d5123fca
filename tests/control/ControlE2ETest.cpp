// End to end through the test classroom server on a private X server: a real student client (its
// network object, session handler and command dispatcher, and this library's control of its
// computer with the real input hook) and a teacher whose control sends over its own link. The lock
// holds the student's keyboard and mouse until the teacher unlocks, or leaves; a classmate's forged
// lock does nothing; a remote command starts a program on the student's machine and ends it, and
// one that does not start there is told in the student's log and can be sent again.

#include "tests/common/QuietFrameParts.h"
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"

#include "classroom/ComputerControl.h"
#include "classroom/ControlCommands.h"
#include "classroom/ControlFeature.h"
#include "classroom/ControlHost.h"
#include "classroom/DlgRemoteCommand.h"
#include "classroom/InputHookLibrary.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/NullServices.h"
#include "core/services/ProgramRunner.h"
#include "core/services/ServiceRegistry.h"
#include "core/wire/RemoteCommand.h"
#include "platform/desktop/MessageBox.h"
#include "platform/system/PowerControl.h"
#include "platform/system/ProcessList.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include "tests/common/XvfbServer.h"
#include "tests/system/XInputProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kRoom = 1;
constexpr int kSettleMs = 300;

// The student's frame and link as its control of the computer reaches them.
class StudentHost : public IControlHost
{
public:
    explicit StudentHost(e2e::Client& client) : m_client(client) {}
    CClientEnv& Env() override { return *m_client.env; }
    QWidget* MainWindow() override { return nullptr; }
    IForumView* ForumView() override { return &m_client.frame.forum; }
    std::vector<uint32_t> SelectedUserIds() override { return {}; }
    std::vector<uint32_t> AllUserIds() override { return {}; }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_client.link.m_sessionLink.Send(bytes.data(), int(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override { m_client.link.SetUserFlag(id, mask, set); }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override { m_client.link.CreateGroup(group, ids); }
    void DeleteGroup(GroupId group) override { m_client.link.DeleteGroup(group); }
    void Logout() override { m_client.session->LogoutStayingOn(m_client.link); }
    void LogInAgain() override { m_client.session->LogInAgain(m_client.link); }
    void After(uint32_t ms, std::function<void()> work) override { QTimer::singleShot(int(ms), &m_context, work); }
    bool HasCastScreenWindow() override { return false; }
    void DestroyCastScreenWindow() override {}
    IScreenWnd* ScreenWnd() override { return nullptr; }
    void SetWorkMode(WorkMode) override {}

private:
    e2e::Client& m_client;
    QObject m_context;
};

// The teacher: a protocol peer on its own link, with a roster of the class and a selection.
class TeacherHost : public IControlHost
{
public:
    TeacherHost(ServerPeer& peer, CClientEnv& env) : m_peer(peer), m_env(env) {}
    CClientEnv& Env() override { return m_env; }
    QWidget* MainWindow() override { return nullptr; }
    IForumView* ForumView() override { return nullptr; }
    std::vector<uint32_t> SelectedUserIds() override { return selected; }
    std::vector<uint32_t> AllUserIds() override { return {kTeacher, kStudent}; }
    void SendSession(std::span<const uint8_t> bytes) override { m_peer.Send({bytes.begin(), bytes.end()}); }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override
    {
        const uint32_t ids[] = {id};
        m_peer.Send(CNetLinkWnd::UserFlagRequest(ids, mask, set));
    }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override
    {
        m_peer.Send(CNetLinkWnd::GroupRequest(0x01210600, group, ids));
    }
    void DeleteGroup(GroupId group) override { m_peer.Send(CNetLinkWnd::DeleteGroupRequest(group)); }
    void Logout() override {}
    void LogInAgain() override {}
    void After(uint32_t ms, std::function<void()> work) override { QTimer::singleShot(int(ms), &m_context, work); }
    bool HasCastScreenWindow() override { return false; }
    void DestroyCastScreenWindow() override {}
    IScreenWnd* ScreenWnd() override { return nullptr; }
    void SetWorkMode(WorkMode) override {}

    std::vector<uint32_t> selected;

private:
    ServerPeer& m_peer;
    CClientEnv& m_env;
    QObject m_context;
};

// The classroom services of the student's client: its control of the computer.
class StudentServices : public CNullClassroomServices
{
public:
    CControlFeature* feature = nullptr;
    void OnComputerCommand(uint32_t sender, const uint8_t* data, size_t len) override
    {
        if (feature)
            feature->OnComputerCommand(sender, data, len);
    }
    void HookLock(int lock, int) override
    {
        if (feature)
            feature->HookLock(lock != 0);
    }
    void ReleaseCursorClip() override
    {
        if (feature)
            feature->ReleaseCursorClip();
    }
    void CloseProgram(const std::string& file, int force) override
    {
        if (feature)
            feature->CloseProgram(file, force);
    }
    std::unique_ptr<IProgramRunner> CreateProgramRunner() override
    {
        return feature ? feature->CreateProgramRunner() : nullptr;
    }
};

// The rest of the student's main frame as its dispatcher sees it: the session link.
class StudentCommandFrame : public NoPanesCommandFrame
{
public:
    explicit StudentCommandFrame(e2e::Client& client) : m_client(client) {}
    IForumView* ForumView() override { return &m_client.frame.forum; }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_client.link.m_sessionLink.Send(bytes.data(), int(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override { m_client.link.SetUserFlag(id, mask, set); }

private:
    e2e::Client& m_client;
};

class ControlE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        m_display = std::make_unique<CXvfbServer>();
        if (!m_display->Ok())
            GTEST_SKIP() << "Xvfb could not be started";
        StartServer("orv-control-e2e", E2EServerConfig());

        // The teacher is in the classroom before the student comes.
        ASSERT_TRUE(teacherPeer.Connect(server->Port()));
        ASSERT_EQ(teacherPeer.Login("teacher", "t-pass"), 0);
        ASSERT_TRUE(teacherPeer.Enter(kRoom));
        teacherEnv = std::make_unique<CClientEnv>(scratch->path + "/t/");
        teacherEnv->m_self.id = kTeacher;
        teacherEnv->m_self.role = UserRoleTeacher;
        UserRecord student;
        student.id = kStudent;
        student.role = UserRoleStudent;
        UserRecord teacher;
        teacher.id = kTeacher;
        teacher.role = UserRoleTeacher;
        teacherEnv->m_userList.ReplaceAll({teacher, student});
        auto host = std::make_unique<TeacherHost>(teacherPeer, *teacherEnv);
        teacherHost = host.get();
        teacherControl = std::make_unique<CControlFeature>(std::move(host), std::make_unique<CDryRunPowerControl>());

        auto services = std::make_unique<StudentServices>();
        studentServices = services.get();
        RegisterClassroomServices(std::move(services));
        client = std::make_unique<e2e::Client>(scratch->path + "/s/", server->Port(), "student", "s-pass");
        ASSERT_TRUE(client->Enter(kRoom));
        ASSERT_TRUE(::WaitUntil([&] { return client->env->m_userList.FindUser(kTeacher) != nullptr; }));
        studentControl = std::make_unique<CControlFeature>(std::make_unique<StudentHost>(*client),
                                                           std::make_unique<CDryRunPowerControl>());
        studentServices->feature = studentControl.get();
        studentControl->LoadInputHook(std::string(ORVANTA_BUILD_DIR) + "/bin/");
        ASSERT_TRUE(studentControl->Hook().IsLoaded());
        commandFrame = std::make_unique<StudentCommandFrame>(*client);
        dispatcher = std::make_unique<CClassCommandDispatcher>(*commandFrame, *client->env);
        client->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };

        probe = std::make_unique<CXProbe>();
        user = std::make_unique<CXTestUser>();
        probe->MakeListener(50, 50, 400, 400);
        user->MoveTo(200, 200);
    }

    void TearDown() override
    {
        if (client)
            client->frame.onClassCommand = nullptr;
        dispatcher.reset();
        commandFrame.reset();
        if (studentServices)
            studentServices->feature = nullptr;
        studentControl.reset();
        client.reset();
        RegisterClassroomServices(nullptr);
        teacherControl.reset();
        teacherPeer.Close();
        StopServer();
        probe.reset();
        user.reset();
        m_display.reset();
    }

    // Whether a key and a click of the student reach the window under the cursor.
    bool InputReachesWindows()
    {
        probe->Drain();
        user->Tap(XK_k);
        user->Click();
        const CXProbe::Seen seen = probe->Collect(kSettleMs);
        return seen.keys == 1 && seen.buttons == 1;
    }
    bool NoInputReachesWindows()
    {
        probe->Drain();
        user->Tap(XK_k);
        user->Click();
        const CXProbe::Seen seen = probe->Collect(kSettleMs);
        return seen.keys == 0 && seen.buttons == 0;
    }
    bool HasLine(const std::string& line) const
    {
        return std::find(client->frame.log.begin(), client->frame.log.end(), line) != client->frame.log.end();
    }

    std::unique_ptr<CXvfbServer> m_display;
    ServerPeer teacherPeer;
    std::unique_ptr<CClientEnv> teacherEnv;
    TeacherHost* teacherHost = nullptr;
    std::unique_ptr<CControlFeature> teacherControl;
    StudentServices* studentServices = nullptr;
    std::unique_ptr<e2e::Client> client;
    std::unique_ptr<CControlFeature> studentControl;
    std::unique_ptr<StudentCommandFrame> commandFrame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
    std::unique_ptr<CXProbe> probe;
    std::unique_ptr<CXTestUser> user;
};

TEST_F(ControlE2ETest, TeacherLocksAndUnlocksTheStudent)
{
    ASSERT_TRUE(InputReachesWindows());
    teacherHost->selected = {kStudent};
    ASSERT_TRUE(teacherControl->OnFrameCommand(ID_LOCK_COMPUTER));
    ASSERT_TRUE(::WaitUntil([&] { return HasLine("sys 10 201 1"); }));
    // The server took the teacher's flag request and told the class.
    ASSERT_TRUE(::WaitUntil([&] { return (client->env->OwnFlags() & UserFlagLocked) != 0; }));
    EXPECT_TRUE(NoInputReachesWindows());

    ASSERT_TRUE(teacherControl->OnFrameCommand(ID_UNLOCK_COMPUTER));
    ASSERT_TRUE(::WaitUntil([&] { return HasLine("sys 10 201 0"); }));
    EXPECT_TRUE(::WaitUntil([&] { return (client->env->OwnFlags() & UserFlagLocked) == 0; }));
    EXPECT_TRUE(InputReachesWindows());
}

// The teacher's client goes away while the student is locked: the server reports it gone at once,
// and the student's client lets go of everything by itself.
TEST_F(ControlE2ETest, TheStudentIsFreedWhenTheTeacherLeaves)
{
    teacherHost->selected = {kStudent};
    teacherControl->OnFrameCommand(ID_LOCK_AND_BLACK);
    ASSERT_TRUE(::WaitUntil([&] { return HasLine("sys 10 201 1"); }));
    ASSERT_TRUE(::WaitUntil([&] { return (client->env->OwnFlags() & UserFlagLocked) != 0; }));
    ASSERT_TRUE(NoInputReachesWindows());
    EXPECT_TRUE(studentControl->Computers().IsInputLocked());

    QElapsedTimer gone;
    gone.start();
    teacherControl.reset();
    teacherPeer.Close();
    ASSERT_TRUE(::WaitUntil([&] { return !studentControl->Computers().IsInputLocked(); }, 10000));
    RecordProperty("freed_after_ms", int(gone.elapsed()));
    EXPECT_TRUE(InputReachesWindows());
    EXPECT_FALSE(studentControl->Computers().IsCursorHeld());
    EXPECT_TRUE(HasLine("sys 10 201 0"));
}

// A classmate who sends the lock itself is refused: the server stamps its id, the dispatcher's rights
// table takes computer commands from teacher-role members only.
TEST_F(ControlE2ETest, AClassmatesForgedLockChangesNothing)
{
    ServerPeer classmate;
    ASSERT_TRUE(classmate.Connect(server->Port()));
    ASSERT_EQ(classmate.Login("student2", "s2-pass"), 0);
    ASSERT_TRUE(classmate.Enter(kRoom));
    // To the student straight, and claiming the teacher's id inside the header.
    ASSERT_TRUE(classmate.Send(Routed(kRouteToUser, kStudent, kTeacher, kCmdComputer, {ComputerLock, 1})));
    ASSERT_TRUE(::WaitUntil([&] {
        for (const e2e::E2EFrame::Command& c : client->frame.Commands())
            if ((c.wParam & 0xFFFF) == ClassCommandComputer)
                return true;
        return false;
    }));
    ::WaitUntil([] { return false; }, kSettleMs);
    EXPECT_FALSE(HasLine("sys 10 201 1"));
    EXPECT_FALSE(studentControl->Computers().IsInputLocked());
    EXPECT_TRUE(InputReachesWindows());
}

// A remote command from the teacher's list starts the program on the student's machine (the
// program-folder placeholder standing for the student's folder), and Kill ends it there.
TEST_F(ControlE2ETest, RemoteCommandRunsAndEndsAProgramOnTheStudentsMachine)
{
    const std::string name = "orvtest-remote-" + std::to_string(getpid());
    const fs::path tools = fs::path(client->env->m_programDir) / "Tools";
    fs::create_directories(tools);
    fs::copy_file("/bin/sleep", tools / name);
    chmod((tools / name).c_str(), 0755);
    teacherEnv->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Sleeper", "%sTools\\" + name, "60", "", 0));

    CDlgRemoteCommand dialog(*teacherEnv, {kStudent}, teacherControl->Groups(), nullptr);
    dialog.findChild<QTreeWidget*>("commandList")->topLevelItem(0)->setSelected(true);
    dialog.OnRemoteExecute();
    auto running = [&] {
        for (const CProcessInfo& p : EnumProcesses())
            if (GetBaseName(p.exePath) == name)
                return true;
        return false;
    };
    ASSERT_TRUE(::WaitUntil(running));

    dialog.OnRemoteKill();
    EXPECT_TRUE(::WaitUntil([&] { return !running(); }));
}

// The lines of this process's log that a remote command wrote, kept while the object lives.
class CRemoteCommandLog
{
public:
    CRemoteCommandLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&CRemoteCommandLog::Handle);
    }
    ~CRemoteCommandLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        CRemoteCommandLog* self = s_current;
        if (self && text.startsWith(QStringLiteral("remote command: "))) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_lines.push_back(text.toStdString());
        }
        if (self && self->m_previous)
            self->m_previous(type, context, text);
    }

    static inline CRemoteCommandLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A command whose program cannot be run on the student's machine, and one whose program ends at once:
// the student's log says so each time, and the teacher sends the same command again without a Kill.
TEST_F(ControlE2ETest, ARemoteCommandThatDoesNotStartIsToldAndCanBeSentAgain)
{
    const fs::path tools = fs::path(client->env->m_programDir) / "Tools";
    fs::create_directories(tools);
    auto script = [&](const std::string& name, const std::string& text) {
        std::ofstream(tools / name) << text;
        chmod((tools / name).c_str(), 0755);
    };
    script("broken", "#!/no/such/interpreter\n");
    script("quits", "#!/bin/sh\nexit 4\n");
    teacherEnv->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Broken", "%sTools\\broken", "", "", 0));
    teacherEnv->m_remoteCommands.Add(std::make_unique<CRemoteCommand>("Quits", "%sTools\\quits", "", "", 0));
    const std::string broken = (tools / "broken").string();
    const std::string quits = (tools / "quits").string();

    CRemoteCommandLog log;
    CScopedMessageBoxScript boxes;
    boxes->SetDefaultAnswer(IDYES);
    CDlgRemoteCommand dialog(*teacherEnv, {kStudent}, teacherControl->Groups(), nullptr);
    auto* list = dialog.findChild<QTreeWidget*>("commandList");
    auto count = [&](const std::string& start) {
        size_t n = 0;
        for (const std::string& line : log.Lines())
            n += line.rfind(start, 0) == 0 ? 1 : 0;
        return n;
    };
    struct Sent
    {
        int row;
        std::string told;
    };
    for (const Sent& sent : {Sent{0, "remote command: " + broken + " did not start: "},
                             Sent{1, "remote command: " + quits + " ended at once, "}}) {
        list->clearSelection();
        list->topLevelItem(sent.row)->setSelected(true);
        dialog.OnRemoteExecute();
        ASSERT_TRUE(::WaitUntil([&] { return count(sent.told) == 1; })) << sent.told;
        // The second time the teacher is asked, answers yes, and the student tries once more.
        dialog.OnRemoteExecute();
        ASSERT_TRUE(::WaitUntil([&] { return count(sent.told) == 2; })) << sent.told;
    }
    EXPECT_EQ(boxes->Count(), 2u);
}

} // namespace
