#include "board/DrawObj.h"

#include "board/DrawCircle.h"
#include "board/DrawEllipse.h"
#include "board/DrawGroup.h"
#include "board/DrawLine.h"
#include "board/DrawPainting.h"
#include "board/DrawPencil.h"
#include "board/DrawPicture.h"
#include "board/DrawRect.h"
#include "board/DrawRoundRect.h"
#include "board/DrawText.h"
#include "platform/framework/ByteStream.h"

#include <QPainter>

CDrawObj::~CDrawObj() = default;

void CDrawObj::Setup(const DrawStyleBlock& block)
{
    m_owner = block.owner;
    m_key1 = block.key1;
    m_key2 = block.key2;
    m_flags = block.flags;
    m_penColour = block.style.penColour;
    m_fillColour = block.style.fillColour;
    m_penStyle = block.style.penStyle;
    m_width = block.style.width;
    m_fillStyle = block.style.fillStyle;
    m_boardId = block.boardId;
    m_points.clear();
}

void CDrawObj::SetStyle(const DrawStyle& style)
{
    m_penColour = style.penColour;
    m_fillColour = style.fillColour;
    m_penStyle = style.penStyle;
    m_width = style.width;
    m_fillStyle = style.fillStyle;
}

DrawStyle CDrawObj::Style() const
{
    DrawStyle s;
    s.penColour = m_penColour;
    s.fillColour = m_fillColour;
    s.penStyle = m_penStyle;
    s.width = m_width;
    s.fillStyle = m_fillStyle;
    return s;
}

int CDrawObj::LButtonDown(CDrawDC*, uint32_t, QPoint)
{
    return 1;
}

int CDrawObj::LButtonUp(CDrawDC*, uint32_t, QPoint)
{
    return 1;
}

int CDrawObj::MouseMove(CDrawDC*, uint32_t, QPoint)
{
    return 1;
}

int CDrawObj::LButtonDblClk(CDrawDC*, uint32_t, QPoint)
{
    return 1;
}

int CDrawObj::RButtonDown(CDrawDC*, uint32_t, QPoint)
{
    return 1;
}

bool CDrawObj::HitTest(int x, int y) const
{
    return GetBoundRect().Contains(x, y);
}

int CDrawObj::HitTestHandle(int, int) const
{
    return -1;
}

BoardRect CDrawObj::GetBoundRect() const
{
    return {};
}

uint32_t CDrawObj::Pack(ByteWriter&)
{
    return 0;
}

void CDrawObj::Unpack(uint32_t, IDrawOwner*, uint32_t, uint32_t, const uint8_t*, size_t) {}

void CDrawObj::Draw(QPainter&) {}

void CDrawObj::DrawSelection(QPainter& dc) const
{
    DrawEndHandles(dc);
}

size_t CDrawObj::HeldBytes() const
{
    return HeapBytes(sizeof(CDrawObj)) + PointBytes();
}

void CDrawObj::MoveBy(int x, int y)
{
    const int dx = x - m_last.x();
    const int dy = y - m_last.y();
    for (uint32_t& p : m_points) {
        const QPoint q = UnpackPoint(p);
        p = PackPoint(q.x() + dx, q.y() + dy);
    }
    m_last = QPoint(x, y);
}

void CDrawObj::MovePoint(int index, int x, int y)
{
    if (index >= 0 && size_t(index) < m_points.size()) {
        const QPoint q = UnpackPoint(m_points[size_t(index)]);
        m_points[size_t(index)] = PackPoint(q.x() + x - m_last.x(), q.y() + y - m_last.y());
    }
    m_last = QPoint(x, y);
}

void CDrawObj::DrawHandle(QPainter& dc, int index) const
{
    if (index < 0 || size_t(index) >= m_points.size())
        return;
    const QPoint p = UnpackPoint(m_points[size_t(index)]);
    dc.fillRect(QRect(p.x() - 4, p.y() - 4, 8, 8), Qt::black);
}

QPen CDrawObj::MakePen() const
{
    return MakeGdiPen(m_penStyle, m_width, m_penColour);
}

QBrush CDrawObj::MakeBrush() const
{
    return MakeGdiBrush(m_fillStyle, m_fillColour);
}

BoardRect CDrawObj::TwoPointBound() const
{
    if (m_points.size() < 2)
        return {};
    const QPoint a = UnpackPoint(m_points[0]);
    const QPoint b = UnpackPoint(m_points[1]);
    const int grow = int(std::min<uint32_t>(m_width, 0xFFFF)) + 4;
    return BoardRect{a.x(), a.y(), b.x(), b.y()}.Normalized().Inflated(grow, grow);
}

int CDrawObj::PointHandleAt(int x, int y) const
{
    for (size_t i = 0; i < m_points.size(); ++i) {
        const QPoint p = UnpackPoint(m_points[i]);
        if (BoardRect{p.x() - 4, p.y() - 4, p.x() + 4, p.y() + 4}.Contains(x, y))
            return int(i);
    }
    return -1;
}

int CDrawObj::TwoPointButtonDown(QPoint point)
{
    if (m_flags & kDrawCreating) {
        AddPoint(point.x(), point.y());
        AddPoint(point.x(), point.y());
    } else if (m_flags & kDrawDragging) {
        m_last = point;
        m_grabbed = HitTestHandle(point.x(), point.y());
    }
    return 1;
}

int CDrawObj::TwoPointMouseMove(QPoint point)
{
    if (m_flags & kDrawCreating) {
        if (m_points.size() >= 2)
            SetPoint(1, point.x(), point.y());
    } else if (m_flags & kDrawDragging) {
        if (m_grabbed >= 0)
            MovePoint(m_grabbed, point.x(), point.y());
        else
            MoveBy(point.x(), point.y());
    }
    return 1;
}

int CDrawObj::TwoPointButtonUp()
{
    if (m_flags & kDrawCreating) {
        m_flags &= ~kDrawCreating;
        return 0;
    }
    if (m_flags & kDrawDragging) {
        m_flags &= ~kDrawDragging;
        return 0;
    }
    return 1;
}

void CDrawObj::DrawEndHandles(QPainter& dc) const
{
    if (!(m_flags & kDrawSelected) || m_points.empty())
        return;
    DrawHandle(dc, 0);
    DrawHandle(dc, int(m_points.size()) - 1);
}

void CDrawObj::WriteLineHead(ByteWriter& w) const
{
    w.U32(m_penColour).U8(uint8_t(m_penStyle)).U8(uint8_t(m_width));
}

void CDrawObj::WriteClosedHead(ByteWriter& w) const
{
    WriteLineHead(w);
    w.U32(m_fillColour).U8(uint8_t(m_fillStyle));
}

void CDrawObj::WritePoints(ByteWriter& w) const
{
    w.U32(uint32_t(m_points.size()));
    for (uint32_t p : m_points)
        w.U32(p);
}

void CDrawObj::ReadPoints(ByteReader& r)
{
    const uint32_t n = r.U32();
    // A count larger than the body holds yields the points that are there.
    const size_t present = std::min<size_t>(n, r.Remaining() / 4);
    m_points.reserve(m_points.size() + present);
    for (size_t i = 0; i < present; ++i)
        m_points.push_back(r.U32());
}

void CDrawObj::SetupReceived(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const DrawStyle& style)
{
    DrawStyleBlock block;
    block.owner = owner;
    block.key1 = key1;
    block.key2 = key2;
    block.flags = 0;
    block.style = style;
    block.style.font = LogFont{};
    block.boardId = boardId;
    Setup(block);
}

void CDrawObj::ReadLineHead(ByteReader& r, DrawStyle& style)
{
    style.penColour = r.U32();
    style.penStyle = r.U8();
    style.width = r.U8();
}

void CDrawObj::ReadClosedHead(ByteReader& r, DrawStyle& style)
{
    ReadLineHead(r, style);
    style.fillColour = r.U32();
    style.fillStyle = r.U8();
}

void CDrawObj::UnpackLineBody(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                              size_t length)
{
    ByteReader r(body, length);
    DrawStyle style = Style();
    ReadLineHead(r, style);
    SetupReceived(boardId, owner, key1, key2, style);
    ReadPoints(r);
}

void CDrawObj::UnpackClosedBody(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                                size_t length)
{
    ByteReader r(body, length);
    DrawStyle style = Style();
    ReadClosedHead(r, style);
    SetupReceived(boardId, owner, key1, key2, style);
    ReadPoints(r);
}

QRect CDrawObj::FigureBox() const
{
    if (m_points.size() < 2)
        return QRect();
    const QPoint a = Point(0);
    const QPoint b = Point(1);
    const BoardRect r = BoardRect{a.x(), a.y(), b.x(), b.y()}.Normalized();
    return QRect(r.left, r.top, std::max(0, r.Width() - 1), std::max(0, r.Height() - 1));
}

std::unique_ptr<CDrawObj> CreateDrawObj(uint32_t type)
{
    switch (type) {
    case kShapePencil:
        return std::make_unique<CDrawPencil>();
    case kShapeLine:
        return std::make_unique<CDrawLine>();
    case kShapeRect:
        return std::make_unique<CDrawRect>();
    case kShapeRoundRect:
        return std::make_unique<CDrawRoundRect>();
    case kShapeCircle:
        return std::make_unique<CDrawCircle>();
    case kShapeEllipse:
        return std::make_unique<CDrawEllipse>();
    case kShapeText:
        return std::make_unique<CDrawText>();
    case kShapePicture:
        return std::make_unique<CDrawPicture>();
    case kShapeGroup:
        return std::make_unique<CDrawGroup>();
    default:
        return nullptr;
    }
}
