#pragma once

#include "board/DrawObj.h"

#include <QPoint>
#include <QRect>

class QPainter;

// What the four closed figures share (rectangle, round rectangle, circle, ellipse): two corners in
// the order they were drawn, which are also the handles; the two-point mouse rules of the line; the
// closed-shape body; drawing with the pen and the brush in the box of the corners. Each figure adds
// its own hit test and outline.
class CDrawClosedShape : public CDrawObj
{
public:
    explicit CDrawClosedShape(uint32_t type) : CDrawObj(type) {}

    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int HitTestHandle(int x, int y) const override { return PointHandleAt(x, y); }
    BoardRect GetBoundRect() const override { return TwoPointBound(); }
    uint32_t Pack(ByteWriter& out) override;
    void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                size_t length) override;
    void Draw(QPainter& dc) override;

protected:
    // The outline in the normalised box (right and bottom edges outside, as GDI fills).
    virtual void DrawFigure(QPainter& dc, const QRect& box) = 0;
};

// Rectangle and round rectangle: inside the bounding box when selected or filled, else only in the
// band where the box and the box shrunk by twice (width + 4) differ.
bool HitTestBoxOutline(const BoardRect& bound, uint32_t width, bool selectedOrFilled, int x, int y);
// Circle: the distance to the centre close to the radius (within 5), or inside it when filled.
bool HitTestRing(QPoint p0, QPoint p1, bool hollow, int x, int y);
// Ellipse: the sum of the focal distances close to the major axis (within 8), or less when filled.
bool HitTestFocalSum(QPoint p0, QPoint p1, bool hollow, int x, int y);
