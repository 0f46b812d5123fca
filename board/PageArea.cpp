#include "board/PageArea.h"

#include "board/BoardTypes.h"

#include <algorithm>

void PageArea::Add(const QRect& rect)
{
    const QRect r = rect.normalized().intersected(QRect(0, 0, kPageWidth, kPageHeight));
    if (r.isEmpty())
        return;
    if (std::any_of(m_rects.begin(), m_rects.end(), [&](const QRect& held) { return held.contains(r); }))
        return;
    m_bound |= r;
    m_rects.push_back(r);
    if (m_rects.size() > kMaxRects)
        m_rects.assign(1, m_bound);
}

void PageArea::Clear()
{
    m_rects.clear();
    m_bound = QRect();
}

bool PageArea::Intersects(const QRect& rect) const
{
    if (!m_bound.intersects(rect))
        return false;
    return std::any_of(m_rects.begin(), m_rects.end(), [&](const QRect& held) { return held.intersects(rect); });
}

QRegion PageArea::Region() const
{
    QRegion region;
    for (const QRect& r : m_rects)
        region += r;
    return region;
}
