#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Pictures of the commands drawn on skin buttons, in a 24-unit design grid scaled to the box.
namespace Glyphs {

// Glyphs that belong to no command: the marks in front of the top pane's texts.
constexpr int kPerson = 1;
constexpr int kClock = 2;
constexpr int kChevronUp = 3;
constexpr int kChevronDown = 4;
constexpr int kCamera = 5;

// Draws the glyph of command (or one of the constants above) into box; false when there is none.
bool Draw(QPainter& p, int command, const QRectF& box, const QColor& colour);

// The logo mark: a rounded accent square holding a ring with an orbiting dot.
void DrawLogo(QPainter& p, const QRectF& box);

} // namespace Glyphs
