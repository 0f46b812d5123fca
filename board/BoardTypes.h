#pragma once

#include "platform/framework/WindowMessages.h"

#include <QPoint>
#include <QRect>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class ByteReader;
class ByteWriter;
class IDrawOwner;

// Records and numbers of the object whiteboard: shape type codes, state flags, tools, message ops,
// the packed point, a Windows-style rectangle and the font description that travels in text bodies.

using COLORREF = uint32_t; // 0x00BBGGRR

// Shape type codes; a shape message's op is its shape's type code.
constexpr uint32_t kShapeSelect = 0;
constexpr uint32_t kShapePencil = 2;
constexpr uint32_t kShapeLine = 3;
constexpr uint32_t kShapeRect = 4;
constexpr uint32_t kShapeRoundRect = 5;
constexpr uint32_t kShapeCircle = 6;
constexpr uint32_t kShapeEllipse = 7;
constexpr uint32_t kShapeText = 8;
constexpr uint32_t kShapePicture = 12;
constexpr uint32_t kShapeGroup = 13;

// Other message ops.
constexpr uint32_t kOpDelete = 9;
constexpr uint32_t kOpNone = 10;
constexpr uint32_t kOpClear = 11;
constexpr uint32_t kOpShowPage = 14;

constexpr size_t kWhiteboardHeaderSize = 16;

// Shape state flags.
constexpr uint32_t kDrawCreating = 1;
constexpr uint32_t kDrawSelected = 2;
constexpr uint32_t kDrawDragging = 4;
constexpr uint32_t kDrawEditing = 8;

// Fill styles: a GDI hatch style 0-5, or these two.
constexpr uint32_t kFillHatchHorizontal = 0;
constexpr uint32_t kFillHatchVertical = 1;
constexpr uint32_t kFillHatchForward = 2;
constexpr uint32_t kFillHatchBackward = 3;
constexpr uint32_t kFillHatchCross = 4;
constexpr uint32_t kFillHatchDiagCross = 5;
constexpr uint32_t kFillHollow = 16;
constexpr uint32_t kFillSolid = 17;

// GDI pen styles.
constexpr uint32_t kPenSolid = 0;
constexpr uint32_t kPenDash = 1;
constexpr uint32_t kPenDot = 2;
constexpr uint32_t kPenDashDot = 3;
constexpr uint32_t kPenDashDotDot = 4;

// Tools (and their command ids).
constexpr UINT ID_DRAW_OBJECT = 3000;
constexpr UINT ID_DRAW_DELETE = 3001;
constexpr UINT ID_DRAW_PENCIL = 3002;
constexpr UINT ID_DRAW_LINE = 3003;
constexpr UINT ID_DRAW_RECT = 3004;
constexpr UINT ID_DRAW_ROUNDRECT = 3005;
constexpr UINT ID_DRAW_CIRCLE = 3006;
constexpr UINT ID_DRAW_ELLIPSE = 3007;
constexpr UINT ID_DRAW_TEXT = 3008;

// Commands of the whiteboard windows.
constexpr UINT ID_BOARD_APPLY_STYLE = 3102;
constexpr UINT ID_BOARD_REFRESH = 3103;
constexpr UINT ID_BOARD_FONT = 3104;
constexpr UINT ID_EDIT_PASTE = 32835;
constexpr UINT ID_FILE_OPEN = 32843;
// The frame's print commands, which print the whiteboard page.
constexpr UINT ID_FILE_PRINT = 57607;
constexpr UINT ID_FILE_PRINT_DIRECT = 57608;
constexpr UINT ID_FILE_PRINT_PREVIEW = 57609;

// The canvas is told to show a page (wParam) by a received message.
constexpr UINT WM_BOARDCHANGED = WM_USER + 112;

// The page every shape lies on.
constexpr int kPageWidth = 1024;
constexpr int kPageHeight = 768;

// A point as it is stored and sent: x in the low and y in the high 16 bits, both signed.
constexpr uint32_t PackPoint(int x, int y)
{
    return (uint32_t(x) & 0xFFFFu) | (uint32_t(y) << 16);
}
constexpr QPoint UnpackPoint(uint32_t p)
{
    return QPoint(int16_t(p & 0xFFFFu), int16_t(p >> 16));
}

// A rectangle as the Windows rectangle functions see it: left and top inside, right and bottom
// outside; empty when it has no area.
struct BoardRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    BoardRect Normalized() const
    {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    BoardRect Inflated(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
    // The smallest rectangle holding both; an empty one adds nothing.
    BoardRect United(const BoardRect& o) const
    {
        if (IsEmpty())
            return o.IsEmpty() ? BoardRect{} : o;
        if (o.IsEmpty())
            return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    bool Intersects(const BoardRect& o) const
    {
        return std::max(left, o.left) < std::min(right, o.right) && std::max(top, o.top) < std::min(bottom, o.bottom);
    }
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const BoardRect&) const = default;
};

// The 60-byte font description of text shapes (the platform's LOGFONTA): five i32, eight bytes and a
// 32-byte face name. The face text is UTF-8 here.
struct LogFont
{
    static constexpr size_t kSize = 60;
    static constexpr size_t kFaceSize = 32;

    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    std::array<char, kFaceSize> lfFaceName{};

    // The board's font for new text shapes.
    static LogFont BoardDefault();
    std::string FaceName() const;
    void SetFaceName(const std::string& face);
    void Write(ByteWriter& w) const;
    bool Read(ByteReader& r);
    bool operator==(const LogFont&) const = default;
};

// The style a new shape takes from the board and SetStyle gives an existing one.
struct DrawStyle
{
    COLORREF penColour = 0;
    COLORREF fillColour = 0xFF0000;
    uint32_t penStyle = kPenSolid;
    uint32_t width = 2;
    uint32_t fillStyle = kFillHollow;
    LogFont font;
};

// What Setup gives a shape: its window, keys, flags, style and page.
struct DrawStyleBlock
{
    IDrawOwner* owner = nullptr;
    uint32_t key1 = 0;
    uint32_t key2 = 0;
    uint32_t flags = 0;
    DrawStyle style;
    uint32_t boardId = 0;
};
