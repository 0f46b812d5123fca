#pragma once

#include "core/services/FrameCommands.h"
#include "core/settings/SkinLayout.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A rectangle as skin layout files write it: left, top, right, bottom. Unset while all four are 0
// (an unset rectangle turns its element off); a set rectangle may still have no area.
struct SkinRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool IsUnset() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool IsSet() const { return !IsUnset(); }
    // The point lies inside: left <= x < right and top <= y < bottom.
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    SkinRect Shifted(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // Width and height of the QRect are right - left and bottom - top.
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    bool operator==(const SkinRect&) const = default;
};

// One image button of a skinned pane or of the button bar.
struct SkinButton
{
    static constexpr int32_t KindToggle = 1;

    SkinRect rect;
    uint32_t command = 0;
    int32_t kind = 0;     // 1: toggle button (its checked state is painted); else a push button
    uint32_t checked = 0; // down state, 0 or 1
    int32_t enabled = 1;  // 0: disabled
    int32_t reserved = 0; // the seventh number of the key; nothing depends on it

    bool IsToggle() const { return kind == KindToggle; }
    bool IsEnabled() const { return enabled != 0; }
};

// A "Button%d" value: command id, left, top, right, bottom, kind, reserved, enabled, tooltip.
struct SkinButtonLine
{
    SkinButton button;
    std::string tooltip;
};

// One button from its key's value; fields the value leaves out keep the record's defaults.
SkinButtonLine ParseSkinButton(std::string_view text);

// A "%d %d %d %d" rectangle key of a section; "0 0 0 0" (unset) when missing.
SkinRect ReadSkinRect(const std::string& file, std::string_view section, std::string_view key);

// The "Button%d" keys 0 to count - 1 of a section in index order, skipping the indices that have no
// key (a missing key would give a button without a rectangle, which loading deletes anyway).
std::vector<SkinButtonLine> ReadSkinButtons(const std::string& file, std::string_view section, int count);

using SkinButtonArray = std::vector<std::unique_ptr<SkinButton>>;

// The first button with the command, or none.
SkinButton* FindSkinButton(const SkinButtonArray& buttons, uint32_t command);
// Index of the first enabled button whose rectangle holds the point, else -1.
int HitTestSkinButtons(const SkinButtonArray& buttons, int x, int y);
// A button whose command is already present updates that button's rectangle, kind and reserved
// value (its place and its checked and enabled states stay); any other is appended.
void MergeSkinButton(SkinButtonArray& buttons, const SkinButton& button);
// Deletes, from the last to the first, every button whose rectangle is unset.
void RemoveUnsetSkinButtons(SkinButtonArray& buttons);
