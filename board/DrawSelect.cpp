#include "board/DrawSelect.h"

#include <QPainter>

int CDrawSelect::LButtonDown(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawCreating) {
        AddPoint(point.x(), point.y());
        AddPoint(point.x(), point.y());
    }
    return 1;
}

int CDrawSelect::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    if ((m_flags & kDrawCreating) && PointCount() >= 2)
        SetPoint(1, point.x(), point.y());
    return 1;
}

int CDrawSelect::LButtonUp(CDrawDC*, uint32_t, QPoint)
{
    if (m_flags & kDrawCreating) {
        m_flags &= ~kDrawCreating;
        return 0;
    }
    return 1;
}

void CDrawSelect::Draw(QPainter& dc)
{
    if (PointCount() < 2)
        return;
    dc.setPen(MakePen());
    dc.setBrush(MakeBrush());
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.drawRect(FigureBox());
}
