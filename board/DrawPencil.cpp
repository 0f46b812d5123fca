#include "board/DrawPencil.h"

#include "platform/framework/ByteStream.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdlib>

namespace {

// The pixel steps a one-pixel line takes from a to b: its extent along the longer axis. Its dash
// pattern runs on by one unit a step.
uint64_t PixelSteps(QPoint a, QPoint b)
{
    return uint64_t(std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

// The length of one round of a pen's dash pattern in pixels (the patterns of MakePen are whole
// pixels of a one-pixel pen); 0 for a pen without one.
uint64_t PatternPeriod(const QPen& pen)
{
    if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen)
        return 0;
    qreal sum = 0;
    for (const qreal dash : pen.dashPattern())
        sum += dash;
    return uint64_t(std::max<qreal>(0, sum));
}

// The box of a segment, both ends inside (a QRect of two points normalised leaves them out when the
// segment runs left or up).
QRect SegmentBox(QPoint a, QPoint b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

void CDrawPencil::Setup(const DrawStyleBlock& block)
{
    CDrawObj::Setup(block);
    m_runPoint = 0;
    m_run = 0;
}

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

size_t CDrawPencil::HeldBytes() const
{
    return HeapBytes(sizeof(CDrawPencil)) + PointBytes() + HeapBytes(m_chunkBoxes.capacity() * sizeof(QRect));
}

int CDrawPencil::PenReach() const
{
    // The pen as MakePen makes it: 1 to 255 pixels wide, round caps and joins when wider than 1.
    return int(std::clamp<uint32_t>(m_width, 1, 255)) / 2 + 2;
}

BoardRect CDrawPencil::LastStepRect() const
{
    if (m_points.empty())
        return {};
    const QPoint b = Point(m_points.size() - 1);
    const QPoint a = m_points.size() > 1 ? Point(m_points.size() - 2) : b;
    const int grow = PenReach();
    // Right and bottom edges are outside a BoardRect.
    return BoardRect{std::min(a.x(), b.x()) - grow, std::min(a.y(), b.y()) - grow, std::max(a.x(), b.x()) + grow + 1,
                     std::max(a.y(), b.y()) + grow + 1};
}

uint64_t CDrawPencil::PatternRunTo(size_t index)
{
    if (m_runPoint == 0 || m_runPoint - 1 > index) {
        m_runPoint = 1;
        m_run = 0;
    }
    for (; m_runPoint <= index; ++m_runPoint)
        m_run += PixelSteps(Point(m_runPoint - 1), Point(m_runPoint));
    return m_run;
}

void CDrawPencil::DrawLastSegment(QPainter& dc)
{
    const size_t n = m_points.size();
    if (n < 2)
        return;
    const QPoint prev = Point(n - 2);
    const QPoint next = Point(n - 1);
    QPen pen = MakePen();
    if (pen.style() != Qt::SolidLine) {
        if (prev == next)
            return;
        const uint64_t period = PatternPeriod(pen);
        pen.setDashOffset(period ? qreal(PatternRunTo(n - 2) % period) : 0);
    }
    dc.setPen(pen);
    dc.setBrush(Qt::NoBrush);
    dc.drawLine(prev, next);
}

void CDrawPencil::DrawDashed(QPainter& dc, QPen pen, const QRect* clip)
{
    const uint64_t period = PatternPeriod(pen);
    const size_t n = m_points.size();
    uint64_t run = 0;
    for (size_t i = 1; i < n; ++i) {
        const QPoint prev = Point(i - 1);
        const QPoint next = Point(i);
        // A segment of no length would be drawn as a dot, even in a gap of the pattern; inside one
        // line it is nothing.
        if (prev != next && (!clip || SegmentBox(prev, next).intersects(*clip))) {
            // Each segment starts where the pattern of the one before ended, as one line would.
            pen.setDashOffset(period ? qreal(run % period) : 0);
            dc.setPen(pen);
            dc.drawLine(prev, next);
        }
        run += PixelSteps(prev, next);
    }
    m_runPoint = n;
    m_run = run;
}

void CDrawPencil::Draw(QPainter& dc)
{
    if (m_points.empty())
        return;
    const QPen pen = MakePen();
    if (pen.style() == Qt::NoPen)
        return;
    dc.setPen(pen);
    dc.setBrush(Qt::NoBrush);
    const size_t n = m_points.size();
    // A single point is drawn as the line of one point it is.
    if (n == 1) {
        dc.drawPolyline(QPolygon{Point(0)});
        return;
    }
    const int grow = PenReach();
    if (pen.style() != Qt::SolidLine) {
        const QRect clip = dc.clipBoundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow);
        DrawDashed(dc, pen, dc.hasClipping() ? &clip : nullptr);
        return;
    }
    if (!dc.hasClipping()) {
        for (size_t i = 1; i < n; ++i)
            dc.drawLine(Point(i - 1), Point(i));
        return;
    }
    // A long stroke drawn into a small area draws only the segments that reach that area.
    DrawRunsIn(dc, dc.clipBoundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow));
}

void CDrawPencil::DrawRunsIn(QPainter& dc, const QRect& clip)
{
    const size_t n = m_points.size();
    // Chunk c holds segments c * kChunk + 1 to (c + 1) * kChunk, its box their points' box.
    const size_t wholeChunks = (n - 1) / kChunk;
    if (!(m_flags & kDrawCreating))
        m_chunkBoxes.clear();
    else if (m_chunkBoxes.size() > wholeChunks)
        m_chunkBoxes.clear();
    if (m_flags & kDrawCreating) {
        while (m_chunkBoxes.size() < wholeChunks) {
            const size_t first = m_chunkBoxes.size() * kChunk;
            QPoint p = Point(first);
            int left = p.x(), top = p.y(), right = p.x(), bottom = p.y();
            for (size_t i = first + 1; i <= first + kChunk; ++i) {
                p = Point(i);
                left = std::min(left, p.x());
                top = std::min(top, p.y());
                right = std::max(right, p.x());
                bottom = std::max(bottom, p.y());
            }
            m_chunkBoxes.push_back(QRect(QPoint(left, top), QPoint(right, bottom)));
        }
    }
    size_t i = 1;
    while (i < n) {
        // A whole chunk that misses the area has no segment that reaches it.
        const size_t chunk = (i - 1) / kChunk;
        if ((i - 1) % kChunk == 0 && chunk < m_chunkBoxes.size() && !m_chunkBoxes[chunk].intersects(clip)) {
            i += kChunk;
            continue;
        }
        const QPoint prev = Point(i - 1);
        const QPoint next = Point(i);
        if (SegmentBox(prev, next).intersects(clip))
            dc.drawLine(prev, next);
        ++i;
    }
}
