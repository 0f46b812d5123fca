#pragma once

#include "board/BoardTypes.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>

// The whiteboard's GDI drawing objects in Qt terms.

inline QColor ColourOf(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// A pen of a GDI pen style: the styled dashes exist only one pixel wide, a wider pen is solid with
// round ends, as GDI draws it.
QPen MakeGdiPen(uint32_t penStyle, uint32_t width, COLORREF colour);
// Hollow paints nothing, solid the colour, 0-5 the GDI hatch of that style; other values nothing.
QBrush MakeGdiBrush(uint32_t fillStyle, COLORREF colour);
// The font a description names: its height in pixels, weight, italic, underline and face.
QFont FontFromLogFont(const LogFont& font);
LogFont LogFontFromFont(const QFont& font, const LogFont& base);
