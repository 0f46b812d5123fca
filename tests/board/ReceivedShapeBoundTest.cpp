// What one member's received shapes may hold on the board: through the board's entry for received
// messages, a member past its bound gets no new shape shown while the others still do; its changes
// and deletions pass, a deletion or a clear gives its room back, and the log says it once. A replay
// and this member's own shapes are not counted; a teacher's bound is larger than a member's.

#include "tests/board/BoardTestUtil.h"
#include "tests/common/LogCatcher.h"

#include "board/DrawingFile.h"

#include <QPainter>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kOwnId = 7;
constexpr uint32_t kFlooder = 5;
constexpr uint32_t kOther = 6;
constexpr uint32_t kTeacher = 9;
// The page shown; what fills a bound goes to page 1, which is not drawn.
constexpr uint32_t kShown = 0;
constexpr uint32_t kHidden = 1;

std::vector<uint8_t> Line(uint32_t page, uint32_t key1, uint32_t key2, QPoint a, QPoint b)
{
    return Concat(Header(page, key1, key2, kShapeLine), LineBody(0x00FF00, kPenSolid, 1, {a, b}));
}

std::vector<uint8_t> Square(uint32_t page, uint32_t key1, uint32_t key2, QPoint at, COLORREF fill)
{
    return Concat(Header(page, key1, key2, kShapeRect),
                  ClosedBody(fill, kPenSolid, 1, fill, kFillSolid, {at, at + QPoint(40, 40)}));
}

// A stroke of n points zigzagging across the page; the body is made once for each n.
std::vector<uint8_t> Stroke(uint32_t page, uint32_t key1, uint32_t key2, size_t n)
{
    static std::map<size_t, std::vector<uint8_t>> bodies;
    std::vector<uint8_t>& body = bodies[n];
    if (body.empty()) {
        std::vector<QPoint> points;
        points.reserve(n);
        for (size_t i = 0; i < n; ++i)
            points.emplace_back(int(i % 1000), int(i / 1000 % 700) + (i % 2 ? 3 : 0));
        body = LineBody(0x800080, kPenSolid, 2, points);
    }
    return Concat(Header(page, key1, key2, kShapePencil), body);
}

// A photograph-like picture at (100, 100).
std::vector<uint8_t> Picture(uint32_t page, uint32_t key1, uint32_t key2, QSize size = {512, 384})
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    for (int y = 0; y < size.height(); y += 4)
        for (int x = 0; x < size.width(); x += 4)
            p.fillRect(x, y, 4, 4, QColor::fromRgb(uint32_t(x * 131 + y * 71 + int(key2) * 977) * 2654435761u));
    p.end();
    const std::vector<uint8_t> m = PictureMessage(page, key1, key2, image, {100, 100}, 75);
    EXPECT_FALSE(m.empty());
    return m;
}

std::vector<uint8_t> Delete(uint32_t key1, uint32_t key2)
{
    ByteWriter w;
    w.Bytes(Header(kShown, 0, 0, kOpDelete)).U32(1).U32(key1).U32(key2);
    return w.Take();
}

std::vector<uint8_t> Clear(uint32_t page, uint8_t scope)
{
    ByteWriter w;
    w.Bytes(Header(page, 0, 0, kOpClear)).U8(scope);
    return w.Take();
}

// The lines the board wrote naming a member's shapes.
size_t LinesNaming(const LogCatcher& log, uint32_t member)
{
    const std::string name = "member " + std::to_string(member) + "'s shapes";
    return log.LinesWhere(
        [&](const std::string& line) { return line.rfind("whiteboard: ", 0) == 0 && line.find(name) != std::string::npos; });
}

struct BoundFixture : BoardFixture
{
    BoundFixture() : BoardFixture(kOwnId) { env.teachers.insert(kTeacher); }
    bool Holds(uint32_t key1, uint32_t key2) const { return board.FindObject(key1, key2) >= 0; }
    // The page shown at the middle of the square at.
    QColor ShownAt(QPoint at) const { return board.BackBitmap().pixelColor(at + QPoint(20, 20)); }
    // What the board counts against a member is what its shapes hold.
    void ExpectCountsAreItsShapes(uint32_t member, const char* what) const
    {
        CDrawBoard::Holding sum;
        for (size_t i = 0; i < board.ShapeCount(); ++i) {
            const CDrawObj& shape = board.Shape(i);
            if (shape.m_heldBy != member)
                continue;
            ++sum.shapes;
            sum.bytes += shape.m_heldBytes;
            EXPECT_EQ(shape.m_heldBytes, CDrawBoard::EntryBytes(shape)) << what;
        }
        EXPECT_EQ(board.HeldBy(member).shapes, sum.shapes) << what;
        EXPECT_EQ(board.HeldBy(member).bytes, sum.bytes) << what;
    }
};

struct BoundCase
{
    const char* what;
    uint32_t sender;
    // The i-th message of the flood, a new shape each.
    std::function<std::vector<uint8_t>(uint32_t i)> shape;
    // At most this many are sent; a bounded sender is refused before.
    uint32_t most;
    bool bounded;
    CDrawBoard::Holding bound;
};

std::vector<BoundCase> BoundCases()
{
    constexpr auto member = CDrawBoard::kMemberBound;
    constexpr auto teacher = CDrawBoard::kTeacherBound;
    // The same line under key i: made once, the key written into a copy.
    const auto line = [](uint32_t sender) {
        return [sender, made = Line(kHidden, sender, 0, {10, 10}, {15, 60})](uint32_t i) {
            std::vector<uint8_t> m = made;
            for (int b = 0; b < 4; ++b)
                m[8 + size_t(b)] = uint8_t(i >> (8 * b));
            return m;
        };
    };
    return {
        {"a member's small shapes, up to its number of shapes", kFlooder, line(kFlooder), uint32_t(member.shapes) + 50,
         true, member},
        {"a member's long strokes, up to its bytes", kFlooder,
         [](uint32_t i) { return Stroke(kHidden, kFlooder, i, 16384); }, 1000, true, member},
        {"a teacher's long strokes, past a member's bound up to its own", kTeacher,
         [](uint32_t i) { return Stroke(kHidden, kTeacher, i, 262144); }, 200, true, teacher},
        {"a replayed lesson's shapes, past every bound", 0, line(0), uint32_t(member.shapes) + 50, false, {}},
        {"this member's own shapes coming back, past every bound",
         kOwnId,
         line(kOwnId),
         uint32_t(member.shapes) + 50,
         false,
         {}},
    };
}

TEST(ReceivedShapeBound, AMemberPastItsBoundGetsNoNewShapeShownWhileOthersDo)
{
    for (const BoundCase& c : BoundCases()) {
        SCOPED_TRACE(c.what);
        LogCatcher log;
        BoundFixture f;
        uint32_t sent = 0;
        for (; sent < c.most; ++sent) {
            const size_t before = f.board.ShapeCount();
            f.Apply(c.shape(sent), c.sender);
            if (f.board.ShapeCount() == before)
                break;
        }
        if (!c.bounded) {
            EXPECT_EQ(sent, c.most) << "refused";
            EXPECT_EQ(f.board.ShapeCount(), c.most);
            EXPECT_EQ(f.board.HeldBy(c.sender).shapes, 0u);
            EXPECT_EQ(LinesNaming(log, c.sender), 0u);
            continue;
        }
        ASSERT_LT(sent, c.most) << "never refused";
        const CDrawBoard::Holding held = f.board.HeldBy(c.sender);
        EXPECT_EQ(held.shapes, sent);
        EXPECT_LE(held.bytes, c.bound.bytes);
        // Full: the one refused found no room in shapes or in bytes.
        CDrawBoard alone;
        alone.InitModel(kOwnId, {});
        const std::vector<uint8_t> next = c.shape(sent);
        alone.ApplyMessage(nullptr, next.data(), next.size(), c.sender);
        ASSERT_EQ(alone.ShapeCount(), 1u);
        EXPECT_TRUE(held.shapes == c.bound.shapes ||
                    held.bytes + CDrawBoard::EntryBytes(alone.Shape(0)) > c.bound.bytes);
        f.ExpectCountsAreItsShapes(c.sender, "full");

        // Its new shape is not shown; another member's is.
        const QImage page = f.board.BackBitmap().copy();
        std::vector<uint8_t> onPage = c.shape(sent);
        onPage[0] = kShown;
        f.Apply(onPage, c.sender);
        EXPECT_FALSE(f.Holds(c.sender, sent));
        EXPECT_EQ(DifferentPixels(page, f.board.BackBitmap()), 0);
        const QPoint elsewhere(300, 100);
        f.Apply(Square(kShown, kOther, 1, elsewhere, 0xFF0000), kOther);
        EXPECT_TRUE(f.Holds(kOther, 1));
        EXPECT_EQ(f.ShownAt(elsewhere), QColor(0, 0, 255));

        // Its shapes still move, to the page shown too.
        std::vector<uint8_t> moved = c.shape(0);
        moved[0] = kShown;
        f.Apply(moved, c.sender);
        ASSERT_TRUE(f.Holds(c.sender, 0));
        EXPECT_EQ(f.board.Shape(size_t(f.board.FindObject(c.sender, 0))).m_boardId, kShown);

        // Said once, however many were refused.
        for (uint32_t i = 0; i < 30; ++i)
            f.Apply(c.shape(sent + 1 + i), c.sender);
        EXPECT_EQ(LinesNaming(log, c.sender), 1u);
        EXPECT_EQ(LinesNaming(log, kOther), 0u);

        // A deletion gives its room back.
        f.Apply(Delete(c.sender, 1), c.sender);
        f.Apply(c.shape(sent), c.sender);
        EXPECT_TRUE(f.Holds(c.sender, sent));
        f.ExpectCountsAreItsShapes(c.sender, "after a deletion");

        // A clear of the page gives back what lay there, and of every page all the rest.
        f.Apply(Clear(kHidden, 0), kOther);
        EXPECT_EQ(f.board.HeldBy(c.sender).shapes, 1u) << "the one moved to the page shown";
        f.ExpectCountsAreItsShapes(c.sender, "after a page cleared");
        f.Apply(Clear(kShown, 1), kOther);
        EXPECT_EQ(f.board.HeldBy(c.sender).shapes, 0u);
        EXPECT_EQ(f.board.HeldBy(c.sender).bytes, 0u);
        f.Apply(c.shape(sent + 100), c.sender);
        EXPECT_TRUE(f.Holds(c.sender, sent + 100));
        EXPECT_EQ(LinesNaming(log, c.sender), 1u);
    }
}

// A change that makes a shape larger is counted against the member who sent it, within that
// member's bound; other changes leave the shape counted where it was.
TEST(ReceivedShapeBound, AChangeThatMakesAShapeLargerCountsAgainstItsSender)
{
    // The change a member sends, given the room its bound has left.
    using Change = std::function<std::vector<uint8_t>(uint32_t maker, size_t room)>;
    struct Case
    {
        const char* what;
        // The shape's maker, and the member who changes it.
        uint32_t maker;
        uint32_t changer;
        // The changer's bytes filled with strokes first, to its bound.
        bool changerFull;
        // The shape is a picture, else a line.
        bool picture;
        Change change;
        bool applied;
        // Who holds the shape afterwards (0: nobody).
        uint32_t heldBy;
    };
    const Change bigger = [](uint32_t maker, size_t) { return Stroke(kShown, maker, 1, 40000); };
    const Change moved = [](uint32_t maker, size_t) { return Line(kShown, maker, 1, {500, 500}, {540, 560}); };
    // The picture's points again, more than the room left holds, and no image: the picture keeps
    // its own, which holds more than those points.
    const Change morePoints = [](uint32_t maker, size_t room) {
        const size_t n = std::min<size_t>(room / 4 + 1000, 20000);
        ByteWriter w;
        w.Bytes(Header(kShown, maker, 1, kShapePicture)).U32(uint32_t(n));
        for (size_t i = 0; i < n; ++i)
            w.U32(PackPoint(200 + int(i % 100), 200 + int(i % 50)));
        return w.U32(0).Take();
    };
    const Case cases[] = {
        {"its maker makes it larger", kFlooder, kFlooder, false, false, bigger, true, kFlooder},
        {"another member makes it larger", kFlooder, kOther, false, false, bigger, true, kOther},
        {"another member moves it", kFlooder, kOther, false, false, moved, true, kFlooder},
        {"a member makes a shape of this member's larger", kOwnId, kOther, false, false, bigger, true, kOther},
        {"a member moves a shape of this member's", kOwnId, kOther, false, false, moved, true, 0},
        {"a member at its bound makes it larger", kFlooder, kFlooder, true, false, bigger, false, kFlooder},
        {"a member at its bound moves it", kFlooder, kFlooder, true, false, moved, true, kFlooder},
        {"another member at its bound makes it larger", kFlooder, kOther, true, false, bigger, false, kFlooder},
        {"a member adds points to its picture", kFlooder, kFlooder, false, true, morePoints, true, kFlooder},
        {"a member at its bound adds points to its picture", kFlooder, kFlooder, true, true, morePoints, false,
         kFlooder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCatcher log;
        BoundFixture f;
        // This member's own shape comes as the server passes it back.
        f.Apply(c.picture ? Picture(kShown, c.maker, 1, {1024, 768}) : Line(kShown, c.maker, 1, {100, 100}, {140, 160}),
                c.maker);
        if (c.changerFull) {
            for (uint32_t i = 100; i < 2000; ++i) {
                const size_t before = f.board.ShapeCount();
                f.Apply(Stroke(kHidden, c.changer, i, 16384), c.changer);
                if (f.board.ShapeCount() == before)
                    break;
            }
        }
        const std::vector<uint32_t> before = f.board.Shape(size_t(f.board.FindObject(c.maker, 1))).m_points;
        const size_t room = CDrawBoard::kMemberBound.bytes - f.board.HeldBy(c.changer).bytes;
        f.Apply(c.change(c.maker, room), c.changer);
        ASSERT_TRUE(f.Holds(c.maker, 1));
        const CDrawObj& shape = f.board.Shape(size_t(f.board.FindObject(c.maker, 1)));
        EXPECT_EQ(shape.m_points != before, c.applied);
        EXPECT_EQ(shape.m_heldBy, c.heldBy);
        for (uint32_t member : {c.maker, c.changer})
            f.ExpectCountsAreItsShapes(member, "after the change");
        // Said once: when the changer's bound was reached, not again for the change.
        EXPECT_EQ(LinesNaming(log, c.changer), c.changerFull ? 1u : 0u);
    }
}

// The figures of a heavy lesson drawn by one member, every kind of shape among them: none is
// refused, and what it holds is printed against the bound.
TEST(ReceivedShapeBound, AHeavyLessonOfOneMemberFitsItsBound)
{
    BoundFixture f;
    uint32_t key = 0;
    const auto send = [&](std::vector<uint8_t> m) {
        f.Apply(m, kFlooder);
        EXPECT_TRUE(f.Holds(kFlooder, LoadU32(m.data() + 8))) << "shape " << LoadU32(m.data() + 8) << " refused";
    };
    // Hundreds of long strokes: 400 of 2500 points, a minute of drawing at 60 points a second.
    for (int i = 0; i < 400; ++i)
        send(Stroke(uint32_t(i % 16), kFlooder, key++, 2500));
    // Thousands of figures and lines.
    for (int i = 0; i < 3000; ++i) {
        const QPoint at(i * 37 % 900, i * 53 % 700);
        send(i % 2 ? Square(uint32_t(i % 16), kFlooder, key++, at, 0x102030 * uint32_t(i % 7))
                   : Line(uint32_t(i % 16), kFlooder, key++, at, at + QPoint(90, 40)));
    }
    // Texts of a few lines.
    for (int i = 0; i < 300; ++i) {
        ByteWriter w;
        w.U32(0).U8(0).U8(1).U32(0).U8(kFillHollow);
        LogFont::BoardDefault().Write(w);
        w.U32(2).U32(PackPoint(10, 10 + i)).U32(PackPoint(400, 80 + i));
        const std::string text = "Line " + std::to_string(i) + " of the lesson's notes,\r\nand a second line of them";
        w.Bytes(text.data(), text.size()).U8(0);
        send(Concat(Header(uint32_t(i % 16), kFlooder, key++, kShapeText), w.Take()));
    }
    // Pictures of half the page, photographs as JPEG.
    for (int i = 0; i < 20; ++i)
        send(Picture(uint32_t(i % 16), kFlooder, key++));
    // The drawing of the test data, opened three times.
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadDrawingFile(std::string(ORVANTA_TEST_DATA_DIR) + "/lesson-shapes.vgp", file));
    for (int i = 0; i < 3; ++i) {
        CDrawBoard opener;
        opener.InitModel(kFlooder, {});
        ASSERT_TRUE(opener.OpenDrawingBytes(file.data(), file.size()));
        opener.Current()->m_key2 = key++;
        send(CDrawBoard::ShapeMessage(0, *opener.Current()));
    }
    f.ExpectCountsAreItsShapes(kFlooder, "the lesson");
    const CDrawBoard::Holding held = f.board.HeldBy(kFlooder);
    const CDrawBoard::Holding bound = CDrawBoard::kMemberBound;
    std::printf("a heavy lesson of one member: %zu shapes holding %.1f MiB; a member's bound: %zu shapes, %.0f MiB "
                "(%.1f and %.1f times the lesson)\n",
                held.shapes, double(held.bytes) / (1 << 20), bound.shapes, double(bound.bytes) / (1 << 20),
                double(bound.shapes) / double(held.shapes), double(bound.bytes) / double(held.bytes));
}

} // namespace
