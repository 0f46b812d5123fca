// The board's repaint of received changes: what it draws again piece by piece is, pixel for pixel,
// the page a whole rebuild makes, on the page picture and on the window's picture with its
// selection marks; a burst of messages is shown once.

#include "tests/board/BoardTestUtil.h"

#include "board/DrawingFile.h"

#include <QPainter>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kDrawer = 5;

// A window that repaints on its next turn (deferred) or cannot be asked to (at once); either way it
// shows the whole page again when told to, as the canvas does. One that follows shows the page a
// message names, as the canvas has its view do.
class RepaintOwner : public FakeOwner
{
public:
    bool PostRepaint() override
    {
        ++posted;
        return deferred;
    }
    void InvalidateBoard() override
    {
        FakeOwner::InvalidateBoard();
        if (board && dc)
            board->BlitBack(dc);
    }
    void OnBoardChanged(uint32_t page) override
    {
        FakeOwner::OnBoardChanged(page);
        if (follows && board)
            board->SelectPage(page, dc);
    }

    bool deferred = false;
    bool follows = false;
    int posted = 0;
    CDrawBoard* board = nullptr;
    CDrawDC* dc = nullptr;
};

struct RepaintFixture
{
    explicit RepaintFixture(bool deferred)
    {
        owner.deferred = deferred;
        owner.board = &board;
        owner.dc = &dc;
        board.Init(
            &owner, 7, [this](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); }, &env);
        board.BlitBack(&dc);
    }
    void Apply(const std::vector<uint8_t>& m, uint32_t sender = kDrawer)
    {
        board.ApplyMessage(&dc, m.data(), m.size(), sender);
    }
    // The end of a turn of the window's event loop.
    void EndTurn()
    {
        if (owner.deferred)
            board.Repaint(&dc);
    }
    void Click(UINT tool, QPoint at)
    {
        board.m_tool = tool;
        board.OnLButtonDown(&dc, 1, at);
        board.OnLButtonUp(&dc, 0, at);
    }
    void Drag(UINT tool, QPoint from, QPoint to)
    {
        board.m_tool = tool;
        board.OnLButtonDown(&dc, 1, from);
        board.OnMouseMove(&dc, 1, (from + to) / 2);
        board.OnMouseMove(&dc, 1, to);
        board.OnLButtonUp(&dc, 0, to);
    }

    RepaintOwner owner;
    FakeBoardEnv env;
    FakeDC dc;
    CDrawBoard board;
    std::vector<std::vector<uint8_t>> sent;
};

std::vector<uint8_t> Shape(uint32_t page, uint32_t key, uint32_t type, const std::vector<uint8_t>& body)
{
    return Concat(Header(page, kDrawer, key, type), body);
}

std::vector<uint8_t> Line(uint32_t page, uint32_t key, uint8_t width, QPoint a, QPoint b, COLORREF colour = 0x2060C0)
{
    return Shape(page, key, kShapeLine, LineBody(colour, kPenSolid, width, {a, b}));
}

std::vector<uint8_t> Closed(uint32_t page, uint32_t key, uint32_t type, uint8_t width, uint8_t fill, QPoint a, QPoint b,
                            COLORREF pen = 0x103080, COLORREF brush = 0x40C040)
{
    return Shape(page, key, type, ClosedBody(pen, kPenSolid, width, brush, fill, {a, b}));
}

std::vector<uint8_t> Pencil(uint32_t page, uint32_t key, uint8_t style, uint8_t width, QPoint from, int steps,
                            QPoint step)
{
    std::vector<QPoint> points{from};
    for (int i = 1; i <= steps; ++i)
        points.push_back(from + QPoint(step.x() * i, i % 2 ? step.y() : -step.y()));
    return Shape(page, key, kShapePencil, LineBody(0x800080, style, width, points));
}

// A text whose words run past the right and bottom of its box.
std::vector<uint8_t> Text(uint32_t page, uint32_t key, QPoint a, QPoint b, const std::string& text)
{
    ByteWriter w;
    w.U32(0x0000C0).U8(0).U8(1).U32(0).U8(kFillHollow);
    LogFont font = LogFont::BoardDefault();
    font.lfHeight = -22;
    font.Write(w);
    w.U32(2).U32(PackPoint(a.x(), a.y())).U32(PackPoint(b.x(), b.y()));
    w.Bytes(text.data(), text.size()).U8(0);
    return Shape(page, key, kShapeText, w.Take());
}

std::vector<uint8_t> Picture(uint32_t page, uint32_t key, QPoint at, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    {
        QPainter p(&image);
        p.fillRect(QRect(QPoint(0, 0), size / 2), Qt::blue);
    }
    const std::vector<uint8_t> m = PictureMessage(page, kDrawer, key, image, at, 90);
    EXPECT_FALSE(m.empty());
    return m;
}

// A group whose box is small and whose children lie far outside it.
std::vector<uint8_t> SpreadGroup(uint32_t page, uint32_t key, QPoint shift = {})
{
    const std::vector<uint8_t> line =
        LineBody(0xC00000, kPenSolid, 7, {QPoint(560, 420) + shift, QPoint(700, 520) + shift});
    const std::vector<uint8_t> box = ClosedBody(0x006000, kPenSolid, 3, 0xA0A0FF, kFillHatchCross,
                                                {QPoint(520, 380) + shift, QPoint(640, 470) + shift});
    ByteWriter w;
    w.U32(0).U8(0).U8(1).U32(0).U8(kFillHollow);
    w.U32(2).U32(PackPoint(600, 100)).U32(PackPoint(640, 130));
    w.U32(2);
    w.U32(kShapeLine).U32(uint32_t(line.size())).Bytes(line);
    w.U32(kShapeRect).U32(uint32_t(box.size())).Bytes(box);
    return Shape(page, key, kShapeGroup, w.Take());
}

// The drawing of the test data, opened and sent by another member.
std::vector<uint8_t> DrawingGroup()
{
    std::vector<uint8_t> file;
    EXPECT_TRUE(ReadDrawingFile(std::string(ORVANTA_TEST_DATA_DIR) + "/lesson-shapes.vgp", file));
    CDrawBoard sender;
    sender.InitModel(kDrawer, {});
    EXPECT_TRUE(sender.OpenDrawingBytes(file.data(), file.size()));
    return CDrawBoard::ShapeMessage(0, *sender.Current());
}

std::vector<uint8_t> Delete(std::vector<uint32_t> keys)
{
    ByteWriter w;
    w.Bytes(Header(0, 0, 0, kOpDelete)).U32(uint32_t(keys.size()));
    for (uint32_t k : keys)
        w.U32(kDrawer).U32(k);
    return w.Take();
}

std::vector<uint8_t> Clear(uint32_t page, uint8_t scope)
{
    ByteWriter w;
    w.Bytes(Header(page, 0, 0, kOpClear)).U8(scope);
    return w.Take();
}

// Shapes of every kind heaped over one another in the middle of page 0 (keys 1 to 12, in list
// order), and one on page 1.
std::vector<std::vector<uint8_t>> HeapedPage()
{
    return {
        Closed(0, 1, kShapeRect, 2, kFillSolid, {150, 150}, {450, 400}, 0x000000, 0x3030E0),
        Closed(0, 2, kShapeEllipse, 3, kFillHatchCross, {250, 200}, {550, 450}),
        Line(0, 3, 9, {100, 100}, {600, 480}),
        Pencil(0, 4, kPenDash, 1, {160, 260}, 40, {10, 35}),
        Pencil(0, 5, kPenSolid, 5, {200, 420}, 30, {12, 60}),
        Closed(0, 6, kShapeRoundRect, 4, kFillHatchBackward, {300, 250}, {500, 380}),
        Closed(0, 7, kShapeCircle, 1, kFillSolid, {350, 280}, {430, 360}, 0x00FFFF, 0xFF00FF),
        Text(0, 8, {320, 300}, {420, 330}, "A text much wider and taller than the box it was given"),
        Picture(0, 9, {380, 220}, {80, 60}),
        SpreadGroup(0, 10),
        DrawingGroup(),
        Closed(0, 12, kShapeRect, 6, kFillHatchDiagCross, {120, 380}, {330, 470}),
        Closed(1, 13, kShapeRect, 2, kFillSolid, {100, 100}, {300, 300}),
    };
}

struct Case
{
    const char* what;
    std::function<void(RepaintFixture&)> steps;
    // The steps change the page shown (else they must leave it as it was).
    bool changesPage;
};

// Steps that are only messages received.
std::function<void(RepaintFixture&)> Receive(std::vector<std::vector<uint8_t>> messages)
{
    return [messages](RepaintFixture& f) {
        for (const std::vector<uint8_t>& m : messages)
            f.Apply(m);
    };
}

std::vector<Case> Cases()
{
    return {
        {"a new shape over the heap",
         Receive({Closed(0, 30, kShapeEllipse, 5, kFillHatchVertical, {200, 180}, {520, 430})}), true},
        {"a new shape on another page", Receive({Line(1, 31, 4, {0, 0}, {500, 500})}), false},
        {"the bottom shape moved",
         Receive({Closed(0, 1, kShapeRect, 2, kFillSolid, {190, 170}, {480, 430}, 0, 0x3030E0)}), true},
        {"a shape under others restyled wider",
         Receive({Closed(0, 2, kShapeEllipse, 14, kFillHatchCross, {250, 200}, {550, 450})}), true},
        {"the bottom shape deleted", Receive({Delete({1})}), true},
        {"three shapes deleted by one message", Receive({Delete({3, 5, 8})}), true},
        {"another kind under known keys", Receive({Line(0, 6, 3, {50, 600}, {900, 50})}), true},
        {"a shape moved to another page", Receive({Pencil(1, 4, kPenDash, 1, {160, 260}, 40, {10, 35})}), true},
        {"a dashed stroke moved under the others", Receive({Pencil(0, 4, kPenDash, 1, {171, 247}, 40, {10, 35})}),
         true},
        {"a group whose children lie outside its box, deleted", Receive({Delete({10})}), true},
        {"a group whose children lie outside its box, moved", Receive({SpreadGroup(0, 10, {-150, 90})}), true},
        {"a text wider than its box, moved",
         Receive({Text(0, 8, {330, 320}, {430, 350}, "A text much wider and taller than the box it was given")}), true},
        {"the picture moved under the text", Receive({Picture(0, 9, {330, 300}, {80, 60})}), true},
        {"the opened drawing deleted", Receive({Delete({0})}), true},
        {"a burst of new, moved and deleted shapes",
         [](RepaintFixture& f) {
             for (uint32_t i = 0; i < 40; ++i) {
                 const int x = 60 + int(i) * 22;
                 f.Apply(Closed(0, 100 + i, i % 2 ? kShapeRect : kShapeEllipse, uint8_t(1 + i % 6),
                                uint8_t(i % 3 ? kFillHollow : i % 6), {x, 150 + int(i % 5) * 40},
                                {x + 90, 260 + int(i % 7) * 30}, 0x101010 * (i % 9), 0x80 + i));
                 if (i % 7 == 3)
                     f.Apply(Delete({100 + i - 2}));
                 if (i % 5 == 1)
                     f.Apply(Line(0, 3, uint8_t(2 + i), {100 + int(i), 100}, {600, 480 - int(i)}));
             }
             f.Apply(Delete({2, 7}));
         },
         true},
        {"the page shown switched and back",
         [](RepaintFixture& f) {
             f.Apply(Line(1, 32, 3, {10, 700}, {700, 10}));
             f.board.SelectPage(1);
             f.owner.InvalidateBoard();
             f.Apply(Closed(0, 1, kShapeRect, 2, kFillSolid, {10, 10}, {200, 200}));
             f.Apply(Closed(1, 13, kShapeRect, 2, kFillSolid, {150, 150}, {350, 300}));
             f.board.SelectPage(0);
             f.owner.InvalidateBoard();
             f.Apply(Delete({6}));
         },
         true},
        {"the page shown switched",
         [](RepaintFixture& f) {
             f.Apply(Delete({3}));
             f.board.SelectPage(1);
             f.owner.InvalidateBoard();
         },
         true},
        {"the page cleared after a move",
         [](RepaintFixture& f) {
             f.Apply(Line(0, 3, 4, {0, 0}, {800, 700}));
             f.Apply(Clear(0, 0));
             f.Apply(Closed(0, 40, kShapeRect, 3, kFillSolid, {100, 100}, {200, 200}));
         },
         true},
        {"every page cleared",
         [](RepaintFixture& f) {
             f.Apply(Clear(0, 1));
             f.Apply(Line(0, 41, 4, {0, 0}, {800, 700}));
         },
         true},
        {"a shape of this member's over the heap, then another member's under it",
         [](RepaintFixture& f) {
             f.Drag(ID_DRAW_ELLIPSE, {280, 220}, {470, 390});
             f.Apply(Closed(0, 2, kShapeEllipse, 8, kFillHatchForward, {240, 190}, {560, 470}));
         },
         true},
        {"the shape selected here moved by another member",
         [](RepaintFixture& f) {
             // The circle, drawn over the picture below the text and the groups.
             f.Click(ID_DRAW_OBJECT, {360, 345});
             ASSERT_NE(f.board.Current(), nullptr);
             f.Apply(Closed(0, 7, kShapeCircle, 1, kFillSolid, {600, 500}, {680, 580}, 0x00FFFF, 0xFF00FF));
         },
         true},
        {"a new shape over the marks of the selected one",
         [](RepaintFixture& f) {
             f.Click(ID_DRAW_OBJECT, {360, 345});
             ASSERT_NE(f.board.Current(), nullptr);
             f.Apply(Closed(0, 42, kShapeRect, 1, kFillSolid, {330, 260}, {450, 372}));
         },
         true},
        // The thick line, under the strokes, figures, text, picture and groups.
        {"a shape under others moved here",
         [](RepaintFixture& f) {
             f.Drag(ID_DRAW_OBJECT, {160, 160}, {180, 195});
         },
         true},
        // The rectangle at the bottom of the heap.
        {"a shape under others deleted here",
         [](RepaintFixture& f) {
             f.Drag(ID_DRAW_DELETE, {140, 140}, {160, 160});
         },
         true},
        {"a shape under others selected here, then another chosen",
         [](RepaintFixture& f) {
             // A band round the circle only.
             f.Drag(ID_DRAW_OBJECT, {340, 270}, {440, 370});
             ASSERT_NE(f.board.Current(), nullptr);
             f.Drag(ID_DRAW_LINE, {20, 700}, {300, 720});
         },
         true},
    };
}

class BoardRepaint : public ::testing::TestWithParam<bool>
{
};

TEST_P(BoardRepaint, EachChangeDrawnPieceByPieceIsTheWholeRebuild)
{
    for (const Case& c : Cases()) {
        RepaintFixture f(GetParam());
        for (const std::vector<uint8_t>& m : HeapedPage())
            f.Apply(m);
        f.EndTurn();
        const QImage before = f.board.BackBitmap().copy();
        EXPECT_EQ(DifferentPixels(before, f.dc.surface), 0) << c.what;

        c.steps(f);
        f.EndTurn();

        const QImage back = f.board.BackBitmap().copy();
        const QImage shown = f.dc.surface.copy();
        EXPECT_EQ(DifferentPixels(back, before) != 0, c.changesPage) << c.what;
        // The whole page rebuilt from the shapes and shown on another picture.
        FakeDC rebuilt;
        f.board.Recreate(&rebuilt);
        EXPECT_EQ(DifferentPixels(back, f.board.BackBitmap()), 0) << c.what;
        EXPECT_EQ(DifferentPixels(shown, rebuilt.surface), 0) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndOnTheNextTurn, BoardRepaint, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Deferred" : "AtOnce"; });

// A burst of messages in one turn asks the window once and shows nothing before the turn ends;
// the repaint then shows every change in a few rectangles.
TEST(BoardRepaintTurn, ABurstIsShownOnceAtTheEndOfItsTurn)
{
    RepaintFixture f(true);
    f.dc.changed.clear();
    for (uint32_t i = 0; i < 200; ++i)
        f.Apply(Closed(0, i, kShapeRect, 1, kFillSolid, {int(i % 40) * 25, int(i / 40) * 140},
                       {int(i % 40) * 25 + 30, int(i / 40) * 140 + 60}));
    f.Apply(Delete({3, 50}));
    f.Apply(Closed(0, 60, kShapeRect, 1, kFillSolid, {500, 500}, {600, 700}));
    EXPECT_EQ(f.owner.posted, 1);
    EXPECT_TRUE(f.dc.changed.empty());
    EXPECT_EQ(f.dc.surface.pixelColor(10, 10), QColor(Qt::white));
    f.board.Repaint(&f.dc);
    EXPECT_FALSE(f.dc.changed.empty());
    EXPECT_LE(f.dc.changed.size(), PageArea::kMaxRects);
    EXPECT_EQ(DifferentPixels(f.board.BackBitmap(), f.dc.surface), 0);
    // The next message asks again.
    f.Apply(Line(0, 300, 2, {1, 1}, {50, 50}));
    EXPECT_EQ(f.owner.posted, 2);
}

// A stroke drawn here in the middle of a turn, across shapes the turn deleted: the end of the
// turn leaves the page and the window as a rebuild makes them.
TEST(BoardRepaintTurn, AStrokeDrawnInTheMiddleOfATurn)
{
    RepaintFixture f(true);
    for (const std::vector<uint8_t>& m : HeapedPage())
        f.Apply(m);
    f.EndTurn();
    f.Apply(Delete({1, 2, 3}));
    f.board.m_tool = ID_DRAW_PENCIL;
    f.board.OnLButtonDown(&f.dc, 1, {120, 120});
    f.board.OnMouseMove(&f.dc, 1, {300, 300});
    f.board.OnMouseMove(&f.dc, 1, {500, 350});
    f.board.OnLButtonUp(&f.dc, 0, {560, 420});
    f.EndTurn();
    FakeDC rebuilt;
    const QImage back = f.board.BackBitmap().copy();
    const QImage shown = f.dc.surface.copy();
    f.board.Recreate(&rebuilt);
    EXPECT_EQ(DifferentPixels(back, f.board.BackBitmap()), 0);
    EXPECT_EQ(DifferentPixels(shown, rebuilt.surface), 0);
}

// ---- following the drawer's page ----

// One shape that another member keeps moving between pages 0 and 1, a little further each time.
std::vector<uint8_t> Wandering(uint32_t page, int step)
{
    return Closed(page, 50, kShapeRect, 3, kFillSolid, {100 + step * 3, 90}, {320 + step * 3, 260}, 0x800000,
                  0x20A0A0 + uint32_t(step));
}

std::vector<uint8_t> ShowPage(uint32_t page)
{
    return Header(page, 0, 0, kOpShowPage);
}

struct FollowCase
{
    const char* what;
    // Applied alike to a board that shows its page once per turn and to one that shows each page at once.
    std::function<void(RepaintFixture&)> steps;
    uint32_t endPage;
    bool speaker = false;
    // Page pictures made: one at the end of the turn, and one for each drawing here on a page whose
    // picture was not made yet.
    uint64_t rebuilds = 1;
};

std::vector<FollowCase> FollowCases()
{
    return {
        {"one shape alternating pages, ending on page 1",
         [](RepaintFixture& f) {
             for (int i = 0; i < 41; ++i)
                 f.Apply(Wandering(uint32_t(i + 1) % 2, i));
         },
         1},
        {"one shape alternating pages, ending on page 0",
         [](RepaintFixture& f) {
             for (int i = 0; i < 40; ++i)
                 f.Apply(Wandering(uint32_t(i + 1) % 2, i));
         },
         0},
        {"alternating pages among new, moved and deleted shapes on both pages, ending on page 1",
         [](RepaintFixture& f) {
             for (int i = 0; i < 60; ++i) {
                 f.Apply(Wandering(uint32_t(i % 2), i));
                 const int x = 40 + i * 15;
                 f.Apply(Closed(uint32_t(i % 3 == 0), 200 + uint32_t(i), i % 2 ? kShapeEllipse : kShapeRect,
                                uint8_t(1 + i % 4), uint8_t(i % 4 ? kFillSolid : kFillHatchCross), {x, 300},
                                {x + 120, 420 + i % 5 * 20}, 0x101010 * uint32_t(i % 9), 0x4080C0 + uint32_t(i)));
                 if (i % 7 == 2)
                     f.Apply(Line(0, 3, uint8_t(2 + i % 5), {100 + i, 100}, {600, 480 - i}));
                 if (i % 11 == 5)
                     f.Apply(Delete({200 + uint32_t(i) - 4}));
             }
             f.Apply(Line(1, 13, 5, {20, 600}, {700, 30}));
         },
         1},
        {"show-page messages and a clear between new shapes, ending on page 0",
         [](RepaintFixture& f) {
             for (int i = 0; i < 30; ++i) {
                 f.Apply(ShowPage(uint32_t(i + 1) % 2));
                 f.Apply(Line(uint32_t(i) % 2, 300 + uint32_t(i), 3, {10 + i * 20, 10}, {500, 700 - i * 10}));
                 if (i == 17)
                     f.Apply(Clear(1, 0));
             }
             f.Apply(ShowPage(0));
         },
         0},
        {"a stroke drawn here between the messages of a burst",
         [](RepaintFixture& f) {
             for (int i = 0; i < 9; ++i)
                 f.Apply(Wandering(uint32_t(i + 1) % 2, i));
             // On page 1, where the wandering shape now is and the page picture was not made yet.
             f.Drag(ID_DRAW_PENCIL, {150, 120}, {400, 240});
             for (int i = 9; i < 20; ++i)
                 f.Apply(Wandering(uint32_t(i + 1) % 2, i));
             f.Drag(ID_DRAW_ELLIPSE, {200, 200}, {420, 380});
             f.Apply(Wandering(1, 20));
         },
         1, false, 3},
        {"the speaker stays for a member's messages and goes where a replay goes",
         [](RepaintFixture& f) {
             for (int i = 0; i < 10; ++i)
                 f.Apply(Wandering(uint32_t(i + 1) % 2, i));
             for (int i = 10; i < 31; ++i)
                 f.Apply(Wandering(uint32_t(i + 1) % 2, i), 0);
             f.Apply(Wandering(0, 31));
         },
         1, true},
    };
}

void ExpectSameShapes(const CDrawBoard& a, const CDrawBoard& b, const char* what)
{
    ASSERT_EQ(a.ShapeCount(), b.ShapeCount()) << what;
    for (size_t i = 0; i < a.ShapeCount(); ++i) {
        const CDrawObj& x = a.Shape(i);
        const CDrawObj& y = b.Shape(i);
        EXPECT_TRUE(x.Type() == y.Type() && x.m_key1 == y.m_key1 && x.m_key2 == y.m_key2 &&
                    x.m_boardId == y.m_boardId && x.m_points == y.m_points && x.m_flags == y.m_flags)
            << what << ": shape " << i;
    }
    EXPECT_EQ(a.Current() == nullptr, b.Current() == nullptr) << what;
}

// A burst of messages that move this member from page to page leaves the board as showing each page
// at once would: the same shapes, page, selection, page numbers shown, page picture and window
// picture, and a local drawing after it lands alike; the page picture was made once, at the end of
// the turn.
TEST(BoardFollow, ABurstOfPageSwitchesEndsAsFollowingEachMessage)
{
    for (const FollowCase& c : FollowCases()) {
        RepaintFixture turn(true);
        RepaintFixture each(false);
        for (RepaintFixture* f : {&turn, &each}) {
            for (const std::vector<uint8_t>& m : HeapedPage())
                f->Apply(m);
            f->EndTurn();
            f->owner.follows = true;
            f->env.speaker = c.speaker;
            // The circle, selected here before the burst.
            f->Click(ID_DRAW_OBJECT, {360, 345});
            ASSERT_NE(f->board.Current(), nullptr) << c.what;
        }
        const uint64_t rebuilds = turn.board.PageRebuilds();
        c.steps(turn);
        c.steps(each);
        turn.EndTurn();

        EXPECT_EQ(turn.board.GetPage(), c.endPage) << c.what;
        EXPECT_EQ(each.board.GetPage(), c.endPage) << c.what;
        EXPECT_EQ(turn.owner.changedPages, each.owner.changedPages) << c.what;
        EXPECT_EQ(turn.board.PageRebuilds() - rebuilds, c.rebuilds) << c.what;
        ExpectSameShapes(turn.board, each.board, c.what);
        EXPECT_EQ(DifferentPixels(turn.board.BackBitmap(), each.board.BackBitmap()), 0) << c.what;
        EXPECT_EQ(DifferentPixels(turn.dc.surface, each.dc.surface), 0) << c.what;
        EXPECT_EQ(turn.sent, each.sent) << c.what;

        // What this member draws next goes to the page shown, alike.
        turn.Drag(ID_DRAW_RECT, {500, 500}, {640, 600});
        each.Drag(ID_DRAW_RECT, {500, 500}, {640, 600});
        turn.EndTurn();
        ASSERT_FALSE(turn.sent.empty()) << c.what;
        EXPECT_EQ(LoadU32(turn.sent.back().data()), c.endPage) << c.what;
        EXPECT_EQ(turn.sent, each.sent) << c.what;
        EXPECT_EQ(DifferentPixels(turn.dc.surface, each.dc.surface), 0) << c.what;

        const QImage back = turn.board.BackBitmap().copy();
        const QImage shown = turn.dc.surface.copy();
        FakeDC rebuilt;
        turn.board.Recreate(&rebuilt);
        EXPECT_EQ(DifferentPixels(back, turn.board.BackBitmap()), 0) << c.what;
        EXPECT_EQ(DifferentPixels(shown, rebuilt.surface), 0) << c.what;
    }
}

// Each turn that switched pages makes the page picture once; a turn that only draws on the page
// shown makes none.
TEST(BoardFollow, OneRebuildPerTurnThatSwitchedPages)
{
    RepaintFixture f(true);
    for (const std::vector<uint8_t>& m : HeapedPage())
        f.Apply(m);
    f.EndTurn();
    f.owner.follows = true;
    const uint64_t before = f.board.PageRebuilds();
    for (int turn = 0; turn < 3; ++turn) {
        for (int i = 0; i < 25; ++i)
            f.Apply(Wandering(uint32_t(i + turn) % 2, i));
        EXPECT_EQ(f.board.PageRebuilds(), before + uint64_t(turn)) << "nothing made before the turn ends";
        f.EndTurn();
        EXPECT_EQ(f.board.PageRebuilds(), before + uint64_t(turn) + 1);
    }
    f.Apply(Line(f.board.GetPage(), 400, 3, {0, 0}, {300, 300}));
    f.Apply(Delete({400}));
    f.EndTurn();
    EXPECT_EQ(f.board.PageRebuilds(), before + 3);
}

} // namespace
