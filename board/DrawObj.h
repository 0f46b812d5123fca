#pragma once

#include "board/BoardTypes.h"
#include "board/DrawOwner.h"

#include <QPoint>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a heap block asked for n bytes takes: the allocator's header and rounding with it (none for
// nothing asked).
constexpr size_t HeapBytes(size_t n)
{
    return n == 0 ? 0 : n + 8 <= 32 ? 32 : (n + 8 + 15) / 16 * 16;
}

class ByteReader;
class ByteWriter;
class QPainter;

// The base of every shape of the object whiteboard: its identity keys (creator's user id and the
// creator's serial), style, state flags, points (packed, see PackPoint) and page. The board creates,
// edits, hit-tests, draws, packs and unpacks shapes through these operations without knowing their
// kind. The mouse operations return 0 when the shape changed and must be sent, 1 otherwise.
//
// Plain data apart from Draw, which paints on a QPainter; no window is needed except for the text
// shape's edit window. UI thread only.
class CDrawObj
{
public:
    explicit CDrawObj(uint32_t type) : m_type(type) {}
    virtual ~CDrawObj();
    CDrawObj(const CDrawObj&) = delete;
    CDrawObj& operator=(const CDrawObj&) = delete;

    virtual void Setup(const DrawStyleBlock& block);
    virtual void SetStyle(const DrawStyle& style);
    virtual int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point);
    virtual int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point);
    virtual int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point);
    virtual int LButtonDblClk(CDrawDC* dc, uint32_t flags, QPoint point);
    virtual int RButtonDown(CDrawDC* dc, uint32_t flags, QPoint point);
    // Inside the bounding rectangle (left and top edges in, right and bottom out).
    virtual bool HitTest(int x, int y) const;
    virtual int HitTestHandle(int x, int y) const;
    virtual BoardRect GetBoundRect() const;
    // Holds every pixel Draw paints, selection marks included: the board draws a changed shape's
    // part of the page again through it.
    virtual BoardRect PaintRect() const { return GetBoundRect(); }
    // Appends the shape's body; returns the bytes written.
    virtual uint32_t Pack(ByteWriter& out);
    // Sets the shape up again from a body; never reads past length.
    virtual void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                        size_t length);
    virtual void Draw(QPainter& dc);
    // The marks of a selected shape (its handles), which Draw adds to it while it is selected. They
    // show the selection to the member who made it and are no part of the page.
    virtual void DrawSelection(QPainter& dc) const;
    // The bytes the shape holds in memory: the object, its points and what its kind keeps besides.
    virtual size_t HeldBytes() const;

    // Every point moves by (x, y) minus the last point, which then becomes (x, y).
    void MoveBy(int x, int y);
    void MovePoint(int index, int x, int y);
    void DrawHandle(QPainter& dc, int index) const;
    QPen MakePen() const;
    QBrush MakeBrush() const;

    uint32_t Type() const { return m_type; }
    size_t PointCount() const { return m_points.size(); }
    QPoint Point(size_t index) const { return UnpackPoint(m_points[index]); }
    void AddPoint(int x, int y) { m_points.push_back(PackPoint(x, y)); }
    void SetPoint(size_t index, int x, int y) { m_points[index] = PackPoint(x, y); }
    void ClearPoints() { m_points.clear(); }
    DrawStyle Style() const;

    uint32_t m_flags = 0;
    IDrawOwner* m_owner = nullptr;
    uint32_t m_key1 = 0;
    uint32_t m_key2 = 0;
    COLORREF m_penColour = 0;
    COLORREF m_fillColour = 0xFF0000;
    uint32_t m_fillStyle = kFillHollow;
    uint32_t m_penStyle = kPenSolid;
    uint32_t m_width = 2;
    std::vector<uint32_t> m_points;
    int m_grabbed = -1;
    QPoint m_last;
    uint32_t m_boardId = 0;
    // Memory only, never sent: the member whose bound the shape's bytes count against (0 for none: a
    // shape made here or replayed) and the bytes counted.
    uint32_t m_heldBy = 0;
    size_t m_heldBytes = 0;

protected:
    // The rules the two-point shapes share (line, rectangle, round rectangle, ellipse, circle,
    // picture, group, band): handles on the points, a bounding box of points 0 and 1.
    BoardRect TwoPointBound() const;
    int PointHandleAt(int x, int y) const;
    // Creating: the point twice; dragging: grab the handle under the point.
    int TwoPointButtonDown(QPoint point);
    // Creating: point 1 follows; dragging: the grabbed point, or all of them.
    int TwoPointMouseMove(QPoint point);
    int TwoPointButtonUp();
    // The box of points 0 and 1 as GDI fills it: normalised, right and bottom edges outside.
    QRect FigureBox() const;
    // Draws the handles at the first and the last point when selected.
    void DrawEndHandles(QPainter& dc) const;

    // The body parts: line head (colour, style, width), closed head (and fill), counted points.
    void WriteLineHead(ByteWriter& w) const;
    void WriteClosedHead(ByteWriter& w) const;
    static void ReadLineHead(ByteReader& r, DrawStyle& style);
    static void ReadClosedHead(ByteReader& r, DrawStyle& style);
    void WritePoints(ByteWriter& w) const;
    // Reads n and as many whole points as the rest holds.
    void ReadPoints(ByteReader& r);
    // The common line body and the closed-shape body: the head read, the shape set up again with
    // flags 0 on its page (the other style values kept, no font), then the points.
    void UnpackLineBody(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                        size_t length);
    void UnpackClosedBody(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                          size_t length);
    // The points' share of HeldBytes.
    size_t PointBytes() const { return HeapBytes(m_points.capacity() * sizeof(uint32_t)); }
    // Setup with the given identity and style, flags 0 and an all-zero font.
    void SetupReceived(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const DrawStyle& style);

private:
    const uint32_t m_type;
};

// A new shape of a type code; none for codes that name no shape that travels (the band included).
std::unique_ptr<CDrawObj> CreateDrawObj(uint32_t type);
