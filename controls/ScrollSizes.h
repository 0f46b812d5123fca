#pragma once

#include <QPoint>
#include <QSize>

// The arithmetic of the scroll windows (CScrollWnd, CScrollWndEx), apart from any window: scroll
// sizes, the step of a scroll-bar code and which bars a content size needs. Sizes are in device
// units; only the MM_TEXT mapping exists here, where logical and device units are the same.

// Scroll-bar codes of OnScroll.
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_ENDSCROLL = 8;
// An axis that a code leaves alone.
constexpr int SB_NONE = 0xFF;

constexpr int MM_TEXT = 1;

// Thickness of a scroll bar that the window draws itself.
constexpr int kScrollBarSpace = 17;

struct ScrollSizes
{
    QSize totalLog{10, 10};
    QSize totalDev{20, 20};
    QSize pageDev;
    QSize lineDev;
};

// Total, page and line in device units: heights made positive, a page of 0 a tenth of the total and
// a line of 0 a tenth of the page.
ScrollSizes ComputeScrollSizes(QSize total, QSize page, QSize line);

// The position on one axis after a scroll-bar code: line and page steps, the thumb's track position,
// the top and the bottom (a very large number that the caller clamps). Other codes keep current.
int ScrollStep(int code, int pos, int current, int line, int page);

// Which bars a content of totalDev needs in a window whose client area is trueClient with no bar
// shown, and where the content goes: a bar's space can make the other bar needed.
struct ScrollBarState
{
    bool needH = false;
    bool needV = false;
    QSize range;
    QPoint move;
};
ScrollBarState ComputeScrollBarState(QSize totalDev, QSize trueClient, QPoint position, QSize barSpace);
