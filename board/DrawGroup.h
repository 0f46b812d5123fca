#pragma once

#include "board/DrawObj.h"

#include <memory>
#include <vector>

// A group (type 13): the shapes of one opened drawing file, moved and scaled as one. Its two points
// are the corners of its box (point 0 its origin) and its handles; dragging a corner scales the
// children against the snapshot of their points taken when the group was made, Shift keeping the
// group's aspect. A group owns its children, which are only pencils, lines, closed figures and
// texts, keyed (i, i) by their index.
class CDrawGroup : public CDrawObj
{
public:
    CDrawGroup() : CDrawObj(kShapeGroup) {}
    ~CDrawGroup() override;

    // Children may only be of these types.
    static bool IsChildType(uint32_t type) { return type >= kShapePencil && type <= kShapeText; }

    void AddChild(std::unique_ptr<CDrawObj> child);
    size_t ChildCount() const { return m_children.size(); }
    CDrawObj& Child(size_t index) const { return *m_children[index]; }

    void SetChildrenStyle(const DrawStyle& style);
    // Each child's points from the snapshot, scaled to the group's box.
    void ScaleChildren();
    // Once: the base size from point 1 and every child's points.
    void TakeSnapshot();
    bool HasSnapshot() const { return m_snapshot != 0; }
    double AspectRatio() const { return m_aspect; }

    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int HitTestHandle(int x, int y) const override { return PointHandleAt(x, y); }
    BoardRect GetBoundRect() const override { return TwoPointBound(); }
    // Children may lie outside the group's box.
    BoardRect PaintRect() const override;
    uint32_t Pack(ByteWriter& out) override;
    void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                size_t length) override;
    void Draw(QPainter& dc) override;
    size_t HeldBytes() const override;

private:
    int m_baseWidth = 0;
    int m_baseHeight = 0;
    double m_aspect = 0;
    std::vector<std::unique_ptr<CDrawObj>> m_children;
    // The base points child by child, so that a child whose points changed never reads another's.
    std::vector<std::vector<uint32_t>> m_basePoints;
    int m_snapshot = 0;
};
