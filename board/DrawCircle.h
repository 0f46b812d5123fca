#pragma once

#include "board/ClosedShape.h"

// A circle (type 6): its box stays square while it is drawn or reshaped; hit on its ring.
class CDrawCircle : public CDrawClosedShape
{
public:
    CDrawCircle() : CDrawClosedShape(kShapeCircle) {}

    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    bool HitTest(int x, int y) const override;

protected:
    void DrawFigure(QPainter& dc, const QRect& box) override;
};
