#include "core/StandInLumivarentaView.h"

#include "core/ClientEnv.h"
#include "core/MainFrame.h"
#include "core/ServiceRegistry.h"
#include "core/ToolBarView.h"

#include <QPainter>
#include <QPalette>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

QWidget* MakeDisplay(QWidget* parent, const char* name, QColor colour)
{
    auto* display = new QWidget(parent);
    display->setObjectName(QString::fromLatin1(name));
    display->setAutoFillBackground(true);
    QPalette pal = display->palette();
    pal.setColor(QPalette::Window, colour);
    display->setPalette(pal);
    display->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return display;
}

QColor FromColorRef(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace

// The whiteboard display: a page of the whiteboard colour.
class CStandInLumivarentaView::CCanvas : public CNullDrawCanvasWnd
{
public:
    explicit CCanvas(QWidget* window) : m_window(window) {}
    void ShowWithTools(int show) override
    {
        CNullDrawCanvasWnd::ShowWithTools(show);
        m_window->setVisible(show != 0);
    }

private:
    QWidget* m_window;
};

CStandInLumivarentaView::CStandInLumivarentaView(CClientEnv& env, QWidget* parent)
{
    auto* window = new QWidget(parent);
    window->setObjectName(QStringLiteral("LumivarentaView"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The view makes the button bar when its window is made.
    auto* bar = new CToolBarView(env, window);
    bar->setObjectName(QStringLiteral("ToolBarView"));
    bar->SetBackground(&env.m_toolBarHot, &env.m_toolBarCold, QRect());
    bar->LoadButtons(env.IsTeacher() ? "TeacherToolBar" : "StudentToolBar", env.m_skinIniPath);
    bar->setFixedHeight(bar->NormalHeight() > 0 ? bar->NormalHeight() : 34);
    g_pToolBarView = bar;
    m_buttonBar = bar;
    const QColor board = env.WBColor != 0 ? FromColorRef(env.WBColor) : QColor(Qt::white);
    m_pageView = MakeDisplay(window, "PageView", QColor(Qt::white));
    m_canvasWindow = MakeDisplay(window, "DrawCanvas", board);
    m_pageTabs = new QTabBar(window);
    m_pageTabs->setObjectName(QStringLiteral("PageTabs"));
    m_pageTabs->setShape(QTabBar::RoundedSouth);
    m_pageTabs->setDrawBase(false);
    m_pageTabs->addTab(QStringLiteral("1"));
    // The media subsystem's screen view when it has one, else a black window.
    m_screen = MediaServices().CreateScreenWnd(window);
    if (m_screen && m_screen->Widget())
        m_screenView = m_screen->Widget();
    else
        m_screenView = MakeDisplay(window, "ScreenView", QColor(Qt::black));

    layout->addWidget(m_buttonBar);
    layout->addWidget(m_pageView, 1);
    layout->addWidget(m_canvasWindow, 1);
    layout->addWidget(m_pageTabs, 0, Qt::AlignLeft);
    layout->addWidget(m_screenView, 1);

    m_canvas = std::make_unique<CCanvas>(m_canvasWindow);
    // As the view starts: the whiteboard with its tabs.
    m_pageView->hide();
    m_screenView->hide();
    m_window = window;
}

CStandInLumivarentaView::~CStandInLumivarentaView()
{
    if (m_buttonBar && g_pToolBarView == m_buttonBar)
        g_pToolBarView = nullptr;
    // The screen view is a child window: it goes before the window that holds it.
    m_screen.reset();
    delete m_window.data();
}

IDrawCanvasWnd* CStandInLumivarentaView::Canvas()
{
    return m_canvas.get();
}

IScreenWnd* CStandInLumivarentaView::ScreenWnd()
{
    return m_screen.get();
}

void CStandInLumivarentaView::ShowPageView(bool show)
{
    m_pageView->setVisible(show);
}

void CStandInLumivarentaView::ShowPageTabs(bool show)
{
    m_pageTabs->setVisible(show);
}

void CStandInLumivarentaView::ShowScreenView(bool show)
{
    m_screenView->setVisible(show);
}
