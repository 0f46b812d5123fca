#include "controls/ScrollSizes.h"

#include <cstdlib>

ScrollSizes ComputeScrollSizes(QSize total, QSize page, QSize line)
{
    ScrollSizes s;
    s.totalLog = total;
    s.totalDev = QSize(total.width(), std::abs(total.height()));
    s.pageDev = QSize(page.width(), std::abs(page.height()));
    s.lineDev = QSize(line.width(), std::abs(line.height()));
    if (s.pageDev.width() == 0)
        s.pageDev.setWidth(s.totalDev.width() / 10);
    if (s.pageDev.height() == 0)
        s.pageDev.setHeight(s.totalDev.height() / 10);
    if (s.lineDev.width() == 0)
        s.lineDev.setWidth(s.pageDev.width() / 10);
    if (s.lineDev.height() == 0)
        s.lineDev.setHeight(s.pageDev.height() / 10);
    return s;
}

int ScrollStep(int code, int pos, int current, int line, int page)
{
    switch (code) {
    case SB_LINEUP:
        return current - line;
    case SB_LINEDOWN:
        return current + line;
    case SB_PAGEUP:
        return current - page;
    case SB_PAGEDOWN:
        return current + page;
    case SB_THUMBTRACK:
        return pos;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return 0x7FFFFFFF;
    default:
        return current;
    }
}

ScrollBarState ComputeScrollBarState(QSize totalDev, QSize trueClient, QPoint position, QSize barSpace)
{
    ScrollBarState s;
    s.range = totalDev - trueClient;
    s.move = position;
    s.needH = s.range.width() > 0;
    if (s.needH)
        s.range.rheight() += barSpace.height();
    else
        s.move.setX(0);
    s.needV = s.range.height() > 0;
    if (s.needV)
        s.range.rwidth() += barSpace.width();
    else
        s.move.setY(0);
    if (s.needV && !s.needH && s.range.width() > 0) {
        s.needH = true;
        s.range.rheight() += barSpace.height();
    }
    if (s.range.width() > 0 && s.move.x() >= s.range.width())
        s.move.setX(s.range.width());
    if (s.range.height() > 0 && s.move.y() >= s.range.height())
        s.move.setY(s.range.height());
    return s;
}
