// A pencil stroke drawn mouse step by mouse step: each step redraws only around its new segment, and
// what the window shows is, pixel for pixel, the whole stroke drawn at once over the page; a dashed
// stroke's pattern runs on from segment to segment as along one line.

#include "tests/board/BoardTestUtil.h"

#include "board/DrawPainting.h"
#include "board/DrawPencil.h"

#include <QPainter>

#include <random>

#include <gtest/gtest.h>

namespace {

enum class Path { Sweep, Scribble, Zigzag, Jumps };

struct StrokeCase
{
    const char* name;
    Path path;
    uint32_t width;
    uint32_t penStyle;
    int steps;
};

std::vector<QPoint> StrokePoints(Path path, int steps)
{
    std::vector<QPoint> out;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> step(-9, 9);
    QPoint at(300, 300);
    for (int i = 0; i < steps; ++i) {
        switch (path) {
        case Path::Sweep:
            out.emplace_back(60 + (i * 3) % 700, 60 + (i / 40) * 7);
            break;
        case Path::Scribble:
            // A random walk kept in a small square, so the stroke crosses itself again and again.
            at += QPoint(step(rng), step(rng));
            at.setX(std::clamp(at.x(), 250, 350));
            at.setY(std::clamp(at.y(), 250, 350));
            out.push_back(at);
            break;
        case Path::Zigzag:
            // Sharp turns and repeated points.
            out.emplace_back(200 + (i % 2) * 40, 200 + (i / 3) * 2);
            break;
        case Path::Jumps:
            // Long segments at every angle across one area, each crossing many others.
            out.emplace_back(150 + int(rng() % 300), 150 + int(rng() % 300));
            break;
        }
    }
    return out;
}

// The page as drawn plus the stroke in hand drawn whole, without a clip.
QImage WholeStroke(const CDrawBoard& board)
{
    QImage image = board.BackBitmap().copy();
    QPainter p(&image);
    board.Current()->Draw(p);
    return image;
}

class PencilStroke : public ::testing::TestWithParam<StrokeCase>
{
};

TEST_P(PencilStroke, StepByStepIsTheWholeStrokeAndEachStepRedrawsOnlyItsSegment)
{
    const StrokeCase& c = GetParam();
    BoardFixture f;
    // A shape under the stroke, so that the page behind it is not plain.
    f.Apply(
        Concat(Header(0, 9, 1, kShapeRect), ClosedBody(0x0000FF, 0, 3, 0x00FF00, kFillSolid, {{240, 240}, {330, 330}})),
        9);
    f.board.BlitBack(&f.dc);
    f.board.m_tool = ID_DRAW_PENCIL;
    f.board.m_style.width = c.width;
    f.board.m_style.penStyle = c.penStyle;
    f.board.m_style.penColour = 0x203040;
    const std::vector<QPoint> points = StrokePoints(c.path, c.steps);
    f.Down(points[0].x(), points[0].y());
    for (size_t i = 1; i < points.size(); ++i) {
        f.dc.changed.clear();
        f.Move(points[i].x(), points[i].y());
        // What the step copied to the window is the box of its new segment, grown by the pen.
        const int grow = int(c.width) + 4;
        const QPoint a = points[i - 1], b = points[i];
        const QRect segment = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                    QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())))
                                  .adjusted(-grow, -grow, grow, grow);
        ASSERT_EQ(f.dc.changed.size(), 1u);
        EXPECT_TRUE(segment.contains(f.dc.changed[0])) << "step " << i;
        if (i % 97 == 0 || i + 1 == points.size()) {
            ASSERT_EQ(DifferentPixels(f.dc.surface, WholeStroke(f.board)), 0) << "after step " << i;
        }
    }
    f.Up(points.back().x(), points.back().y());
    EXPECT_EQ(f.sent.size(), 1u);
}

const StrokeCase kStrokes[] = {
    {"Sweep2", Path::Sweep, 2, kPenSolid, 900},
    {"Sweep1Dashed", Path::Sweep, 1, kPenDash, 400},
    {"Sweep1Dotted", Path::Sweep, 1, kPenDot, 400},
    {"Scribble1", Path::Scribble, 1, kPenSolid, 700},
    {"Scribble3", Path::Scribble, 3, kPenSolid, 700},
    {"Scribble9", Path::Scribble, 9, kPenSolid, 500},
    {"Scribble1Dashed", Path::Scribble, 1, kPenDash, 700},
    {"Scribble1Dotted", Path::Scribble, 1, kPenDot, 700},
    {"Scribble1DashDot", Path::Scribble, 1, kPenDashDot, 400},
    {"Scribble1DashDotDot", Path::Scribble, 1, kPenDashDotDot, 400},
    {"Zigzag6", Path::Zigzag, 6, kPenSolid, 300},
    {"Zigzag1Dotted", Path::Zigzag, 1, kPenDot, 300},
    {"Scribble2", Path::Scribble, 2, kPenSolid, 400},
    {"Scribble4", Path::Scribble, 4, kPenSolid, 400},
    {"Scribble5", Path::Scribble, 5, kPenSolid, 400},
    {"Scribble8", Path::Scribble, 8, kPenSolid, 300},
    {"Scribble20", Path::Scribble, 20, kPenSolid, 200},
    {"Jumps1", Path::Jumps, 1, kPenSolid, 200},
    {"Jumps2", Path::Jumps, 2, kPenSolid, 200},
    {"Jumps7", Path::Jumps, 7, kPenSolid, 150},
    {"Jumps1Dashed", Path::Jumps, 1, kPenDash, 150},
    {"Jumps1DashDot", Path::Jumps, 1, kPenDashDot, 150},
};

INSTANTIATE_TEST_SUITE_P(Strokes, PencilStroke, ::testing::ValuesIn(kStrokes),
                         [](const ::testing::TestParamInfo<StrokeCase>& info) { return std::string(info.param.name); });

struct LineCase
{
    uint32_t penStyle;
    QPoint direction;
    int spacing; // pixels along the longer axis from one mouse step to the next
};

// A dashed or dotted stroke whose mouse steps all lie on one straight line (across the page, up it,
// back and forth along the diagonals; steps shorter and longer than the pattern) shows, step by step
// and once sent, exactly that line drawn at once: each segment takes the pattern up where the one
// before left it.
TEST(PencilStroke, DashedStepsAlongALineAreThatLineDrawnAtOnce)
{
    std::vector<LineCase> cases;
    for (const uint32_t style : {kPenDash, kPenDot, kPenDashDot, kPenDashDotDot})
        for (const QPoint direction : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1), QPoint(1, 1),
                                       QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1)})
            for (const int spacing : {1, 5, 13})
                cases.push_back({style, direction, spacing});
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.penStyle << " direction " << c.direction.x() << ","
                                        << c.direction.y() << " spacing " << c.spacing);
        BoardFixture f;
        f.board.BlitBack(&f.dc);
        f.board.m_style.width = 1;
        f.board.m_style.penStyle = c.penStyle;
        const QPoint start(500, 380);
        const int steps = 300 / c.spacing;
        const QPoint end = start + c.direction * c.spacing * steps;
        f.Down(start.x(), start.y());
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = start + c.direction * c.spacing * i;
            f.Move(at.x(), at.y());
        }
        QImage line(kPageWidth, kPageHeight, QImage::Format_RGB32);
        line.fill(Qt::white);
        {
            QPainter p(&line);
            p.setPen(MakeGdiPen(c.penStyle, 1, 0));
            p.drawLine(start, end);
        }
        ASSERT_EQ(DifferentPixels(f.dc.surface, line), 0) << "on the window";
        f.Up(end.x(), end.y());
        ASSERT_EQ(DifferentPixels(f.board.BackBitmap(), line), 0) << "on the page";
    }
}

// A shape from the class that lands while a stroke is being drawn changes the page under it: each
// step after it shows its area as the stroke over the new page, not over the one it started on.
TEST(PencilStroke, StepsAfterAShapeFromTheClassDrawOverTheNewPage)
{
    BoardFixture f;
    f.board.BlitBack(&f.dc);
    f.board.m_style.width = 3;
    const std::vector<QPoint> points = StrokePoints(Path::Scribble, 400);
    f.Down(points[0].x(), points[0].y());
    int overShape = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        if (i == 200)
            f.Apply(Concat(Header(0, 9, 7, kShapeRect),
                           ClosedBody(0x0000FF, 0, 3, 0x00FF00, kFillSolid, {{260, 260}, {340, 340}})),
                    9);
        f.dc.changed.clear();
        f.Move(points[i].x(), points[i].y());
        if (i < 200)
            continue;
        ASSERT_EQ(f.dc.changed.size(), 1u);
        const QRect step = f.dc.changed[0];
        const QImage whole = WholeStroke(f.board);
        ASSERT_EQ(DifferentPixels(f.dc.surface.copy(step), whole.copy(step)), 0) << "step " << i;
        overShape += step.intersects(QRect(260, 260, 80, 80));
    }
    EXPECT_GT(overShape, 0);
}

// A stroke that is moved after it was drawn is drawn whole again at its new place.
TEST(PencilStroke, MovedAfterDrawingIsDrawnWholeAtItsNewPlace)
{
    BoardFixture f;
    f.board.BlitBack(&f.dc);
    const std::vector<QPoint> points = StrokePoints(Path::Scribble, 300);
    f.Down(points[0].x(), points[0].y());
    for (size_t i = 1; i < points.size(); ++i)
        f.Move(points[i].x(), points[i].y());
    f.Up(points.back().x(), points.back().y());
    f.board.m_tool = ID_DRAW_OBJECT;
    const QPoint grab = points.back();
    ASSERT_TRUE(f.board.Current()->HitTest(grab.x(), grab.y()));
    f.Down(grab.x(), grab.y());
    f.Move(grab.x() + 150, grab.y() + 40);
    EXPECT_EQ(DifferentPixels(f.dc.surface, WholeStroke(f.board)), 0);
}

} // namespace
