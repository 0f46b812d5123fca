#pragma once

#include "board/DrawObj.h"

// The selection band (type 0): the dotted rectangle the board drags out to select or delete a
// shape. It is never in the shape list and never sent.
class CDrawSelect : public CDrawObj
{
public:
    CDrawSelect() : CDrawObj(kShapeSelect) {}

    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    BoardRect GetBoundRect() const override { return TwoPointBound(); }
    void Draw(QPainter& dc) override;
};
