#include "board/DrawCircle.h"

#include <QPainter>

int CDrawCircle::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawCreating) {
        // The height follows the mouse's horizontal distance from the start, with the same sign.
        if (PointCount() >= 2) {
            const QPoint o = Point(0);
            SetPoint(1, point.x(), o.y() + (point.x() - o.x()));
        }
    } else if (m_flags & kDrawDragging) {
        if (m_grabbed >= 0 && m_grabbed < 2 && PointCount() >= 2) {
            const auto h = size_t(m_grabbed);
            MovePoint(m_grabbed, point.x(), point.y());
            const QPoint moved = Point(h);
            const QPoint other = Point(1 - h);
            SetPoint(h, moved.x(), other.y() + (moved.x() - other.x()));
        } else {
            MoveBy(point.x(), point.y());
        }
    }
    return 1;
}

bool CDrawCircle::HitTest(int x, int y) const
{
    if (!GetBoundRect().Contains(x, y))
        return false;
    if (m_flags & kDrawSelected)
        return true;
    return HitTestRing(Point(0), Point(1), m_fillStyle == kFillHollow, x, y);
}

void CDrawCircle::DrawFigure(QPainter& dc, const QRect& box)
{
    dc.drawEllipse(box);
}
