#include "board/ClosedShape.h"

#include "platform/framework/ByteStream.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool HitTestBoxOutline(const BoardRect& bound, uint32_t width, bool selectedOrFilled, int x, int y)
{
    if (!bound.Contains(x, y))
        return false;
    if (selectedOrFilled)
        return true;
    const int d = 2 * (int(std::min<uint32_t>(width, 0xFFFF)) + 4);
    const BoardRect inner{bound.left + d, bound.top + d, bound.right - d, bound.bottom - d};
    // Exclusive or of the two regions; a box too small to shrink leaves no inner region.
    return !inner.Contains(x, y);
}

bool HitTestRing(QPoint p0, QPoint p1, bool hollow, int x, int y)
{
    const int cx = (p0.x() + p1.x()) / 2;
    const int cy = (p0.y() + p1.y()) / 2;
    const auto d = int64_t(std::hypot(double(x - cx), double(y - cy)));
    const int64_t r = std::abs(cx - p0.x());
    return hollow ? std::llabs(d - r) < 5 : d - r < 5;
}

bool HitTestFocalSum(QPoint p0, QPoint p1, bool hollow, int x, int y)
{
    const int cx = (p0.x() + p1.x()) / 2;
    const int cy = (p0.y() + p1.y()) / 2;
    const int64_t dx = p0.x() - p1.x();
    const int64_t dy = p0.y() - p1.y();
    const int64_t d = dx * dx - dy * dy;
    QPoint f1;
    QPoint f2;
    int64_t major = 0;
    if (d <= 0) {
        const auto c = int(std::sqrt(double(-d)) / 2.0);
        f1 = QPoint(cx, cy - c);
        f2 = QPoint(cx, cy + c);
        major = std::llabs(dy);
    } else {
        const auto c = int(std::sqrt(double(d)) / 2.0);
        f1 = QPoint(cx - c, cy);
        f2 = QPoint(cx + c, cy);
        major = std::llabs(dx);
    }
    const auto s = int64_t(std::hypot(double(x - f1.x()), double(y - f1.y())) +
                           std::hypot(double(x - f2.x()), double(y - f2.y())));
    return hollow ? std::llabs(s - major) < 8 : s - major < 8;
}

int CDrawClosedShape::LButtonDown(CDrawDC*, uint32_t, QPoint point)
{
    return TwoPointButtonDown(point);
}

int CDrawClosedShape::LButtonUp(CDrawDC*, uint32_t, QPoint)
{
    return TwoPointButtonUp();
}

int CDrawClosedShape::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    return TwoPointMouseMove(point);
}

uint32_t CDrawClosedShape::Pack(ByteWriter& out)
{
    const size_t start = out.Size();
    WriteClosedHead(out);
    WritePoints(out);
    return uint32_t(out.Size() - start);
}

void CDrawClosedShape::Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                              size_t length)
{
    UnpackClosedBody(boardId, owner, key1, key2, body, length);
}

void CDrawClosedShape::Draw(QPainter& dc)
{
    if (PointCount() < 2)
        return;
    dc.setPen(MakePen());
    dc.setBrush(MakeBrush());
    dc.setBackgroundMode(Qt::TransparentMode);
    DrawFigure(dc, FigureBox());
    DrawEndHandles(dc);
}
