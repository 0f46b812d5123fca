#pragma once

#include "board/DrawOwner.h"

#include <QCursor>
#include <QImage>

// The pictures of the drawing tools, drawn here: strips of equally wide images on the magenta that
// the image lists take as transparent, and the board's own cursors.

constexpr QRgb kToolImageMask = 0xFFFF00FF;
constexpr int kComboImageWidth = 56;
constexpr int kComboImageHeight = 16;
constexpr int kToolImageWidth = 16;
constexpr int kToolButtonWidth = 16;
constexpr int kToolButtonHeight = 15;

// Pen widths 1, 2, 5, 8, 15.
QImage PenWidthImages();
// Pen styles solid, dot, dash, dash-dot, dash-dot-dot.
QImage PenStyleImages();
// Fill styles hollow, solid, forward diagonal, backward diagonal, diagonal cross, horizontal,
// vertical, cross.
QImage FillStyleImages();
// Tools delete, pencil, line, rectangle, round rectangle, circle, ellipse, text.
QImage ShapeToolImages();
// Toolbar buttons Object, Refresh, Font, Paste, Open.
QImage ToolBarImages();

QCursor BoardCursorShape(BoardCursor cursor);
