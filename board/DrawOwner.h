#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>

class QWidget;

// Mouse cursors the board asks its window for.
enum class BoardCursor { Arrow, Delete, Cross, Pencil, Move, Resize, Text };

// The window a board and its shapes belong to (the drawing canvas), as they see it. A board made
// without a window has none; everything it would ask of one is then skipped.
class IDrawOwner
{
public:
    // Parent of a text shape's edit window.
    virtual QWidget* Window() = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual void SetBoardCursor(BoardCursor cursor) = 0;
    // A received message concerned another page (WM_BOARDCHANGED).
    virtual void OnBoardChanged(uint32_t page) = 0;
    // Repaint from the back bitmap.
    virtual void InvalidateBoard() = 0;
    virtual bool IsShiftDown() const = 0;
    // Asks the window to have the board repaint once, on the next turn of its event loop, what the
    // messages applied until then changed (CDrawBoard::Repaint). False when it cannot: the board
    // then repaints at once.
    virtual bool PostRepaint() { return false; }

protected:
    ~IDrawOwner() = default;
};

// What the window lends the board for one operation: the page picture it shows, told of every part
// that changed, and the mapping from page to window coordinates.
class CDrawDC
{
public:
    virtual ~CDrawDC() = default;
    // Null when nothing is shown.
    virtual QImage* Surface() = 0;
    virtual void Changed(const QRect& rect) = 0;
    virtual QPoint LogicalToDevice(QPoint logical) const { return logical; }
};
