#pragma once

#include "board/DrawBoard.h"
#include "board/DrawOwner.h"
#include "board/DrawPicture.h"
#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"
#include "tests/common/WaitUntil.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

// Fakes of what a board sees of its window and classroom, and helpers that build messages.

class FakeOwner : public IDrawOwner
{
public:
    QWidget* Window() override { return window; }
    void SetCapture() override { ++captures; }
    void ReleaseCapture() override { ++releases; }
    void SetBoardCursor(BoardCursor c) override { cursor = c; }
    void OnBoardChanged(uint32_t page) override { changedPages.push_back(page); }
    void InvalidateBoard() override { ++invalidated; }
    bool IsShiftDown() const override { return shift; }

    QWidget* window = nullptr;
    int captures = 0;
    int releases = 0;
    BoardCursor cursor = BoardCursor::Arrow;
    std::vector<uint32_t> changedPages;
    int invalidated = 0;
    bool shift = false;
};

class FakeBoardEnv : public IBoardEnv
{
public:
    bool IsSpeaker() const override { return speaker; }
    bool SenderMayDraw(uint32_t id) const override { return !denied.count(id); }
    bool IsTeacherRole(uint32_t id) const override { return teachers.count(id) != 0; }
    COLORREF WhiteboardColour() const override { return colour; }
    int ImageQuality() const override { return 80; }

    bool speaker = false;
    std::set<uint32_t> denied;
    std::set<uint32_t> teachers;
    COLORREF colour = 0xFFFFFF;
};

class FakeDC : public CDrawDC
{
public:
    FakeDC() : surface(kPageWidth, kPageHeight, QImage::Format_RGB32) { surface.fill(Qt::gray); }
    QImage* Surface() override { return &surface; }
    void Changed(const QRect& r) override { changed.push_back(r); }

    QImage surface;
    std::vector<QRect> changed;
};

// A board with a fake window and classroom that records what it sends.
struct BoardFixture
{
    explicit BoardFixture(uint32_t ownId = 7)
    {
        board.Init(
            &owner, ownId, [this](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); }, &env);
    }
    void Down(int x, int y) { board.OnLButtonDown(&dc, 1, QPoint(x, y)); }
    void Move(int x, int y) { board.OnMouseMove(&dc, 1, QPoint(x, y)); }
    void Up(int x, int y) { board.OnLButtonUp(&dc, 0, QPoint(x, y)); }
    void Drag(QPoint from, QPoint to)
    {
        Down(from.x(), from.y());
        Move((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        Move(to.x(), to.y());
        Up(to.x(), to.y());
    }
    void Apply(const std::vector<uint8_t>& m, uint32_t sender) { board.ApplyMessage(&dc, m.data(), m.size(), sender); }

    FakeOwner owner;
    FakeBoardEnv env;
    FakeDC dc;
    CDrawBoard board;
    std::vector<std::vector<uint8_t>> sent;
};

inline std::vector<uint8_t> Header(uint32_t page, uint32_t key1, uint32_t key2, uint32_t op)
{
    ByteWriter w;
    w.U32(page).U32(key1).U32(key2).U32(op);
    return w.Take();
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A line body: colour, style, width, the points.
inline std::vector<uint8_t> LineBody(COLORREF colour, uint8_t style, uint8_t width, std::vector<QPoint> points)
{
    ByteWriter w;
    w.U32(colour).U8(style).U8(width).U32(uint32_t(points.size()));
    for (QPoint p : points)
        w.U32(PackPoint(p.x(), p.y()));
    return w.Take();
}

inline std::vector<uint8_t> ClosedBody(COLORREF pen, uint8_t style, uint8_t width, COLORREF fill, uint8_t fillStyle,
                                       std::vector<QPoint> points)
{
    ByteWriter w;
    w.U32(pen).U8(style).U8(width).U32(fill).U8(fillStyle).U32(uint32_t(points.size()));
    for (QPoint p : points)
        w.U32(PackPoint(p.x(), p.y()));
    return w.Take();
}

// A picture shape of image placed at `at`, as the member who inserted it sends it; empty when the
// image cannot be made a picture.
inline std::vector<uint8_t> PictureMessage(uint32_t page, uint32_t key1, uint32_t key2, const QImage& image, QPoint at,
                                           int quality)
{
    CDrawPicture picture;
    DrawStyleBlock block;
    block.key1 = key1;
    block.key2 = key2;
    block.boardId = page;
    picture.Setup(block);
    if (!picture.CreateFromBitmap(image, at.x(), at.y(), 0, 0, 0, 0, quality))
        return {};
    return CDrawBoard::ShapeMessage(page, picture);
}

// The pixels where two page pictures differ.
inline int DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + b.width() * b.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += (pa[x] & 0xFFFFFF) != (pb[x] & 0xFFFFFF);
    }
    return n;
}
