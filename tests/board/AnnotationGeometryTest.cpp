#include "board/ArrowGeometry.h"
#include "board/FloodFill.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

TEST(ArrowHeadPoints, Table)
{
    struct Case
    {
        const char* name;
        int x0, y0, x1, y1, length;
        std::array<int, 6> expected;
    };
    // cos 0.38 * 10 = 9.28 and sin 0.38 * 10 = 3.71, truncated.
    const Case cases[] = {
        {"left to right", 0, 0, 100, 0, 10, {100, 0, 91, -3, 91, 3}},
        {"right to left: barbs right of the tip", 100, 0, 0, 0, 10, {0, 0, 9, -3, 9, 3}},
        {"downwards", 0, 0, 0, 100, 10, {0, 100, -3, 91, 3, 91}},
        {"upwards", 0, 100, 0, 0, 10, {0, 0, 3, 9, -3, 9}},
    };
    for (const Case& c : cases) {
        int out[6] = {};
        ASSERT_TRUE(ArrowHeadPoints(c.x0, c.y0, c.x1, c.y1, out, c.length)) << c.name;
        EXPECT_EQ(std::to_array(out), c.expected) << c.name;
    }
    int out[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(ArrowHeadPoints(5, 5, 5, 5, out, 10));
    EXPECT_EQ(out[0], 7) << "no head for a line without direction";
}

TEST(PointOnRectSide, WalksTheSidesClockwise)
{
    struct Case
    {
        int side;
        QPoint first, second;
    };
    for (const Case& c : {Case{1, {15, 20}, {22, 20}}, Case{2, {110, 25}, {110, 32}}, Case{3, {105, 80}, {98, 80}},
                          Case{4, {10, 75}, {10, 68}}}) {
        EXPECT_EQ(PointOnRectSide(10, 20, 110, 80, c.side, 5, 7, true), c.first) << c.side;
        EXPECT_EQ(PointOnRectSide(10, 20, 110, 80, c.side, 5, 7, false), c.second) << c.side;
    }
}

TEST(CalloutPolygon, OneWedgeOnTheTopOrTheBottom)
{
    const QRect box(QPoint(10, 20), QPoint(110, 80));
    const CalloutWedge top{{50, 0}, 1, 40, 20};
    EXPECT_EQ(CalloutPolygon(box, {top}),
              (std::vector<QPoint>{{10, 20}, {50, 20}, {50, 0}, {70, 20}, {110, 20}, {110, 80}, {10, 80}}));
    const CalloutWedge bottom{{60, 120}, 3, 40, 20};
    EXPECT_EQ(CalloutPolygon(box, {bottom}),
              (std::vector<QPoint>{{10, 20}, {110, 20}, {110, 80}, {70, 80}, {60, 120}, {50, 80}, {10, 80}}));
}

TEST(CalloutPolygon, WedgesOfOneSideGoInTheOrderOfTheirOffsets)
{
    const QRect box(QPoint(0, 0), QPoint(100, 50));
    const CalloutWedge late{{80, -10}, 1, 60, 10};
    const CalloutWedge early{{20, -10}, 1, 10, 10};
    const std::vector<QPoint> points = CalloutPolygon(box, {late, early});
    ASSERT_EQ(points.size(), 10u);
    EXPECT_EQ(points[1], QPoint(10, 0));
    EXPECT_EQ(points[4], QPoint(60, 0));
    EXPECT_LT(CompareCalloutWedges(early, late), 0);
    EXPECT_GT(CompareCalloutWedges({{}, 2, 0, 1}, {{}, 1, 90, 1}), 0);
    // More wedges than ten points hold are not drawn.
    EXPECT_TRUE(CalloutPolygon(box, {early, late, early}).empty());
}

TEST(FloodFill, FillsTheConnectedAreaOfTheSeedsColourOnly)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setPen(Qt::black);
        p.drawRect(5, 5, 20, 15); // a closed outline: inside and outside are apart
    }
    const int filled = FloodFillSurface(image, QPoint(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(filled, 19 * 14);
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(24, 19), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));
    // A concave area reaches round its bends; the seed's own colour fills nothing.
    QImage u(10, 10, QImage::Format_RGB32);
    u.fill(Qt::white);
    for (int y = 0; y < 8; ++y)
        u.setPixel(5, y, qRgb(0, 0, 0));
    EXPECT_EQ(FloodFillSurface(u, QPoint(0, 0), qRgb(0, 0, 255)), 100 - 8);
    EXPECT_EQ(FloodFillSurface(u, QPoint(0, 0), qRgb(0, 0, 255)), 0);
    EXPECT_EQ(FloodFillSurface(u, QPoint(-1, 3), qRgb(0, 0, 255)), 0);
}

} // namespace
