#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

class QPainter;

// Free drawing routines of the annotation board: the arrow head of the arrow tool and the callout,
// a box with pointed wedges. They keep no state. Colours are 0x00BBGGRR values.

// The three corners of an arrow head at (x1, y1) for the line from (x0, y0): tip x, tip y, then the
// barbs at a + 0.38 and a - 0.38 rad. False (out untouched) for a line of length 0.
bool ArrowHeadPoints(int x0, int y0, int x1, int y1, int out[6], int length);

// End marks of the line between A and B: ends 0 at A, 1 at B, 2 at both; style 1 or 2 a triangle,
// 3 a diamond, 4 a circle, any other none. The line itself is the caller's.
void DrawArrow(QPainter& dc, int xA, int yA, int xB, int yB, int style, int ends, int width, uint32_t penColour,
               uint32_t brushColour);

// One end of a wedge's base on side 1 (top), 2 (right), 3 (bottom) or 4 (left), walking clockwise.
QPoint PointOnRectSide(int left, int top, int right, int bottom, int side, int offset, int width, bool first);

struct CalloutWedge
{
    QPoint tip;
    int side = 1;
    int offset = 0;
    int width = 0;
};

// Wedges in drawing order: by side, then by offset.
int CompareCalloutWedges(const CalloutWedge& a, const CalloutWedge& b);
// The callout's polygon, clockwise from the top-left corner; at most ten points (empty when n is
// more than the polygon can hold).
std::vector<QPoint> CalloutPolygon(const QRect& rect, std::vector<CalloutWedge> wedges);
void DrawCallout(QPainter& dc, const QRect& rect, const std::vector<CalloutWedge>& wedges, uint32_t penColour,
                 uint32_t brushColour);

// A 0x00BBGGRR value as a colour.
QColor ColourOf(uint32_t colorRef);
