#include "board/DrawGroup.h"

#include "platform/framework/ByteStream.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds half down: trunc, plus one when the fraction is above one half; negative values are
// truncated toward zero. Far values are held within the 32-bit range.
int RoundHalfDown(double v)
{
    if (!std::isfinite(v))
        return 0;
    v = std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    const double t = std::trunc(v);
    return int(t) + (v - t > 0.5 ? 1 : 0);
}

} // namespace

CDrawGroup::~CDrawGroup() = default;

void CDrawGroup::AddChild(std::unique_ptr<CDrawObj> child)
{
    if (child && IsChildType(child->Type()))
        m_children.push_back(std::move(child));
}

void CDrawGroup::SetChildrenStyle(const DrawStyle& style)
{
    for (auto& child : m_children)
        child->SetStyle(style);
}

void CDrawGroup::TakeSnapshot()
{
    if (m_snapshot)
        return;
    m_snapshot = 1;
    const QPoint p1 = PointCount() >= 2 ? Point(1) : QPoint();
    m_baseWidth = p1.x();
    m_baseHeight = p1.y();
    m_basePoints.clear();
    for (const auto& child : m_children)
        m_basePoints.push_back(child->m_points);
    m_aspect = m_baseHeight != 0 ? double(m_baseWidth) / m_baseHeight : 0.0;
}

void CDrawGroup::ScaleChildren()
{
    if (int64_t(m_baseWidth) * m_baseHeight == 0 || PointCount() < 2)
        return;
    const QPoint p0 = Point(0);
    const QPoint p1 = Point(1);
    const double sx = double(p1.x() - p0.x()) / m_baseWidth;
    const double sy = double(p1.y() - p0.y()) / m_baseHeight;
    const size_t children = std::min(m_children.size(), m_basePoints.size());
    for (size_t c = 0; c < children; ++c) {
        CDrawObj& child = *m_children[c];
        const std::vector<uint32_t>& base = m_basePoints[c];
        const size_t n = std::min(base.size(), child.m_points.size());
        for (size_t i = 0; i < n; ++i) {
            const QPoint b = UnpackPoint(base[i]);
            child.SetPoint(i, RoundHalfDown(p0.x() + b.x() * sx), RoundHalfDown(p0.y() + b.y() * sy));
        }
    }
}

int CDrawGroup::LButtonDown(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawDragging) {
        m_last = point;
        for (auto& child : m_children)
            child->m_last = point;
        m_grabbed = HitTestHandle(point.x(), point.y());
    }
    return 1;
}

int CDrawGroup::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawCreating) {
        if (PointCount() >= 2)
            SetPoint(1, point.x(), point.y());
    } else if (m_flags & kDrawDragging) {
        if (m_grabbed < 0 || PointCount() < 2) {
            MoveBy(point.x(), point.y());
            for (auto& child : m_children)
                child->MoveBy(point.x(), point.y());
        } else {
            const auto h = size_t(m_grabbed) % 2;
            MovePoint(int(h), point.x(), point.y());
            // Shift keeps the width-to-height ratio of the snapshot.
            if (m_owner && m_owner->IsShiftDown() && m_aspect != 0 && std::isfinite(m_aspect)) {
                const QPoint moved = Point(h);
                const QPoint other = Point((h + 1) % 2);
                SetPoint(h, moved.x(), RoundHalfDown(std::trunc(other.y() + (moved.x() - other.x()) / m_aspect)));
            }
            ScaleChildren();
        }
    }
    return 1;
}

int CDrawGroup::LButtonUp(CDrawDC*, uint32_t, QPoint)
{
    if (m_flags & kDrawDragging) {
        m_flags &= ~kDrawDragging;
        return 0;
    }
    return 1;
}

uint32_t CDrawGroup::Pack(ByteWriter& out)
{
    const size_t start = out.Size();
    WriteClosedHead(out);
    WritePoints(out);
    out.U32(uint32_t(m_children.size()));
    for (auto& child : m_children) {
        out.U32(child->Type());
        const size_t slot = out.Size();
        out.U32(0);
        out.PatchU32(slot, child->Pack(out));
    }
    return uint32_t(out.Size() - start);
}

void CDrawGroup::Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                        size_t length)
{
    ByteReader r(body, length);
    DrawStyle style = Style();
    ReadClosedHead(r, style);
    SetupReceived(boardId, owner, key1, key2, style);
    ReadPoints(r);
    const uint32_t count = r.U32();
    const bool inPlace = r.Ok() && m_children.size() == count;
    if (!inPlace) {
        // A different list replaces the children; it never adds to them.
        m_children.clear();
        m_snapshot = 0;
    }
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
        const uint32_t type = r.U32();
        const uint32_t size = r.U32();
        if (!r.Ok())
            break;
        const size_t b = std::min<size_t>(size, r.Remaining());
        const uint8_t* childBody = r.Current();
        if (inPlace) {
            std::unique_ptr<CDrawObj>& child = m_children[i];
            // A child of another type is made anew: one type's body never goes into another.
            if (child->Type() != type && IsChildType(type)) {
                child = CreateDrawObj(type);
                m_snapshot = 0;
            }
            if (child->Type() == type)
                child->Unpack(boardId, owner, i, i, childBody, b);
        } else if (IsChildType(type)) {
            std::unique_ptr<CDrawObj> child = CreateDrawObj(type);
            child->Unpack(boardId, owner, i, i, childBody, b);
            m_children.push_back(std::move(child));
        }
        if (!r.Skip(b))
            break;
    }
    TakeSnapshot();
}

BoardRect CDrawGroup::PaintRect() const
{
    BoardRect r = GetBoundRect();
    for (const auto& child : m_children)
        r = r.United(child->PaintRect());
    return r;
}

void CDrawGroup::Draw(QPainter& dc)
{
    if (m_points.empty())
        return;
    for (auto& child : m_children)
        child->Draw(dc);
    DrawEndHandles(dc);
}

size_t CDrawGroup::HeldBytes() const
{
    size_t bytes = HeapBytes(sizeof(CDrawGroup)) + PointBytes() +
                   HeapBytes(m_children.capacity() * sizeof(std::unique_ptr<CDrawObj>)) +
                   HeapBytes(m_basePoints.capacity() * sizeof(std::vector<uint32_t>));
    for (const auto& child : m_children)
        bytes += child->HeldBytes();
    for (const std::vector<uint32_t>& base : m_basePoints)
        bytes += HeapBytes(base.capacity() * sizeof(uint32_t));
    return bytes;
}
