#pragma once

#include "board/DrawObj.h"

// A freehand stroke (type 2): every mouse step while it is drawn adds a point. It can be moved but
// has no handles, so it is never reshaped.
class CDrawPencil : public CDrawObj
{
public:
    CDrawPencil() : CDrawObj(kShapePencil) {}

    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    // Inside the box of some pair of consecutive points, grown by the pen width and 4.
    bool HitTest(int x, int y) const override;
    BoardRect GetBoundRect() const override;
    uint32_t Pack(ByteWriter& out) override;
    void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                size_t length) override;
    void Draw(QPainter& dc) override;
};
