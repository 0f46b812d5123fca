// The board: mouse tools, selection and the delete band, received messages, pages, drawing files.

#include "tests/board/BoardTestUtil.h"

#include "board/DrawGroup.h"
#include "board/DrawText.h"
#include "board/DrawingFile.h"

#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> LineMessage(uint32_t page, uint32_t key1, uint32_t key2, QPoint a, QPoint b)
{
    return Concat(Header(page, key1, key2, kShapeLine), LineBody(0xFF, 0, 2, {a, b}));
}

std::vector<uint8_t> RectMessage(uint32_t page, uint32_t key1, uint32_t key2, QPoint a, QPoint b)
{
    return Concat(Header(page, key1, key2, kShapeRect), ClosedBody(0, 0, 2, 0xFF0000, kFillSolid, {a, b}));
}

std::vector<uint8_t> ClearMsg(uint32_t page, uint8_t scope)
{
    ByteWriter w;
    w.Bytes(Header(page, 0, 0, kOpClear)).U8(scope);
    return w.Take();
}

size_t ShapesOnPage(const CDrawBoard& board, uint32_t page)
{
    size_t n = 0;
    for (size_t i = 0; i < board.ShapeCount(); ++i)
        n += board.Shape(i).m_boardId == page;
    return n;
}

TEST(ApplyMessage, TableOfMessagesSendersPagesAndSpeaker)
{
    constexpr uint32_t kTeacher = 101;
    constexpr uint32_t kStudent = 201;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> message;
        uint32_t sender;
        uint32_t shownPage;
        bool speaker;
        size_t shapesOnPage3;
        bool switchesTo3;
    } cases[] = {
        {"new shape on the shown page", LineMessage(3, kTeacher, 0, {1, 1}, {9, 9}), kTeacher, 3, false, 1, false},
        {"another page: a member follows", LineMessage(3, kTeacher, 0, {1, 1}, {9, 9}), kTeacher, 1, false, 1, true},
        {"another page: the speaker stays", LineMessage(3, kTeacher, 0, {1, 1}, {9, 9}), kTeacher, 1, true, 1, false},
        {"a replay moves even the speaker", LineMessage(3, kTeacher, 0, {1, 1}, {9, 9}), 0, 1, true, 1, true},
        {"show page changes no shape", Header(3, 0, 0, kOpShowPage), kTeacher, 1, false, 0, true},
        {"no-change op", Header(3, 0, 0, kOpNone), kTeacher, 3, false, 0, false},
        {"a sender who may not draw changes nothing", LineMessage(3, kStudent, 0, {1, 1}, {9, 9}), kStudent, 1, false,
         0, false},
        {"a student's clear of every page is dropped", ClearMsg(3, 1), kStudent, 1, false, 0, false},
        {"shorter than the header", std::vector<uint8_t>(15, 0), kTeacher, 1, false, 0, false},
        {"unknown op", Header(3, 1, 1, 77), kTeacher, 3, false, 0, false},
    };
    for (const Case& c : cases) {
        BoardFixture f;
        f.env.speaker = c.speaker;
        f.env.denied = {kStudent};
        f.board.SelectPage(c.shownPage);
        f.Apply(c.message, c.sender);
        EXPECT_EQ(ShapesOnPage(f.board, 3), c.shapesOnPage3) << c.what;
        EXPECT_EQ(!f.owner.changedPages.empty() && f.owner.changedPages.back() == 3, c.switchesTo3) << c.what;
        // Applying never sends anything, and a received shape never becomes current.
        EXPECT_TRUE(f.sent.empty()) << c.what;
        EXPECT_EQ(f.board.Current(), nullptr) << c.what;
        EXPECT_EQ(f.board.Serial(), 0u) << c.what;
    }
}

TEST(ApplyMessage, SameKeysReplaceInPlaceAndMayMoveTheShapeToAnotherPage)
{
    BoardFixture f;
    f.Apply(LineMessage(0, 5, 1, {0, 0}, {10, 10}), 5);
    f.Apply(RectMessage(0, 5, 2, {0, 0}, {10, 10}), 5);
    f.Apply(LineMessage(0, 5, 1, {20, 20}, {30, 30}), 5);
    ASSERT_EQ(f.board.ShapeCount(), 2u);
    EXPECT_EQ(f.board.FindObject(5, 1), 0);
    EXPECT_EQ(f.board.Shape(0).Point(0), QPoint(20, 20));
    f.Apply(LineMessage(2, 5, 1, {20, 20}, {30, 30}), 5);
    EXPECT_EQ(f.board.Shape(0).m_boardId, 2u);
    EXPECT_EQ(f.board.FindObject(9, 9), -1);
}

// The first shape of the list that holds the keys, however the list changed since the last look.
int FirstHolding(const CDrawBoard& board, uint32_t key1, uint32_t key2)
{
    for (size_t i = 0; i < board.ShapeCount(); ++i)
        if (board.Shape(i).m_key1 == key1 && board.Shape(i).m_key2 == key2)
            return int(i);
    return -1;
}

// Shapes are found by their keys after every kind of change, in any order: new shapes, changes of
// one shape over and over (found again without a walk), deletions that move the others up, cleared
// pages, and keys two shapes hold (a received shape under the keys this member's next shape takes).
TEST(ApplyMessage, EveryShapeIsFoundByItsKeysWhateverChangedBefore)
{
    BoardFixture f;
    constexpr uint32_t kDrawer = 5;
    constexpr uint32_t kKeys = 24;
    uint32_t seed = 12345;
    const auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const auto expectAllFound = [&](int step) {
        for (uint32_t key = 0; key < kKeys; ++key)
            ASSERT_EQ(f.board.FindObject(kDrawer, key), FirstHolding(f.board, kDrawer, key)) << step << " " << key;
    };
    for (int step = 0; step < 3000; ++step) {
        const uint32_t key = next(kKeys);
        const uint32_t page = next(3);
        switch (next(10)) {
        case 0: {
            ByteWriter w;
            w.Bytes(Header(page, 0, 0, kOpDelete)).U32(2).U32(kDrawer).U32(key).U32(kDrawer).U32(next(kKeys));
            f.Apply(w.Take(), kDrawer);
            break;
        }
        case 1:
            if (next(8) == 0)
                f.Apply(ClearMsg(page, uint8_t(next(4) == 0)), kDrawer);
            break;
        case 2:
        case 3:
            // One shape changed again and again, as a member moving it sends it.
            for (int i = 0; i < 5; ++i)
                f.Apply(LineMessage(page, kDrawer, key, {i, 0}, {i + 10, 10}), kDrawer);
            break;
        default:
            f.Apply(RectMessage(page, kDrawer, key, {int(step % 500), 0}, {int(step % 500) + 20, 30}), kDrawer);
        }
        ASSERT_NO_FATAL_FAILURE(expectAllFound(step));
    }

    // Two shapes under one pair of keys: the first in the list is found, then, once it is deleted,
    // the other.
    f.board.ClearAll();
    const uint32_t own = 7;
    f.Apply(LineMessage(0, own, f.board.Serial(), {0, 0}, {10, 10}), kDrawer);
    f.Apply(LineMessage(0, kDrawer, 1, {0, 0}, {10, 10}), kDrawer);
    f.board.m_tool = ID_DRAW_RECT;
    f.Drag({20, 40}, {80, 100});
    ASSERT_EQ(f.board.ShapeCount(), 3u);
    const uint32_t shared = f.board.Shape(2).m_key2;
    ASSERT_EQ(f.board.Shape(0).m_key2, shared);
    EXPECT_EQ(f.board.FindObject(kDrawer, 1), 1);
    EXPECT_EQ(f.board.FindObject(own, shared), 0);
    EXPECT_EQ(f.board.FindObject(own, shared), 0);
    ByteWriter w;
    w.Bytes(Header(0, 0, 0, kOpDelete)).U32(1).U32(own).U32(shared);
    f.Apply(w.Take(), kDrawer);
    ASSERT_EQ(f.board.ShapeCount(), 2u);
    EXPECT_EQ(f.board.FindObject(own, shared), 1);
    EXPECT_EQ(f.board.Shape(1).Type(), kShapeRect);
}

TEST(ApplyMessage, AnotherTypeUnderKnownKeysNeverUnpacksIntoTheOldShape)
{
    BoardFixture f;
    f.Apply(LineMessage(0, 5, 1, {0, 0}, {10, 10}), 5);
    f.Apply(RectMessage(0, 5, 1, {3, 3}, {40, 40}), 5);
    ASSERT_EQ(f.board.ShapeCount(), 1u);
    EXPECT_EQ(f.board.Shape(0).Type(), kShapeRect);
    EXPECT_EQ(f.board.Shape(0).m_fillStyle, kFillSolid);
    EXPECT_EQ(f.board.Shape(0).Point(1), QPoint(40, 40));
}

TEST(ApplyMessage, DeleteListReadOnlyAsFarAsItReaches)
{
    BoardFixture f;
    f.Apply(LineMessage(0, 5, 1, {0, 0}, {10, 10}), 5);
    f.Apply(LineMessage(0, 5, 2, {0, 0}, {10, 10}), 5);
    f.Apply(LineMessage(0, 5, 3, {0, 0}, {10, 10}), 5);
    ByteWriter w;
    // Three pairs claimed: one known, one unknown, the third cut short.
    w.Bytes(Header(0, 0, 0, kOpDelete)).U32(3).U32(5).U32(2).U32(8).U32(8).U32(5);
    f.Apply(w.Take(), 5);
    EXPECT_EQ(f.board.ShapeCount(), 2u);
    EXPECT_EQ(f.board.FindObject(5, 2), -1);
    EXPECT_EQ(f.board.FindObject(5, 3), 1);
}

TEST(ApplyMessage, ClearScopes)
{
    BoardFixture f;
    for (uint32_t page : {0u, 2u, 2u, 5u})
        f.Apply(LineMessage(page, 5, page * 10 + uint32_t(f.board.ShapeCount()), {0, 0}, {10, 10}), 5);
    f.board.SelectPage(2);
    f.Apply(ClearMsg(2, 0), 5);
    EXPECT_EQ(ShapesOnPage(f.board, 2), 0u);
    EXPECT_EQ(f.board.ShapeCount(), 2u);
    // The window shows the emptied page.
    EXPECT_EQ(f.dc.surface.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(DifferentPixels(f.dc.surface, f.board.BackBitmap()), 0);
    // A clear without its scope byte clears nothing.
    f.Apply(Header(2, 0, 0, kOpClear), 5);
    EXPECT_EQ(f.board.ShapeCount(), 2u);
    f.Apply(ClearMsg(2, 1), 5);
    EXPECT_EQ(f.board.ShapeCount(), 0u);
}

TEST(ApplyMessage, ShownPageIsRedrawnAndCopiedToTheWindow)
{
    BoardFixture f;
    f.Apply(RectMessage(0, 5, 1, {10, 10}, {50, 50}), 5);
    EXPECT_EQ(f.board.BackBitmap().pixelColor(30, 30), QColor(0, 0, 255));
    EXPECT_EQ(f.dc.surface.pixelColor(30, 30), QColor(0, 0, 255));
    // Another page's shape is kept but not drawn.
    f.dc.changed.clear();
    f.Apply(RectMessage(1, 5, 2, {100, 100}, {150, 150}), 5);
    EXPECT_TRUE(f.dc.changed.empty());
    EXPECT_EQ(f.board.BackBitmap().pixelColor(120, 120), QColor(Qt::white));
}

TEST(BoardTools, EveryToolMakesItsShapeWithTheNextSerial)
{
    BoardFixture f;
    const UINT tools[] = {ID_DRAW_PENCIL, ID_DRAW_LINE,    ID_DRAW_RECT, ID_DRAW_ROUNDRECT,
                          ID_DRAW_CIRCLE, ID_DRAW_ELLIPSE, ID_DRAW_TEXT};
    const uint32_t types[] = {kShapePencil, kShapeLine,    kShapeRect, kShapeRoundRect,
                              kShapeCircle, kShapeEllipse, kShapeText};
    for (size_t i = 0; i < std::size(tools); ++i) {
        f.board.m_tool = tools[i];
        const int y = 40 + int(i) * 90;
        f.Drag({20, y}, {80, y + 60});
        ASSERT_EQ(f.board.ShapeCount(), i + 1);
        EXPECT_EQ(f.board.Shape(i).Type(), types[i]);
        EXPECT_EQ(f.board.Shape(i).m_key1, 7u);
        EXPECT_EQ(f.board.Shape(i).m_key2, uint32_t(i));
    }
    // A new text is not sent at button-up: it goes when a press outside ends its editing.
    EXPECT_EQ(f.sent.size(), 6u);
    f.board.m_tool = ID_DRAW_OBJECT;
    f.Down(900, 700);
    f.Up(900, 700);
    ASSERT_EQ(f.sent.size(), 7u);
    EXPECT_EQ(LoadU32(f.sent.back().data() + 12), kShapeText);
    // Band operations take no serial.
    EXPECT_EQ(f.board.Serial(), 7u);
    // Each message is the header and the shape's body.
    const std::vector<uint8_t>& line = f.sent[1];
    EXPECT_EQ(LoadU32(line.data()), 0u);
    EXPECT_EQ(LoadU32(line.data() + 4), 7u);
    EXPECT_EQ(LoadU32(line.data() + 8), 1u);
    EXPECT_EQ(LoadU32(line.data() + 12), kShapeLine);
    EXPECT_EQ(line.size(), 16u + 18u);
}

TEST(BoardTools, PencilIsSelectedOnlyOnceSent)
{
    BoardFixture f;
    f.Down(10, 10);
    f.Move(20, 20);
    ASSERT_NE(f.board.Current(), nullptr);
    EXPECT_EQ(f.board.Current()->m_flags, kDrawCreating);
    EXPECT_TRUE(f.sent.empty());
    f.Up(30, 30);
    EXPECT_EQ(f.board.Current()->m_flags, kDrawSelected);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(LoadU32(f.sent[0].data() + 16 + 6), 3u); // down, move and up
    EXPECT_GE(f.owner.captures, 1);
    EXPECT_GE(f.owner.releases, 1);
}

TEST(BoardTools, SelectionPicksTheTopmostAndTheBandTheFirstWhollyInside)
{
    BoardFixture f;
    f.Apply(RectMessage(0, 5, 1, {100, 100}, {200, 200}), 5);
    f.Apply(RectMessage(0, 5, 2, {150, 150}, {250, 250}), 5);
    f.board.m_tool = ID_DRAW_OBJECT;
    f.Down(175, 175);
    EXPECT_EQ(f.board.Current(), &f.board.Shape(1));
    f.Up(175, 175);
    // The press sent nothing; the release of a drag sends the moved shape.
    ASSERT_EQ(f.sent.size(), 1u);
    // A band around both selects the earlier one only.
    f.Drag({50, 50}, {400, 400});
    EXPECT_EQ(f.board.Current(), &f.board.Shape(0));
    EXPECT_TRUE(f.board.Shape(0).m_flags & kDrawSelected);
    // A band that holds no shape whole selects nothing.
    f.Drag({90, 90}, {160, 160});
    EXPECT_EQ(f.board.Current(), nullptr);
    // Shapes of another page are neither hit nor selected.
    f.board.SelectPage(1);
    f.Down(175, 175);
    EXPECT_TRUE(f.board.IsBandCurrent());
    f.Up(175, 175);
}

TEST(BoardTools, DeleteBandDeletesTheFirstItMeetsAndSendsOneMessage)
{
    BoardFixture f;
    for (uint32_t k = 1; k <= 3; ++k)
        f.Apply(RectMessage(0, 5, k, {int(k) * 30, 100}, {int(k) * 30 + 20, 120}), 5);
    f.board.m_tool = ID_DRAW_DELETE;
    f.Drag({0, 90}, {200, 130});
    ASSERT_EQ(f.board.ShapeCount(), 2u);
    EXPECT_EQ(f.board.FindObject(5, 1), -1);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0], Concat(Header(0, 0, 0, kOpDelete), [] {
                  ByteWriter w;
                  w.U32(1).U32(5).U32(1);
                  return w.Take();
              }()));
}

TEST(BoardTools, CancelDuringABandLeavesEveryShape)
{
    BoardFixture f;
    f.Apply(RectMessage(0, 5, 1, {10, 10}, {20, 20}), 5);
    f.board.m_tool = ID_DRAW_OBJECT;
    f.Down(500, 500);
    f.Move(600, 600);
    f.board.CancelCreate();
    EXPECT_EQ(f.board.ShapeCount(), 1u);
    // A shape still being drawn is dropped.
    f.board.m_tool = ID_DRAW_LINE;
    f.Down(5, 5);
    f.Move(50, 50);
    f.board.CancelCreate();
    EXPECT_EQ(f.board.ShapeCount(), 1u);
    EXPECT_EQ(f.board.Current(), nullptr);
}

TEST(BoardPages, SwitchingPagesAndClearing)
{
    BoardFixture f;
    f.Down(10, 10);
    f.Up(20, 20);
    ASSERT_NE(f.board.Current(), nullptr);
    f.board.SelectPage(1);
    EXPECT_EQ(f.board.Current(), nullptr);
    EXPECT_EQ(f.board.GetPage(), 1u);
    f.Apply(RectMessage(1, 5, 1, {100, 100}, {200, 200}), 5);
    const QImage before = f.board.BackBitmap();
    // Clearing a page that is not shown leaves the back bitmap as it is.
    f.board.ClearPage(0);
    EXPECT_EQ(f.board.BackBitmap(), before);
    EXPECT_EQ(f.board.ShapeCount(), 1u);
    f.board.ClearPage(1);
    EXPECT_EQ(f.board.ShapeCount(), 0u);
    EXPECT_EQ(f.board.BackBitmap().pixelColor(150, 150), QColor(Qt::white));
}

// Clearing one page takes its shapes out of the list wherever they lie, keeps the order of the
// others, and their keys are still found; the cleared page's keys are free again.
TEST(BoardPages, ClearingAPageKeepsTheOtherPagesInOrder)
{
    BoardFixture f;
    for (uint32_t i = 0; i < 30; ++i)
        f.Apply(LineMessage(i % 3, 5, i, {int(i), 0}, {int(i), 10}), 5);
    f.board.ClearPage(1);
    ASSERT_EQ(f.board.ShapeCount(), 20u);
    for (size_t i = 0; i < f.board.ShapeCount(); ++i) {
        EXPECT_NE(f.board.Shape(i).m_boardId, 1u);
        EXPECT_TRUE(i == 0 || f.board.Shape(i).m_key2 > f.board.Shape(i - 1).m_key2);
    }
    EXPECT_EQ(f.board.FindObject(5, 29), 19);
    EXPECT_EQ(f.board.FindObject(5, 28), -1);
    f.Apply(LineMessage(0, 5, 28, {1, 1}, {2, 2}), 5);
    EXPECT_EQ(f.board.FindObject(5, 28), 20);
    f.board.ClearAll();
    EXPECT_EQ(f.board.FindObject(5, 29), -1);
}

TEST(BoardTools, StyleChangeAppliesToTheShapeInHandAndSendsIt)
{
    BoardFixture f;
    f.board.m_tool = ID_DRAW_RECT;
    f.Drag({10, 10}, {100, 100});
    f.sent.clear();
    f.board.m_style.penColour = 0x0000FF;
    f.board.m_style.fillStyle = kFillSolid;
    f.board.ApplyStyle(&f.dc);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.board.Current()->m_penColour, 0x0000FFu);
    EXPECT_EQ(f.sent[0][16 + 10], kFillSolid);
}

TEST(BoardTools, PastedTextAndPictureBecomeTheCurrentShape)
{
    BoardFixture f;
    f.board.AddText(&f.dc, "a\tb", 300, 200);
    ASSERT_EQ(f.board.ShapeCount(), 1u);
    auto& text = static_cast<CDrawText&>(f.board.Shape(0));
    EXPECT_EQ(text.Text(), "a    b");
    EXPECT_EQ(text.Point(0), QPoint(300, 200));
    EXPECT_EQ(text.m_flags, kDrawSelected);
    f.board.SendCurrentObject(&f.dc);
    EXPECT_EQ(f.sent.size(), 1u);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::green);
    EXPECT_TRUE(f.board.AddPicture(image, 5, 5, 1, 320, 240, 1));
    EXPECT_EQ(f.board.ShapeCount(), 2u);
    EXPECT_EQ(f.board.Current()->Type(), kShapePicture);
    EXPECT_EQ(text.m_flags, 0u);
    EXPECT_EQ(f.board.Current()->m_key2, 1u);
    // A text of 1200 characters keeps its first 1000.
    f.board.AddText(&f.dc, std::string(1200, 'x'), 0, 0);
    EXPECT_EQ(static_cast<CDrawText*>(f.board.Current())->Text().size(), 1000u);
}

TEST(BoardText, FitsItsBoxToTheFontAndLines)
{
    // Character widths of 7: "abc" is 21 wide, the box one line height more.
    const auto width7 = [](unsigned char) { return 7.0; };
    EXPECT_EQ(FitTextSize("", 14, width7), QSize(14, 17));
    EXPECT_EQ(FitTextSize("abc", 14, width7), QSize(21 + 14, 17));
    // Each line break adds 16.8, truncated only at the end: 2 x 16.8 + 16.8 + 1 = 51.4.
    EXPECT_EQ(FitTextSize("ab\r\ncdefg\r\nh", 14, width7), QSize(int(7 * 6 + 14), 51));
    // A character of several bytes counts one line height.
    EXPECT_EQ(FitTextSize("\xC3\xA9", 14, width7), QSize(28, 17));
}

// ---- drawing files, built byte by byte ----

std::vector<uint8_t> DrawingFile(uint32_t skip, std::vector<std::pair<uint32_t, std::vector<uint8_t>>> items,
                                 int32_t countOverride = -1)
{
    ByteWriter w;
    w.U32(kDrawingMagic).U32(skip).Zeros(skip);
    w.U32(PackPoint(10, 20)).U32(PackPoint(210, 170));
    w.U32(countOverride >= 0 ? uint32_t(countOverride) : uint32_t(items.size()));
    for (auto& [type, body] : items)
        w.U32(type).U32(uint32_t(body.size())).Bytes(body);
    return w.Take();
}

TEST(DrawingFiles, ThreeItemsMakeOneGroupKeyedByIndex)
{
    BoardFixture f;
    f.Down(1, 1);
    f.Up(2, 2); // serial 0
    const std::vector<uint8_t> file = DrawingFile(4, {{kShapeLine, LineBody(0, 0, 1, {{0, 0}, {5, 5}})},
                                                      {kShapeRect, ClosedBody(0, 0, 1, 0, 16, {{1, 1}, {9, 9}})},
                                                      {kShapePencil, LineBody(0, 0, 1, {{2, 2}, {3, 3}, {4, 4}})}});
    ASSERT_TRUE(f.board.OpenDrawingBytes(file.data(), file.size()));
    ASSERT_EQ(f.board.ShapeCount(), 2u);
    auto& group = static_cast<CDrawGroup&>(f.board.Shape(1));
    ASSERT_EQ(group.Type(), kShapeGroup);
    EXPECT_EQ(f.board.Current(), &group);
    EXPECT_EQ(group.m_key1, 7u);
    EXPECT_EQ(group.m_key2, 1u);
    EXPECT_EQ(group.Point(0), QPoint(0, 0));
    EXPECT_EQ(group.Point(1), QPoint(200, 150));
    ASSERT_EQ(group.ChildCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(group.Child(i).m_key1, i);
        EXPECT_EQ(group.Child(i).m_key2, i);
    }
    EXPECT_EQ(group.Child(2).PointCount(), 3u);
    EXPECT_TRUE(group.HasSnapshot());
}

// The pixels where two pictures differ, and the box around them.
struct PictureDifference
{
    int pixels = 0;
    QRect box;
};

PictureDifference Compare(const QImage& a, const QImage& b)
{
    PictureDifference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
                ++d.pixels;
                d.box |= QRect(x, y, 1, 1);
            }
    return d;
}

// A drawing file opened at the teacher (a text, a round rectangle, a filled circle and a hatched
// ellipse in a box from (10, 20) to (210, 170)) and sent: a student's page rebuilt from the messages
// the teacher sent is the teacher's page, pixel for pixel, and stays so after the teacher has left
// the page and come back. While the opened drawing is in hand the teacher's window alone shows its
// corner handles over the page; once it is not, the teacher's window is the student's page too.
TEST(DrawingFiles, AnOpenedDrawingIsTheSamePageAtTheTeacherAndTheStudent)
{
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadDrawingFile(std::string(ORVANTA_TEST_DATA_DIR) + "/lesson-shapes.vgp", file));
    BoardFixture teacher(7);
    BoardFixture student(8);
    teacher.board.BlitBack(&teacher.dc);
    student.board.BlitBack(&student.dc);

    ASSERT_TRUE(teacher.board.OpenDrawingBytes(file.data(), file.size()));
    teacher.board.SendCurrentObject(&teacher.dc);
    ASSERT_EQ(teacher.sent.size(), 1u);
    for (const std::vector<uint8_t>& m : teacher.sent)
        student.Apply(m, 7);
    ASSERT_EQ(student.board.ShapeCount(), 1u);
    // The drawing's shapes are on the page.
    QImage blank(kPageWidth, kPageHeight, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_GT(Compare(student.board.BackBitmap(), blank).pixels, 2000);

    EXPECT_EQ(Compare(teacher.board.BackBitmap(), student.board.BackBitmap()).pixels, 0);
    // The handles of the group in hand: at its corners (0, 0) and (200, 150), black, and nothing else.
    const PictureDifference shown = Compare(teacher.dc.surface, student.dc.surface);
    EXPECT_EQ(shown.pixels, 4 * 4 + 8 * 8);
    EXPECT_EQ(shown.box, QRect(QPoint(0, 0), QPoint(203, 153)));
    EXPECT_EQ(teacher.dc.surface.pixelColor(3, 3), QColor(Qt::black));
    EXPECT_EQ(teacher.dc.surface.pixelColor(196, 146), QColor(Qt::black));
    EXPECT_EQ(teacher.dc.surface.pixelColor(203, 153), QColor(Qt::black));

    // Another page and back, as the canvas shows a page: nothing is in hand any more.
    teacher.board.SelectPage(1);
    teacher.board.BlitBack(&teacher.dc);
    teacher.board.SelectPage(0);
    teacher.board.BlitBack(&teacher.dc);
    EXPECT_EQ(teacher.board.Current(), nullptr);
    EXPECT_EQ(Compare(teacher.board.BackBitmap(), student.board.BackBitmap()).pixels, 0);
    EXPECT_EQ(Compare(teacher.dc.surface, student.dc.surface).pixels, 0);
}

TEST(DrawingFiles, BrokenFilesAreRefusedAndUnknownItemsSkipped)
{
    const std::vector<uint8_t> line = LineBody(0, 0, 1, {{0, 0}, {5, 5}});
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
        size_t children; // of the group added; 0 for none
    } cases[] = {
        {"empty: n = 0", DrawingFile(0, {}), true, 0},
        {"wrong magic",
         [&] {
             auto f = DrawingFile(0, {{kShapeLine, line}});
             f[0] = 0;
             return f;
         }(),
         false, 0},
        {"skip past the end",
         [] {
             ByteWriter w;
             w.U32(kDrawingMagic).U32(1000).U32(0);
             return w.Take();
         }(),
         false, 0},
        {"ends before point A",
         [] {
             ByteWriter w;
             w.U32(kDrawingMagic).U32(0).U16(1);
             return w.Take();
         }(),
         false, 0},
        {"no count",
         [] {
             ByteWriter w;
             w.U32(kDrawingMagic).U32(0).U32(0).U32(0);
             return w.Take();
         }(),
         true, 0},
        {"unknown and picture types skipped",
         DrawingFile(0, {{99, {1, 2, 3}}, {kShapeLine, line}, {kShapePicture, {}}}), true, 1},
        {"item length past the end",
         [&] {
             auto f = DrawingFile(0, {{kShapeLine, line}, {kShapeLine, line}});
             StoreU32(f.data() + f.size() - line.size() - 4, 0xFFFFFFF0u);
             return f;
         }(),
         false, 0},
        {"huge count", DrawingFile(0, {{kShapeLine, line}}, 0x7FFFFFFF), false, 0},
        {"named drawing", DrawingFile(40, {{kShapeLine, line}}), true, 1},
    };
    for (const Case& c : cases) {
        BoardFixture f;
        EXPECT_EQ(f.board.OpenDrawingBytes(c.file.data(), c.file.size()), c.ok) << c.what;
        if (c.children == 0) {
            EXPECT_EQ(f.board.ShapeCount(), 0u) << c.what;
        } else {
            ASSERT_EQ(f.board.ShapeCount(), 1u) << c.what;
            EXPECT_EQ(static_cast<CDrawGroup&>(f.board.Shape(0)).ChildCount(), c.children) << c.what;
        }
    }
}

TEST(DrawingFiles, NameFromTheSkippedAreaOrTheFileName)
{
    QTemporaryDir dir;
    const std::string named = (dir.path() + "/lesson.vgp").toStdString();
    ByteWriter w;
    w.U32(kDrawingMagic).U32(36).U32(kDrawingNameMark).FixedText("Triangles", 32);
    w.U32(0).U32(0).U32(0);
    std::ofstream(named, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.Buffer().data()), std::streamsize(w.Size()));
    EXPECT_EQ(ReadDrawingName(named), "Triangles");
    const std::string plain = (dir.path() + "/plain.vgp").toStdString();
    const std::vector<uint8_t> file = DrawingFile(0, {});
    std::ofstream(plain, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EXPECT_EQ(ReadDrawingName(plain), "plain.vgp");
    EXPECT_EQ(ReadDrawingName(dir.path().toStdString() + "/missing.vgp"), "");
    // Opening by path reads the same file.
    BoardFixture f;
    EXPECT_TRUE(f.board.OpenDrawing(named));
    EXPECT_FALSE(f.board.OpenDrawing(dir.path().toStdString() + "/missing.vgp"));
}

} // namespace
