// Scroll sizes, scroll-bar codes, bar negotiation, and the hidden-scroll host.

#include "controls/HScrollHideWnd.h"
#include "controls/ScrollSizes.h"
#include "controls/ScrollWnd.h"
#include "controls/ScrollWndEx.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

TEST(ScrollSizes, ZeroPageAndLineAreTenthsOfTheTotal)
{
    const ScrollSizes s = ComputeScrollSizes(QSize(1000, 500), QSize(0, 0), QSize(0, 0));
    EXPECT_EQ(s.pageDev, QSize(100, 50));
    EXPECT_EQ(s.lineDev, QSize(10, 5));
    // Negative heights are made positive.
    EXPECT_EQ(ComputeScrollSizes(QSize(100, -300), QSize(0, 0), QSize(0, 0)).totalDev, QSize(100, 300));
    EXPECT_EQ(ComputeScrollSizes(QSize(100, 100), QSize(40, 30), QSize(0, 7)).lineDev, QSize(4, 7));
}

TEST(ScrollSizes, CodesStepTheAxis)
{
    struct Case
    {
        int code;
        int expected;
    } cases[] = {
        {SB_LINEUP, 40},         {SB_LINEDOWN, 60},   {SB_PAGEUP, 0},         {SB_PAGEDOWN, 100}, {SB_TOP, 0},
        {SB_BOTTOM, 0x7FFFFFFF}, {SB_THUMBTRACK, 33}, {SB_THUMBPOSITION, 50}, {SB_ENDSCROLL, 50}, {SB_NONE, 50}};
    for (const Case& c : cases)
        EXPECT_EQ(ScrollStep(c.code, 33, 50, 10, 50), c.expected) << c.code;
}

TEST(ScrollSizes, OneBarsSpaceCanMakeTheOtherNeeded)
{
    const QSize bar(17, 17);
    // Narrower than the client by less than a bar, and taller: both bars.
    ScrollBarState s = ComputeScrollBarState(QSize(390, 800), QSize(400, 300), QPoint(0, 0), bar);
    EXPECT_TRUE(s.needV);
    EXPECT_TRUE(s.needH);
    EXPECT_EQ(s.range, QSize(390 - 400 + 17, 800 - 300 + 17));
    // Everything fits: no bars, back to the origin.
    s = ComputeScrollBarState(QSize(300, 200), QSize(400, 300), QPoint(20, 30), bar);
    EXPECT_FALSE(s.needH);
    EXPECT_FALSE(s.needV);
    EXPECT_EQ(s.move, QPoint(0, 0));
    // A position beyond the range stops at it.
    s = ComputeScrollBarState(QSize(1024, 768), QSize(600, 400), QPoint(5000, 5000), bar);
    EXPECT_EQ(s.move, QPoint(1024 - 600 + 17, 768 - 400 + 17));
}

class PaintedScrollWnd : public CScrollWndEx
{
public:
    int draws = 0;

protected:
    void OnDraw(QPainter& dc) override
    {
        ++draws;
        dc.fillRect(0, 0, 10, 10, Qt::red);
    }
};

TEST(ScrollWndEx, BarsOnlyWhenNeededAndClientGrowthReturnsToTheOrigin)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    PaintedScrollWnd w;
    w.resize(400, 300);
    w.show();
    w.SetTotalSize(1024, 768);
    EXPECT_FALSE(w.HorizontalBar()->isHidden());
    EXPECT_FALSE(w.VerticalBar()->isHidden());
    EXPECT_EQ(w.ClientRect(), QRect(0, 0, 400 - 17, 300 - 17));
    // The position stops where the client's far edge meets the content's.
    w.ScrollToPosition(QPoint(5000, 5000));
    EXPECT_EQ(w.GetDeviceScrollPosition(), QPoint(1024 - 383, 768 - 283));
    EXPECT_EQ(w.DeviceToLogical(QPoint(0, 0)), QPoint(1024 - 383, 768 - 283));
    // A resize keeps the position where the new ranges allow.
    w.resize(500, 400);
    EXPECT_EQ(w.GetDeviceScrollPosition(), QPoint(1024 - 483, 768 - 383));
    w.resize(1200, 900);
    EXPECT_TRUE(w.HorizontalBar()->isHidden());
    EXPECT_TRUE(w.VerticalBar()->isHidden());
    EXPECT_EQ(w.GetDeviceScrollPosition(), QPoint(0, 0));
    // Scale to fit maps the logical page onto the client area.
    w.SetScaleToFit(true, QSize(600, 450));
    EXPECT_EQ(w.LogicalToDevice(QPoint(300, 225)), QPoint(600, 450));
}

TEST(ScrollWndEx, ScrollCodesMoveOnlyUsableBars)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    PaintedScrollWnd w;
    w.resize(400, 300);
    w.show();
    w.SetTotalSize(1000, 500);
    EXPECT_TRUE(w.OnVScroll(SB_LINEDOWN, 0));
    EXPECT_EQ(w.GetDeviceScrollPosition().y(), 5);
    EXPECT_TRUE(w.OnHScroll(SB_PAGEDOWN, 0));
    EXPECT_EQ(w.GetDeviceScrollPosition().x(), 100);
    EXPECT_TRUE(w.OnHScroll(SB_BOTTOM, 0));
    EXPECT_EQ(w.GetDeviceScrollPosition().x(), 1000 - 383);
    EXPECT_FALSE(w.OnHScroll(SB_THUMBPOSITION, 3));
    EXPECT_FALSE(w.OnHScroll(SB_LINEDOWN, 0)); // already at the end
    // A bar that is not shown does not scroll.
    w.resize(1100, 300);
    EXPECT_TRUE(w.HorizontalBar()->isHidden());
    EXPECT_FALSE(w.OnHScroll(SB_LINEDOWN, 0));
}

TEST(ScrollWnd, FixedRangesFromTheViewSizeAndOriginOnResize)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    CScrollWnd w;
    w.resize(300, 200);
    w.show();
    w.SetTotalSize(800, 150);
    EXPECT_EQ(w.ViewSize(), QSize(299, 199));
    EXPECT_FALSE(w.HorizontalBar()->isHidden());
    EXPECT_TRUE(w.VerticalBar()->isHidden());
    EXPECT_EQ(w.HorizontalBar()->maximum(), 800 - 299);
    w.ScrollToPosition(QPoint(100, 0));
    EXPECT_EQ(w.GetDeviceScrollPosition(), QPoint(100, 0));
    w.resize(320, 200);
    EXPECT_EQ(w.GetDeviceScrollPosition(), QPoint(0, 0));
}

TEST(HScrollHideWnd, HostedWindowIsTallerByABarAndTwo)
{
    if (!HaveWidgets())
        GTEST_SKIP();
    CHScrollHideWnd frame;
    frame.show();
    QWidget child;
    frame.SetHostedWnd(&child);
    frame.resize(300, 200);
    EXPECT_EQ(child.geometry(), QRect(0, 0, 300, 200 + 17 + 2));
    EXPECT_EQ(child.parentWidget(), &frame);
    child.setParent(nullptr);
}

} // namespace
