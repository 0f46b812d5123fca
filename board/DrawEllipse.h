#pragma once

#include "board/ClosedShape.h"

// An ellipse (type 7) in the box of two corners, hit where the sum of its focal distances is close to its major axis.
class CDrawEllipse : public CDrawClosedShape
{
public:
    CDrawEllipse() : CDrawClosedShape(kShapeEllipse) {}

    bool HitTest(int x, int y) const override;

protected:
    void DrawFigure(QPainter& dc, const QRect& box) override;
};
