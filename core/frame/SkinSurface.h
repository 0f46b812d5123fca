#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

class QPainter;
class QPaintEvent;
class QWidget;

// What a skinned pane shows, kept as an image: the pane draws buttons into it at once (as into a
// client DC, between paints), and its paint handler repaints only the areas that were invalidated
// or exposed. An area drawn directly and not invalidated since keeps its drawing through the next
// paint, so a highlight is not wiped by the paint that puts it on screen.
class CSkinSurface
{
public:
    // The whole pane needs its paint; the image follows the widget's size.
    void Resize(QSize size);
    const QImage& Image() const { return m_image; }

    // An area whose look must come from the paint algorithm.
    void Invalidate(QWidget* widget, const QRect& rect);
    void InvalidateAll(QWidget* widget);
    // rect of the image was drawn outside the paint handler and goes on screen as it is.
    void MarkDirect(QWidget* widget, const QRect& rect);

    // For the paint handler: the part of the event's area that the pane's paint algorithm must
    // draw into the image (clip the painter of Image() to it); then Present copies the event's
    // area to the widget.
    QRegion TakeRenderRegion(const QPaintEvent* event);
    QImage& MutableImage() { return m_image; }
    void Present(QWidget* widget, const QPaintEvent* event) const;

private:
    QImage m_image;
    QRegion m_invalid;
    QRegion m_direct;
};
