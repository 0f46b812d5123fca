#pragma once

#include "board/ClosedShape.h"

// A rectangle (type 4), hit near its outline when hollow.
class CDrawRect : public CDrawClosedShape
{
public:
    CDrawRect() : CDrawClosedShape(kShapeRect) {}

    bool HitTest(int x, int y) const override;

protected:
    void DrawFigure(QPainter& dc, const QRect& box) override;
};
