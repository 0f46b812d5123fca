#include "core/frame/DlgStatus.h"
#include "core/services/NullServices.h"
#include "core/settings/ClientEnv.h"
#include "platform/framework/MessageTarget.h"
#include "tests/core/FakeMCIWnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Records every sound it is asked to play.
using CRecordingMCIWnd = CFakeMCIWnd;

class CRecordingTarget : public CMessageTarget
{
public:
    std::vector<UINT> commands;

protected:
    bool OnCommand(UINT id) override
    {
        commands.push_back(id);
        return true;
    }
};

class DlgStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment makes the program folder the current directory.
        m_oldCwd = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orv-status-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/prog");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadXdg = old != nullptr;
        if (old)
            m_oldXdg = old;
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        m_env = std::make_unique<CClientEnv>(m_root + "/prog/");
        auto mci = std::make_unique<CRecordingMCIWnd>();
        mci->Create(nullptr, QRect(), 0);
        m_mci = mci.get();
        m_env->m_mciWnd = std::move(mci);
        m_env->m_sounds[EventSoundRcvHandup] = {"handup.wav", 1};
        m_env->m_self.role = UserRoleTeacher;
        m_env->ShowInfo = 1;
    }

    void TearDown() override
    {
        m_panel.reset();
        m_env.reset();
        if (m_hadXdg)
            ::setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        fs::remove_all(m_root, ec);
    }

    void MakePanel(bool teacher = true)
    {
        m_panel = std::make_unique<CDlgStatus>(*m_env);
        m_panel->ShowHandUpControls(teacher);
        m_panel->SetCommandTarget(&m_target);
        // The cursor far away from the panel.
        m_panel->SetCursorSource([] { return QPoint(-5000, 5000); });
        m_panel->show();
    }

    QString CountText() const { return m_panel->findChild<QLineEdit*>(QStringLiteral("handUpCount"))->text(); }

    std::string m_root;
    fs::path m_oldCwd;
    bool m_hadXdg = false;
    std::string m_oldXdg;
    std::unique_ptr<CClientEnv> m_env;
    CRecordingMCIWnd* m_mci = nullptr;
    std::unique_ptr<CDlgStatus> m_panel;
    CRecordingTarget m_target;
};

TEST_F(DlgStatusTest, HandCountNeverGoesBelowZero)
{
    MakePanel();
    m_panel->CountHandUp(true);
    m_panel->CountHandUp(true);
    EXPECT_EQ(CountText(), QStringLiteral("2"));
    m_panel->CountHandUp(false);
    m_panel->CountHandUp(false);
    EXPECT_EQ(CountText(), QStringLiteral("0"));
    m_panel->CountHandUp(false);
    EXPECT_EQ(m_panel->HandUpCount(), 0);
    EXPECT_EQ(CountText(), QStringLiteral("0"));
    // Two hands at once ring once at once and once more after the gap, a flood of them no more.
    EXPECT_EQ(m_mci->opened.size(), 1u);
    for (int i = 0; i < 100; ++i)
        m_panel->CountHandUp(true);
    QEventLoop later;
    QTimer::singleShot(3 * CDlgStatus::kSoundGapMs, &later, &QEventLoop::quit);
    later.exec();
    EXPECT_EQ(m_mci->opened.size(), 2u);
}

TEST_F(DlgStatusTest, RaisedHandBringsASlidUpPanelDown)
{
    MakePanel();
    m_panel->Slide(false);
    ASSERT_TRUE(m_panel->IsSlidUp());
    EXPECT_EQ(m_panel->y(), CDlgStatus::kStripHeight - m_panel->height());
    m_panel->CountHandUp(true);
    EXPECT_FALSE(m_panel->IsSlidUp());
    EXPECT_EQ(m_panel->y(), 0);
    ASSERT_EQ(m_mci->opened.size(), 1u);
    EXPECT_NE(m_mci->opened[0].find("handup.wav"), std::string::npos);
}

TEST_F(DlgStatusTest, TimerSlidesUpAtOnceOrAfterLingeringForANewHand)
{
    MakePanel();
    m_panel->CountHandUp(true); // a hand keeps the panel visible once it slides
    m_panel->CountHandUp(false);
    for (int tick = 1; tick <= CDlgStatus::kLingerTicks; ++tick) {
        m_panel->OnTimerTick();
        EXPECT_FALSE(m_panel->IsSlidUp()) << tick;
    }
    m_panel->OnTimerTick();
    EXPECT_TRUE(m_panel->IsSlidUp()) << "the sixth tick";
    EXPECT_FALSE(m_panel->isVisible()) << "no hand up with ShowInfo on";

    // Without a new hand the first tick slides; a slid-up panel ignores further ticks.
    m_panel->show();
    m_panel->Slide(true);
    m_env->ShowInfo = 0;
    m_panel->OnTimerTick();
    EXPECT_TRUE(m_panel->IsSlidUp());
    EXPECT_TRUE(m_panel->isVisible());
    m_panel->OnTimerTick();
    EXPECT_TRUE(m_panel->IsSlidUp());
}

TEST_F(DlgStatusTest, CursorOverThePanelKeepsItDown)
{
    MakePanel();
    m_panel->SetCursorSource([this] { return m_panel->frameGeometry().center(); });
    m_panel->OnTimerTick();
    EXPECT_FALSE(m_panel->IsSlidUp());
}

TEST_F(DlgStatusTest, PanelDraggedDownStaysWhereItWasPut)
{
    MakePanel();
    m_panel->move(m_panel->x(), 16);
    m_panel->OnTimerTick();
    EXPECT_FALSE(m_panel->IsSlidUp());
    EXPECT_EQ(m_panel->y(), 16);
}

TEST_F(DlgStatusTest, HideButtonHidesOnlyWithoutHands)
{
    MakePanel();
    m_panel->findChild<QPushButton*>(QStringLiteral("hideButton"))->click();
    EXPECT_TRUE(m_panel->IsSlidUp());
    EXPECT_FALSE(m_panel->isVisible());

    m_panel->show();
    m_panel->Slide(true);
    m_panel->CountHandUp(true);
    m_panel->OnHide();
    EXPECT_TRUE(m_panel->IsSlidUp());
    EXPECT_TRUE(m_panel->isVisible());
}

TEST_F(DlgStatusTest, DetailsPostsItsCommand)
{
    MakePanel();
    m_panel->findChild<QPushButton*>(QStringLiteral("detailsButton"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_target.commands, std::vector<UINT>{CDlgStatus::kCmdDetails});
}

TEST_F(DlgStatusTest, StudentCastingVoiceKeepsThePanelAndReadsItsState)
{
    m_env->m_self.role = UserRoleStudent;
    MakePanel(false);
    EXPECT_FALSE(m_panel->findChild<QPushButton*>(QStringLiteral("detailsButton"))->isVisibleTo(m_panel.get()));
    m_env->SetOwnFlags(UserFlagVoice);
    m_panel->OnTimerTick();
    EXPECT_TRUE(m_panel->isVisible());
    EXPECT_FALSE(m_panel->IsSlidUp());
    EXPECT_EQ(m_panel->StateText(), QStringLiteral("Please speaking......"));

    m_env->SetOwnFlags(UserFlagVideo);
    m_panel->OnTimerTick();
    EXPECT_EQ(m_panel->StateText(), QStringLiteral("Casting you video......"));

    m_env->SetOwnFlags(0);
    m_panel->OnTimerTick();
    EXPECT_FALSE(m_panel->isVisible()) << "the tick after the cast ends hides the panel";
}

} // namespace
