#include "board/DrawRoundRect.h"

#include <QPainter>

bool CDrawRoundRect::HitTest(int x, int y) const
{
    return HitTestBoxOutline(GetBoundRect(), m_width, (m_flags & kDrawSelected) || m_fillStyle != kFillHollow, x, y);
}

void CDrawRoundRect::DrawFigure(QPainter& dc, const QRect& box)
{
    // The corner ellipse is half the box wide and half the box high (integer halves).
    const int w = box.width() + 1;
    const int h = box.height() + 1;
    dc.drawRoundedRect(box, (w / 2) / 2.0, (h / 2) / 2.0);
}
