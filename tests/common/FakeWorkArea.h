#pragma once

// The work area the core's tests give the main frame in place of the whiteboard subsystem's view:
// the button bar on top, then the three displays (courseware page, whiteboard canvas with its page
// tabs, screen view), each a plain window that keeps what the frame set. Also plain no-op fakes of
// the canvas and of a view without windows, for the tests that only watch calls.

#include "core/frame/MainFrame.h"
#include "core/frame/ToolBarView.h"
#include "core/services/BoardServices.h"
#include "core/services/NullServices.h"
#include "core/settings/ClientEnv.h"
#include "tests/core/ScreenFakes.h"

#include <QPalette>
#include <QPointer>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// A course page view that keeps the last page it was sent to and follows nothing.
class CFakeVExplorer : public IVExplorer
{
public:
    void FollowRemotePage(const uint8_t*, size_t) override {}
    void NavigateFile(const std::string& pathOrUrl, const std::string&) override { m_lastPage = pathOrUrl; }
    void SendCurrentPageTo(uint32_t) override {}
    void StopMovie() override {}
    const std::string& LastPage() const { return m_lastPage; }

private:
    std::string m_lastPage;
};

class CFakeDrawCanvasWnd : public IDrawCanvasWnd
{
public:
    void OnWhiteboardData(const uint8_t*, size_t, uint32_t) override {}
    void Redraw() override {}
    void SetDrawAllowed(int allowed) override { m_drawAllowed = allowed; }
    void SetStretch(int stretch) override { m_stretch = stretch; }
    void ShowWithTools(int show) override { m_shown = show; }
    void OnClassroomEntered(uint32_t) override {}
    int DrawAllowed() const { return m_drawAllowed; }
    int Stretch() const { return m_stretch; }
    int Shown() const { return m_shown; }

private:
    int m_drawAllowed = 1;
    int m_stretch = 0;
    int m_shown = 1;
};

// A view without windows that keeps which displays are shown.
class CFakeLumivarentaView : public ILumivarentaView
{
public:
    QWidget* Widget() override { return nullptr; }
    void ApplySettings() override {}
    IDrawCanvasWnd* Canvas() override { return &m_canvas; }
    IVExplorer* Explorer() override { return &m_explorer; }
    IScreenWnd* ScreenWnd() override { return &m_screen; }
    void ShowPageView(bool show) override { m_pageShown = show; }
    void ShowPageTabs(bool show) override { m_tabsShown = show; }
    void ShowScreenView(bool show) override { m_screenShown = show; }
    bool PageShown() const { return m_pageShown; }
    bool TabsShown() const { return m_tabsShown; }
    bool ScreenShown() const { return m_screenShown; }

private:
    CFakeDrawCanvasWnd m_canvas;
    CFakeVExplorer m_explorer;
    CTestScreenWnd m_screen;
    bool m_pageShown = false;
    bool m_tabsShown = true;
    bool m_screenShown = false;
};

class CFakeWorkArea : public ILumivarentaView
{
public:
    CFakeWorkArea(CClientEnv& env, QWidget* parent)
    {
        auto* window = new QWidget(parent);
        window->setObjectName(QStringLiteral("LumivarentaView"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* bar = new CToolBarView(env, window);
        bar->setObjectName(QStringLiteral("ToolBarView"));
        bar->SetBackground(&env.m_toolBarHot, &env.m_toolBarCold, QRect());
        bar->LoadButtons(env.IsTeacher() ? "TeacherToolBar" : "StudentToolBar", env.m_skinIniPath);
        bar->setFixedHeight(bar->NormalHeight() > 0 ? bar->NormalHeight() : 34);
        g_pToolBarView = bar;
        m_buttonBar = bar;
        m_pageView = MakeDisplay(window, "PageView", Qt::white);
        m_canvasWindow = MakeDisplay(window, "DrawCanvas", Qt::white);
        m_pageTabs = new QTabBar(window);
        m_pageTabs->addTab(QStringLiteral("1"));
        m_screenView = MakeDisplay(window, "ScreenView", Qt::black);
        layout->addWidget(m_buttonBar);
        layout->addWidget(m_pageView, 1);
        layout->addWidget(m_canvasWindow, 1);
        layout->addWidget(m_pageTabs, 0, Qt::AlignLeft);
        layout->addWidget(m_screenView, 1);
        m_canvas = std::make_unique<CCanvas>(m_canvasWindow);
        m_pageView->hide();
        m_screenView->hide();
        m_window = window;
    }
    ~CFakeWorkArea() override
    {
        if (m_buttonBar && g_pToolBarView == m_buttonBar)
            g_pToolBarView = nullptr;
        delete m_window.data();
    }

    QWidget* Widget() override { return m_window.data(); }
    void ApplySettings() override {}
    IDrawCanvasWnd* Canvas() override { return m_canvas.get(); }
    IVExplorer* Explorer() override { return &m_explorer; }
    IScreenWnd* ScreenWnd() override { return &m_screen; }
    void ShowPageView(bool show) override { m_pageView->setVisible(show); }
    void ShowPageTabs(bool show) override { m_pageTabs->setVisible(show); }
    void ShowScreenView(bool show) override { m_screenView->setVisible(show); }

    QWidget* PageView() const { return m_pageView; }
    QWidget* CanvasWindow() const { return m_canvasWindow; }
    QTabBar* PageTabs() const { return m_pageTabs; }
    QWidget* ScreenView() const { return m_screenView; }

private:
    class CCanvas : public CFakeDrawCanvasWnd
    {
    public:
        explicit CCanvas(QWidget* window) : m_window(window) {}
        void ShowWithTools(int show) override
        {
            CFakeDrawCanvasWnd::ShowWithTools(show);
            m_window->setVisible(show != 0);
        }

    private:
        QWidget* m_window;
    };

    static QWidget* MakeDisplay(QWidget* parent, const char* name, QColor colour)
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

    QPointer<QWidget> m_window;
    CToolBarView* m_buttonBar = nullptr;
    QWidget* m_pageView = nullptr;
    QWidget* m_canvasWindow = nullptr;
    QTabBar* m_pageTabs = nullptr;
    QWidget* m_screenView = nullptr;
    std::unique_ptr<CCanvas> m_canvas;
    CFakeVExplorer m_explorer;
    CTestScreenWnd m_screen;
};

// Board services that give the frame the fake work area (of g_env).
class CFakeWorkAreaServices : public CNullBoardServices
{
public:
    std::unique_ptr<ILumivarentaView> CreateLumivarentaView(QWidget* parent) override
    {
        return g_env ? std::make_unique<CFakeWorkArea>(*g_env, parent) : nullptr;
    }
};
