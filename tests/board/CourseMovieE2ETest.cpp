// End to end: the test classroom server in process, a teacher and students with their session
// links, feature-command dispatchers and real work areas (course page view and movie player). The
// teacher opens a movie course, leaves it for the whiteboard, turns master control on and casts
// the own video; the class must stay on the whiteboard with no movie left sounding, and a member who
// joins then is not sent to the old movie.

#include "tests/board/BoardE2EClient.h"
#include "tests/board/MovieFixture.h"
#include "tests/e2e/E2EServerConfig.h"

#include "core/wire/ClassControlCommands.h"
#include "core/wire/WorkMode.h"
#include "media/VideoFramePacket.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace board_e2e;

constexpr int kMovieWaitMs = 60000;

// The frame as the dispatcher reaches it: the member's work area, its displays switched as the main
// frame switches them for a work mode, and every work mode kept.
class WorkFrame : public NoPanesCommandFrame
{
public:
    WorkFrame(CNetLinkWnd& link, CLumivarentaView& view, SessionFrame& session)
        : m_link(link), m_view(view), m_session(session)
    {
    }
    void SetWorkMode(WorkMode mode) override
    {
        modes.push_back(mode);
        const uint16_t command = mode < kWorkModeEnded ? kWorkModeCommandWhiteboard : uint16_t(mode & 0xFFFF);
        if (command == kWorkModeCommandWhiteboard)
            m_display = WorkDisplay::Whiteboard;
        else if (command == kWorkModeCommandCourseware)
            m_display = WorkDisplay::Courseware;
        else if (command == kWorkModeCommandScreen)
            m_display = WorkDisplay::Screen;
        else
            return;
        m_view.ShowPageView(m_display == WorkDisplay::Courseware);
        m_view.ShowPageTabs(m_display == WorkDisplay::Whiteboard);
        m_view.ShowScreenView(m_display == WorkDisplay::Screen);
        m_session.whiteboardVisible = m_display == WorkDisplay::Whiteboard;
    }
    bool IsDisplayVisible(WorkDisplay display) const override { return display == m_display; }
    ILumivarentaView* MainView() override { return &m_view; }
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_link.m_sessionLink.Send(bytes.data(), int(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t set) override { m_link.SetUserFlag(userId, mask, set); }

    bool Shown(WorkDisplay display) const { return m_display == display; }
    size_t CoursewareModes() const
    {
        return size_t(std::count_if(modes.begin(), modes.end(), [](WorkMode m) {
            return m >= kWorkModeEnded && (m & 0xFFFF) == kWorkModeCommandCourseware;
        }));
    }

    std::vector<WorkMode> modes;

private:
    CNetLinkWnd& m_link;
    CLumivarentaView& m_view;
    SessionFrame& m_session;
    WorkDisplay m_display = WorkDisplay::Whiteboard;
};

// A member: the session client, its work area with the page sync of its own environment and link,
// and the real dispatcher over them.
struct Member
{
    Member(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password)
        : base(std::make_unique<e2e::BasicClient<SessionFrame>>(programDir, port, login, password))
    {
        view = std::make_unique<CLumivarentaView>(*base->env, base->link);
        view->resize(800, 600);
        view->show();
        frame = std::make_unique<WorkFrame>(base->link, *view, base->frame);
        frame->SetWorkMode(kWorkModeWhiteboard);
        frame->modes.clear();
        base->frame.view = view.get();
        dispatcher = std::make_unique<CClassCommandDispatcher>(*frame, *base->env);
        base->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };
    }
    ~Member()
    {
        base->link.UnregisterFrame();
        base->frame.onClassCommand = nullptr;
        base->frame.view = nullptr;
        dispatcher.reset();
        frame.reset();
        view.reset();
        base.reset();
    }

    // A speaker's choice of display, as the work-mode buttons make it: shown here, told to the class.
    void ChooseWorkMode(WorkMode mode, uint32_t word)
    {
        frame->SetWorkMode(mode);
        SendToClass(word);
    }
    void SendToClass(uint32_t word)
    {
        ByteWriter w(CommandHeader::kSize);
        base->link.BuildGroupHeader(w, kGroupWholeClass, CommandWord(word));
        base->link.m_sessionLink.Send(w.Buffer().data(), int(w.Size()), 1);
    }
    CClientEnv& Env() { return *base->env; }

    std::unique_ptr<e2e::BasicClient<SessionFrame>> base;
    std::unique_ptr<CLumivarentaView> view;
    std::unique_ptr<WorkFrame> frame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
};

class CourseMovieE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(QDir().mkpath(m_files.path() + "/teacher"));
        ASSERT_TRUE(MakeMovie(m_files.path() + "/teacher/movie.mpg", 8));
        ServerConfig config = E2EServerConfig();
        config.fileFolder = m_files.path().toStdString();
        for (ServerClassroom& room : config.classrooms)
            room.fileServerUrl.clear(); // the server's own file server
        StartServer("orv-movie-e2e", config);
    }
    void TearDown() override
    {
        members.clear();
        StopServer();
    }

    Member& Entered(const std::string& login, const std::string& password)
    {
        members.push_back(std::make_unique<Member>(scratch->path + "/" + login + "/", server->Port(), login, password));
        Member& m = *members.back();
        EXPECT_TRUE(m.base->Enter(1)) << login;
        return m;
    }

    QTemporaryDir m_files;
    std::vector<std::unique_ptr<Member>> members;
};

TEST_F(CourseMovieE2ETest, AMovieCourseLeftForTheWhiteboardStaysLeftThroughMasterControlAndAVideoCast)
{
    Member& teacher = Entered("teacher", "t-pass");
    Member& student = Entered("student", "s-pass");
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_userList.FindUser(kTeacher) != nullptr; }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return teacher.Env().IsSpeaker(); }, kWaitMs));
    const std::string movie = teacher.Env().m_fileServerUrl + "teacher/movie.mpg";
    ASSERT_EQ(movie.rfind("http://127.0.0.1:", 0), 0u) << movie;

    // The movie course, as the course tree opens a distributed local file: the course page, then
    // the file's address on the file server. The student follows the announcement.
    teacher.ChooseWorkMode(kWorkModeCourseware, kCmdCoursewareMode);
    teacher.view->Explorer()->NavigateFile(movie, "");
    ASSERT_TRUE(WaitUntil([&] { return MovieSounds(*teacher.view); }, kMovieWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return MovieSounds(*student.view); }, kMovieWaitMs));
    EXPECT_TRUE(student.frame->Shown(WorkDisplay::Courseware));

    // The whiteboard button.
    teacher.ChooseWorkMode(kWorkModeWhiteboard, kCmdWhiteboardMode);
    ASSERT_TRUE(WaitUntil([&] { return student.frame->Shown(WorkDisplay::Whiteboard); }, kWaitMs));
    const size_t coursewareSoFar = student.frame->CoursewareModes();
    // Cast-video is refused without master control and sends nothing; master control on; then the
    // own video goes to the class.
    teacher.Env().m_masterMode = 1;
    teacher.SendToClass(kCmdMasterMode | 1);
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_masterMode.load() == 1; }, kWaitMs));
    teacher.SendToClass(kCmdVideoCastStarted);
    teacher.base->link.SetUserFlag(kTeacher, UserFlagVideo, 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const UserPtr t = student.Env().m_userList.FindUser(kTeacher);
            return t && t->HasFlag(UserFlagVideo);
        },
        kWaitMs));

    // A member who joins now is greeted with what the teacher shows: the whiteboard, no movie. The
    // greeting's work mode comes last, after any page it has.
    Member& late = Entered("student2", "s2-pass");
    ASSERT_TRUE(WaitUntil([&] { return !late.frame->modes.empty() && late.frame->modes.back() == kWorkModeWhiteboard; },
                          kWaitMs));
    EXPECT_EQ(late.frame->CoursewareModes(), 0u) << "the newcomer was sent to a course page";
    EXPECT_TRUE(late.frame->Shown(WorkDisplay::Whiteboard));
    EXPECT_TRUE(MovieClosed(*late.view));

    EXPECT_TRUE(student.frame->Shown(WorkDisplay::Whiteboard));
    EXPECT_EQ(student.frame->CoursewareModes(), coursewareSoFar) << "the student was sent back to the course page";
    EXPECT_TRUE(MovieClosed(*student.view)) << "the student's movie goes on";
    EXPECT_TRUE(MovieClosed(*teacher.view)) << "the teacher's movie goes on";
    EXPECT_NE(teacher.view->PageView()->Location(), movie);
}

} // namespace
