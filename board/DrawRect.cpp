#include "board/DrawRect.h"

#include <QPainter>

bool CDrawRect::HitTest(int x, int y) const
{
    return HitTestBoxOutline(GetBoundRect(), m_width, (m_flags & kDrawSelected) || m_fillStyle != kFillHollow, x, y);
}

void CDrawRect::DrawFigure(QPainter& dc, const QRect& box)
{
    dc.drawRect(box);
}
