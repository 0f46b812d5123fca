#include "controls/ZControlBarG.h"
#include "core/frame/LumivarentaApp.h"
#include "core/frame/MainFrame.h"
#include "core/frame/MainSplitterWnd.h"
#include "core/frame/SeatView.h"
#include "core/frame/StudentListCtrl.h"
#include "core/frame/ToolBarView.h"
#include "core/services/FrameCommands.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/common/FrameFixture.h"
#include "tests/core/ScreenFakes.h"
#include "tests/core/VideoFakes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void Pump(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

void SavePicture(const QString& path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter dc(&image);
    dc.setPen(colour.darker(160));
    dc.drawRect(0, 0, size.width() - 1, size.height() - 1);
    dc.end();
    ASSERT_TRUE(image.save(path, "JPG", 95)) << path.toStdString();
}

// A program folder with one small skin: a frame of 800 x 572 (size 800 600), a 50-pixel top and
// bottom pane and a 150 x 472 classroom pane.
void WriteTestSkin(const QString& programDir)
{
    const QString skin = programDir + "/Skin/Test";
    ASSERT_TRUE(QDir().mkpath(skin + "/Skin"));
    ASSERT_TRUE(QDir().mkpath(programDir + "/Config"));
    SavePicture(skin + "/Skin/TopHot.jpg", {800, 50}, QColor(70, 110, 160));
    SavePicture(skin + "/Skin/TopCold.jpg", {800, 50}, QColor(40, 70, 110));
    SavePicture(skin + "/Skin/ToolHot.jpg", {400, 30}, QColor(200, 210, 220));
    SavePicture(skin + "/Skin/ToolCold.jpg", {400, 30}, QColor(170, 180, 190));
    SavePicture(skin + "/Skin/ListHot.jpg", {150, 472}, QColor(220, 225, 230));
    SavePicture(skin + "/Skin/ListCold.jpg", {150, 472}, QColor(200, 205, 210));
    SavePicture(skin + "/Skin/BottomHot.jpg", {800, 50}, QColor(70, 110, 160));
    SavePicture(skin + "/Skin/BottomCold.jpg", {800, 50}, QColor(40, 70, 110));
    SavePicture(skin + "/Skin/bar.jpg", {200, 160}, QColor(50, 60, 70));
    const char* layout = "[Main]\n"
                         "size=800 600\n"
                         "[Teacher]\n"
                         "top=0 0 800 50 Skin\\TopHot.jpg Skin\\TopCold.jpg\n"
                         "toolBar=200 202 Skin\\ToolHot.jpg Skin\\ToolCold.jpg\n"
                         "list=0 0 150 472 Skin\\ListHot.jpg Skin\\ListCold.jpg\n"
                         "bottom=0 0 800 50 Skin\\BottomHot.jpg Skin\\BottomCold.jpg\n"
                         "[Student]\n"
                         "top=0 0 800 50 Skin\\TopHot.jpg Skin\\TopCold.jpg\n"
                         "toolBar=200 202 Skin\\ToolHot.jpg Skin\\ToolCold.jpg\n"
                         "list=0 0 150 472 Skin\\ListHot.jpg Skin\\ListCold.jpg\n"
                         "bottom=0 0 800 50 Skin\\BottomHot.jpg Skin\\BottomCold.jpg\n"
                         "[VideoBar]\n"
                         "Volume=150 6 190 12\n"
                         "Font=12 230 230 230\n"
                         "back=4 20 196 156 100 100 Skin\\bar.jpg\n"
                         "[Color]\n"
                         "Split=34 123 158\n"
                         "[TeacherToolBar]\n"
                         "Count=3\n"
                         "Button0=32776 4 3 28 27 1 0 1 Whiteboard\n"
                         "Button1=32777 30 3 54 27 1 0 1 Courseware\n"
                         "Button2=32792 56 3 80 27 1 0 1 Screen-view\n";
    for (const char* name : {"/800.ini", "/1024.ini"}) {
        std::ofstream out((skin + name).toStdString());
        out << layout;
    }
}

// Records what the shut-down steps see when the feature objects are called.
struct Snapshot
{
    std::string step;
    bool closing = false;
    bool settingsWritten = false;
    bool frameRegistered = false;
    bool loggedIn = false;
};

std::vector<Snapshot>* g_steps = nullptr;
CClientEnv* g_stepEnv = nullptr;

void RecordStep(const char* step)
{
    if (!g_steps || !g_stepEnv)
        return;
    Snapshot s;
    s.step = step;
    s.closing = g_stepEnv->m_closing.load() != 0;
    s.settingsWritten = std::filesystem::exists(g_stepEnv->SettingsFilePath());
    s.frameRegistered = g_netLink.FrameWnd() != nullptr;
    s.loggedIn = (g_stepEnv->OwnFlags() & UserFlagLoggedIn) != 0;
    g_steps->push_back(s);
}

class CRecordingCapture : public CStubCaptureWnd
{
public:
    void CloseCapture() override
    {
        RecordStep("CloseCapture");
        CStubCaptureWnd::CloseCapture();
    }
};

class CRecordingAVView : public CStubAVView
{
public:
    IVideoCaptureWnd& CaptureWnd() override { return m_capture; }

private:
    CRecordingCapture m_capture;
};

class CRecordingMedia : public CNullMediaServices
{
public:
    std::unique_ptr<IAVView> CreateAVView(QWidget*) override { return std::make_unique<CRecordingAVView>(); }
};

class CPlayingPlayer : public ICoursePlayer
{
public:
    bool IsRunning() const override { return m_running; }
    void Close() override
    {
        if (m_running)
            RecordStep("PlayerClose");
        m_running = false;
    }

private:
    bool m_running = true;
};

class CRecordingBoard : public CFakeWorkAreaServices
{
public:
    std::unique_ptr<ICoursePlayer> CreateCoursePlayer() override { return std::make_unique<CPlayingPlayer>(); }
};

class MainFrameTest : public frametest::FrameFixture
{
protected:
    void WriteSkins() override { WriteTestSkin(m_programDir); }

    void TearDown() override
    {
        FrameFixture::TearDown();
        g_steps = nullptr;
        g_stepEnv = nullptr;
    }

    // The environment as the login reply leaves it, then the frame built on it.
    void MakeFrame(uint32_t role = UserRoleTeacher)
    {
        m_env = std::make_unique<CClientEnv>(m_programDir.toStdString());
        g_env = m_env.get();
        m_env->CurSkin = "Test";
        m_env->m_self.loginName = "teacher";
        m_env->m_self.role = role;
        {
            CScopedMessageBoxScript boxes;
            m_env->LoadSkinLayout(role != UserRoleStudent);
            for (const MessageBoxRecord& r : boxes->Records())
                ADD_FAILURE() << r.text << " skin " << m_env->m_skinIniPath;
        }
        ASSERT_EQ(m_env->m_skinLoaded, 1u)
            << m_env->m_skinIniPath << " " << m_env->CurSkin << " " << m_env->m_programDir;
        BuildFrame();
    }

    CFakeWorkArea& WorkArea()
    {
        auto* view = dynamic_cast<CFakeWorkArea*>(m_frame->MainView());
        EXPECT_NE(view, nullptr);
        return *view;
    }
};

TEST_F(MainFrameTest, GeometryAndBarsComeFromTheSkin)
{
    MakeFrame();
    m_frame->show();
    Pump(200);
    // "size=800 600": the frame is 800 x 572; an 800-pixel screen leaves it at (0, 0).
    EXPECT_EQ(m_env->m_frameSize, QSize(800, 572));
    EXPECT_EQ(m_frame->size(), QSize(800, 572));
    EXPECT_TRUE(m_frame->windowFlags() & Qt::FramelessWindowHint);
    if (QGuiApplication::primaryScreen()->geometry().width() - 800 <= 50) {
        // Apart from the frames that other tests hold open on this display at the time.
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(m_frame->pos(),
                  CMainFrame::ApartPosition(QPoint(0, 0), QSize(800, 572), work, m_frame->WindowSlot()));
    }

    // The skinned bars take their pictures' sizes and their sides.
    EXPECT_EQ(m_frame->dockWidgetArea(m_frame->TopBar()), Qt::TopDockWidgetArea);
    EXPECT_EQ(m_frame->dockWidgetArea(m_frame->BottomBar()), Qt::BottomDockWidgetArea);
    EXPECT_EQ(m_frame->dockWidgetArea(m_frame->ClassBar()), Qt::RightDockWidgetArea);
    EXPECT_EQ(m_frame->dockWidgetArea(m_frame->OwnVideoBar()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(m_frame->TopBar()->height(), 50);
    EXPECT_EQ(m_frame->TopBar()->width(), 800);
    EXPECT_EQ(m_frame->BottomBar()->height(), 50);
    EXPECT_EQ(m_frame->ClassBar()->width(), 150);

    // Eight video bars on the left, bars 3 to 7 hidden; bar ids name the bars for the layout file.
    for (int i = 0; i < kVideoBarCount; ++i) {
        CZControlBar* bar = m_frame->VideoBarWnd(i);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetBarId(), kBarIdVideoFirst + UINT(i));
        EXPECT_EQ(m_frame->dockWidgetArea(bar), Qt::LeftDockWidgetArea);
        EXPECT_EQ(bar->isHidden(), i >= 3) << i;
    }
    EXPECT_EQ(m_frame->OwnVideoBar()->GetCaption(), QStringLiteral("My Video"));

    // The splitter paints in the skin colour and starts at 5/6 and 1/6 of the client height.
    ASSERT_NE(g_pMainSplitter, nullptr);
    EXPECT_EQ(g_pMainSplitter->BarColor(), QColor(34, 123, 158));
    EXPECT_EQ(g_pMainFrame, m_frame.get());
    EXPECT_EQ(g_netLink.FrameWnd(), m_frame.get());
    ASSERT_NE(m_frame->TrayIcon(), nullptr);
}

// The features reach the frame through its services from Create to its destruction; before and
// after, the stand-in answers with no window and no panes. A frame that was never created leaves
// the one that is up registered when it goes.
TEST_F(MainFrameTest, FeaturesReachTheFrameOnlyWhileItIsUp)
{
    EXPECT_EQ(FrameServices().MainWindow(), nullptr);
    EXPECT_EQ(FrameServices().StudentList(), nullptr);
    MakeFrame();
    IFrameServices& frame = FrameServices();
    EXPECT_EQ(frame.MainWindow(), m_frame.get());
    EXPECT_EQ(frame.Env(), m_env.get());
    EXPECT_EQ(frame.MainView(), m_frame->MainView());
    ASSERT_NE(m_frame->SeatView(), nullptr);
    EXPECT_EQ(frame.StudentList(), static_cast<IStudentList*>(m_frame->SeatView()->StudentList()));
    EXPECT_EQ(frame.OwnVideoBar(), m_frame->OwnVideoBar());
    EXPECT_EQ(frame.VideoBarWnd(2), m_frame->VideoBarWnd(2));
    frame.SetWorkMode(kWorkModeCourseware);
    EXPECT_TRUE(frame.IsDisplayVisible(WorkDisplay::Courseware));
    {
        CMainFrame unused(*m_env, *m_session);
    }
    EXPECT_EQ(FrameServices().MainWindow(), m_frame.get());
    m_frame.reset();
    EXPECT_EQ(FrameServices().MainWindow(), nullptr);
    EXPECT_FALSE(FrameServices().IsDisplayVisible(WorkDisplay::Courseware));
}

TEST_F(MainFrameTest, WidthChangeSnapsBackToTheSkin)
{
    MakeFrame();
    m_frame->show();
    Pump(100);
    m_frame->setGeometry(100, 100, 900, 572);
    Pump(100);
    EXPECT_EQ(m_frame->geometry(), QRect(0, 0, 800, 572));
}

TEST(MainFramePosition, CentredOnlyWhenTheScreenIsSomewhatWider)
{
    struct Case
    {
        int screen;
        int frame;
        bool centred;
    } cases[] = {
        {1024, 800, true}, {800, 800, false}, {1920, 1024, false}, {850, 800, false},
        {851, 800, true},  {1399, 800, true}, {1400, 800, false},  {700, 800, false},
    };
    for (const Case& c : cases) {
        const QRect screen(0, 0, c.screen, 768);
        const QRect work(0, 0, c.screen, 740);
        const QPoint at = CMainFrame::FramePosition(QSize(c.frame, 572), screen, work);
        const QPoint centre((c.screen - c.frame) / 2, (740 - 572) / 2);
        EXPECT_EQ(at, c.centred ? centre : QPoint(0, 0)) << c.screen << " " << c.frame;
    }
}

// The n-th frame on a display opens n steps down and right of the first, and never leaves the
// work area: it wraps within it, and stays where there is no room to move.
TEST(MainFramePosition, FramesOpenApartWithinTheWorkArea)
{
    const int s = CMainFrame::kApartStep;
    struct Case
    {
        QPoint first;
        QSize work;
        int slot;
        QPoint at;
    } cases[] = {
        {{112, 84}, {1024, 740}, 0, {112, 84}},
        {{112, 84}, {1024, 740}, 1, {112 + s, 84 + s}},
        {{0, 0}, {1920, 1050}, 2, {2 * s, 2 * s}},
        // 224 and 168 places across and down: the fifth step wraps.
        {{112, 84}, {1024, 740}, 5, {(112 + 5 * s) % 225, (84 + 5 * s) % 169}},
        // No room across or down: that axis stays.
        {{0, 0}, {800, 572}, 3, {0, 0}},
        {{0, 0}, {700, 600}, 1, {0, s % 29}},
    };
    for (const Case& c : cases) {
        const QSize frame(800, 572);
        const QRect work(QPoint(0, 0), c.work);
        const QPoint at = CMainFrame::ApartPosition(c.first, frame, work, c.slot);
        EXPECT_EQ(at, c.at) << c.slot << " " << c.work.width();
        if (c.work.width() >= frame.width() && c.work.height() >= frame.height()) {
            EXPECT_TRUE(work.contains(QRect(at, frame))) << c.slot;
        }
    }
    // A work area that does not start at the screen's corner keeps the frame inside it too.
    const QRect offset(60, 30, 1000, 700);
    const QPoint at = CMainFrame::ApartPosition(QPoint(0, 0), QSize(800, 572), offset, 1);
    EXPECT_TRUE(offset.contains(QRect(at, QSize(800, 572)))) << at.x() << " " << at.y();
}

// A second client's frame on the same display does not open on top of the first.
TEST_F(MainFrameTest, ASecondFrameOnTheDisplayOpensApart)
{
    MakeFrame();
    const QPoint first = m_frame->pos();
    CMainFrame second(*m_env, *m_session);
    second.SetDestroyWaitMs(0);
    ASSERT_TRUE(second.Create());
    EXPECT_NE(second.WindowSlot(), m_frame->WindowSlot());
    EXPECT_NE(second.pos(), first);
}

TEST_F(MainFrameTest, WorkModeShowsOneDisplay)
{
    MakeFrame();
    CFakeWorkArea& area = WorkArea();
    enum Shown { Board, Page, Screen };
    struct Case
    {
        WorkMode mode;
        Shown shown;
    } cases[] = {
        {0x10011, Board}, {0x10010, Page},   {0x1000A, Screen}, {0x0000A, Board}, {0x10010, Page},
        {0x00010, Board}, {0x1000A, Screen}, {0x00011, Board},  {0x00000, Board}, {0x0FFFF, Board},
    };
    for (const Case& c : cases) {
        m_frame->SetWorkMode(c.mode);
        EXPECT_EQ(!area.CanvasWindow()->isHidden(), c.shown == Board) << std::hex << c.mode;
        EXPECT_EQ(!area.PageTabs()->isHidden(), c.shown == Board) << std::hex << c.mode;
        EXPECT_EQ(!area.PageView()->isHidden(), c.shown == Page) << std::hex << c.mode;
        EXPECT_EQ(!area.ScreenView()->isHidden(), c.shown == Screen) << std::hex << c.mode;
        const WorkDisplay display = c.shown == Board  ? WorkDisplay::Whiteboard
                                    : c.shown == Page ? WorkDisplay::Courseware
                                                      : WorkDisplay::Screen;
        EXPECT_TRUE(m_frame->IsDisplayVisible(display)) << std::hex << c.mode;
        // The button bar lights the button of the shown display.
        ASSERT_NE(g_pToolBarView, nullptr);
        const uint32_t lit = c.shown == Board  ? ID_WHITEBOARD_MODE
                             : c.shown == Page ? ID_COURSEWARE_MODE
                                               : ID_SCREEN_VIEW_MODE;
        for (uint32_t id : {ID_WHITEBOARD_MODE, ID_COURSEWARE_MODE, ID_SCREEN_VIEW_MODE}) {
            SkinButton* button = g_pToolBarView->FindButton(id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->checked, id == lit ? 1u : 0u) << std::hex << c.mode << " " << id;
        }
    }
}

TEST_F(MainFrameTest, UnknownModeChangesNothing)
{
    MakeFrame();
    CFakeWorkArea& area = WorkArea();
    m_frame->SetWorkMode(kWorkModeScreenView);
    for (WorkMode mode : {0x10012u, 0x10000u, 0x2000Bu}) {
        m_frame->SetWorkMode(mode);
        EXPECT_FALSE(area.ScreenView()->isHidden()) << std::hex << mode;
        EXPECT_TRUE(area.CanvasWindow()->isHidden()) << std::hex << mode;
    }
}

// A media subsystem with a screen view and nothing else.
class CScreenViewMedia : public CNullMediaServices
{
public:
    std::unique_ptr<IScreenWnd> CreateScreenWnd(QWidget*) override { return std::make_unique<CTestScreenWnd>(); }
};

TEST_F(MainFrameTest, EndOfScreenBroadcastLeavesFullScreen)
{
    RegisterMediaServices(std::make_unique<CScreenViewMedia>());
    MakeFrame();
    IScreenWnd* screen = m_frame->MainView()->ScreenWnd();
    ASSERT_NE(screen, nullptr);
    m_frame->SetWorkMode(0x1000A);
    screen->SetFullScreen(1); // the student watched in full screen
    ASSERT_EQ(screen->IsWindowed(), 0);
    m_frame->SetWorkMode(0x0000A);
    EXPECT_EQ(screen->IsWindowed(), 1);
    EXPECT_TRUE(m_frame->IsDisplayVisible(WorkDisplay::Whiteboard));
    // Other ended modes leave the screen view's display alone.
    screen->SetFullScreen(1);
    m_frame->SetWorkMode(0x00010);
    EXPECT_EQ(screen->IsWindowed(), 0);
}

TEST_F(MainFrameTest, EndOfScreenBroadcastShowsThePictureAtNaturalSizeNextTime)
{
    RegisterMediaServices(std::make_unique<CScreenViewMedia>());
    MakeFrame();
    IScreenWnd* screen = m_frame->MainView()->ScreenWnd();
    ASSERT_NE(screen, nullptr);
    m_frame->SetWorkMode(0x1000A);
    screen->ToggleFit(); // the student fitted the picture to the window
    ASSERT_EQ(screen->IsFit(), 1);
    m_frame->SetWorkMode(0x0000A);
    EXPECT_EQ(screen->IsFit(), 0);
    EXPECT_EQ(screen->IsWindowed(), 1);
    // The next broadcast shows it so; only the broadcast's end changes the fit.
    m_frame->SetWorkMode(0x1000A);
    EXPECT_EQ(screen->IsFit(), 0);
    screen->ToggleFit();
    for (const WorkMode other : {WorkMode(0x00010), WorkMode(0x00011), WorkMode(0x10011), WorkMode(0x1000A)}) {
        m_frame->SetWorkMode(other);
        EXPECT_EQ(screen->IsFit(), 1) << other;
    }
}

// A screen view with a window of its own that fills the screen in full-screen display, as the media
// subsystem's does.
class CWindowedScreen : public CTestScreenWnd
{
public:
    CWindowedScreen() { m_window.setObjectName(QStringLiteral("ScreenWindow")); }
    QWidget* Widget() override { return &m_window; }
    void SetFullScreen(int full) override
    {
        CTestScreenWnd::SetFullScreen(full);
        if (full)
            m_window.showFullScreen();
        else
            m_window.hide();
    }

private:
    QWidget m_window;
};

class CWindowedScreenWorkArea : public CFakeWorkArea
{
public:
    using CFakeWorkArea::CFakeWorkArea;
    IScreenWnd* ScreenWnd() override { return &m_windowedScreen; }

private:
    CWindowedScreen m_windowedScreen;
};

class CWindowedScreenServices : public CNullBoardServices
{
public:
    std::unique_ptr<ILumivarentaView> CreateLumivarentaView(QWidget* parent) override
    {
        return std::make_unique<CWindowedScreenWorkArea>(*g_env, parent);
    }
};

// The teacher shares a program while the student watches the screen view full screen: both boxes
// open over the screen view, not behind it over the main window.
TEST_F(MainFrameTest, ShareProgramBoxesOpenOverTheFullScreenView)
{
    RegisterBoardServices(std::make_unique<CWindowedScreenServices>());
    MakeFrame(UserRoleStudent);
    m_frame->show();
    constexpr uint32_t kTeacherId = 101;
    m_env->m_self.id = 201;
    UserRecord teacher;
    teacher.id = kTeacherId;
    teacher.role = UserRoleTeacher;
    UserRecord self;
    self.id = m_env->m_self.id;
    self.role = UserRoleStudent;
    m_env->m_userList.ReplaceAll({teacher, self});
    IScreenWnd* screen = m_frame->MainView()->ScreenWnd();
    ASSERT_NE(screen, nullptr);
    m_frame->SetWorkMode(0x1000A);

    // Each box as it is shown: its owner, then it is answered.
    std::vector<QWidget*> owners;
    const auto share = [&](uint32_t subCode) {
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            owners.push_back(box ? box->parentWidget() : nullptr);
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->done(QDialog::Accepted);
        });
        PacketInfo info = PacketInfo::Borrow(nullptr, 0, kTeacherId);
        info.path = CommandPath::Session;
        m_frame->OnClassCommand(0x16 | subCode << 16, info);
    };

    EXPECT_EQ(m_frame->FullScreenDisplay(), nullptr);
    share(1);
    share(0);
    screen->SetFullScreen(1);
    ASSERT_EQ(screen->IsWindowed(), 0);
    EXPECT_EQ(m_frame->FullScreenDisplay(), screen->Widget());
    share(1);
    share(0);
    screen->SetFullScreen(0);
    EXPECT_EQ(m_frame->FullScreenDisplay(), nullptr);
    const std::vector<QWidget*> expected{m_frame.get(), m_frame.get(), screen->Widget(), screen->Widget()};
    EXPECT_EQ(owners, expected);
}

TEST_F(MainFrameTest, WorkModeButtonsPostedAsCommands)
{
    MakeFrame();
    m_frame->PostCommand(ID_COURSEWARE_MODE);
    Pump(50);
    EXPECT_TRUE(m_frame->IsDisplayVisible(WorkDisplay::Courseware));
    m_frame->PostCommand(ID_SCREEN_VIEW_MODE);
    Pump(50);
    EXPECT_TRUE(m_frame->IsDisplayVisible(WorkDisplay::Screen));
    m_frame->PostCommand(ID_WHITEBOARD_MODE);
    Pump(50);
    EXPECT_TRUE(m_frame->IsDisplayVisible(WorkDisplay::Whiteboard));
}

// The speaker's choice goes to the whole class; a listener's stays local.
TEST_F(MainFrameTest, OnlyTheSpeakerSendsItsChoice)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> received;
    bool accepted = false;
    CListenSocket listener;
    ASSERT_TRUE(listener.Create(
        [&](const uint8_t* data, int32_t length, CNetSocket*) {
            std::lock_guard lock(mutex);
            if (data)
                received.emplace_back(data, data + length);
            cv.notify_all();
        },
        0,
        [&](CNetSocket*, uint32_t, uint16_t) {
            std::lock_guard lock(mutex);
            accepted = true;
            cv.notify_all();
        },
        "127.0.0.1"));
    MakeFrame();
    ASSERT_NE(g_netLink.m_sessionLink.Create(g_netLink.ReceiveCallback(), "127.0.0.1",
                                             net::HostToNet16(listener.GetLocalPort()), net::kConnectDirect, "", 0, "",
                                             ""),
              0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return accepted; }));
    }
    m_env->m_self.id = 77;
    m_env->SetOwnFlags(0); // a listener
    m_frame->OnWhiteboardMode();
    m_frame->OnCoursewareMode();
    m_env->SetOwnFlags(UserFlagSpeaker);
    m_frame->OnScreenViewMode(); // never sent
    m_frame->OnCoursewareMode();
    EXPECT_TRUE(m_frame->IsDisplayVisible(WorkDisplay::Courseware));
    // A marker behind it shows that nothing else went out in between.
    const std::vector<uint8_t> marker{1, 2, 3, 4};
    m_frame->SendSession(marker);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return received.size() >= 2; }));
        ASSERT_EQ(received.size(), 2u);
        const std::vector<uint8_t>& packet = received[0];
        ASSERT_EQ(packet.size(), 20u);
        ByteReader r(packet.data(), packet.size());
        CommandHeader header;
        ASSERT_TRUE(header.Read(r));
        EXPECT_EQ(header.target, kGroupWholeClass);
        EXPECT_EQ(header.innerWord.value, kCmdCoursewareMode);
        EXPECT_EQ(header.sender, 77u);
        EXPECT_EQ(received[1], marker);
    }
    g_netLink.m_sessionLink.Close();
    listener.Close();
}

TEST_F(MainFrameTest, AnsweringNoChangesNothing)
{
    MakeFrame();
    m_frame->show();
    Pump(50);
    std::filesystem::remove(m_env->SettingsFilePath());
    CScopedMessageBoxScript script;
    script->QueueAnswer(IDNO);
    m_frame->close();
    ASSERT_EQ(script->Count(), 1u);
    const MessageBoxRecord box = script->Last();
    EXPECT_EQ(box.text, "Would you like to exit the system?");
    EXPECT_EQ(box.caption, "Information");
    EXPECT_EQ(box.type & MB_BUTTONMASK, MB_YESNO);
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_env->m_closing.load(), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_env->SettingsFilePath()));
    EXPECT_EQ(g_netLink.FrameWnd(), m_frame.get());
    EXPECT_NE(m_frame->TrayIcon(), nullptr);
}

TEST_F(MainFrameTest, AnsweringYesSavesAndUnregisters)
{
    MakeFrame();
    m_frame->show();
    Pump(50);
    std::filesystem::remove(m_env->SettingsFilePath());
    CScopedMessageBoxScript script;
    script->QueueAnswer(IDYES);
    m_frame->close();
    EXPECT_EQ(script->Count(), 1u);
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(m_env->m_closing.load(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_env->SettingsFilePath()));
    EXPECT_TRUE(std::filesystem::exists(m_frame->UserLayoutPath()));
    EXPECT_EQ(g_netLink.FrameWnd(), nullptr);
    EXPECT_EQ(g_netLink.m_selectWnd.load(), nullptr);
    EXPECT_EQ(m_frame->TrayIcon(), nullptr);
}

TEST_F(MainFrameTest, HelpThatCannotBeShownSaysWhyAndWhereThePageIs)
{
    MakeFrame();
    // No opener can be found on an empty search path, whatever this machine has installed.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QByteArray());
    const std::string page = m_env->m_programDir + "help/Index.htm";
    std::filesystem::remove(page);
    CScopedMessageBoxScript script;
    m_frame->OnHelp();
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_NE(script->Last().text.find("missing"), std::string::npos) << script->Last().text;
    EXPECT_NE(script->Last().text.find(page), std::string::npos);

    std::filesystem::create_directories(m_env->m_programDir + "help");
    std::ofstream(page) << "<html></html>";
    m_frame->OnHelp();
    qputenv("PATH", oldPath);
    ASSERT_EQ(script->Count(), 2u);
    const MessageBoxRecord box = script->Last();
    EXPECT_NE(box.text.find("xdg-open"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(page), std::string::npos);
    EXPECT_EQ(box.caption, "Information");
}

// Command 57664 (the skin's About button) is neither the frame's nor a view's: it goes on to the
// application, which shows the about box with the program's icon and its version line.
TEST_F(MainFrameTest, TheAboutCommandOpensTheAboutBox)
{
    MakeFrame();
    CLumivarentaApp app;
    std::vector<UINT> reached;
    m_frame->SetApplicationCommands([&](UINT id) {
        reached.push_back(id);
        return app.OnCommand(id);
    });
    CScopedMessageBoxScript script;
    bool iconShown = false;
    QString version;
    script->SetDialogHandler([&](QDialog& dialog) {
        if (auto* icon = dialog.findChild<QLabel*>(QStringLiteral("iconLabel")))
            iconShown = !icon->pixmap().isNull();
        if (auto* text = dialog.findChild<QLabel*>(QStringLiteral("versionText")))
            version = text->text();
        return -1;
    });
    m_frame->PostCommand(ID_SHOW_LIST); // the frame's own command stays with the frame
    m_frame->PostCommand(ID_APP_ABOUT);
    Pump();
    EXPECT_EQ(reached, std::vector<UINT>{ID_APP_ABOUT});
    ASSERT_EQ(script->Count(), 1u);
    const MessageBoxRecord about = script->Last();
    EXPECT_TRUE(about.dialog);
    EXPECT_EQ(about.text, "AboutDlg");
    EXPECT_EQ(about.caption, "About Orvanta");
    EXPECT_EQ(m_frame->windowTitle(), "Orvanta");
    EXPECT_TRUE(iconShown);
    // The product's name with the build's version number, not a placeholder.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Orvanta version \\d+(\\.\\d+)+$")).match(version).hasMatch())
        << version.toStdString();
    EXPECT_FALSE(app.OnCommand(ID_APP_EXIT));
}

TEST_F(MainFrameTest, CloseWithoutAskingAsksNothing)
{
    MakeFrame();
    m_frame->show();
    CScopedMessageBoxScript script;
    m_frame->CloseWithoutAsking();
    EXPECT_EQ(script->Count(), 0u);
    EXPECT_EQ(m_env->m_closing.load(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_env->SettingsFilePath()));
    EXPECT_EQ(g_netLink.FrameWnd(), nullptr);
}

// Capture closed before the closing flag; settings written before the playback closes; the lesson
// closed while still registered and logged in; the logout and the unregistering after it.
TEST_F(MainFrameTest, ShutDownRunsInOrder)
{
    RegisterMediaServices(std::make_unique<CRecordingMedia>());
    RegisterBoardServices(std::make_unique<CRecordingBoard>());
    std::vector<Snapshot> steps;
    g_steps = &steps;
    MakeFrame();
    g_stepEnv = m_env.get();
    m_env->SetOwnFlags(UserFlagLoggedIn);
    m_frame->show();
    std::filesystem::remove(m_env->SettingsFilePath());
    CScopedMessageBoxScript script;
    script->QueueAnswer(IDYES);
    m_frame->close();

    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].step, "CloseCapture");
    EXPECT_FALSE(steps[0].closing);
    EXPECT_FALSE(steps[0].settingsWritten);
    EXPECT_TRUE(steps[0].frameRegistered);
    EXPECT_EQ(steps[1].step, "PlayerClose");
    EXPECT_TRUE(steps[1].closing);
    EXPECT_TRUE(steps[1].settingsWritten);
    EXPECT_TRUE(steps[1].frameRegistered);
    EXPECT_TRUE(steps[1].loggedIn);
    // Logged out (the own flags are cleared) and unregistered.
    EXPECT_EQ(m_env->OwnFlags() & UserFlagLoggedIn, 0u);
    EXPECT_EQ(g_netLink.FrameWnd(), nullptr);
    EXPECT_EQ(m_frame->TrayIcon(), nullptr);
}

TEST_F(MainFrameTest, BarLayoutRoundTripsThroughTheUserFile)
{
    MakeFrame();
    m_frame->show();
    Pump(50);
    // No file of the user's yet: the default one, written from the frame's own docking, applies.
    EXPECT_FALSE(std::filesystem::exists(m_frame->UserLayoutPath()));
    EXPECT_TRUE(std::filesystem::exists(m_frame->DefaultLayoutPath()));
    EXPECT_TRUE(m_frame->LoadBarLayout());
    m_frame->VideoBarWnd(1)->hide();
    m_frame->SaveBarLayout();
    m_frame->VideoBarWnd(1)->show();
    EXPECT_TRUE(m_frame->LoadBarLayout());
    EXPECT_TRUE(m_frame->VideoBarWnd(1)->isHidden());
    // A login name cannot place its file outside the Config folder.
    m_env->m_self.loginName = "../../evil";
    const std::filesystem::path path = m_frame->UserLayoutPath();
    EXPECT_EQ(path.parent_path().filename(), "Config");
}

TEST_F(MainFrameTest, TrayTipIsCutTo63Characters)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    m_env = std::make_unique<CClientEnv>(m_programDir.toStdString());
    g_env = m_env.get();
    m_env->VersionStr = std::string(80, 'v');
    m_env->CurSkin = "Test";
    m_env->LoadSkinLayout(true);
    m_session = std::make_unique<CSessionCommands>(*m_env);
    m_frame = std::make_unique<CMainFrame>(*m_env, *m_session);
    m_frame->SetDestroyWaitMs(0);
    ASSERT_TRUE(m_frame->Create());
    m_frame->KillTimer(kFrameTimerSelect);
    EXPECT_EQ(m_frame->TrayIcon()->toolTip(), QString(63, QLatin1Char('v')));
}

TEST_F(MainFrameTest, SplitterHidesAndBringsBackTheDiscussionRow)
{
    MakeFrame();
    m_frame->show();
    Pump(100);
    CMainSplitterWnd* splitter = m_frame->MainSplitter();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->GetPaneId(0), 0xE900u);
    EXPECT_EQ(splitter->GetPaneId(1), 0xE910u);
    const int discussion = splitter->RowHeights()[1];
    ASSERT_GT(discussion, 0);
    splitter->SetActiveRow(1);
    splitter->HideRow(1);
    EXPECT_EQ(splitter->GetActiveRow(), 0);
    EXPECT_EQ(splitter->HiddenRow(), 1);
    EXPECT_EQ(splitter->RowHeights()[1], 0);
    EXPECT_EQ(splitter->GetPaneId(1), 0xE902u);
    Pump(50);
    splitter->ShowRow();
    Pump(50);
    EXPECT_EQ(splitter->HiddenRow(), -1);
    EXPECT_EQ(splitter->RowHeights()[1], discussion);
    EXPECT_EQ(splitter->GetPaneId(1), 0xE910u);
}

TEST(MainSplitter, InitialHeightsAreFivePartsAndOne)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    for (int h : {600, 601}) {
        CMainSplitterWnd splitter;
        // Room for exactly the two ideal heights: the integer division drops 601's extra pixel.
        splitter.resize(300, 600 + CMainSplitterWnd::kBarWidth);
        QWidget top;
        QWidget bottom;
        ASSERT_TRUE(splitter.CreateView(0, &top, h * 5 / 6));
        ASSERT_TRUE(splitter.CreateView(1, &bottom, h / 6));
        EXPECT_EQ(splitter.sizes().value(0), 500) << h;
        EXPECT_EQ(splitter.sizes().value(1), 100) << h;
        EXPECT_FALSE(splitter.CreateView(1, &bottom, 1));
        top.setParent(nullptr);
        bottom.setParent(nullptr);
    }
}

TEST(MainSplitter, BarsAndBordersInTheBarColour)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    CMainSplitterWnd splitter;
    auto* top = new QWidget;
    auto* bottom = new QWidget;
    splitter.CreateView(0, top, 200);
    splitter.CreateView(1, bottom, 100);
    splitter.SetBarStyle(0x009E7B22); // "34 123 158"
    splitter.resize(300, 306 + CMainSplitterWnd::kBarWidth);
    splitter.show();
    Pump(50);
    const QImage image = splitter.grab().toImage();
    const QColor bar(34, 123, 158);
    EXPECT_EQ(QColor(image.pixel(150, 0)), bar);   // top border of the work area
    EXPECT_EQ(QColor(image.pixel(1, 100)), bar);   // left border
    EXPECT_EQ(QColor(image.pixel(298, 100)), bar); // right border
    const int barY = splitter.handle(1)->geometry().center().y();
    EXPECT_EQ(QColor(image.pixel(150, barY)), bar);
}

TEST_F(MainFrameTest, ScreenshotOfTheMainFrame)
{
    // A copy of the staged program folder's own skin when there is one, else the test skin.
    const std::filesystem::path staged = ORVANTA_BUILD_DIR "/bin/Skin/Normal";
    std::error_code ec;
    if (std::filesystem::is_directory(staged, ec))
        std::filesystem::copy(staged, m_programDir.toStdString() + "/Skin/Normal",
                              std::filesystem::copy_options::recursive, ec);
    m_env = std::make_unique<CClientEnv>(m_programDir.toStdString());
    g_env = m_env.get();
    m_env->CurSkin = QDir(m_programDir + "/Skin/Normal").exists() ? "Normal" : "Test";
    m_env->m_self.loginName = "teacher";
    m_env->m_self.displayName = "Teacher";
    m_env->m_self.role = UserRoleTeacher;
    m_env->LoadSkinLayout(true);
    m_session = std::make_unique<CSessionCommands>(*m_env);
    m_frame = std::make_unique<CMainFrame>(*m_env, *m_session);
    m_frame->SetDestroyWaitMs(0);
    ASSERT_TRUE(m_frame->Create());
    m_frame->KillTimer(kFrameTimerSelect);
    m_frame->show();
    Pump(300);
    const QImage shot = m_frame->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(ORVANTA_BUILD_DIR "/artifacts"));
    EXPECT_TRUE(shot.save(QStringLiteral(ORVANTA_BUILD_DIR "/artifacts/mainframe.png")));
}

} // namespace
