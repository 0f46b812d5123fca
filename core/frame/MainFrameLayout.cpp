// The main frame's bar layout files, skin switching, full-screen mode, the settings sheet and the
// small window commands.

#include "core/frame/MainFrame.h"

#include "controls/ZControlBarG.h"
#include "core/frame/BottomView.h"
#include "core/frame/DlgStatus.h"
#include "core/frame/SeatView.h"
#include "core/frame/SkinPalette.h"
#include "core/frame/ToolBarView.h"
#include "core/frame/TopView.h"
#include "core/services/FrameCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/settings/PSConfig.h"
#include "core/wire/Login.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/FilePath.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

namespace {

constexpr int kLayoutVersion = 1;
// Where a bar given to a user floats: this far from the screen's right edge, this far down.
constexpr int kFloatBarFromRight = 250;
constexpr int kFloatBarTop = 50;
// The float layout of full-screen mode: the first bar's corner, the gaps, the margin that starts a
// new row.
constexpr QPoint kFloatOrigin(10, 10);
constexpr int kFloatGapX = 30;
constexpr int kFloatGapY = 50;
constexpr int kFloatRowMargin = 200;
// The frame covers the screen this far beyond each edge in full-screen mode.
constexpr int kFullScreenOverlap = 2;

// A login name as a file name in the Config folder: separators and control characters cannot
// climb out of it, and a name of dots only is no folder reference.
std::string LayoutFileName(const std::string& loginName)
{
    std::string name = loginName;
    bool onlyDots = true;
    for (char& ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || c < 0x20)
            ch = '_';
        if (ch != '.')
            onlyDots = false;
    }
    if (onlyDots)
        name.insert(name.begin(), '_');
    return name;
}

void SetTopmost(QWidget* window, bool on)
{
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags of a window hides it.
    if (visible)
        window->show();
}

} // namespace

// ---- the skinned bars ----

bool CMainFrame::LayoutSkinBars()
{
    const bool teacher = m_env.IsTeacher();
    const std::string& file = m_env.m_skinIniPath;
    const QRect top(0, 0, m_env.m_topRect.width(), m_env.m_topRect.height());
    const QRect bottom(0, 0, m_env.m_bottomRect.width(), m_env.m_bottomRect.height());
    const QRect list(0, 0, m_env.m_listRect.width(), m_env.m_listRect.height());
    m_topView->SetSkin(&m_env.m_topHot, &m_env.m_topCold, top);
    m_topView->LoadSkin(teacher ? "TeacherTop" : "StudentTop", file);
    m_bottomView->SetSkin(&m_env.m_bottomHot, &m_env.m_bottomCold, bottom);
    m_bottomView->LoadSkin(teacher ? "TeacherBottom" : "StudentBottom", file);
    m_seatView->SetSkin(&m_env.m_listHot, &m_env.m_listCold, list);
    m_seatView->LoadSkin(teacher ? "TeacherList" : "StudentList", file);
    const auto fit = [](CZControlBar* bar, const QRect& r) {
        // A skin that gave no picture leaves the bar at its own sizes.
        if (bar && !r.isEmpty())
            bar->SetBarSizes(r.width(), r.height(), r.width(), r.height(), r.width(), r.height(), r.width(),
                             r.height());
    };
    fit(m_topBar.get(), top);
    fit(m_bottomBar.get(), bottom);
    fit(m_classBar.get(), list);
    return true;
}

// ---- bar layout files ----

std::string CMainFrame::UserLayoutPath() const
{
    return m_env.m_programDir + "Config/" + LayoutFileName(m_env.m_self.loginName) + ".vmn";
}

std::string CMainFrame::DefaultLayoutPath() const
{
    return m_env.m_programDir + "Config/default.vmn";
}

bool CMainFrame::LoadDockState(const std::string& path)
{
    QFile file(QString::fromStdString(ResolvePathCaseInsensitive(path)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray state = file.readAll();
    if (state.isEmpty() || !restoreState(state, kLayoutVersion))
        return false;
    return true;
}

bool CMainFrame::SaveDockState(const std::string& path) const
{
    // The Config folder is not made here: without it nothing is saved.
    QFile file(QString::fromStdString(ResolvePathCaseInsensitive(path)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray state = saveState(kLayoutVersion);
    return file.write(state) == state.size();
}

bool CMainFrame::LoadBarLayout()
{
    if (LoadDockState(UserLayoutPath()))
        return true;
    return LoadDockState(DefaultLayoutPath());
}

void CMainFrame::SaveBarLayout() const
{
    SaveDockState(UserLayoutPath());
}

void CMainFrame::SaveDefaultLayoutOnce() const
{
    // The shared default is the frame's own docking as created; an existing file is never replaced.
    const std::string path = DefaultLayoutPath();
    if (!QFile::exists(QString::fromStdString(ResolvePathCaseInsensitive(path))))
        SaveDockState(path);
}

void CMainFrame::ShowSkinBars(bool show)
{
    for (CZControlBar* bar : {static_cast<CZControlBar*>(m_bottomBar.get()), static_cast<CZControlBar*>(m_topBar.get()),
                              static_cast<CZControlBar*>(m_classBar.get())}) {
        if (bar)
            bar->setVisible(show);
    }
}

void CMainFrame::OnToggleBars()
{
    if (m_barsHidden == 0)
        SaveDockState(UserLayoutPath());
    ShowSkinBars(m_barsHidden == 1);
    m_barsHidden = m_barsHidden ? 0 : 1;
    if (m_barsHidden == 0) {
        LoadDockState(UserLayoutPath());
        update();
    }
}

void CMainFrame::OnDefaultLayout()
{
    LoadDockState(DefaultLayoutPath());
}

// ---- skins ----

std::unique_ptr<QMenu> CMainFrame::BuildSkinMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("SkinMenu"));
    for (size_t i = 0; i < m_env.m_skinNames.size(); ++i) {
        const std::string& name = m_env.m_skinNames[i];
        QAction* item = menu->addAction(QString::fromStdString(name));
        item->setData(ID_SKIN_FIRST + UINT(i));
        item->setCheckable(true);
        item->setChecked(name == m_env.CurSkin);
    }
    QMenu* window = menu->addMenu(LangQString("Window"));
    CTopView::FillWindowMenu(*window, m_avBar && m_avBar->isVisible(), m_classBar && m_classBar->isVisible());
    return menu;
}

void CMainFrame::OnSkinMenu()
{
    std::unique_ptr<QMenu> menu = BuildSkinMenu();
    // The chosen command reaches the frame afterwards, as a tracked menu's does.
    if (QAction* chosen = menu->exec(QCursor::pos()))
        PostCommand(chosen->data().toUInt());
}

void CMainFrame::SwitchSkin(UINT id)
{
    if (id < ID_SKIN_FIRST)
        return;
    const size_t index = id - ID_SKIN_FIRST;
    if (index >= m_env.m_skinNames.size() || m_env.m_skinNames[index] == m_env.CurSkin)
        return;
    const std::string name = m_env.m_skinNames[index];
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A skin that does not load has said why and left the current one in place.
    if (m_env.SetSkin(m_env.IsTeacher(), name)) {
        LayoutSkinBars();
        ApplySkinPalette(ReadSkinPalette(m_env.m_skinIniPath));
        // The button bar draws the environment's pictures, which the switch replaced.
        if (g_pToolBarView)
            g_pToolBarView->SetBackground(&m_env.m_toolBarHot, &m_env.m_toolBarCold, QRect());
        update();
    }
    QApplication::restoreOverrideCursor();
}

// ---- full-screen mode ----

QSize CMainFrame::ScreenSize() const
{
    if (m_screenSize.isValid())
        return m_screenSize;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

void CMainFrame::OnFullScreen()
{
    IScreenWnd* screen = m_mainView ? m_mainView->ScreenWnd() : nullptr;
    // The screen view fills the screen only while it is the display shown (or to come back from
    // it); the whiteboard and the course page fill the frame, which covers the screen.
    if (screen && (m_display == WorkDisplay::Screen || screen->IsWindowed() == 0)) {
        screen->SetFullScreen(m_fullScreen == 0 ? 1 : 0);
        if (QWidget* view = screen->Widget())
            view->setFocus();
    }
    ToggleFullScreen();
}

void CMainFrame::LeaveFullScreen()
{
    ShowSkinBars(true);
    // The bars are back, so a later 32887 hides them instead of restoring an older layout.
    m_barsHidden = 0;
    if (m_fullScreen != 1)
        return;
    if (IScreenWnd* screen = m_mainView ? m_mainView->ScreenWnd() : nullptr)
        screen->SetFullScreen(0);
    if (IDrawCanvasWnd* canvas = m_mainView ? m_mainView->Canvas() : nullptr)
        canvas->SetStretch(0);
    ToggleFullScreen();
}

void CMainFrame::ToggleFullScreen()
{
    if (m_fullScreen == 0) {
        const QSize screen = ScreenSize();
        FloatVideoBars();
        m_savedRect = geometry();
        // Set first: the size change below must not snap back to the skin's width.
        m_fullScreen = 1;
        SetTopmost(this, true);
        setGeometry(-kFullScreenOverlap, -kFullScreenOverlap, screen.width() + 2 * kFullScreenOverlap,
                    screen.height() + 2 * kFullScreenOverlap);
        raise();
        activateWindow();
        return;
    }
    m_fullScreen = 0;
    setGeometry(m_savedRect);
    RedockVideoBars();
    SetTopmost(this, false);
}

void CMainFrame::FloatVideoBars()
{
    if (m_fullScreen == 0) {
        SaveBarLayout();
        // Without a Config folder the file is not written; the layout comes back from here.
        m_floatedLayout = saveState(kLayoutVersion);
    }
    QPoint p = kFloatOrigin;
    if (m_avBar && m_avView && m_avView->CaptureWnd().IsCaptureOpen()) {
        m_avBar->FloatAt(kFloatOrigin);
        m_avBar->setAllowedAreas(Qt::NoDockWidgetArea);
        p.rx() += m_avBar->width() + kFloatGapX;
        SetTopmost(m_avBar.get(), true);
        m_avBar->show();
        m_avBar->setFocus();
    } else if (m_avBar) {
        m_avBar->hide();
    }
    for (int i = 0; i < kVideoBarCount; ++i)
        FloatVideoBar(i, p);
    ShowSkinBars(false);
}

void CMainFrame::FloatVideoBar(int index, QPoint& p)
{
    CZControlBar* bar = VideoBarWnd(index);
    if (!bar)
        return;
    IRVideoBar* media = RVideoBar(index);
    if (!media || !media->IsPlaying() || media->PlayWnd().IsEnlarged()) {
        bar->hide();
        return;
    }
    bar->FloatAt(p);
    bar->setAllowedAreas(Qt::NoDockWidgetArea);
    SetTopmost(bar, true);
    bar->show();
    bar->setFocus();
    p.rx() += bar->width() + kFloatGapX;
    if (p.x() > ScreenSize().width() - kFloatRowMargin) {
        p.setX(0);
        p.ry() += bar->height() + kFloatGapY;
    }
}

void CMainFrame::RedockVideoBars()
{
    if (m_fullScreen == 1)
        return;
    std::vector<CZControlBar*> bars;
    if (m_avBar)
        bars.push_back(m_avBar.get());
    for (CZControlBar* bar : m_videoBarWnds) {
        if (bar)
            bars.push_back(bar);
    }
    for (CZControlBar* bar : bars) {
        SetTopmost(bar, false);
        bar->EnableDocking(CBRS_ALIGN_LEFT);
    }
    if (!LoadBarLayout() && !m_floatedLayout.isEmpty())
        restoreState(m_floatedLayout, kLayoutVersion);
}

// ---- single bars, the discussion row, the tray icon, the updater ----

void CMainFrame::OnToggleVideoBar()
{
    if (m_avBar)
        m_avBar->setVisible(!m_avBar->isVisible());
}

void CMainFrame::OnToggleClassBar()
{
    if (m_classBar)
        m_classBar->setVisible(!m_classBar->isVisible());
}

void CMainFrame::OnToggleDiscussion()
{
    if (g_pToolBarView)
        g_pToolBarView->ToggleDiscussionRow();
}

void CMainFrame::OnFloatBar(WPARAM barParam)
{
    // The message names a bar by its address; only one of this frame's own bars is acted on.
    CZControlBar* bar = nullptr;
    for (CZControlBar* own :
         {static_cast<CZControlBar*>(m_avBar.get()), static_cast<CZControlBar*>(m_classBar.get()),
          static_cast<CZControlBar*>(m_topBar.get()), static_cast<CZControlBar*>(m_bottomBar.get())}) {
        if (own && reinterpret_cast<WPARAM>(own) == barParam)
            bar = own;
    }
    for (CZControlBar* own : m_videoBarWnds) {
        if (own && reinterpret_cast<WPARAM>(own) == barParam)
            bar = own;
    }
    if (!bar || bar->isVisible())
        return;
    bar->FloatAt(QPoint(ScreenSize().width() - kFloatBarFromRight, kFloatBarTop));
    bar->show();
}

void CMainFrame::OnTrayNotify(LPARAM mouseMessage)
{
    if (mouseMessage != WM_LBUTTONDBLCLK)
        return;
    if (isMinimized()) {
        showNormal();
        show();
        raise();
        activateWindow();
        return;
    }
    showMinimized();
    if (m_dlgCastScreen && HasWindow(FrameDialog::CastScreen) && m_dlgCastScreen->StartedOnRequest() == 0)
        m_dlgCastScreen->ShowOnTop();
}

void CMainFrame::OnUpdateProgram()
{
    if (LangMessageBox(this, "You must exit the system and then can autopatchs, continue?", "Information",
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    SetCurrentDir(m_env.m_programDir);
    if (!StartUpdater(m_env.m_programDir)) {
        // Leaving without an updater to take over would only end the lesson.
        LangMessageBox(this, "Can not start the update program!", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    // The exit question and the closing steps are skipped; destruction still logs out.
    m_closeForUpdate = true;
    close();
}

// ---- keys seen before their window ----

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        m_lastKey = nullptr;
    } else if (event->type() == QEvent::KeyPress && m_created && !m_destroyed) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A key travels up the parents that ignore it, passing here each time; it acts once. The
        // course page's browser also hands a key it did not use back to its parent, as a new event
        // of the same keystroke (same key, same time) after the release. Only keys made without a
        // time (by the program itself) are told apart by the event.
        const bool seen = key->key() == m_lastKeyCode &&
                          (key->timestamp() != 0 ? key->timestamp() == m_lastKeyTime : key == m_lastKey);
        m_lastKey = key;
        m_lastKeyTime = key->timestamp();
        m_lastKeyCode = key->key();
        if (!seen && !key->isAutoRepeat()) {
            if (key->key() == Qt::Key_Escape)
                LeaveFullScreen();
            else if (key->key() == Qt::Key_F2)
                OnFullScreen();
        }
    }
    // The keys also reach their window.
    return QMainWindow::eventFilter(watched, event);
}

// ---- the settings sheet ----

void CMainFrame::OnSystemConfig()
{
    const ConfigApplyState before = ConfigApplyState::Of(m_env);
    {
        CPSConfig sheet(m_env, this, [this](std::span<const uint8_t> bytes) { SendSession(bytes); });
        // The steps below follow OK and Cancel alike.
        RunModalDialog(sheet);
    }
    const ConfigApplySteps steps = StepsAfterConfig(before, ConfigApplyState::Of(m_env));
    if (steps.reopenMulticast && m_env.m_multicastGroup.load() != 0) {
        g_netLink.m_classMulticast.Close();
        g_netLink.m_classMulticast.Create(g_netLink.ReceiveCallback(), m_env.m_multicastGroup.load(),
                                          static_cast<uint16_t>(m_env.m_multicastPort.load()),
                                          m_env.MulticastBindIP.empty() ? nullptr : m_env.MulticastBindIP.c_str());
    }
    if (steps.redrawBoard && m_mainView) {
        if (IDrawCanvasWnd* canvas = m_mainView->Canvas())
            canvas->Redraw();
        if (QWidget* view = m_mainView->Widget())
            view->update();
    }
    if (steps.applyBoardSettings && m_mainView)
        m_mainView->ApplySettings();
    g_netLink.m_udpCast.SetSendSpeed(m_env.NetSendSpeed);
    if (steps.slideStatusPanel && m_statusPanel) {
        m_statusPanel->Slide(true);
        m_statusPanel->setVisible(m_env.ShowInfo != 0);
    }
}

bool CMainFrame::OnLayoutCommand(UINT id)
{
    if (id >= ID_SKIN_FIRST && id <= ID_SKIN_LAST) {
        SwitchSkin(id);
        return true;
    }
    switch (id) {
    case ID_SYSTEM_CONFIG:
        OnSystemConfig();
        return true;
    case ID_TOGGLE_BARS:
        OnToggleBars();
        return true;
    case ID_FOUR_VIDEO:
        OnDefaultLayout();
        return true;
    case ID_SKIN_MENU:
        OnSkinMenu();
        return true;
    case ID_FULL_SCREEN:
        OnFullScreen();
        return true;
    case ID_VIDEO_WINDOW:
        OnToggleVideoBar();
        return true;
    case ID_CLASS_WINDOW:
        OnToggleClassBar();
        return true;
    case ID_DISCUSSION_WINDOW:
        OnToggleDiscussion();
        return true;
    case ID_UPDATE_PROGRAM:
        OnUpdateProgram();
        return true;
    default:
        return false;
    }
}
