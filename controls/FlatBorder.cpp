#include "controls/FlatBorder.h"

#include <QPainter>
#include <QPalette>

void Draw3dRect(QPainter& dc, QRect r, QColor topLeft, QColor bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const int l = r.left();
    const int t = r.top();
    const int rr = l + r.width() - 1;
    const int b = t + r.height() - 1;
    dc.fillRect(QRect(l, t, r.width() - 1, 1), topLeft);
    dc.fillRect(QRect(l, t, 1, r.height() - 1), topLeft);
    dc.fillRect(QRect(rr, t, 1, r.height()), bottomRight);
    dc.fillRect(QRect(l, b, r.width(), 1), bottomRight);
}

void DrawFlatBorder(QPainter& dc, const QPalette& pal, QRect r, int arrowWidth, bool enabled, int state)
{
    const QColor face = pal.color(QPalette::Button);
    const QColor shadow = pal.color(QPalette::Mid);
    const QColor light = pal.color(QPalette::Light);
    Draw3dRect(dc, r, state == FlatBorderFlat ? face : shadow, state == FlatBorderFlat ? face : light);
    r.adjust(1, 1, -1, -1);
    Draw3dRect(dc, r, enabled ? face : light, enabled ? face : light);
    r.adjust(1, 1, -1, -1);
    r.setLeft(r.left() + r.width() - arrowWidth);
    Draw3dRect(dc, r, face, face);
    r.adjust(1, 1, -1, -1);
    Draw3dRect(dc, r, face, face);
    if (!enabled)
        return;
    r.adjust(0, -1, 0, 1);
    switch (state) {
    case FlatBorderFlat:
        Draw3dRect(dc, r, light, light);
        r.adjust(-1, 0, 0, 0);
        Draw3dRect(dc, r, light, light);
        break;
    case FlatBorderRaised:
        Draw3dRect(dc, r, light, shadow);
        break;
    case FlatBorderPressed:
        Draw3dRect(dc, r.translated(1, 1), shadow, light);
        break;
    default:
        break;
    }
}

void DrawEdge(QPainter& dc, const QPalette& pal, QRect r, bool raised)
{
    const QColor light = pal.color(QPalette::Light);
    const QColor mid = pal.color(QPalette::Mid);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor midlight = pal.color(QPalette::Midlight);
    if (raised) {
        Draw3dRect(dc, r, midlight, dark);
        Draw3dRect(dc, r.adjusted(1, 1, -1, -1), light, mid);
    } else {
        Draw3dRect(dc, r, mid, light);
        Draw3dRect(dc, r.adjusted(1, 1, -1, -1), dark, midlight);
    }
}
