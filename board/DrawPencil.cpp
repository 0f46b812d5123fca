#include "board/DrawPencil.h"

#include "platform/framework/ByteStream.h"

#include <QPainter>
#include <QPolygon>

int CDrawPencil::LButtonDown(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawCreating)
        AddPoint(point.x(), point.y());
    else if (m_flags & kDrawDragging)
        m_last = point;
    return 1;
}

int CDrawPencil::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawCreating)
        AddPoint(point.x(), point.y());
    else if (m_flags & kDrawDragging)
        MoveBy(point.x(), point.y());
    return 1;
}

int CDrawPencil::LButtonUp(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawCreating) {
        AddPoint(point.x(), point.y());
        m_flags &= ~kDrawCreating;
        return 0;
    }
    if (m_flags & kDrawDragging) {
        m_flags &= ~kDrawDragging;
        return 0;
    }
    return 1;
}

BoardRect CDrawPencil::GetBoundRect() const
{
    if (m_points.empty())
        return {};
    QPoint p = Point(0);
    BoardRect r{p.x(), p.y(), p.x(), p.y()};
    for (uint32_t packed : m_points) {
        p = UnpackPoint(packed);
        r.left = std::min(r.left, p.x());
        r.top = std::min(r.top, p.y());
        r.right = std::max(r.right, p.x());
        r.bottom = std::max(r.bottom, p.y());
    }
    const int grow = int(std::min<uint32_t>(m_width, 0xFFFF)) + 4;
    return r.Inflated(grow, grow);
}

bool CDrawPencil::HitTest(int x, int y) const
{
    if (!GetBoundRect().Contains(x, y))
        return false;
    if (m_flags & kDrawSelected)
        return true;
    const int grow = int(std::min<uint32_t>(m_width, 0xFFFF)) + 4;
    for (size_t i = 1; i < m_points.size(); ++i) {
        const QPoint a = Point(i - 1);
        const QPoint b = Point(i);
        if (BoardRect{a.x(), a.y(), b.x(), b.y()}.Normalized().Inflated(grow, grow).Contains(x, y))
            return true;
    }
    return false;
}

uint32_t CDrawPencil::Pack(ByteWriter& out)
{
    const size_t start = out.Size();
    WriteLineHead(out);
    WritePoints(out);
    return uint32_t(out.Size() - start);
}

void CDrawPencil::Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                         size_t length)
{
    UnpackLineBody(boardId, owner, key1, key2, body, length);
}

void CDrawPencil::Draw(QPainter& dc)
{
    if (m_points.empty())
        return;
    dc.setPen(MakePen());
    dc.setBrush(Qt::NoBrush);
    if (!dc.hasClipping()) {
        QPolygon line(int(m_points.size()));
        for (size_t i = 0; i < m_points.size(); ++i)
            line[int(i)] = Point(i);
        dc.drawPolyline(line);
        return;
    }
    // A long stroke drawn into a small area (each mouse step of its drawing) draws only the runs of
    // segments that reach that area.
    const int grow = int(std::min<uint32_t>(m_width, 0xFFFF)) + 2;
    const QRect clip = dc.clipBoundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow);
    QPolygon run;
    const auto flush = [&] {
        if (run.size() > 0)
            dc.drawPolyline(run);
        run.clear();
    };
    QPoint prev = Point(0);
    if (m_points.size() == 1)
        run << prev;
    for (size_t i = 1; i < m_points.size(); ++i) {
        const QPoint next = Point(i);
        if (QRect(prev, next).normalized().intersects(clip) || clip.contains(next)) {
            if (run.isEmpty())
                run << prev;
            run << next;
        } else {
            flush();
        }
        prev = next;
    }
    flush();
}
