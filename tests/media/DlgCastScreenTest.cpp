#include "board/BoardFeature.h"
#include "board/BoardWnd.h"
#include "core/services/ServiceRegistry.h"
#include "media/DlgCastScreen.h"
#include "platform/desktop/MessageBox.h"
#include "tests/capture/FakeScreenDevice.h"
#include "tests/common/WaitUntil.h"
#include "tests/media/MediaTestEnv.h"

#include <QApplication>
#include <QScreen>
#include <QToolButton>

#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

class DlgCastScreenTest : public MediaTestEnv
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        MediaTestEnv::SetUp();
        SetMediaLinkForTests(&m_link);
        m_device = std::make_shared<FakeScreenDevice>(QSize(256, 128));
        m_sender = std::make_unique<CScreenSender>(m_device);
        m_sender->SetTransport(m_transport);
        m_settings.ownId = kOwnId;
        m_settings.receiveProtocol = 1;
        m_settings.blockByBlock = 0;
        m_sender->SetSettings(m_settings);
        m_cast = std::make_unique<CDlgCastScreen>();
        m_cast->SetSender(m_sender.get());
        auto replay = std::make_unique<CNullInputReplay>();
        m_replay = replay.get();
        m_cast->SetInputReplay(std::move(replay));
        m_env->ImageFPS = 25;
        m_env->ImageQuality = 80;
    }
    void TearDown() override
    {
        m_cast.reset();
        m_sender.reset();
        CBoardWnd::SetScreenSnapshotForTests(nullptr);
        RegisterBoardServices(nullptr);
        MediaTestEnv::TearDown();
    }
    void Input(uint32_t message, int x, int y, uint32_t wParam = 0)
    {
        RemoteInputEvent e;
        e.kind = RemoteInputEvent::IsMouseMessage(message) ? 0 : 1;
        e.message = message;
        e.wParam = wParam;
        e.lParam = uint32_t(x) | uint32_t(y) << 16;
        ByteWriter w;
        e.Write(w);
        m_cast->OnRemoteInput(w.Buffer().data(), w.Size());
    }

    FakeMediaLink m_link;
    std::shared_ptr<FakeScreenDevice> m_device;
    std::shared_ptr<FakeTransport> m_transport = std::make_shared<FakeTransport>();
    ScreenCastSettings m_settings;
    std::unique_ptr<CScreenSender> m_sender;
    std::unique_ptr<CDlgCastScreen> m_cast;
    CNullInputReplay* m_replay = nullptr;
};

TEST_F(DlgCastScreenTest, WholeClassCastTellsTheViewersAndMarksTheCaster)
{
    m_env->m_screenCastKind = 0;
    ASSERT_EQ(m_cast->StartCast(nullptr, {1, 2}, 1, 0, 0), 1);
    EXPECT_TRUE(m_cast->IsRunning());
    EXPECT_TRUE(m_sender->IsCasting());
    EXPECT_EQ(m_sender->Interval(), 120);
    EXPECT_EQ(m_sender->Quality(), 80);
    EXPECT_EQ(m_link.log, (std::vector<std::string>{"session 01340A01 to group FFFFFFFD", "flag 7 00000040 1"}));
    EXPECT_TRUE(m_cast->isVisible());
    EXPECT_FALSE(m_cast->AnnotateButton()->isHidden());
    EXPECT_EQ(m_cast->ControllerId(), IDlgCastScreen::kNoController) << "a desktop cast is driven by nobody";
    ASSERT_TRUE(WaitUntil([&] { return !m_transport->Packets(kCmdScreenFrame).empty(); }));
    // A late joiner of a whole-class cast is always told.
    m_cast->AddViewer(9);
    EXPECT_EQ(m_link.log.back(), "session 01340A01 to user 00000009");
    m_link.log.clear();
    m_cast->Destroy();
    EXPECT_FALSE(m_cast->IsRunning());
    EXPECT_FALSE(m_sender->IsCasting());
    EXPECT_EQ(m_link.log, (std::vector<std::string>{"session 01340A00 to group FFFFFFFD", "flag 7 00000040 0"}));
    EXPECT_EQ(m_env->m_screenCastKind.load(), -1);
}

TEST_F(DlgCastScreenTest, GroupCastMakesTheViewersGroupAndAcceptsOnlyItsMembersLate)
{
    ASSERT_EQ(m_cast->StartCast(nullptr, {3, 4}, 0, 0, 0), 1);
    EXPECT_EQ(m_link.log[0], "create 00000002 n2");
    EXPECT_EQ(m_link.log[1], "session 01340A01 to group 00000002");
    m_link.log.clear();
    m_cast->AddViewer(5);
    EXPECT_TRUE(m_link.log.empty());
    m_cast->AddViewer(4);
    EXPECT_EQ(m_link.log, (std::vector<std::string>{"session 01340A01 to user 00000004", "add 00000002 4"}));
    m_link.log.clear();
    m_cast->Destroy();
    EXPECT_EQ(m_link.log[0], "session 01340A00 to group 00000002");
    EXPECT_EQ(m_link.log[1], "delete 00000002");
}

TEST_F(DlgCastScreenTest, WithoutADisplayTheCastDoesNotStart)
{
    CScopedMessageBoxScript script;
    m_device->failOpen = true;
    EXPECT_EQ(m_cast->StartCast(nullptr, {1}, 1, 0, 0), 0);
    EXPECT_FALSE(m_cast->IsRunning());
    EXPECT_TRUE(m_link.log.empty()) << "the viewers are never told to switch";
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_NE(script->Last().text.find("No X display"), std::string::npos);
    EXPECT_EQ(script->Last().caption, "Error");
}

TEST_F(DlgCastScreenTest, AnnotationFreezesTheCastAndTheViewersGetTwentyFiveFirstAndTwentySixLast)
{
    RegisterBoardFeature();
    QImage snapshot(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    snapshot.fill(Qt::gray);
    CBoardWnd::SetScreenSnapshotForTests(&snapshot);
    ASSERT_EQ(m_cast->StartCast(nullptr, {1}, 1, 0, 0), 1);
    m_link.log.clear();
    m_link.session.clear();
    m_cast->OnAnnotate();
    EXPECT_TRUE(m_cast->IsAnnotating());
    EXPECT_FALSE(m_sender->IsCasting()) << "the viewers keep the last picture";
    EXPECT_FALSE(m_cast->isVisible());
    ASSERT_EQ(m_link.session.size(), 1u);
    EXPECT_EQ(m_link.log[0], "session 01141C00 to group FFFFFFFD");
    EXPECT_EQ(m_link.session[0].back(), CDlgCastScreen::kRecordBoardOpened);
    auto* board = dynamic_cast<CBoardWnd*>(m_cast->Board());
    ASSERT_NE(board, nullptr);
    board->OnCommand(ID_ANNOTATION_BLACKBOARD);
    board->OnCommand(ID_ANNOTATION_EXIT);
    ASSERT_TRUE(WaitUntil([&] { return m_link.session.size() == 3; }));
    EXPECT_EQ(m_link.session[1].back(), 21);
    EXPECT_EQ(m_link.session[2].size(), 21u);
    EXPECT_EQ(m_link.session[2].back(), CDlgCastScreen::kRecordBoardClosed);
    EXPECT_TRUE(m_sender->IsCasting()) << "the cast runs again before 26 is sent";
    EXPECT_TRUE(m_cast->isVisible());
    EXPECT_FALSE(m_cast->IsAnnotating());
}

TEST_F(DlgCastScreenTest, OneUserReplayTable)
{
    ASSERT_EQ(m_cast->StartCast(nullptr, {5}, 0, 0, 1), 1);
    EXPECT_FALSE(m_cast->isVisible()) << "hidden in one-user mode";
    EXPECT_EQ(m_cast->ControllerId(), 5u);
    EXPECT_EQ(m_cast->StartedOnRequest(), 1);
    struct Expect
    {
        bool mouse;
        uint32_t flags;
    };
    struct Case
    {
        const char* name;
        uint32_t message;
        std::vector<Expect> events;
    };
    const uint32_t A = MOUSEEVENTF_ABSOLUTE;
    const Case cases[] = {
        {"move", WM_MOUSEMOVE, {{true, A | MOUSEEVENTF_MOVE}}},
        {"left down", WM_LBUTTONDOWN, {{true, A | MOUSEEVENTF_LEFTDOWN}}},
        {"left up", WM_LBUTTONUP, {{true, A | MOUSEEVENTF_LEFTUP}}},
        {"left double-click", WM_LBUTTONDBLCLK, {{true, A | MOUSEEVENTF_LEFTDOWN}}},
        {"right double-click",
         WM_RBUTTONDBLCLK,
         {{true, A | MOUSEEVENTF_RIGHTDOWN},
          {true, A | MOUSEEVENTF_RIGHTUP},
          {true, A | MOUSEEVENTF_RIGHTDOWN},
          {true, A | MOUSEEVENTF_RIGHTUP}}},
        {"middle down", WM_MBUTTONDOWN, {{true, A | MOUSEEVENTF_MIDDLEDOWN}}},
        {"middle up", WM_MBUTTONUP, {{true, A | MOUSEEVENTF_MIDDLEUP}}},
        {"middle double-click", WM_MBUTTONDBLCLK, {}},
        {"key down", WM_KEYDOWN, {{false, 0}}},
        {"system key down", WM_SYSKEYDOWN, {{false, 0}}},
        {"key up", WM_KEYUP, {{false, KEYEVENTF_KEYUP}}},
    };
    for (const Case& c : cases) {
        m_replay->Clear();
        Input(c.message, 128, 64, 0x41);
        const auto& got = m_replay->Records();
        ASSERT_EQ(got.size(), c.events.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].mouse, c.events[i].mouse) << c.name;
            EXPECT_EQ(got[i].flags, c.events[i].flags) << c.name;
            // Every event this client makes carries the marker.
            EXPECT_EQ(got[i].extra, kSyntheticInputMarker) << c.name;
            if (got[i].mouse) {
                EXPECT_EQ(got[i].x, 32767) << c.name;
                EXPECT_EQ(got[i].y, 32767) << c.name;
            } else {
                EXPECT_EQ(got[i].key, 0x41) << c.name;
            }
        }
    }
    // Stop is ignored in one-user mode: the teacher ends it.
    m_cast->OnStop();
    EXPECT_TRUE(m_cast->IsRunning());
}

TEST_F(DlgCastScreenTest, ProgramCastReplaysOnlyIntoTheProgramInFrontAndAwayFromItsFrame)
{
    m_env->m_screenCastKind = 2;
    ASSERT_EQ(m_cast->StartCast(nullptr, {1, 5}, 1, uintptr_t(m_device->parent), 0), 1);
    EXPECT_TRUE(m_cast->AnnotateButton()->isHidden()) << "no annotation over a program window";
    EXPECT_EQ(m_cast->ControllerId(), IDlgCastScreen::kNoController);
    m_env->m_shareTarget = 5;
    EXPECT_EQ(m_cast->ControllerId(), 5u);

    m_device->foreground = 0x999;
    Input(WM_LBUTTONDOWN, 50, 30);
    EXPECT_TRUE(m_replay->Records().empty()) << "another program is in front";
    m_device->foreground = m_device->child;
    Input(WM_LBUTTONDOWN, 50, 10); // on the caption
    Input(WM_LBUTTONDOWN, 2, 40);  // on the left frame
    EXPECT_TRUE(m_replay->Records().empty());
    Input(WM_LBUTTONDOWN, 50, 30);
    ASSERT_EQ(m_replay->Records().size(), 1u);
    // Relative to the window at (10, 20) on a 256 x 128 screen.
    EXPECT_EQ(m_replay->Records()[0].x, int(60.0 * 65535 / 256));
    EXPECT_EQ(m_replay->Records()[0].y, int(50.0 * 65535 / 128));
    m_env->m_shareTarget = -1;
    m_cast->Destroy();
}

// A cast program that went behind another window is brought back to the front, where it is; one in
// front is left alone, and one that closed ends the cast.
TEST_F(DlgCastScreenTest, AProgramCastBringsItsProgramBackToTheFrontEndsWithItAndLetsItGo)
{
    std::vector<uintptr_t> raised, released;
    m_cast->SetWindowRaiser([&](uintptr_t window) { raised.push_back(window); });
    m_cast->SetWindowReleaser([&](uintptr_t window) { released.push_back(window); });
    m_env->m_screenCastKind = 2;
    m_device->foreground = m_device->child;
    ASSERT_EQ(m_cast->StartCast(nullptr, {1, 5}, 1, uintptr_t(m_device->parent), 0), 1);
    WaitUntil([] { return false; }, 1200);
    EXPECT_TRUE(raised.empty()) << "the program in front stays as it is";
    m_device->foreground = 0x999;
    EXPECT_TRUE(WaitUntil([&] { return !raised.empty(); }, 30000)) << "the program stays behind";
    EXPECT_EQ(raised.front(), uintptr_t(m_device->parent));
    m_device->windowAlive = false;
    EXPECT_TRUE(WaitUntil([&] { return !m_cast->IsRunning(); }, 30000)) << "a closed program's cast goes on";
    EXPECT_EQ(released, std::vector<uintptr_t>{uintptr_t(m_device->parent)}) << "the program stays above the others";
}

} // namespace
