// Hit tests, handles, bounding rectangles and the mouse rules of each shape, as tables.

#include "tests/board/BoardTestUtil.h"

#include "board/DrawCircle.h"
#include "board/DrawEllipse.h"
#include "board/DrawLine.h"
#include "board/DrawPencil.h"
#include "board/DrawRect.h"
#include "board/DrawRoundRect.h"
#include "board/DrawText.h"

#include <gtest/gtest.h>

namespace {

template <class Shape> std::unique_ptr<Shape> Make(QPoint a, QPoint b, uint32_t fill = kFillHollow, uint32_t width = 2)
{
    auto s = std::make_unique<Shape>();
    s->m_fillStyle = fill;
    s->m_width = width;
    s->AddPoint(a.x(), a.y());
    s->AddPoint(b.x(), b.y());
    return s;
}

struct HitCase
{
    int x;
    int y;
    bool hit;
};

void ExpectHits(const CDrawObj& shape, std::initializer_list<HitCase> cases, const char* what)
{
    for (const HitCase& c : cases)
        EXPECT_EQ(shape.HitTest(c.x, c.y), c.hit) << what << " at (" << c.x << ", " << c.y << ")";
}

TEST(HitTest, LineByDistanceSum)
{
    auto line = Make<CDrawLine>({0, 0}, {100, 100});
    ExpectHits(*line,
               {
                   {60, 40, true},   // trunc(144.2) - 141 = 3
                   {65, 35, false},  // 147 - 141 = 6
                   {100, 0, false},  // inside the bounding box but far from the segment
                   {0, 0, true},     // an end point
                   {100, 100, true}, // the other end
                   {-6, -6, false},  // inside the box, which reaches 6 past the ends, but off the segment
                   {50, 50, true},
               },
               "line");
    // Selected, the whole box hits.
    line->m_flags = kDrawSelected;
    EXPECT_TRUE(line->HitTest(100, 0));
    EXPECT_EQ(line->GetBoundRect(), (BoardRect{-6, -6, 106, 106}));
}

TEST(HitTest, HollowRectangleOnlyNearItsOutline)
{
    auto rect = Make<CDrawRect>({100, 100}, {300, 300});
    ExpectHits(*rect,
               {
                   {105, 200, true},  // 5 inside the left edge
                   {95, 200, true},   // 5 outside
                   {93, 200, false},  // 7 outside: beyond the bounding box
                   {200, 200, false}, // the middle
                   {106, 200, false}, // where the inner rectangle begins
               },
               "hollow rect");
    for (uint32_t fill : {kFillSolid, kFillHatchCross}) {
        auto filled = Make<CDrawRect>({100, 100}, {300, 300}, fill);
        EXPECT_TRUE(filled->HitTest(200, 200)) << fill;
    }
    rect->m_flags = kDrawSelected;
    EXPECT_TRUE(rect->HitTest(200, 200));
    // The round rectangle uses the same rule.
    auto round = Make<CDrawRoundRect>({100, 100}, {300, 300});
    EXPECT_FALSE(round->HitTest(200, 200));
    EXPECT_TRUE(round->HitTest(101, 200));
}

TEST(HitTest, CircleRingAndFilledDisc)
{
    auto circle = Make<CDrawCircle>({100, 100}, {200, 200}); // centre (150, 150), radius 50
    ExpectHits(*circle, {{196, 150, true}, {204, 150, true}, {150, 150, false}, {194, 150, false}, {205, 150, false}},
               "hollow circle");
    auto disc = Make<CDrawCircle>({100, 100}, {200, 200}, kFillSolid);
    ExpectHits(*disc, {{150, 150, true}, {204, 150, true}, {205, 150, false}}, "filled circle");
}

TEST(HitTest, EllipseByFocalSum)
{
    // 200 wide and 100 high: foci on the horizontal axis.
    auto ellipse = Make<CDrawEllipse>({0, 0}, {200, 100});
    ExpectHits(*ellipse, {{0, 50, true}, {200, 50, true}, {100, 0, true}, {100, 50, false}}, "hollow ellipse");
    auto tall = Make<CDrawEllipse>({0, 0}, {100, 200});
    ExpectHits(*tall, {{50, 0, true}, {50, 100, false}, {0, 100, true}}, "tall ellipse");
    auto filled = Make<CDrawEllipse>({0, 0}, {200, 100}, kFillSolid);
    EXPECT_TRUE(filled->HitTest(100, 50));
}

TEST(HitTest, PencilBySegmentBoxes)
{
    CDrawPencil pencil;
    EXPECT_EQ(pencil.GetBoundRect(), BoardRect{});
    for (QPoint p : {QPoint(0, 0), QPoint(100, 0), QPoint(100, 100)})
        pencil.AddPoint(p.x(), p.y());
    ExpectHits(pencil, {{50, 3, true}, {97, 50, true}, {50, 50, false}, {-7, 0, false}}, "pencil");
    // The bounding rectangle includes the last point; a stroke has no handles.
    EXPECT_EQ(pencil.GetBoundRect(), (BoardRect{-6, -6, 106, 106}));
    EXPECT_EQ(pencil.HitTestHandle(0, 0), -1);
}

TEST(HitTest, HandlesAreEightPixelSquaresAroundThePoints)
{
    auto line = Make<CDrawLine>({10, 10}, {50, 50});
    struct Case
    {
        int x;
        int y;
        int handle;
    } cases[] = {{10, 10, 0}, {6, 6, 0}, {13, 13, 0}, {14, 14, -1}, {5, 10, -1}, {50, 50, 1}, {30, 30, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(line->HitTestHandle(c.x, c.y), c.handle) << c.x << "," << c.y;
    // A text box has no handles either.
    CDrawText text;
    text.AddPoint(0, 0);
    text.AddPoint(10, 10);
    EXPECT_EQ(text.HitTestHandle(0, 0), -1);
}

TEST(MouseRules, LineEndDragMovesOneEndElsewhereBoth)
{
    auto line = Make<CDrawLine>({10, 10}, {50, 50});
    line->m_flags = kDrawSelected | kDrawDragging;
    line->LButtonDown(nullptr, 0, QPoint(50, 50));
    line->MouseMove(nullptr, 0, QPoint(60, 70));
    EXPECT_EQ(line->LButtonUp(nullptr, 0, QPoint(60, 70)), 0);
    EXPECT_EQ(line->Point(0), QPoint(10, 10));
    EXPECT_EQ(line->Point(1), QPoint(60, 70));
    line->m_flags = kDrawSelected | kDrawDragging;
    line->LButtonDown(nullptr, 0, QPoint(30, 35));
    line->MouseMove(nullptr, 0, QPoint(31, 36));
    EXPECT_EQ(line->Point(0), QPoint(11, 11));
    EXPECT_EQ(line->Point(1), QPoint(61, 71));
    EXPECT_EQ(line->LButtonUp(nullptr, 0, QPoint()), 0);
    // Nothing to send when neither creating nor dragging.
    EXPECT_EQ(line->LButtonUp(nullptr, 0, QPoint()), 1);
}

TEST(MouseRules, CircleIsDrawnSquareFromItsStart)
{
    CDrawCircle circle;
    circle.m_flags = kDrawCreating | kDrawSelected;
    circle.LButtonDown(nullptr, 0, QPoint(100, 100));
    // Up and to the right: the height follows x - x0, so the box extends downward.
    circle.MouseMove(nullptr, 0, QPoint(140, 20));
    EXPECT_EQ(circle.Point(1), QPoint(140, 140));
    EXPECT_EQ(circle.LButtonUp(nullptr, 0, QPoint(140, 20)), 0);
    // Reshaping by a handle keeps it square.
    circle.m_flags = kDrawSelected | kDrawDragging;
    circle.LButtonDown(nullptr, 0, QPoint(140, 140));
    circle.MouseMove(nullptr, 0, QPoint(150, 130));
    EXPECT_EQ(circle.Point(1), QPoint(150, 150));
}

TEST(MouseRules, PencilClickHoldsTwoPointsAndAlwaysMovesWhole)
{
    CDrawPencil pencil;
    pencil.m_flags = kDrawCreating;
    pencil.LButtonDown(nullptr, 0, QPoint(5, 5));
    EXPECT_EQ(pencil.LButtonUp(nullptr, 0, QPoint(5, 5)), 0);
    EXPECT_EQ(pencil.PointCount(), 2u);
    pencil.m_flags = kDrawDragging;
    pencil.LButtonDown(nullptr, 0, QPoint(5, 5));
    pencil.MouseMove(nullptr, 0, QPoint(8, 9));
    EXPECT_EQ(pencil.Point(0), QPoint(8, 9));
    EXPECT_EQ(pencil.Point(1), QPoint(8, 9));
}

} // namespace
