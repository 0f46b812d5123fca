// The staged skins in a running frame: switching from Normal to Dark repaints the skinned panes
// and the button bar, and switching back gives the Normal pictures again.

#include "core/BottomView.h"
#include "core/ClientEnv.h"
#include "core/FrameCommands.h"
#include "core/MainFrame.h"
#include "core/SeatView.h"
#include "core/SessionCommands.h"
#include "core/ToolBarView.h"
#include "core/TopView.h"
#include "platform/framework/MessageBox.h"
#include "platform/net/NetEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

const fs::path kStagedSkins = ORVANTA_BUILD_DIR "/bin/Skin";

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

// The share of pixels that differ clearly between two pictures of one size.
double ChangedShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 30)
                ++changed;
        }
    }
    return double(changed) / (a.width() * a.height());
}

class SkinSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        std::error_code ec;
        if (!fs::is_directory(kStagedSkins / "Normal", ec) || !fs::is_directory(kStagedSkins / "Dark", ec))
            GTEST_FAIL() << "the build stages Normal and Dark in " << kStagedSkins;
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = fs::current_path();
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        m_programDir = m_dir.path().toStdString() + "/program/";
        fs::create_directories(m_programDir + "Config");
        fs::copy(kStagedSkins, m_programDir + "Skin", fs::copy_options::recursive);
        ASSERT_TRUE(net::Startup());
        if (!g_netLink.IsCreated()) {
            ASSERT_TRUE(g_netLink.Create());
        }
    }

    void TearDown() override
    {
        m_frame.reset();
        m_session.reset();
        if (g_env == m_env.get())
            g_env = nullptr;
        m_env.reset();
        g_netLink.m_sessionLink.Close();
        net::Cleanup();
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
    }

    void MakeFrame(uint32_t role)
    {
        m_env = std::make_unique<CClientEnv>(m_programDir);
        g_env = m_env.get();
        m_env->m_self.loginName = "teacher";
        m_env->m_self.role = role;
        ASSERT_EQ(m_env->CurSkin, "Normal");
        m_env->LoadSkinLayout(role != UserRoleStudent);
        ASSERT_EQ(m_env->m_skinLoaded, 1u);
        m_session = std::make_unique<CSessionCommands>(*m_env);
        m_frame = std::make_unique<CMainFrame>(*m_env, *m_session);
        m_frame->SetDestroyWaitMs(0);
        ASSERT_TRUE(m_frame->Create());
        m_frame->KillTimer(kFrameTimerSelect);
        m_frame->show();
        Pump(150);
    }

    UINT SkinCommand(const std::string& name) const
    {
        const auto& names = m_env->m_skinNames;
        const auto it = std::find(names.begin(), names.end(), name);
        EXPECT_NE(it, names.end()) << name;
        return ID_SKIN_FIRST + UINT(it - names.begin());
    }

    struct Shots
    {
        QImage top, seat, bottom, toolBar;
    };
    Shots Grab() const
    {
        return {m_frame->TopView()->grab().toImage(), m_frame->SeatView()->grab().toImage(),
                m_frame->BottomView()->grab().toImage(), g_pToolBarView->grab().toImage()};
    }

    QTemporaryDir m_dir;
    fs::path m_oldCwd;
    std::string m_programDir;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CSessionCommands> m_session;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(SkinSwitchTest, DarkRepaintsThePanesAndNormalComesBack)
{
    for (uint32_t role : {UserRoleTeacher, UserRoleStudent}) {
        MakeFrame(role);
        ASSERT_NE(g_pToolBarView, nullptr);
        const Shots normal = Grab();
        CScopedMessageBoxScript boxes;
        m_frame->SendMessage(WM_COMMAND, SkinCommand("Dark"));
        Pump(150);
        EXPECT_EQ(boxes->Count(), 0u) << boxes->Last().text;
        EXPECT_EQ(m_env->CurSkin, "Dark");
        const Shots dark = Grab();
        EXPECT_GT(ChangedShare(normal.top, dark.top), 0.5) << role;
        EXPECT_GT(ChangedShare(normal.bottom, dark.bottom), 0.5) << role;
        EXPECT_GT(ChangedShare(normal.seat, dark.seat), 0.2) << role;
        EXPECT_GT(ChangedShare(normal.toolBar, dark.toolBar), 0.5) << role;

        m_frame->SendMessage(WM_COMMAND, SkinCommand("Normal"));
        Pump(150);
        const Shots back = Grab();
        EXPECT_LT(ChangedShare(normal.top, back.top), 0.01) << role;
        EXPECT_LT(ChangedShare(normal.seat, back.seat), 0.01) << role;
        EXPECT_LT(ChangedShare(normal.toolBar, back.toolBar), 0.01) << role;
        m_frame.reset();
        m_session.reset();
        g_env = nullptr;
        m_env.reset();
    }
}

} // namespace
