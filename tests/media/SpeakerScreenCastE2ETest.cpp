// A speaker student broadcasts its screen to the class through the test classroom server: the
// teacher's real network object, session handler and dispatcher take the frames from the speaker as
// from the teacher, and the teacher's screen view shows the student's screen.

#include "core/frame/ClassCommandDispatcher.h"
#include "media/ScreenSender.h"
#include "media/ScreenWnd.h"
#include "tests/capture/FakeScreenDevice.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/common/QuietFrameParts.h"
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/screencast/ScreenLinkTransport.h"
#include "tests/testserver/ServerPeer.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kRoom = 1;
constexpr uint32_t kStudent = 201;

// The teacher's work area with a real screen view.
class ScreenViewArea : public CFakeLumivarentaView
{
public:
    IScreenWnd* ScreenWnd() override { return &screen; }
    CScreenWnd screen{nullptr};
};

class ViewerFrame : public NoPanesCommandFrame
{
public:
    ILumivarentaView* MainView() override { return &area; }
    void SetWorkMode(WorkMode mode) override { modes.push_back(mode); }
    ScreenViewArea area;
    std::vector<WorkMode> modes;
};

class SpeakerScreenCastE2E : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_NO_FATAL_FAILURE(StartServer("orv-speakercast", E2EServerConfig()));
        teacher = std::make_unique<e2e::Client>(scratch->path + "/teacher/", server->Port(), "teacher", "t-pass");
        ASSERT_TRUE(teacher->Enter(kRoom));
        student = std::make_unique<e2e::Client>(scratch->path + "/student/", server->Port(), "student", "s-pass");
        ASSERT_TRUE(student->Enter(kRoom));
        ASSERT_TRUE(WaitUntil([&] { return teacher->env->m_userList.FindUser(kStudent) != nullptr; }));
        dispatcher = std::make_unique<CClassCommandDispatcher>(frame, *teacher->env);
        teacher->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };
    }
    void TearDown() override
    {
        if (teacher)
            teacher->frame.onClassCommand = {};
        dispatcher.reset();
        student.reset();
        teacher.reset();
        StopServer();
    }

    // The student's screen, painted in one colour, cast to the whole class over its screen links.
    std::unique_ptr<CScreenSender> CastTheStudentsScreen(const std::shared_ptr<FakeScreenDevice>& device)
    {
        device->Fill(QRect(QPoint(0, 0), device->ScreenSize()), QColor(0x30, 0xA0, 0x50));
        auto sender = std::make_unique<CScreenSender>(device, std::string(ORVANTA_BUILD_DIR) + "/bin/");
        sender->SetTransport(std::make_shared<CScreenLinkTransport>());
        ScreenCastSettings s;
        s.ownId = kStudent;
        s.receiveProtocol = 0;
        s.serverHost = "127.0.0.1";
        s.serverPort = server->Port();
        sender->SetSettings(s);
        // The cast window announces the screen view on the session link before its screen links
        // open, and the server takes screen links only for an announced screen view.
        const ServerPeer::Packet viewOn = Routed(0x01230000, kGroupWholeClass, kStudent, 0x01340A01);
        EXPECT_GT(student->link.m_sessionLink.Send(viewOn.data(), static_cast<int>(viewOn.size()), 1), 0);
        EXPECT_TRUE(
            sender->StartScreenCast(ScreenTargetGroup, kGroupWholeClass, kScreenStyleBlockCodec, 80, 100, 0, {}, 0, 0));
        return sender;
    }
    bool TeacherSees(QSize size)
    {
        const CScreenWnd& view = frame.area.screen;
        return view.ScreenSize() == size &&
               view.ScreenImage().pixel(size.width() / 2, size.height() / 2) == qRgb(0x30, 0xA0, 0x50);
    }

    std::unique_ptr<e2e::Client> teacher;
    std::unique_ptr<e2e::Client> student;
    ViewerFrame frame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
};

TEST_F(SpeakerScreenCastE2E, TheTeacherWatchesTheScreenTheSpeakerBroadcasts)
{
    // The teacher makes the student the speaker; the server reports it to the class.
    teacher->link.SetUserFlag(kStudent, UserFlagSpeaker, 1);
    ASSERT_TRUE(WaitUntil([&] {
        const UserPtr user = teacher->env->m_userList.FindUser(kStudent);
        return user && user->HasFlag(UserFlagSpeaker) && (student->env->OwnFlags() & UserFlagSpeaker);
    }));
    auto device = std::make_shared<FakeScreenDevice>(QSize(320, 200));
    std::unique_ptr<CScreenSender> sender = CastTheStudentsScreen(device);
    EXPECT_TRUE(WaitUntil([&] { return TeacherSees(device->ScreenSize()); }, 30000))
        << "the teacher's screen view does not show the speaker's screen";
    EXPECT_FALSE(frame.modes.empty()) << "the teacher's work area did not turn to the screen view";
    sender->StopScreenCast();
}

} // namespace
