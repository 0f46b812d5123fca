#pragma once

#include "core/BoardServices.h"
#include "core/MediaServices.h"
#include "core/NullServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CClientEnv;
class CToolBarView;
class QTabBar;

// The work-area window used while the whiteboard and courseware subsystem registers no view of
// its own: the button bar on top, then the three displays the frame switches between (courseware
// page, whiteboard canvas with its page tabs, screen view), each a plain window. Nothing is drawn,
// browsed or decoded here.
class CStandInLumivarentaView : public ILumivarentaView
{
public:
    CStandInLumivarentaView(CClientEnv& env, QWidget* parent);
    ~CStandInLumivarentaView() override;

    QWidget* Widget() override { return m_window.data(); }
    void ApplySettings() override {}
    IDrawCanvasWnd* Canvas() override;
    IVExplorer* Explorer() override { return &m_explorer; }
    IScreenWnd* ScreenWnd() override;
    void ShowPageView(bool show) override;
    void ShowPageTabs(bool show) override;
    void ShowScreenView(bool show) override;

    CToolBarView* ButtonBar() const { return m_buttonBar; }
    QWidget* PageView() const { return m_pageView; }
    QWidget* CanvasWindow() const { return m_canvasWindow; }
    QTabBar* PageTabs() const { return m_pageTabs; }
    QWidget* ScreenView() const { return m_screenView; }

private:
    class CCanvas;

    QPointer<QWidget> m_window;
    CToolBarView* m_buttonBar = nullptr;
    QWidget* m_pageView = nullptr;
    QWidget* m_canvasWindow = nullptr;
    QTabBar* m_pageTabs = nullptr;
    QWidget* m_screenView = nullptr;
    std::unique_ptr<CCanvas> m_canvas;
    std::unique_ptr<IScreenWnd> m_screen;
    CNullVExplorer m_explorer;
};
