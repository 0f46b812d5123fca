#include "board/DrawLine.h"

#include "platform/framework/ByteStream.h"

#include <QPainter>

#include <cmath>

int CDrawLine::LButtonDown(CDrawDC*, uint32_t, QPoint point)
{
    return TwoPointButtonDown(point);
}

int CDrawLine::LButtonUp(CDrawDC*, uint32_t, QPoint)
{
    return TwoPointButtonUp();
}

int CDrawLine::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    return TwoPointMouseMove(point);
}

bool CDrawLine::HitTest(int x, int y) const
{
    if (!GetBoundRect().Contains(x, y))
        return false;
    if (m_flags & kDrawSelected)
        return true;
    const QPoint a = Point(0);
    const QPoint b = Point(1);
    const int64_t dx = b.x() - a.x();
    const int64_t dy = b.y() - a.y();
    const auto len = int64_t(std::sqrt(double(dx * dx + dy * dy)));
    const double d0 = std::hypot(double(x - a.x()), double(y - a.y()));
    const double d1 = std::hypot(double(x - b.x()), double(y - b.y()));
    return int64_t(d0 + d1) - len < 5;
}

uint32_t CDrawLine::Pack(ByteWriter& out)
{
    const size_t start = out.Size();
    WriteLineHead(out);
    WritePoints(out);
    return uint32_t(out.Size() - start);
}

void CDrawLine::Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                       size_t length)
{
    UnpackLineBody(boardId, owner, key1, key2, body, length);
}

void CDrawLine::Draw(QPainter& dc)
{
    if (PointCount() < 2)
        return;
    dc.setPen(MakePen());
    dc.setBrush(Qt::NoBrush);
    dc.drawLine(Point(0), Point(1));
    DrawEndHandles(dc);
}
