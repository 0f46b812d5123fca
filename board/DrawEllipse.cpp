#include "board/DrawEllipse.h"

#include <QPainter>

bool CDrawEllipse::HitTest(int x, int y) const
{
    if (!GetBoundRect().Contains(x, y))
        return false;
    if (m_flags & kDrawSelected)
        return true;
    return HitTestFocalSum(Point(0), Point(1), m_fillStyle == kFillHollow, x, y);
}

void CDrawEllipse::DrawFigure(QPainter& dc, const QRect& box)
{
    dc.drawEllipse(box);
}
