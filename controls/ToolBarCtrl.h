#pragma once

#include <cstdint>
#include <vector>

class QPixmap;
class QToolBar;
class QWidget;

// A toolbar description: button size and the command ids of its buttons in order (0 = separator).
struct ToolBarResource
{
    int buttonWidth = 0;
    int buttonHeight = 0;
    std::vector<uint16_t> commandIds;
};

// Fills bar as a flat toolbar with tooltips, a child of parent at (x, y) sized
// ((width + 7) * count) x (height + 10). Button k that is no separator shows the k-th picture of
// images (a strip of button-sized pictures, counted over buttons only) and carries its command id
// as data; a click sends WM_COMMAND with the id to parent when parent is a message target. False
// when parent or bar is missing or the description is empty or has no button size.
bool CreateToolBarCtrl(QWidget* parent, QToolBar* bar, const ToolBarResource& resource, int x, int y,
                       const QPixmap& images);
