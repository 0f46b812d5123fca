// The main frame's side of a lost session: the one-second check notices a dropped session link,
// cleans up, and the reconnect dialog it runs, once given up, leads to the exit question.

#include "core/frame/MainFrame.h"
#include "core/frame/SkinFormView.h"
#include "core/frame/TopView.h"
#include "core/services/FrameCommands.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/DlgSelectClass.h"
#include "core/session/SessionCommands.h"
#include "core/session/SessionEventHandler.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "tests/common/FakeWorkArea.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void SavePicture(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(70, 110, 160));
    ASSERT_TRUE(image.save(path, "JPG", 95)) << path.toStdString();
}

// A program folder with one small skin for the student's frame.
void WriteSkin(const QString& programDir)
{
    const QString skin = programDir + "/Skin/Test";
    ASSERT_TRUE(QDir().mkpath(skin + "/Skin"));
    ASSERT_TRUE(QDir().mkpath(programDir + "/Config"));
    SavePicture(skin + "/Skin/Top.jpg", {800, 50});
    SavePicture(skin + "/Skin/Tool.jpg", {400, 30});
    SavePicture(skin + "/Skin/List.jpg", {150, 472});
    SavePicture(skin + "/Skin/Bottom.jpg", {800, 50});
    SavePicture(skin + "/Skin/bar.jpg", {200, 160});
    const char* layout = "[Main]\n"
                         "size=800 600\n"
                         "[Student]\n"
                         "top=0 0 800 50 Skin\\Top.jpg Skin\\Top.jpg\n"
                         "toolBar=200 202 Skin\\Tool.jpg Skin\\Tool.jpg\n"
                         "list=0 0 150 472 Skin\\List.jpg Skin\\List.jpg\n"
                         "bottom=0 0 800 50 Skin\\Bottom.jpg Skin\\Bottom.jpg\n"
                         "[VideoBar]\n"
                         "Volume=150 6 190 12\n"
                         "Font=12 230 230 230\n"
                         "back=4 20 196 156 100 100 Skin\\bar.jpg\n"
                         "[Color]\n"
                         "Split=34 123 158\n";
    for (const char* name : {"/800.ini", "/1024.ini"}) {
        std::ofstream out((skin + name).toStdString());
        out << layout;
    }
}

TEST(MainFrameReconnectTest, DroppedLinkIsCleanedUpAndGivingUpAsksToLeave)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a QApplication";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(net::Startup());
    if (!g_netLink.IsCreated()) {
        ASSERT_TRUE(g_netLink.Create());
    }
    const std::filesystem::path oldCwd = std::filesystem::current_path(); // the environment moves
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    const QString programDir = dir.path() + "/program";
    WriteSkin(programDir);

    CScopedMessageBoxScript boxes;
    {
        CClientEnv env(programDir.toStdString());
        CClientEnv* oldEnv = g_env;
        g_env = &env;
        env.CurSkin = "Test";
        env.m_self.loginName = "student";
        env.m_self.role = UserRoleStudent;
        env.LoadSkinLayout(false);
        ASSERT_EQ(env.m_skinLoaded, 1u);
        CSessionCommands session(env);
        RegisterBoardServices(std::make_unique<CFakeWorkAreaServices>());
        auto frame = std::make_unique<CMainFrame>(env, session);
        frame->SetDestroyWaitMs(0);
        ASSERT_TRUE(frame->Create());
        frame->KillTimer(kFrameTimerSelect);
        boxes->Clear();
        // The reconnect dialog is given up, and leaving is refused.
        boxes->QueueAnswer(0);
        boxes->QueueAnswer(IDNO);

        // In classroom 7 while the session link is down: the session broke without a lost-link command.
        env.m_classroom.id = 7;
        env.m_classroom.name = "Room Seven";
        env.m_classEnterTime = CSkinFormView::TickNow() - 60000;
        env.SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom);
        ASSERT_FALSE(g_netLink.m_sessionLink.IsConnected());

        ASSERT_TRUE(WaitUntil([&] { return boxes->Count() >= 2; }));
        const std::vector<MessageBoxRecord> records = boxes->Records();
        EXPECT_TRUE(records[0].dialog);
        EXPECT_FALSE(records[1].dialog);
        EXPECT_EQ(records[1].text, "Would you like to exit the system?");
        EXPECT_EQ(env.OwnFlags(), 0u);
        EXPECT_EQ(env.m_autoReconnect.load(), 1);
        EXPECT_EQ(env.m_commandLine, "7");
        EXPECT_EQ(env.m_cmdClassroom, 7);
        EXPECT_EQ(env.m_classroom.id, kNoClassroomId);
        // One loss, one dialog: the session watch stopped with it.
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const MessageBoxRecord& r) { return r.dialog; }), 1);

        // Left offline, the window says so and shows nothing of the classroom any more.
        EXPECT_TRUE(frame->IsOffline());
        EXPECT_TRUE(env.m_classroom.name.empty());
        EXPECT_EQ(env.m_classEnterTime.load(), 0u);
        ASSERT_NE(frame->TopView(), nullptr);
        EXPECT_EQ(frame->TopView()->ClassroomText(), LangQString("Offline - press Classrooms to connect again"));
        EXPECT_TRUE(frame->TopView()->ClockText().isEmpty());
        EXPECT_EQ(frame->windowTitle(), QStringLiteral("Orvanta - ") + LangQString("Not connected to the server"));

        // The classroom command connects again, instead of an empty classroom list.
        boxes->QueueAnswer(0);
        boxes->QueueAnswer(IDNO);
        frame->PostCommand(kCmdSelectClassroom);
        ASSERT_TRUE(WaitUntil([&] { return boxes->Count() >= 4; }));
        const std::vector<MessageBoxRecord> again = boxes->Records();
        EXPECT_TRUE(again[2].dialog);
        EXPECT_EQ(again[2].text, "DlgConnecting");
        EXPECT_EQ(again[3].text, "Would you like to exit the system?");
        EXPECT_FALSE(frame->SessionEvents()->SelectDialog().IsOpen());

        frame->CloseWithoutAsking();
        frame.reset();
        RegisterBoardServices(nullptr);
        g_env = oldEnv;
    }
    g_netLink.m_sessionLink.Close();
    std::error_code ec;
    std::filesystem::current_path(oldCwd, ec);
    net::Cleanup();
}

} // namespace
