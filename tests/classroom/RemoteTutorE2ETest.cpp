// Remote tutoring end to end through the test classroom server, as a teacher starts it: "Allow
// screencast" on the student gives it the screen-cast right, which the server keeps and reports to
// the class; "Remote tutor" is then offered for that student, the request reaches the student's
// dispatcher, which casts its whole screen to the teacher alone, and its answer lets the teacher's
// screen view take control. Each member is the real network object, session handler and dispatcher;
// the student's cast window and the teacher's screen view are fakes that keep what they were asked.

#include "tests/classroom/ClassroomFixture.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/common/QuietFrameParts.h"
#include "tests/core/VideoFakes.h"
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"

#include "classroom/ControlHost.h"
#include "classroom/InputHookLibrary.h"
#include "classroom/RemoteControl.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/frame/ClassControl.h"
#include "core/frame/StudentListCtrl.h"
#include "core/wire/ClassControlCommands.h"
#include "core/wire/ExchangePeers.h"
#include "media/MediaLink.h"
#include "media/ScreenCommands.h"
#include "media/ScreenFrameCommands.h"

#include <QMenu>
#include <QTimer>

namespace {

using namespace classroomtest;

constexpr uint32_t kRoom = 1;

// The student's own screen cast, as the dispatcher starts it for a tutor.
class CRecordingCastScreen : public CTestDlgCastScreen
{
public:
    int StartedOnRequest() const override { return oneUser; }
    bool IsRunning() const override { return running; }
    std::vector<uint32_t> Targets() const override { return viewers; }
    void SetTutorPeer(uint32_t address, uint16_t port) override
    {
        peerAddress = address;
        peerPort = port;
    }
    int StartCast(QWidget*, const std::vector<uint32_t>& ids, int wholeClass, uintptr_t, int oneUserMode) override
    {
        viewers = ids;
        toClass = wholeClass;
        oneUser = oneUserMode;
        running = true;
        return 1;
    }
    void Destroy() override { running = false; }

    bool running = false;
    std::vector<uint32_t> viewers;
    int toClass = -1;
    int oneUser = 0;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
};

// A member's main frame as its dispatcher sees it: its session link, the cast window, the screen
// view and the hook calls.
class TutorFrame : public NoPanesCommandFrame
{
public:
    explicit TutorFrame(CNetLinkWnd& link) : m_link(link) {}
    ILumivarentaView* MainView() override { return &view; }
    IDlgCastScreen* CastScreen() override { return &cast; }
    bool HasWindow(FrameDialog dialog) const override { return dialog == FrameDialog::CastScreen && cast.IsRunning(); }
    void DestroyDialogWindow(FrameDialog dialog) override
    {
        if (dialog == FrameDialog::CastScreen)
            cast.Destroy();
    }
    void StartHook() override { hooks.push_back("start"); }
    void StopHook() override { hooks.push_back("stop"); }
    void RunAsTeacher(int flag) override { hooks.push_back("teacher " + std::to_string(flag)); }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override { m_link.SetUserFlag(id, mask, set); }

    CFakeLumivarentaView view;
    CRecordingCastScreen cast;
    std::vector<std::string> hooks;

private:
    CNetLinkWnd& m_link;
};

// The teacher's seat as the class control and the media commands reach it.
class TeacherSeat : public IClassControlFrame, public IControlHost, public IMediaLink
{
public:
    TeacherSeat(e2e::Client& client, CStudentListCtrl& list) : m_client(client), m_list(list) {}

    // ---- IClassControlFrame ----
    QWidget* MainWindow() override { return nullptr; }
    void SetPaneButtonCheck(CommandPane, UINT, bool) override {}
    void SetPaneButtonEnabled(CommandPane, UINT, bool) override {}
    void SetToolBarButtonState(UINT, uint32_t) override {}
    void SetToolBarButtonCheck(UINT, bool) override {}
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
    void ResetClassState(bool) override {}
    void CloseMainWindow() override {}

    // ---- IControlHost ----
    CClientEnv& Env() override { return *m_client.env; }
    std::vector<uint32_t> SelectedUserIds() override
    {
        std::vector<uint32_t> ids;
        m_list.GetSelectedUserIds(ids);
        return ids;
    }
    std::vector<uint32_t> AllUserIds() override
    {
        std::vector<uint32_t> ids;
        m_list.GetAllUserIds(ids);
        return ids;
    }
    void Logout() override {}
    void LogInAgain() override {}
    void After(uint32_t ms, std::function<void()> work) override { QTimer::singleShot(int(ms), std::move(work)); }
    bool HasCastScreenWindow() override { return false; }
    IScreenWnd* ScreenWnd() override { return nullptr; }
    void SetWorkMode(WorkMode mode) override { workModes.push_back(mode); }

    // ---- ISessionRequests, IMediaLink ----
    uint32_t OwnId() const override { return m_client.env->m_self.id; }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_client.link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t id, uint32_t mask, uint8_t set) override { m_client.link.SetUserFlag(id, mask, set); }
    void CreateGroup(GroupId group, std::span<const uint32_t> ids) override { m_client.link.CreateGroup(group, ids); }
    void DeleteGroup(GroupId group) override { m_client.link.DeleteGroup(group); }
    void AddGroupMembers(GroupId group, std::span<const uint32_t> ids) override
    {
        m_client.link.AddGroupMembers(group, ids);
    }
    void CallPeer(const UserRecord&) override {}
    void SendUdp(uint32_t, uint32_t, std::span<const uint8_t>) override {}
    void SendCastComputer(std::span<const uint8_t>) override { ++castComputerSends; }

    int castComputerSends = 0;
    std::vector<WorkMode> workModes;

private:
    e2e::Client& m_client;
    CStudentListCtrl& m_list;
    CStubAVView m_av;
};

// The menu item of that command in the student list's menu, submenus included.
QAction* FindCommand(QMenu& menu, UINT id)
{
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = FindCommand(*sub, id))
                return found;
        } else if (!action->isSeparator() && action->data().toUInt() == id) {
            return action;
        }
    }
    return nullptr;
}

class RemoteTutorE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartServer("orv-tutor", E2EServerConfig()));
        ExchangePeers().Clear();
        teacher = std::make_unique<e2e::Client>(scratch->path + "/teacher/", server->Port(), "teacher", "t-pass");
        ASSERT_TRUE(teacher->Enter(kRoom));
        student = std::make_unique<e2e::Client>(scratch->path + "/student/", server->Port(), "student", "s-pass");
        ASSERT_TRUE(student->Enter(kRoom));
        ASSERT_TRUE(WaitUntil([&] {
            return teacher->env->m_userList.FindUser(kStudentId) && student->env->m_userList.IsTeacherId(kTeacherId);
        }));

        list = std::make_unique<CStudentListCtrl>(*teacher->env);
        list->FillUsers();
        seat = std::make_unique<TeacherSeat>(*teacher, *list);
        control = std::make_unique<CClassControl>(*seat, *teacher->env, *seat);
        list->SetMenuUpdater([this](QMenu& menu) { control->UpdateMenu(menu); });
        remote = std::make_unique<CRemoteControl>(*seat, hook);

        for (auto [client, frame, dispatcher] : {std::tuple{teacher.get(), &teacherFrame, &teacherDispatcher},
                                                 std::tuple{student.get(), &studentFrame, &studentDispatcher}}) {
            *frame = std::make_unique<TutorFrame>(client->link);
            *dispatcher = std::make_unique<CClassCommandDispatcher>(**frame, *client->env);
            client->frame.onClassCommand = [d = dispatcher->get()](WPARAM wParam, const PacketInfo& info) {
                d->OnClassCommand(wParam, info);
            };
        }
    }
    void TearDown() override
    {
        for (e2e::Client* client : {teacher.get(), student.get()})
            if (client)
                client->frame.onClassCommand = {};
        teacherDispatcher.reset();
        studentDispatcher.reset();
        remote.reset();
        control.reset();
        seat.reset();
        list.reset();
        student.reset();
        teacher.reset();
        ExchangePeers().Clear();
        Flush();
        StopServer();
    }

    // The teacher's menu on the student row alone.
    std::unique_ptr<QMenu> MenuOnTheStudent()
    {
        const int row = list->FindUserRow(kStudentId);
        EXPECT_GE(row, 0);
        const int rows[] = {row};
        list->SelectRows(rows);
        return list->BuildContextMenu();
    }

    UserPtr StudentAsTheTeacherSeesIt() { return teacher->env->m_userList.FindUser(kStudentId); }

    std::unique_ptr<e2e::Client> teacher;
    std::unique_ptr<e2e::Client> student;
    std::unique_ptr<CStudentListCtrl> list;
    std::unique_ptr<TeacherSeat> seat;
    std::unique_ptr<CClassControl> control;
    CInputHookLibrary hook; // not loaded: the hook calls do nothing
    std::unique_ptr<CRemoteControl> remote;
    std::unique_ptr<TutorFrame> teacherFrame;
    std::unique_ptr<TutorFrame> studentFrame;
    std::unique_ptr<CClassCommandDispatcher> teacherDispatcher;
    std::unique_ptr<CClassCommandDispatcher> studentDispatcher;
};

TEST_F(RemoteTutorE2ETest, TheScreenCastRightThenRemoteTutorStartsTheTutoring)
{
    // Without the right "Remote tutor" is not offered; the right is.
    {
        std::unique_ptr<QMenu> menu = MenuOnTheStudent();
        ASSERT_NE(menu, nullptr);
        QAction* allow = FindCommand(*menu, ID_ALLOW_SCREENCAST);
        QAction* tutor = FindCommand(*menu, ID_REMOTE_TUTOR);
        ASSERT_NE(allow, nullptr);
        ASSERT_NE(tutor, nullptr);
        EXPECT_TRUE(allow->isEnabled());
        EXPECT_FALSE(tutor->isEnabled());
    }

    // "Allow screencast" on the selected student: the server keeps the right and reports it to both members.
    ScreenFrameCommands::OnAllowScreenCast(*teacher->env, *list, *seat);
    ASSERT_TRUE(WaitUntil([&] { return StudentAsTheTeacherSeesIt()->HasFlag(UserFlagScreenCast); }));
    ASSERT_TRUE(WaitUntil([&] { return student->env->OwnFlags() & UserFlagScreenCast; }));
    EXPECT_EQ(seat->castComputerSends, 0); // a student is no cast computer
    EXPECT_TRUE(ScreenFrameCommands::IsScreenCastAllowedChecked(*list));

    // "Remote tutor" is offered now, and asks the student.
    std::unique_ptr<QMenu> menu = MenuOnTheStudent();
    ASSERT_NE(menu, nullptr);
    QAction* tutor = FindCommand(*menu, ID_REMOTE_TUTOR);
    ASSERT_NE(tutor, nullptr);
    EXPECT_TRUE(tutor->isEnabled());
    boxes->Clear(); // what the clients said on entering the classroom
    remote->OnRemoteTutor();
    EXPECT_EQ(teacher->env->m_tutorPartner.load(), int32_t(kStudentId));

    // The student casts its whole screen to the teacher alone, towards the teacher's listener, and
    // takes the teacher's input.
    CRecordingCastScreen& cast = studentFrame->cast;
    ASSERT_TRUE(WaitUntil([&] { return cast.running; }));
    EXPECT_EQ(cast.viewers, std::vector<uint32_t>{kTeacherId});
    EXPECT_EQ(cast.toClass, 0);
    EXPECT_EQ(cast.oneUser, 1);
    EXPECT_EQ(cast.peerAddress, teacher->env->m_ownAddr.load());
    EXPECT_EQ(cast.peerPort, uint16_t(teacher->env->ListenPort));
    EXPECT_EQ(student->env->m_tutorPartner.load(), int32_t(kStudentId));
    EXPECT_EQ(studentFrame->hooks, (std::vector<std::string>{"teacher 0", "start"}));

    // Its answer starts the control in the teacher's screen view; nobody hears "busy".
    IScreenWnd* view = teacherFrame->view.ScreenWnd();
    ASSERT_TRUE(WaitUntil([&] { return view->ControlledUser() == kStudentId; }));
    EXPECT_EQ(boxes->Count(), 0u) << boxes->Last().text;

    // The same command on the student ends it there; the teacher's work area goes back to the board.
    remote->OnRemoteTutor();
    EXPECT_EQ(seat->workModes, std::vector<WorkMode>{kWorkModeCommandWhiteboard});
    ASSERT_TRUE(WaitUntil([&] { return !cast.running; }));
    EXPECT_EQ(student->env->m_tutorPartner.load(), -1);
    EXPECT_EQ(teacher->env->m_tutorPartner.load(), -1);
}

// While the student casts its own screen, a request is answered busy and the teacher is told.
TEST_F(RemoteTutorE2ETest, AStudentCastingItsOwnScreenAnswersBusy)
{
    ASSERT_NE(MenuOnTheStudent(), nullptr);
    ScreenFrameCommands::OnAllowScreenCast(*teacher->env, *list, *seat);
    ASSERT_TRUE(WaitUntil([&] { return StudentAsTheTeacherSeesIt()->HasFlag(UserFlagScreenCast); }));
    studentFrame->cast.running = true;
    boxes->Clear();
    remote->OnRemoteTutor();
    ASSERT_TRUE(WaitUntil([&] { return boxes->Count() > 0; }));
    EXPECT_EQ(boxes->Last().text, "The student is remote controled by another!");
    EXPECT_EQ(teacherFrame->view.ScreenWnd()->ControlledUser(), IScreenWnd::kNoUser);
    EXPECT_TRUE(studentFrame->hooks.empty());
}

// The server takes the screen-cast flag from a student only as the speaker or with the teacher's
// grant. A student that holds it by the grant keeps the teacher's "Broadcast desktop" from starting,
// as from anyone's, so its cast is never cut off unseen; the teacher withdraws the right first.
TEST_F(RemoteTutorE2ETest, TheTeachersBroadcastStartsOnlyOnceTheGrantedRightIsWithdrawn)
{
    // The student sets the flag on itself, then raises its hand: the hand shows, the flag does not.
    student->link.SetUserFlag(kStudentId, UserFlagScreenCast, 1);
    student->link.SetUserFlag(kStudentId, UserFlagHandUp, 1);
    ASSERT_TRUE(WaitUntil([&] { return StudentAsTheTeacherSeesIt()->HasFlag(UserFlagHandUp); }));
    EXPECT_FALSE(StudentAsTheTeacherSeesIt()->HasFlag(UserFlagScreenCast));
    EXPECT_FALSE(student->env->OwnFlags() & UserFlagScreenCast);

    // Granted by the teacher, the student holds it: the teacher's broadcast is refused and the
    // student keeps its right.
    ASSERT_NE(MenuOnTheStudent(), nullptr);
    ScreenFrameCommands::OnAllowScreenCast(*teacher->env, *list, *seat);
    ASSERT_TRUE(WaitUntil([&] { return student->env->OwnFlags() & UserFlagScreenCast; }));
    ASSERT_TRUE(WaitUntil([&] { return StudentAsTheTeacherSeesIt()->HasFlag(UserFlagScreenCast); }));

    CRecordingCastScreen teacherCast;
    boxes->Clear();
    ScreenFrameCommands::OnDesktopBroadcast(*teacher->env, teacherCast, list.get(), *seat);
    EXPECT_FALSE(teacherCast.running);
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "There are another broadcasting his screen or be remote controled!");
    // A round trip through the server after the refusal: the right is still the student's.
    student->link.SetUserFlag(kStudentId, UserFlagHandUp, 0);
    ASSERT_TRUE(WaitUntil([&] { return !StudentAsTheTeacherSeesIt()->HasFlag(UserFlagHandUp); }));
    EXPECT_TRUE(StudentAsTheTeacherSeesIt()->HasFlag(UserFlagScreenCast));
    EXPECT_TRUE(student->env->OwnFlags() & UserFlagScreenCast);

    // The teacher withdraws the right ("Allow screencast" again); then its broadcast starts.
    ScreenFrameCommands::OnAllowScreenCast(*teacher->env, *list, *seat);
    ASSERT_TRUE(WaitUntil([&] { return !StudentAsTheTeacherSeesIt()->HasFlag(UserFlagScreenCast); }));
    ASSERT_TRUE(WaitUntil([&] { return !(student->env->OwnFlags() & UserFlagScreenCast); }));
    boxes->Clear();
    ScreenFrameCommands::OnDesktopBroadcast(*teacher->env, teacherCast, list.get(), *seat);
    EXPECT_TRUE(teacherCast.running);
    EXPECT_EQ(teacherCast.toClass, 1);
    EXPECT_EQ(boxes->Count(), 0u) << boxes->Last().text;
}

} // namespace
