#pragma once

#include "board/DrawObj.h"

// A straight line (type 3) of two points, its handles. Drawn out from a press to a release, then
// reshaped by a handle or moved whole.
class CDrawLine : public CDrawObj
{
public:
    CDrawLine() : CDrawObj(kShapeLine) {}

    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    // Near the segment: the sum of the distances to its ends exceeds its length by less than 5.
    bool HitTest(int x, int y) const override;
    int HitTestHandle(int x, int y) const override { return PointHandleAt(x, y); }
    BoardRect GetBoundRect() const override { return TwoPointBound(); }
    uint32_t Pack(ByteWriter& out) override;
    void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                size_t length) override;
    void Draw(QPainter& dc) override;
};
