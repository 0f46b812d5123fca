#pragma once

#include "controls/ScrollSizes.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QPainter;
class QScrollBar;

// What the two scroll windows share: a plain child window with its own horizontal and vertical bar
// (shown only when the window's rule asks for them), the scroll sizes in device units, the scroll
// position and the mapping of a painter and of points from the window to the content. Each scroll
// window decides when its bars show and how far they reach (UpdateRanges). UI thread only.
class CScrollWndBase : public QWidget
{
    Q_OBJECT

public:
    explicit CScrollWndBase(QWidget* parent = nullptr);
    ~CScrollWndBase() override;

    // The content size in logical units with the default page and line steps; back to the origin.
    void SetTotalSize(int cx, int cy);
    void SetScrollSizes(int mapMode, QSize total, QSize page, QSize line);
    // Moves the content so that point (logical) is at the top-left, as far as the bars reach.
    void ScrollToPosition(QPoint point);
    QPoint GetDeviceScrollPosition() const;

    // Maps painter from content to window coordinates; a painter that prints is not moved.
    virtual void OnPrepareDC(QPainter* dc, bool printing = false);
    // One scroll-bar code per axis: the low byte acts on x, the high byte on y (SB_NONE: leave it).
    virtual bool OnScroll(int code, int pos, bool doScroll = true);
    virtual bool OnScrollBy(QSize delta, bool doScroll = true);
    bool OnHScroll(int code, int pos) { return OnScroll(code | (SB_NONE << 8), pos); }
    bool OnVScroll(int code, int pos) { return OnScroll(SB_NONE | (code << 8), pos); }

    // The client area: the window without the bars that are shown.
    QRect ClientRect() const;
    // A window point in content coordinates, and back, through OnPrepareDC's mapping.
    QPoint DeviceToLogical(QPoint device) const;
    QPoint LogicalToDevice(QPoint logical) const;

    QScrollBar* HorizontalBar() const { return m_hBar; }
    QScrollBar* VerticalBar() const { return m_vBar; }
    int MapMode() const { return m_nMapMode; }
    QSize TotalLogicalSize() const { return m_sizeTotalLog; }
    QSize TotalDeviceSize() const { return m_sizeTotalDev; }
    QSize PageSize() const { return m_sizePageDev; }
    QSize LineSize() const { return m_sizeLineDev; }
    QSize ViewSize() const { return m_sizeView; }

protected:
    // Sets the bars after the sizes changed.
    virtual void UpdateRanges() = 0;
    // The window's size changed (client width and height).
    virtual void OnSize(int cx, int cy) = 0;
    // Extra mapping after the scroll offset (the scale-to-fit of CScrollWndEx).
    virtual void ApplyScale(QTransform&) const {}

    void resizeEvent(QResizeEvent* event) override;

    // Shows or hides a bar and lays both out along the window's edges.
    void ShowBars(bool horizontal, bool vertical);
    void SetBarRange(QScrollBar* bar, int maximum, int page);
    void ScrollToDevicePosition(QPoint position);
    QTransform Mapping() const;

    QSize m_sizeView;
    int m_nMapMode = MM_TEXT;
    QSize m_sizeTotalLog{10, 10};
    QSize m_sizeTotalDev{20, 20};
    QSize m_sizePageDev;
    QSize m_sizeLineDev;
    bool m_bInsideUpdate = false;

private:
    void LayOutBars();
    bool BarUsable(const QScrollBar* bar) const;

    QScrollBar* m_hBar = nullptr;
    QScrollBar* m_vBar = nullptr;
};
