// Shape bodies against their byte layouts, and pack then unpack for every shape type.

#include "tests/board/BoardTestUtil.h"

#include "board/DrawCircle.h"
#include "board/DrawEllipse.h"
#include "board/DrawGroup.h"
#include "board/DrawLine.h"
#include "board/DrawPencil.h"
#include "board/DrawPicture.h"
#include "board/DrawRect.h"
#include "board/DrawRoundRect.h"
#include "board/DrawSelect.h"
#include "board/DrawText.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Pack(CDrawObj& shape)
{
    ByteWriter w;
    const uint32_t n = shape.Pack(w);
    EXPECT_EQ(n, w.Size());
    return w.Take();
}

void Styled(CDrawObj& s, std::vector<QPoint> points)
{
    s.m_penColour = 0x00112233;
    s.m_penStyle = 1;
    s.m_width = 5;
    s.m_fillColour = 0x00445566;
    s.m_fillStyle = 3;
    for (QPoint p : points)
        s.AddPoint(p.x(), p.y());
}

TEST(PackedPoint, SignedHalvesWrapWithinSixteenBits)
{
    EXPECT_EQ(PackPoint(-1, 2), 0x0002FFFFu);
    EXPECT_EQ(UnpackPoint(0x0002FFFFu), QPoint(-1, 2));
    EXPECT_EQ(UnpackPoint(PackPoint(-32768, 32767)), QPoint(-32768, 32767));
    // Moving past the edge of sixteen bits wraps.
    CDrawLine line;
    line.AddPoint(32767, 0);
    line.m_last = QPoint(0, 0);
    line.MoveBy(1, 0);
    EXPECT_EQ(line.Point(0), QPoint(-32768, 0));
}

TEST(DrawObj, NewShapeDefaultsAndSetupEmptiesPoints)
{
    CDrawRect r;
    EXPECT_EQ(r.m_flags, 0u);
    EXPECT_EQ(r.m_penColour, 0u);
    EXPECT_EQ(r.m_fillColour, 0xFF0000u);
    EXPECT_EQ(r.m_fillStyle, kFillHollow);
    EXPECT_EQ(r.m_penStyle, kPenSolid);
    EXPECT_EQ(r.m_width, 2u);
    EXPECT_EQ(r.m_boardId, 0u);
    r.AddPoint(1, 1);
    DrawStyleBlock b;
    b.key1 = 3;
    b.key2 = 4;
    b.flags = 2;
    b.boardId = 9;
    r.Setup(b);
    EXPECT_EQ(r.PointCount(), 0u);
    EXPECT_EQ(r.m_key1, 3u);
    EXPECT_EQ(r.m_boardId, 9u);
    // The base hit test of a shape without points misses everywhere.
    CDrawSelect band;
    EXPECT_FALSE(band.HitTest(0, 0));
}

TEST(ShapeBody, LineAndPencilShareTheLineLayout)
{
    const std::vector<uint8_t> expected = {0x33, 0x22, 0x11, 0x00, 1, 5, 2, 0, 0, 0, 1, 0, 2, 0, 0xFF, 0xFF, 3, 0};
    CDrawLine line;
    Styled(line, {{1, 2}, {-1, 3}});
    EXPECT_EQ(Pack(line), expected);
    CDrawPencil pencil;
    Styled(pencil, {{1, 2}, {-1, 3}});
    EXPECT_EQ(Pack(pencil), expected);
}

TEST(ShapeBody, ClosedShapesCarryTheFillInTheirHead)
{
    const std::vector<uint8_t> expected = ClosedBody(0x00112233, 1, 5, 0x00445566, 3, {{10, 20}, {30, 40}});
    ASSERT_EQ(expected.size(), 15u + 8u);
    CDrawRect rect;
    CDrawRoundRect round;
    CDrawCircle circle;
    CDrawEllipse ellipse;
    for (CDrawObj* s : std::initializer_list<CDrawObj*>{&rect, &round, &circle, &ellipse}) {
        Styled(*s, {{10, 20}, {30, 40}});
        EXPECT_EQ(Pack(*s), expected) << s->Type();
    }
}

TEST(ShapeBody, TextAddsFontPointsAndZeroEndedText)
{
    CDrawText text;
    DrawStyleBlock b;
    b.style.font = LogFont::BoardDefault();
    text.Setup(b);
    Styled(text, {{1, 1}, {50, 20}});
    text.Edit().SetText("Hi");
    const std::vector<uint8_t> body = Pack(text);
    ASSERT_EQ(body.size(), 75u + 8u + 2u + 1u);
    // The font description: height -14, weight 100, charset 1, output precision 5, face.
    ByteReader r(body.data() + 11, 60);
    EXPECT_EQ(r.I32(), -14);
    r.Skip(12);
    EXPECT_EQ(r.I32(), 100);
    r.Skip(3);
    EXPECT_EQ(r.U8(), 1);
    EXPECT_EQ(r.U8(), 5);
    r.Skip(3);
    EXPECT_EQ(r.FixedText(32), "Times New Roman");
    EXPECT_EQ(body[71], 2); // n
    EXPECT_EQ(std::string(body.end() - 3, body.end() - 1), "Hi");
    EXPECT_EQ(body.back(), 0);
}

QImage Bitmap(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    return image;
}

TEST(ShapeBody, PictureSendsItsImageOnlyInTheFirstBody)
{
    CDrawPicture picture;
    ASSERT_TRUE(picture.CreateFromBitmap(Bitmap(33, 17), 5, 6, 0, 0, 0, 0, 80));
    EXPECT_EQ(picture.Point(0), QPoint(5, 6));
    EXPECT_EQ(picture.Point(1), QPoint(38, 23));
    const std::vector<uint8_t> first = Pack(picture);
    ByteReader r(first.data(), first.size());
    EXPECT_EQ(r.U32(), 2u);
    r.Skip(8);
    const uint32_t m = r.U32();
    EXPECT_EQ(m, picture.ImageBlock().size());
    EXPECT_EQ(r.U16(), 33);
    EXPECT_EQ(r.U16(), 17);
    EXPECT_EQ(r.U32() + 8, m);
    EXPECT_EQ(first.size(), 8u + 8u + m);
    // Moving afterwards sends the points alone.
    const std::vector<uint8_t> second = Pack(picture);
    EXPECT_EQ(second.size(), 16u);
    EXPECT_EQ(LoadU32(second.data() + 12), 0u);
}

TEST(ShapeBody, GroupListsEachChildWithTypeAndLength)
{
    CDrawGroup group;
    Styled(group, {{0, 0}, {100, 50}});
    auto line = std::make_unique<CDrawLine>();
    Styled(*line, {{1, 1}, {2, 2}});
    auto rect = std::make_unique<CDrawRect>();
    Styled(*rect, {{3, 3}, {4, 4}});
    group.AddChild(std::move(line));
    group.AddChild(std::move(rect));
    const std::vector<uint8_t> body = Pack(group);
    ASSERT_EQ(body.size(), 19u + 8u + (8u + 18u) + (8u + 23u));
    ByteReader r(body.data() + 11, body.size() - 11);
    EXPECT_EQ(r.U32(), 2u);
    r.Skip(8);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), kShapeLine);
    EXPECT_EQ(r.U32(), 18u);
    r.Skip(18);
    EXPECT_EQ(r.U32(), kShapeRect);
    EXPECT_EQ(r.U32(), 23u);
}

// Every type: the unpacked copy packs to the same bytes, on the message's page, with flags 0.
TEST(ShapeBody, PackThenUnpackIsIdentityForEveryType)
{
    for (uint32_t type : {kShapePencil, kShapeLine, kShapeRect, kShapeRoundRect, kShapeCircle, kShapeEllipse,
                          kShapeText, kShapePicture, kShapeGroup}) {
        std::unique_ptr<CDrawObj> a = CreateDrawObj(type);
        ASSERT_NE(a, nullptr) << type;
        DrawStyleBlock b;
        b.style.font = LogFont::BoardDefault();
        b.style.font.lfItalic = 1;
        a->Setup(b);
        if (type == kShapePicture) {
            ASSERT_TRUE(static_cast<CDrawPicture&>(*a).CreateFromBitmap(Bitmap(20, 10), 1, 2, 0, 0, 0, 0, 75));
        } else {
            Styled(*a, {{-5, 7}, {300, 200}, {12, -3}});
        }
        if (type == kShapeText)
            static_cast<CDrawText&>(*a).Edit().SetText("line one\r\nline two");
        if (type == kShapeGroup) {
            auto child = std::make_unique<CDrawEllipse>();
            Styled(*child, {{1, 2}, {3, 4}});
            static_cast<CDrawGroup&>(*a).AddChild(std::move(child));
        }
        const std::vector<uint8_t> body = Pack(*a);
        std::unique_ptr<CDrawObj> c = CreateDrawObj(type);
        c->m_flags = 6;
        c->Unpack(4, nullptr, 11, 12, body.data(), body.size());
        EXPECT_EQ(c->m_flags, 0u) << type;
        EXPECT_EQ(c->m_boardId, 4u) << type;
        EXPECT_EQ(c->m_key1, 11u) << type;
        EXPECT_EQ(c->m_points, a->m_points) << type;
        if (type == kShapePicture) {
            // A received picture keeps its image and never sends it on.
            auto& picture = static_cast<CDrawPicture&>(*c);
            EXPECT_EQ(picture.ImageBlock(), static_cast<CDrawPicture&>(*a).ImageBlock());
            EXPECT_FALSE(picture.IsUnsent());
            EXPECT_FALSE(picture.Decode().isNull());
        } else {
            EXPECT_EQ(Pack(*c), body) << type;
        }
    }
}

TEST(ShapeBody, CountsLargerThanTheBodyYieldOnlyWholePoints)
{
    // n says 1000 points; the body holds two and a half.
    std::vector<uint8_t> body = LineBody(0, 0, 1, {{1, 1}, {2, 2}});
    body[6] = 0xE8;
    body[7] = 0x03;
    body.push_back(9);
    body.push_back(9);
    CDrawPencil pencil;
    pencil.Unpack(0, nullptr, 0, 0, body.data(), body.size());
    EXPECT_EQ(pencil.PointCount(), 2u);
    CDrawRect rect;
    std::vector<uint8_t> closed = ClosedBody(0, 0, 1, 0, 16, {{1, 1}});
    closed.resize(closed.size() - 1); // ends inside the only point
    rect.Unpack(0, nullptr, 0, 0, closed.data(), closed.size());
    EXPECT_EQ(rect.PointCount(), 0u);
    // A text without its zero byte ends at the body's end.
    CDrawText text;
    text.Edit().SetText("x");
    std::vector<uint8_t> tb = Pack(text);
    tb.back() = 'y';
    CDrawText copy;
    copy.Unpack(0, nullptr, 0, 0, tb.data(), tb.size());
    EXPECT_EQ(copy.Text(), "xy");
}

TEST(ShapeBody, PictureBodiesThatCannotHoldTheirImageKeepTheOldOne)
{
    CDrawPicture sent;
    ASSERT_TRUE(sent.CreateFromBitmap(Bitmap(16, 16), 0, 0, 0, 0, 0, 0, 75));
    const std::vector<uint8_t> body = Pack(sent);
    CDrawPicture received;
    received.Unpack(0, nullptr, 0, 0, body.data(), body.size());
    ASSERT_TRUE(received.HasImage());

    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"m past the end", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 12, uint32_t(b.size())); }},
        {"m below the block head", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 12, 4); }},
        {"jpeg longer than m", [](std::vector<uint8_t>& b) { StoreU32(b.data() + 20, 0x7FFFFFFF); }},
        {"huge size",
         [](std::vector<uint8_t>& b) {
             b[16] = 0xFF;
             b[17] = 0xFF;
             b[18] = 0xFF;
             b[19] = 0xFF;
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> spoiled = body;
        // Another picture's points, so that the update is visible.
        StoreU32(spoiled.data() + 4, PackPoint(9, 9));
        c.spoil(spoiled);
        CDrawPicture p;
        p.Unpack(0, nullptr, 0, 0, body.data(), body.size());
        p.Unpack(0, nullptr, 0, 0, spoiled.data(), spoiled.size());
        EXPECT_EQ(p.Point(0), QPoint(9, 9)) << c.what;
        EXPECT_EQ(p.ImageBlock(), received.ImageBlock()) << c.what;
    }
    // A block whose JPEG is of another size than it states is not drawn.
    std::vector<uint8_t> lying = body;
    lying[16] = 17;
    CDrawPicture p;
    p.Unpack(0, nullptr, 0, 0, lying.data(), lying.size());
    EXPECT_TRUE(p.HasImage());
    EXPECT_TRUE(p.Decode().isNull());
}

TEST(ShapeBody, PictureRowsKeepTheirPaddingForEveryWidth)
{
    // Widths whose rows need 0 to 3 bytes of padding, tall enough that a missing pad would show.
    for (int w : {1, 2, 3, 4, 5, 7, 33}) {
        QImage image(w, 40, QImage::Format_RGB32);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, y < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        CDrawPicture picture;
        ASSERT_TRUE(picture.CreateFromBitmap(image, 0, 0, 0, 0, 0, 0, 95)) << w;
        const QImage back = picture.Decode();
        ASSERT_EQ(back.size(), QSize(w, 40)) << w;
        const QColor top = back.pixelColor(w / 2, 2);
        const QColor bottom = back.pixelColor(w / 2, 37);
        EXPECT_GT(top.red(), 200) << w;
        EXPECT_LT(top.blue(), 60) << w;
        EXPECT_GT(bottom.blue(), 200) << w;
        EXPECT_LT(bottom.red(), 60) << w;
    }
}

TEST(ShapeBody, PasteLimitsScaleOrCropTheBitmap)
{
    struct Case
    {
        QSize in;
        int scale;
        int limit;
        QSize out;
    } cases[] = {
        {{800, 600}, 1, 1, {320, 240}}, {{800, 600}, 0, 1, {320, 240}}, {{300, 600}, 1, 1, {120, 240}},
        {{400, 600}, 1, 1, {320, 480}}, {{800, 600}, 1, 0, {800, 600}}, {{200, 100}, 1, 1, {200, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDrawPicture::LimitedSize(c.in, c.scale, 320, 240, c.limit), c.out)
            << c.in.width() << "x" << c.in.height() << " scale " << c.scale;
    // With mode 0 the top-left part remains.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, 320, 240, Qt::red);
    CDrawPicture picture;
    ASSERT_TRUE(picture.CreateFromBitmap(image, 0, 0, 0, 320, 240, 1, 90));
    const QImage back = picture.Decode();
    ASSERT_EQ(back.size(), QSize(320, 240));
    EXPECT_GT(back.pixelColor(300, 200).red(), 200);
    // A picture beyond the sane size is refused.
    CDrawPicture huge;
    EXPECT_FALSE(huge.CreateFromBitmap(QImage(9000, 10, QImage::Format_RGB32), 0, 0, 0, 0, 0, 0, 75));
}

TEST(ShapeBody, GroupUpdatesReplaceTheirChildren)
{
    CDrawGroup sent;
    Styled(sent, {{0, 0}, {40, 40}});
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_unique<CDrawLine>();
        Styled(*line, {{i, i}, {10, 10}});
        sent.AddChild(std::move(line));
    }
    std::vector<uint8_t> body = Pack(sent);
    // A third entry naming a picture: skipped, so the receiver holds 2 children for a count of 3.
    StoreU32(body.data() + 23, 3);
    ByteWriter extra;
    extra.U32(kShapePicture).U32(4).U32(0);
    body = Concat(body, extra.Buffer());
    CDrawGroup received;
    for (int update = 0; update < 3; ++update) {
        received.Unpack(0, nullptr, 1, 1, body.data(), body.size());
        EXPECT_EQ(received.ChildCount(), 2u) << update;
    }
    EXPECT_EQ(received.Child(1).m_key1, 1u);
    // A child entry of another type than the child it updates is made anew.
    std::vector<uint8_t> same = Pack(sent);
    StoreU32(same.data() + 27, kShapePencil);
    received.Unpack(0, nullptr, 1, 1, same.data(), same.size());
    ASSERT_EQ(received.ChildCount(), 2u);
    EXPECT_EQ(received.Child(0).Type(), kShapePencil);
    EXPECT_EQ(received.Child(0).PointCount(), 2u);
}

TEST(ShapeBody, GroupScalesItsChildrenFromTheSnapshot)
{
    CDrawGroup group;
    group.AddPoint(0, 0);
    group.AddPoint(100, 50);
    auto rect = std::make_unique<CDrawRect>();
    rect->AddPoint(10, 10);
    rect->AddPoint(50, 25);
    group.AddChild(std::move(rect));
    group.TakeSnapshot();
    EXPECT_DOUBLE_EQ(group.AspectRatio(), 2.0);
    FakeOwner owner;
    group.m_owner = &owner;
    group.m_flags = kDrawDragging | kDrawSelected;
    // Grab corner 1 and drag it to (201, 80): twice as wide, 1.6 times as high.
    group.LButtonDown(nullptr, 0, QPoint(100, 50));
    group.MouseMove(nullptr, 0, QPoint(201, 80));
    EXPECT_EQ(group.Point(1), QPoint(201, 80));
    // 10 * 2.01 = 20.1 -> 20; 50 * 2.01 = 100.5 -> 100 (a half rounds down); 10 * 1.6 = 16.
    EXPECT_EQ(group.Child(0).Point(0), QPoint(20, 16));
    EXPECT_EQ(group.Child(0).Point(1), QPoint(100, 40));
    // With Shift the height follows the width at the snapshot's aspect.
    owner.shift = true;
    group.MouseMove(nullptr, 0, QPoint(301, 80));
    EXPECT_EQ(group.Point(1), QPoint(201 + 100, 150));
    // Dragging inside moves everything unscaled.
    group.LButtonUp(nullptr, 0, QPoint());
    group.m_flags = kDrawDragging;
    group.LButtonDown(nullptr, 0, QPoint(50, 20));
    group.MouseMove(nullptr, 0, QPoint(60, 25));
    EXPECT_EQ(group.Point(0), QPoint(10, 5));
}

} // namespace
