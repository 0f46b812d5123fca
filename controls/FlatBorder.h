#pragma once

#include <QColor>
#include <QRect>

class QPainter;
class QPalette;

// The flat hover look that the colour picker and the image combo box share: a flat border at rest,
// a raised one while the mouse is over the control and a pressed one while a button is held.
enum FlatBorderState : int { FlatBorderFlat = 1, FlatBorderRaised = 2, FlatBorderPressed = 4 };

// A two-colour frame along r: top and left in topLeft, bottom and right in bottomRight.
void Draw3dRect(QPainter& dc, QRect r, QColor topLeft, QColor bottomRight);

// The border of a control of client rectangle client with a drop-down strip of arrowWidth at its right.
void DrawFlatBorder(QPainter& dc, const QPalette& palette, QRect client, int arrowWidth, bool enabled, int state);

// A raised (or sunken) two-pixel edge along r, as the controls draw around cells and buttons.
void DrawEdge(QPainter& dc, const QPalette& palette, QRect r, bool raised);
