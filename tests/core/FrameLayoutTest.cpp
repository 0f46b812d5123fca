// The main frame's bar layout files, skin switching, full-screen mode, its small window commands,
// and what it applies after the settings sheet.

#include "tests/common/FrameFixture.h"

#include "controls/ZControlBarG.h"
#include "core/frame/DlgStatus.h"
#include "core/frame/MainSplitterWnd.h"
#include "core/frame/SeatView.h"
#include "core/frame/ToolBarView.h"
#include "core/frame/TopView.h"
#include "core/services/NullServices.h"
#include "core/settings/DlgPPClass.h"
#include "core/settings/PSConfig.h"
#include "platform/framework/FilePath.h"
#include "platform/framework/Profile.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/core/ScreenFakes.h"
#include "tests/core/VideoFakes.h"
#include "ui_DlgPPClass.h"

#include <QColorDialog>
#include <QMenu>
#include <QSystemTrayIcon>

#include <sys/stat.h>

namespace {

using namespace frametest;
namespace fs = std::filesystem;

// ---- fakes of the feature subsystems ----

struct BoardLog
{
    int redraws = 0;
    int applied = 0;
    std::vector<int> stretches;
};

class CRecordingCanvas : public CFakeDrawCanvasWnd
{
public:
    explicit CRecordingCanvas(BoardLog& log) : m_log(log) {}
    void Redraw() override { ++m_log.redraws; }
    void SetStretch(int stretch) override
    {
        m_log.stretches.push_back(stretch);
        CFakeDrawCanvasWnd::SetStretch(stretch);
    }

private:
    BoardLog& m_log;
};

// The stand-in work area with a canvas and settings that report what they were asked.
class CRecordingView : public ILumivarentaView
{
public:
    CRecordingView(CClientEnv& env, QWidget* parent, BoardLog& log) : m_inner(env, parent), m_canvas(log), m_log(log) {}
    QWidget* Widget() override { return m_inner.Widget(); }
    void ApplySettings() override { ++m_log.applied; }
    IDrawCanvasWnd* Canvas() override { return &m_canvas; }
    IVExplorer* Explorer() override { return m_inner.Explorer(); }
    IScreenWnd* ScreenWnd() override { return m_inner.ScreenWnd(); }
    void ShowPageView(bool show) override { m_inner.ShowPageView(show); }
    void ShowPageTabs(bool show) override { m_inner.ShowPageTabs(show); }
    void ShowScreenView(bool show) override { m_inner.ShowScreenView(show); }

private:
    CFakeWorkArea m_inner;
    CRecordingCanvas m_canvas;
    BoardLog& m_log;
};

class CRecordingBoard : public CNullBoardServices
{
public:
    explicit CRecordingBoard(BoardLog& log) : m_log(log) {}
    std::unique_ptr<ILumivarentaView> CreateLumivarentaView(QWidget* parent) override
    {
        return std::make_unique<CRecordingView>(*g_env, parent, m_log);
    }

private:
    BoardLog& m_log;
};

// Video bars whose media report playing and enlarged as the test sets them.
struct VideoState
{
    std::array<bool, 8> playing{};
    std::array<bool, 8> enlarged{};
    bool capturing = false;
    int castScreenOnTop = 0;
    bool castRunning = false;
};

class CFakePlayWnd : public CStubVideoPlayWnd
{
public:
    explicit CFakePlayWnd(const bool& enlarged) : m_enlarged(enlarged) {}
    int IsEnlarged() const override { return m_enlarged ? 1 : 0; }

private:
    const bool& m_enlarged;
};

class CFakeVideoBar : public CStubRVideoBar
{
public:
    CFakeVideoBar(const VideoState& state, int index)
        : m_state(state), m_index(index), m_play(state.enlarged[size_t(index)])
    {
    }
    bool IsPlaying() const override { return m_state.playing[size_t(m_index)]; }
    IVideoPlayWnd& PlayWnd() override { return m_play; }

private:
    const VideoState& m_state;
    int m_index;
    CFakePlayWnd m_play;
};

class CFakeCapture : public CStubCaptureWnd
{
public:
    explicit CFakeCapture(const VideoState& state) : m_state(state) {}
    bool IsCaptureOpen() const override { return m_state.capturing; }

private:
    const VideoState& m_state;
};

class CFakeAVView : public CStubAVView
{
public:
    explicit CFakeAVView(const VideoState& state) : m_capture(state) {}
    IVideoCaptureWnd& CaptureWnd() override { return m_capture; }

private:
    CFakeCapture m_capture;
};

class CFakeCastScreen : public CTestDlgCastScreen
{
public:
    explicit CFakeCastScreen(VideoState& state) : m_state(state) {}
    bool IsRunning() const override { return m_state.castRunning; }
    int StartedOnRequest() const override { return 0; }
    void ShowOnTop() override { ++m_state.castScreenOnTop; }

private:
    VideoState& m_state;
};

class CVideoMedia : public CNullMediaServices
{
public:
    explicit CVideoMedia(VideoState& state) : m_state(state) {}
    std::unique_ptr<IRVideoBar> CreateRVideoBar(QWidget*, int barId) override
    {
        return std::make_unique<CFakeVideoBar>(m_state, barId - int(kBarIdVideoFirst));
    }
    std::unique_ptr<IAVView> CreateAVView(QWidget*) override { return std::make_unique<CFakeAVView>(m_state); }
    std::unique_ptr<IDlgCastScreen> CreateDlgCastScreen() override
    {
        return std::make_unique<CFakeCastScreen>(m_state);
    }
    std::unique_ptr<IScreenWnd> CreateScreenWnd(QWidget*) override { return std::make_unique<CTestScreenWnd>(); }

private:
    VideoState& m_state;
};

class FrameLayoutTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        if (IsSkipped())
            return;
        RegisterBoardServices(std::make_unique<CRecordingBoard>(m_board));
        RegisterMediaServices(std::make_unique<CVideoMedia>(m_video));
    }

    std::vector<CZControlBar*> SkinBars() const
    {
        return {m_frame->TopBar(), m_frame->BottomBar(), m_frame->ClassBar()};
    }

    QColor TopPaneColour() const { return m_frame->TopView()->grab().toImage().pixelColor(400, 25); }

    BoardLog m_board;
    VideoState m_video;
};

bool Near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// ---- layout files ----

TEST_F(FrameLayoutTest, UserFileRoundTripsFloatingBarsAndFallsBackToTheDefault)
{
    MakeFrame();
    ShowFrame();
    // The first frame wrote the shared default; the user has no file yet.
    EXPECT_TRUE(fs::exists(m_frame->DefaultLayoutPath()));
    EXPECT_FALSE(fs::exists(m_frame->UserLayoutPath()));

    CZControlBar* bar = m_frame->VideoBarWnd(1);
    bar->FloatAt(QPoint(300, 200));
    Pump();
    m_frame->VideoBarWnd(2)->hide();
    m_frame->SaveBarLayout();
    ASSERT_TRUE(fs::exists(m_frame->UserLayoutPath()));

    // Back to the default: bar 1 docked, bar 2 shown.
    EXPECT_TRUE(m_frame->LoadDockState(m_frame->DefaultLayoutPath()));
    Pump();
    EXPECT_FALSE(bar->isFloating());
    EXPECT_FALSE(m_frame->VideoBarWnd(2)->isHidden());
    // The user's file brings the floating place back.
    EXPECT_TRUE(m_frame->LoadBarLayout());
    Pump();
    EXPECT_TRUE(bar->isFloating());
    EXPECT_EQ(bar->pos(), QPoint(300, 200));
    EXPECT_TRUE(m_frame->VideoBarWnd(2)->isHidden());

    // A damaged user file is not applied; the default is.
    std::ofstream(m_frame->UserLayoutPath(), std::ios::trunc) << "not a layout";
    EXPECT_FALSE(m_frame->LoadDockState(m_frame->UserLayoutPath()));
    EXPECT_TRUE(m_frame->LoadBarLayout());
    Pump();
    EXPECT_FALSE(bar->isFloating());
}

TEST_F(FrameLayoutTest, DefaultFileIsWrittenOnceAndNeverReplaced)
{
    MakeFrame();
    ShowFrame();
    m_frame->VideoBarWnd(0)->hide();
    ASSERT_TRUE(m_frame->SaveDockState(m_frame->DefaultLayoutPath()));
    m_frame.reset();
    m_session.reset();
    m_env.reset();
    // The next frame, of a user with no file, comes up in that default.
    MakeFrame();
    ShowFrame();
    EXPECT_TRUE(m_frame->VideoBarWnd(0)->isHidden());
}

TEST_F(FrameLayoutTest, LayoutFilesStayInTheConfigFolder)
{
    MakeFrame();
    for (const char* name : {"../../evil", "a/b", "a\\b", "..", ".", "", "tab\tname"}) {
        m_env->m_self.loginName = name;
        const fs::path path = m_frame->UserLayoutPath();
        EXPECT_EQ(path.parent_path(), fs::path(m_programDir.toStdString() + "/Config")) << name;
        EXPECT_EQ(path.extension(), ".vmn") << name;
    }
}

TEST_F(FrameLayoutTest, NoConfigFolderSavesNothingAndLoadsNothing)
{
    fs::remove_all(m_programDir.toStdString() + "/Config");
    MakeFrame();
    ShowFrame();
    m_frame->SaveBarLayout();
    EXPECT_FALSE(fs::exists(m_frame->UserLayoutPath()));
    EXPECT_FALSE(m_frame->LoadBarLayout());
    // Every bar is there all the same.
    for (CZControlBar* bar : SkinBars())
        EXPECT_FALSE(bar->isHidden());
}

TEST_F(FrameLayoutTest, HidingTheBarsTwiceReturnsToTheLayoutBefore)
{
    MakeFrame();
    ShowFrame();
    CZControlBar* bar = m_frame->VideoBarWnd(0);
    bar->FloatAt(QPoint(120, 90));
    Pump();
    Command(ID_TOGGLE_BARS);
    EXPECT_EQ(m_frame->m_barsHidden, 1);
    for (CZControlBar* b : SkinBars())
        EXPECT_TRUE(b->isHidden());
    EXPECT_TRUE(fs::exists(m_frame->UserLayoutPath()));
    // Moved while the bars are away; the second press brings the layout of the first back.
    bar->setFloating(false);
    Pump();
    Command(ID_TOGGLE_BARS);
    Pump();
    EXPECT_EQ(m_frame->m_barsHidden, 0);
    for (CZControlBar* b : SkinBars())
        EXPECT_FALSE(b->isHidden());
    EXPECT_TRUE(bar->isFloating());
    EXPECT_EQ(bar->pos(), QPoint(120, 90));
}

TEST_F(FrameLayoutTest, EscShowsHiddenBarsAndTheNextToggleHidesThemAgain)
{
    MakeFrame();
    ShowFrame();
    Command(ID_TOGGLE_BARS);
    ASSERT_TRUE(m_frame->TopBar()->isHidden());
    Key(m_frame->MainSplitter(), Qt::Key_Escape);
    for (CZControlBar* b : SkinBars())
        EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(m_frame->m_fullScreen, 0);
    Command(ID_TOGGLE_BARS);
    EXPECT_TRUE(m_frame->TopBar()->isHidden());
}

TEST_F(FrameLayoutTest, FourVideoAndSingleBarCommands)
{
    MakeFrame();
    ShowFrame();
    m_frame->VideoBarWnd(2)->FloatAt(QPoint(400, 300));
    Command(ID_VIDEO_WINDOW);
    EXPECT_TRUE(m_frame->OwnVideoBar()->isHidden());
    Command(ID_CLASS_WINDOW);
    EXPECT_TRUE(m_frame->ClassBar()->isHidden());
    // "Four video": the default layout, with both bars back.
    Command(ID_FOUR_VIDEO);
    Pump();
    EXPECT_FALSE(m_frame->OwnVideoBar()->isHidden());
    EXPECT_FALSE(m_frame->ClassBar()->isHidden());
    EXPECT_FALSE(m_frame->VideoBarWnd(2)->isFloating());
    Command(ID_CLASS_WINDOW);
    Command(ID_CLASS_WINDOW);
    EXPECT_FALSE(m_frame->ClassBar()->isHidden());
    // The discussion row follows the button bar's toggle.
    ASSERT_NE(g_pToolBarView, nullptr);
    Command(ID_DISCUSSION_WINDOW);
    EXPECT_EQ(g_pToolBarView->IsDiscussionHidden(), 1);
    Command(ID_DISCUSSION_WINDOW);
    EXPECT_EQ(g_pToolBarView->IsDiscussionHidden(), 0);
}

// ---- skins ----

TEST_F(FrameLayoutTest, SkinMenuListsTheSkinsAndTheWindowMenu)
{
    MakeFrame();
    ShowFrame();
    std::unique_ptr<QMenu> menu = m_frame->BuildSkinMenu();
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Blue"));
    EXPECT_EQ(items[0]->data().toUInt(), 3200u);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(items[1]->text(), QStringLiteral("Red"));
    EXPECT_EQ(items[1]->data().toUInt(), 3201u);
    EXPECT_FALSE(items[1]->isChecked());
    ASSERT_NE(items[2]->menu(), nullptr);
    EXPECT_EQ(items[2]->text(), QStringLiteral("Window"));
    const QList<QAction*> window = items[2]->menu()->actions();
    ASSERT_EQ(window.size(), 3);
    EXPECT_EQ(window[0]->data().toUInt(), ID_VIDEO_WINDOW);
    EXPECT_TRUE(window[0]->isChecked());
    EXPECT_EQ(window[1]->data().toUInt(), ID_CLASS_WINDOW);
    EXPECT_TRUE(window[1]->isChecked());
    EXPECT_EQ(window[2]->data().toUInt(), ID_FOUR_VIDEO);
    m_frame->ClassBar()->hide();
    EXPECT_FALSE(m_frame->BuildSkinMenu()->actions()[2]->menu()->actions()[1]->isChecked());
}

TEST_F(FrameLayoutTest, SwitchingSkinRepaintsThePanesAndIsSavedAsCurrent)
{
    MakeFrame();
    ShowFrame();
    EXPECT_TRUE(Near(TopPaneColour(), kBlueSkin.top)) << TopPaneColour().name().toStdString();
    CScopedMessageBoxScript boxes;
    Command(ID_SKIN_FIRST + 1);
    Pump();
    EXPECT_EQ(boxes->Count(), 0u);
    EXPECT_EQ(m_env->CurSkin, "Red");
    EXPECT_TRUE(Near(TopPaneColour(), kRedSkin.top)) << TopPaneColour().name().toStdString();
    EXPECT_TRUE(Near(m_frame->SeatView()->grab().toImage().pixelColor(75, 300), kRedSkin.list));
    EXPECT_EQ(fs::path(CurrentDir()), fs::path(m_programDir.toStdString() + "/Skin/Red"));
    m_env->SaveSettings();
    EXPECT_EQ(ProfileGetString(m_env->SettingsFilePath(), "Option", "CurSkin", "", 128), "Red");
    // And back.
    Command(ID_SKIN_FIRST);
    Pump();
    EXPECT_TRUE(Near(TopPaneColour(), kBlueSkin.top));
}

TEST_F(FrameLayoutTest, TheCurrentSkinAndIdsPastTheListDoNothing)
{
    MakeFrame();
    ShowFrame();
    CScopedMessageBoxScript boxes;
    // A reload would read the changed file.
    ProfileWriteString(m_env->m_skinIniPath, "Color", "Split", "1 2 3");
    const uint32_t split = m_env->m_splitColor;
    for (UINT id : {ID_SKIN_FIRST, ID_SKIN_FIRST + 2, ID_SKIN_LAST, ID_SKIN_LAST + 1})
        Command(id);
    EXPECT_EQ(m_env->m_splitColor, split);
    EXPECT_EQ(m_env->CurSkin, "Blue");
    EXPECT_EQ(boxes->Count(), 0u);
}

TEST_F(FrameLayoutTest, ASkinThatFailsToLoadLeavesTheOldOneAndSaysWhy)
{
    // "Broken" lacks the cold picture of its bottom pane.
    WriteFlatSkin(m_programDir, "Broken", kRedSkin);
    fs::remove(m_programDir.toStdString() + "/Skin/Broken/Pics/BottomCold.jpg");
    MakeFrame();
    ShowFrame();
    ASSERT_EQ(m_env->m_skinNames, (std::vector<std::string>{"Blue", "Broken", "Red"}));
    const std::string iniBefore = m_env->m_skinIniPath;
    const QColor before = TopPaneColour();
    CScopedMessageBoxScript boxes;
    Command(ID_SKIN_FIRST + 1);
    Pump();
    ASSERT_EQ(boxes->Count(), 1u);
    const MessageBoxRecord box = boxes->Last();
    EXPECT_EQ(box.caption, "Error");
    EXPECT_NE(box.text.find("Failed to initialize the graph interface!"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Broken"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("BottomCold.jpg"), std::string::npos) << box.text;
    // Everything of the old skin is still in force, the top pane that did load included.
    EXPECT_EQ(m_env->CurSkin, "Blue");
    EXPECT_EQ(m_env->m_skinIniPath, iniBefore);
    EXPECT_EQ(m_env->m_skinLoaded, 1u);
    EXPECT_TRUE(Near(m_env->m_topCold.pixelColor(10, 10), kBlueSkin.top));
    EXPECT_EQ(TopPaneColour(), before);
    EXPECT_EQ(fs::path(CurrentDir()), fs::path(m_programDir.toStdString() + "/Skin/Blue"));
    m_env->SaveSettings();
    EXPECT_EQ(ProfileGetString(m_env->SettingsFilePath(), "Option", "CurSkin", "", 128), "Blue");
    // A working skin still switches afterwards.
    Command(ID_SKIN_FIRST + 2);
    EXPECT_EQ(m_env->CurSkin, "Red");
}

// ---- full-screen mode ----

TEST_F(FrameLayoutTest, F2GoesFullScreenAndBack)
{
    MakeFrame();
    ShowFrame();
    m_frame->SetScreenSize(QSize(1024, 768));
    const QRect normal = m_frame->geometry();
    IScreenWnd* screen = m_frame->MainView()->ScreenWnd();
    ASSERT_EQ(screen->IsWindowed(), 1);
    // A broadcast is watched: the screen view fills the screen with the frame.
    m_frame->SetWorkMode(0x1000A);

    Key(m_frame->MainSplitter(), Qt::Key_F2);
    Pump();
    EXPECT_EQ(m_frame->m_fullScreen, 1);
    EXPECT_EQ(m_frame->geometry(), QRect(-2, -2, 1028, 772));
    EXPECT_TRUE(m_frame->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(screen->IsWindowed(), 0);
    for (CZControlBar* b : SkinBars())
        EXPECT_TRUE(b->isHidden());
    // Nothing plays and nothing is captured: every video bar is away.
    EXPECT_TRUE(m_frame->OwnVideoBar()->isHidden());
    for (int i = 0; i < kVideoBarCount; ++i)
        EXPECT_TRUE(m_frame->VideoBarWnd(i)->isHidden()) << i;

    Key(m_frame->MainSplitter(), Qt::Key_F2);
    Pump();
    EXPECT_EQ(m_frame->m_fullScreen, 0);
    EXPECT_EQ(m_frame->geometry(), normal);
    EXPECT_FALSE(m_frame->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(screen->IsWindowed(), 1);
    for (CZControlBar* b : SkinBars())
        EXPECT_FALSE(b->isHidden());
    EXPECT_FALSE(m_frame->OwnVideoBar()->isHidden());
    for (int i = 0; i < kVideoBarCount; ++i)
        EXPECT_EQ(m_frame->VideoBarWnd(i)->isHidden(), i >= 3) << i;
}

TEST_F(FrameLayoutTest, WhiteboardAndCoursePageGoFullScreenWithTheFrameAlone)
{
    MakeFrame();
    ShowFrame();
    m_frame->SetScreenSize(QSize(1024, 768));
    const QRect normal = m_frame->geometry();
    IScreenWnd* screen = m_frame->MainView()->ScreenWnd();
    for (const WorkMode mode : {WorkMode(0x10010), WorkMode(0x10011)}) {
        m_frame->SetWorkMode(mode);
        // F2, the full-screen button, and Esc out of either.
        for (const bool button : {false, true}) {
            if (button)
                Command(ID_FULL_SCREEN);
            else
                Key(m_frame->MainSplitter(), Qt::Key_F2);
            Pump();
            EXPECT_EQ(m_frame->m_fullScreen, 1) << mode;
            EXPECT_EQ(m_frame->geometry(), QRect(-2, -2, 1028, 772)) << mode;
            EXPECT_EQ(screen->IsWindowed(), 1) << mode;
            Key(m_frame->MainSplitter(), Qt::Key_Escape);
            Pump();
            EXPECT_EQ(m_frame->m_fullScreen, 0) << mode;
            EXPECT_EQ(m_frame->geometry(), normal) << mode;
            EXPECT_EQ(screen->IsWindowed(), 1) << mode;
            for (CZControlBar* b : SkinBars())
                EXPECT_FALSE(b->isHidden()) << mode;
            EXPECT_FALSE(m_frame->OwnVideoBar()->isFloating()) << mode;
        }
    }
}

TEST_F(FrameLayoutTest, TheFullScreenButtonWorksOnTheCoursePage)
{
    MakeFrame();
    ShowFrame();
    ASSERT_NE(g_pToolBarView, nullptr);
    const std::string skin = m_dir.path().toStdString() + "/bar.ini";
    std::ofstream(skin) << "[Bar]\nCount=2\nButton0=32777 30 5 54 29 1 0 1 Courseware\n"
                           "Button1=32798 90 5 114 29 1 0 1 Full-screen\n";
    g_pToolBarView->LoadButtons("Bar", skin);
    const SkinButton* button = g_pToolBarView->FindButton(ID_FULL_SCREEN);
    ASSERT_NE(button, nullptr);
    // Disabled on the whiteboard, enabled on the course page and the screen view.
    const std::pair<WorkMode, bool> modes[] = {{0x10011, false}, {0x10010, true}, {0x1000A, true}, {0x10011, false}};
    for (const auto& [mode, enabled] : modes) {
        m_frame->SetWorkMode(mode);
        EXPECT_EQ(button->IsEnabled(), enabled) << mode;
    }
}

TEST_F(FrameLayoutTest, AKeyTheCoursePageHandsBackActsOnce)
{
    MakeFrame();
    ShowFrame();
    m_frame->SetWorkMode(0x10010);
    // The browser's window gets the key; the browser later hands the same keystroke, unused, to
    // its parent as a new event.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    press.setTimestamp(4711);
    QApplication::sendEvent(m_frame->MainSplitter(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier);
    release.setTimestamp(4718);
    QApplication::sendEvent(m_frame->MainSplitter(), &release);
    auto handedBack = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    handedBack->setTimestamp(4711);
    QApplication::sendEvent(m_frame->MainSplitter(), handedBack.get());
    Pump();
    EXPECT_EQ(m_frame->m_fullScreen, 1);
    // Esc typed next leaves, whatever the events' addresses.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    esc.setTimestamp(5200);
    QApplication::sendEvent(m_frame->MainSplitter(), &esc);
    Pump();
    EXPECT_EQ(m_frame->m_fullScreen, 0);
}

TEST_F(FrameLayoutTest, EscLeavesFullScreenAndTurnsTheStretchOff)
{
    MakeFrame();
    ShowFrame();
    const QRect normal = m_frame->geometry();
    Command(ID_FULL_SCREEN);
    ASSERT_EQ(m_frame->m_fullScreen, 1);
    Key(m_frame->MainSplitter(), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(m_frame->m_fullScreen, 0);
    EXPECT_EQ(m_frame->geometry(), normal);
    EXPECT_EQ(m_board.stretches, std::vector<int>{0});
    EXPECT_EQ(m_frame->MainView()->ScreenWnd()->IsWindowed(), 1);
}

TEST_F(FrameLayoutTest, PlayingVideoBarsFloatInRowsOverTheScreen)
{
    MakeFrame();
    ShowFrame();
    m_frame->SetScreenSize(QSize(1024, 768));
    m_video.playing = {true, false, true, true, true, true, false, true};
    m_video.enlarged[7] = true;
    Command(ID_FULL_SCREEN);
    Pump();
    // No own capture: the own-video bar is hidden and the first bar starts at (10, 10).
    EXPECT_TRUE(m_frame->OwnVideoBar()->isHidden());
    std::vector<int> floated;
    for (int i = 0; i < kVideoBarCount; ++i) {
        CZControlBar* bar = m_frame->VideoBarWnd(i);
        const bool shown = m_video.playing[size_t(i)] && !m_video.enlarged[size_t(i)];
        EXPECT_EQ(bar->isHidden(), !shown) << i;
        if (shown) {
            EXPECT_TRUE(bar->isFloating()) << i;
            EXPECT_TRUE(bar->windowFlags() & Qt::WindowStaysOnTopHint) << i;
            EXPECT_EQ(bar->allowedAreas(), Qt::NoDockWidgetArea) << i;
            floated.push_back(i);
        }
    }
    ASSERT_EQ(floated.size(), 5u);
    // Each bar sits its width and 30 pixels right of the one before; past 1024 - 200 a new row
    // starts at x = 0, its height and 50 pixels lower.
    int x = 10, y = 10;
    for (int i : floated) {
        CZControlBar* bar = m_frame->VideoBarWnd(i);
        EXPECT_EQ(bar->pos(), QPoint(x, y)) << i;
        x += bar->width() + 30;
        if (x > 1024 - 200) {
            x = 0;
            y += bar->height() + 50;
        }
    }
    EXPECT_GT(m_frame->VideoBarWnd(floated.back())->pos().y(), 10) << "the last bar wraps to a second row";

    Command(ID_FULL_SCREEN);
    Pump();
    for (int i : floated) {
        EXPECT_FALSE(m_frame->VideoBarWnd(i)->isFloating()) << i;
        EXPECT_FALSE(m_frame->VideoBarWnd(i)->windowFlags() & Qt::WindowStaysOnTopHint) << i;
        EXPECT_NE(m_frame->VideoBarWnd(i)->allowedAreas(), Qt::NoDockWidgetArea) << i;
    }
}

TEST_F(FrameLayoutTest, CapturingPutsTheOwnVideoFirst)
{
    MakeFrame();
    ShowFrame();
    m_video.capturing = true;
    m_video.playing[0] = true;
    m_frame->FloatVideoBars();
    CZControlBar* own = m_frame->OwnVideoBar();
    EXPECT_FALSE(own->isHidden());
    EXPECT_TRUE(own->isFloating());
    EXPECT_EQ(own->pos(), QPoint(10, 10));
    EXPECT_EQ(m_frame->VideoBarWnd(0)->pos(), QPoint(10 + own->width() + 30, 10));
    m_frame->RedockVideoBars();
    Pump();
    EXPECT_FALSE(own->isFloating());
}

TEST_F(FrameLayoutTest, FullScreenWithoutConfigFolderStillRedocks)
{
    fs::remove_all(m_programDir.toStdString() + "/Config");
    MakeFrame();
    ShowFrame();
    m_video.playing[0] = true;
    Command(ID_FULL_SCREEN);
    ASSERT_TRUE(m_frame->VideoBarWnd(0)->isFloating());
    Command(ID_FULL_SCREEN);
    Pump();
    EXPECT_FALSE(m_frame->VideoBarWnd(0)->isFloating());
    for (CZControlBar* b : SkinBars())
        EXPECT_FALSE(b->isHidden());
}

TEST_F(FrameLayoutTest, FloatBarMessageFloatsOnlyAHiddenBarOfTheFrame)
{
    MakeFrame();
    ShowFrame();
    m_frame->SetScreenSize(QSize(1024, 768));
    CZControlBar* hidden = m_frame->VideoBarWnd(5);
    ASSERT_TRUE(hidden->isHidden());
    m_frame->PostMessage(WM_FLOATBAR, reinterpret_cast<WPARAM>(hidden));
    Pump();
    EXPECT_FALSE(hidden->isHidden());
    EXPECT_TRUE(hidden->isFloating());
    EXPECT_EQ(hidden->pos(), QPoint(1024 - 250, 50));
    // A visible bar stays where it is; what is not one of the frame's bars is ignored.
    CZControlBar* shown = m_frame->VideoBarWnd(0);
    m_frame->PostMessage(WM_FLOATBAR, reinterpret_cast<WPARAM>(shown));
    QWidget stranger;
    m_frame->PostMessage(WM_FLOATBAR, reinterpret_cast<WPARAM>(&stranger));
    m_frame->PostMessage(WM_FLOATBAR, 0);
    Pump();
    EXPECT_FALSE(shown->isFloating());
}

// ---- tray icon and updater ----

TEST_F(FrameLayoutTest, TrayDoubleClickMinimisesAndRestores)
{
    MakeFrame();
    ShowFrame();
    m_video.castRunning = true;
    m_frame->PostMessage(WM_TRAYNOTIFY, 0, 0x0201); // a single click does nothing
    Pump();
    EXPECT_FALSE(m_frame->isMinimized());
    emit m_frame->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    Pump();
    EXPECT_TRUE(m_frame->isMinimized());
    // A broadcast the user started stays in sight.
    EXPECT_EQ(m_video.castScreenOnTop, 1);
    m_frame->PostMessage(WM_TRAYNOTIFY, 0, WM_LBUTTONDBLCLK);
    Pump();
    EXPECT_FALSE(m_frame->isMinimized());
    EXPECT_FALSE(m_frame->isHidden());
}

TEST_F(FrameLayoutTest, UpdaterQuestionDeclinedOrUpdaterMissing)
{
    MakeFrame();
    ShowFrame();
    {
        CScopedMessageBoxScript boxes;
        boxes->QueueAnswer(IDNO);
        Command(ID_UPDATE_PROGRAM);
        ASSERT_EQ(boxes->Count(), 1u);
        EXPECT_EQ(boxes->Last().text, "You must exit the system and then can autopatchs, continue?");
        EXPECT_FALSE(m_frame->isHidden());
    }
    {
        CScopedMessageBoxScript boxes;
        boxes->QueueAnswer(IDYES);
        Command(ID_UPDATE_PROGRAM);
        ASSERT_EQ(boxes->Count(), 2u);
        EXPECT_EQ(boxes->Last().text, "Can not start the update program!");
        EXPECT_EQ(boxes->Last().caption, "Error");
        Pump();
        EXPECT_FALSE(m_frame->isHidden());
        EXPECT_EQ(g_netLink.FrameWnd(), m_frame.get());
    }
}

TEST_F(FrameLayoutTest, UpdaterStartsAndTheFrameClosesWithoutAsking)
{
    const std::string marker = m_dir.path().toStdString() + "/updater-ran";
    const std::string updater = m_programDir.toStdString() + "/AutoPatch.exe";
    std::ofstream(updater) << "#!/bin/sh\ntouch '" << marker << "'\n";
    ::chmod(updater.c_str(), 0755);
    MakeFrame();
    ShowFrame();
    CScopedMessageBoxScript boxes;
    boxes->QueueAnswer(IDYES);
    Command(ID_UPDATE_PROGRAM);
    Pump();
    EXPECT_EQ(boxes->Count(), 1u) << boxes->Last().text; // no exit question
    EXPECT_TRUE(m_frame->isHidden());
    EXPECT_EQ(g_netLink.FrameWnd(), nullptr);
    // Nothing of the closing steps: no layout file for the user.
    EXPECT_FALSE(fs::exists(m_frame->UserLayoutPath()));
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(marker); }));
}

// ---- after the settings sheet ----

TEST_F(FrameLayoutTest, SettingsSheetChangesAreAppliedWhenItCloses)
{
    MakeFrame();
    ShowFrame();
    m_env->ShowInfo = 0;
    m_env->WBColor = 0x00FFFFFF;
    m_env->AutoHideTools = 0;
    m_frame->StatusPanel()->hide();
    const auto script = [&](int answer) {
        return [answer](QDialog& d) {
            if (auto* colour = qobject_cast<QColorDialog*>(&d)) {
                colour->setCurrentColor(QColor(0, 0, 255));
                return int(QDialog::Accepted);
            }
            auto* sheet = qobject_cast<CPSConfig*>(&d);
            EXPECT_NE(sheet, nullptr);
            if (!sheet)
                return answer;
            auto* room = sheet->FindPage<CDlgPPClass>();
            sheet->Tabs()->setCurrentWidget(room);
            room->Controls().showInfoCheck->click();
            room->Controls().autoHideToolsCheck->click();
            room->OnSelectColor();
            return answer;
        };
    };
    {
        // Cancel: every change is put back and nothing needs applying.
        CScopedMessageBoxScript boxes;
        boxes->SetDialogHandler(script(QDialog::Rejected));
        Command(ID_SYSTEM_CONFIG);
        EXPECT_EQ(m_env->ShowInfo, 0);
        EXPECT_EQ(m_env->WBColor, 0x00FFFFFFu);
        EXPECT_EQ(m_board.redraws, 0);
        EXPECT_EQ(m_board.applied, 0);
        EXPECT_TRUE(m_frame->StatusPanel()->isHidden());
    }
    {
        CScopedMessageBoxScript boxes;
        boxes->SetDialogHandler(script(QDialog::Accepted));
        Command(ID_SYSTEM_CONFIG);
        EXPECT_EQ(m_env->ShowInfo, 1);
        EXPECT_EQ(m_env->WBColor, 0x00FF0000u);
        EXPECT_EQ(m_env->AutoHideTools, 1);
        EXPECT_EQ(m_board.redraws, 1);
        EXPECT_EQ(m_board.applied, 1);
        EXPECT_FALSE(m_frame->StatusPanel()->isHidden());
    }
}

} // namespace
