#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

// One top-level window of the desktop, as the program chooser lists them.
struct TopLevelWindow
{
    uintptr_t id = 0;  // the X window
    std::string title; // UTF-8, at most 256 bytes
    QImage icon;       // 16 x 16, null when the window has none
    uint32_t pid = 0;  // the owning process when the window says, else 0
    bool minimised = false;
};

// The desktop's application windows that a user would pick from: the window manager's client list
// (or, without one, the mapped children of the root window), leaving out windows that are not
// shown or minimised, transient and non-normal ones (dialogs, menus, docks, the desktop), windows
// without a title and the window except. Empty without a display.
std::vector<TopLevelWindow> EnumTopLevelWindows(uintptr_t except);

// Shows the window normally and brings it to the front (the window manager's active-window
// request; without one, mapped, raised and focused). False without a display.
bool ActivateTopLevelWindow(uintptr_t id);

// Shows the window normally, moves it over rect (screen pixels) and keeps it above other windows,
// as a program broadcast places the program it casts. False without a display.
bool PlaceTopLevelWindow(uintptr_t id, const QRect& rect);

// Lets the window go back among the others (no longer kept above them), where it is and in its
// size, as the end of a program broadcast leaves the program. False without a display.
bool ReleaseTopLevelWindow(uintptr_t id);
