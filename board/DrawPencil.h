#pragma once

#include "board/DrawObj.h"

#include <QPen>
#include <QRect>

#include <cstdint>
#include <vector>

// A freehand stroke (type 2): every mouse step while it is drawn adds a point. It can be moved but
// has no handles, so it is never reshaped.
class CDrawPencil : public CDrawObj
{
public:
    CDrawPencil() : CDrawObj(kShapePencil) {}

    void Setup(const DrawStyleBlock& block) override;
    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    // Inside the box of some pair of consecutive points, grown by the pen width and 4.
    bool HitTest(int x, int y) const override;
    BoardRect GetBoundRect() const override;
    uint32_t Pack(ByteWriter& out) override;
    void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                size_t length) override;
    void Draw(QPainter& dc) override;
    // A stroke has no handles.
    void DrawSelection(QPainter&) const override {}
    size_t HeldBytes() const override;
    // The area the last mouse step changed: the box of the last segment (the last point alone when
    // there is one), grown by PenReach.
    BoardRect LastStepRect() const;
    // The stroke is drawn one segment at a time, a dashed segment with its pattern taken up where
    // the segments before it left it, so that drawing the last segment over the stroke so far gives
    // the pixels of the whole.
    void DrawLastSegment(QPainter& dc);

private:
    // How far from its points the stroke's pixels reach: half the pen, and a margin for the
    // rasteriser's rounding.
    int PenReach() const;
    // Draws the segments that reach clip, the way the whole stroke draws them.
    void DrawRunsIn(QPainter& dc, const QRect& clip);
    // Every segment with its pen's pattern where the segments before it left it; only those that
    // reach clip when it is given.
    void DrawDashed(QPainter& dc, QPen pen, const QRect* clip);
    // How far a one-pixel pattern has run at point index: the pixel steps along the longer axis of
    // every segment before it, as the painter counts them.
    uint64_t PatternRunTo(size_t index);

    // While the stroke is drawn its points only grow, and each step draws it into the small area of
    // its last segment: the boxes of every whole chunk of kChunk segments let that drawing skip the
    // parts of a long stroke far from the area.
    static constexpr size_t kChunk = 32;
    std::vector<QRect> m_chunkBoxes;
    // The pattern's run along the first m_runPoint points (0: not measured). The points of a
    // stroke being drawn only grow, so each step measures its one new segment.
    size_t m_runPoint = 0;
    uint64_t m_run = 0;
};
