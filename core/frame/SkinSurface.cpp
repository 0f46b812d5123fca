#include "core/frame/SkinSurface.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

void CSkinSurface::Resize(QSize size)
{
    if (m_image.size() == size)
        return;
    m_image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(Qt::black);
    m_direct = QRegion();
    m_invalid = QRegion(m_image.rect());
}

void CSkinSurface::Invalidate(QWidget* widget, const QRect& rect)
{
    m_invalid += rect;
    m_direct -= rect;
    if (widget)
        widget->update(rect);
}

void CSkinSurface::InvalidateAll(QWidget* widget)
{
    Invalidate(widget, m_image.rect());
}

void CSkinSurface::MarkDirect(QWidget* widget, const QRect& rect)
{
    m_direct += rect;
    if (widget)
        widget->update(rect);
}

QRegion CSkinSurface::TakeRenderRegion(const QPaintEvent* event)
{
    const QRegion exposed = event->region();
    // Exposed areas get the paint algorithm, except fresh direct drawing that nobody invalidated.
    const QRegion render = (exposed - m_direct) + (m_invalid & exposed);
    m_invalid -= exposed;
    m_direct -= exposed;
    return render;
}

void CSkinSurface::Present(QWidget* widget, const QPaintEvent* event) const
{
    QPainter p(widget);
    p.setClipRegion(event->region());
    p.drawImage(0, 0, m_image);
}
