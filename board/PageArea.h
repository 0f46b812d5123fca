#pragma once

#include <QRect>
#include <QRegion>

#include <cstddef>
#include <vector>

// A part of the whiteboard page that waits to be drawn again: a few rectangles, or their bounding
// box once there are more, so that a burst of changes costs each shape a few rectangle tests and
// the page one pass.
class PageArea
{
public:
    static constexpr size_t kMaxRects = 8;

    // The part of rect that lies on the page joins the area.
    void Add(const QRect& rect);
    void Clear();
    bool IsEmpty() const { return m_rects.empty(); }
    bool Intersects(const QRect& rect) const;
    const std::vector<QRect>& Rects() const { return m_rects; }
    QRect Bound() const { return m_bound; }
    QRegion Region() const;

private:
    std::vector<QRect> m_rects;
    QRect m_bound;
};
