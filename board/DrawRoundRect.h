#pragma once

#include "board/ClosedShape.h"

// A round rectangle (type 5): corners rounded by an ellipse half the box wide and high.
class CDrawRoundRect : public CDrawClosedShape
{
public:
    CDrawRoundRect() : CDrawClosedShape(kShapeRoundRect) {}

    bool HitTest(int x, int y) const override;

protected:
    void DrawFigure(QPainter& dc, const QRect& box) override;
};
