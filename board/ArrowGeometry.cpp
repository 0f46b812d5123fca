#include "board/ArrowGeometry.h"

#include <QColor>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBarbAngle = 0.38;
constexpr size_t kMaxCalloutPoints = 10;

} // namespace

QColor ColourOf(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

bool ArrowHeadPoints(int x0, int y0, int x1, int y1, int out[6], int length)
{
    const double dx = double(x1) - x0;
    const double dy = double(y1) - y0;
    const double l = std::sqrt(dx * dx + dy * dy);
    if (l == 0.0)
        return false;
    const double a = std::asin(dy / l);
    out[0] = x1;
    out[1] = y1;
    const double angles[2] = {a + kBarbAngle, a - kBarbAngle};
    for (int i = 0; i < 2; ++i) {
        const int cx = int(std::trunc(std::cos(angles[i]) * length));
        const int cy = int(std::trunc(std::sin(angles[i]) * length));
        out[2 + 2 * i] = x1 > x0 ? x1 - cx : x1 + cx;
        out[3 + 2 * i] = y1 - cy;
    }
    return true;
}

void DrawArrow(QPainter& dc, int xA, int yA, int xB, int yB, int style, int ends, int width, uint32_t penColour,
               uint32_t brushColour)
{
    dc.save();
    dc.setPen(QPen(ColourOf(penColour), width, Qt::SolidLine));
    dc.setBrush(ColourOf(brushColour));
    const int size = 4 * width + 2;
    for (int pass = 0; pass < 2; ++pass) {
        const bool atA = pass == 0;
        if (atA && ends != 0 && ends != 2)
            continue;
        if (!atA && ends != 1 && ends != 2)
            continue;
        const int cx = atA ? xA : xB;
        const int cy = atA ? yA : yB;
        if (style == 1 || style == 2) {
            int p[6];
            const bool ok = atA ? ArrowHeadPoints(xB, yB, xA, yA, p, size) : ArrowHeadPoints(xA, yA, xB, yB, p, size);
            if (ok) {
                const QPoint points[3] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}};
                dc.drawPolygon(points, 3, Qt::WindingFill);
            }
        } else if (style == 3) {
            const QPoint points[4] = {{cx, cy - size}, {cx + size, cy}, {cx, cy + size}, {cx - size, cy}};
            dc.drawPolygon(points, 4, Qt::WindingFill);
        } else if (style == 4) {
            dc.drawEllipse(QRect(QPoint(cx - size, cy - size), QPoint(cx + size, cy + size)));
        }
    }
    dc.restore();
}

QPoint PointOnRectSide(int left, int top, int right, int bottom, int side, int o, int w, bool first)
{
    switch (side) {
    case 1:
        return first ? QPoint(left + o, top) : QPoint(left + o + w, top);
    case 2:
        return first ? QPoint(right, top + o) : QPoint(right, top + o + w);
    case 3:
        return first ? QPoint(right - o, bottom) : QPoint(right - o - w, bottom);
    case 4:
        return first ? QPoint(left, bottom - o) : QPoint(left, bottom - o - w);
    default:
        return QPoint(left, top);
    }
}

int CompareCalloutWedges(const CalloutWedge& a, const CalloutWedge& b)
{
    if (a.side != b.side)
        return a.side < b.side ? -1 : 1;
    if (a.offset != b.offset)
        return a.offset < b.offset ? -1 : 1;
    return 0;
}

std::vector<QPoint> CalloutPolygon(const QRect& r, std::vector<CalloutWedge> wedges)
{
    std::stable_sort(wedges.begin(), wedges.end(),
                     [](const CalloutWedge& a, const CalloutWedge& b) { return CompareCalloutWedges(a, b) < 0; });
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const QPoint corners[5] = {{}, {left, top}, {right, top}, {right, bottom}, {left, bottom}};
    std::vector<QPoint> points;
    int added = 0; // corners 1..added are in
    for (const CalloutWedge& w : wedges) {
        if (w.side < 1 || w.side > 4)
            continue;
        while (added < w.side)
            points.push_back(corners[++added]);
        points.push_back(PointOnRectSide(left, top, right, bottom, w.side, w.offset, w.width, true));
        points.push_back(w.tip);
        points.push_back(PointOnRectSide(left, top, right, bottom, w.side, w.offset, w.width, false));
    }
    while (added < 4)
        points.push_back(corners[++added]);
    if (points.size() > kMaxCalloutPoints)
        return {};
    return points;
}

void DrawCallout(QPainter& dc, const QRect& rect, const std::vector<CalloutWedge>& wedges, uint32_t penColour,
                 uint32_t brushColour)
{
    const std::vector<QPoint> points = CalloutPolygon(rect, wedges);
    if (points.empty())
        return;
    dc.save();
    dc.setPen(QPen(ColourOf(penColour), 1));
    dc.setBrush(ColourOf(brushColour));
    dc.drawPolygon(points.data(), int(points.size()));
    dc.restore();
}
