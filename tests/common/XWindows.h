#pragma once

// What another client of an X display sees of its windows, for tests of placement and stacking.
// Included after Qt's headers: Xlib's macros clash with Qt's names.

#include <QPoint>
#include <QRect>

#include <X11/Xlib.h>

#include <optional>

namespace xwindows {

// The window's rectangle on its root; empty while it is not viewable.
inline QRect ViewableArea(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

// The child of the root that holds the window: the window manager's frame around it, or the window
// itself without one; None when the window is gone.
inline Window TopLevelOf(Display* display, Window window)
{
    for (;;) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &n))
            return None;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return window;
        window = parent;
    }
}

// The uppermost viewable child of the root that shows something (an input-only window does not);
// with at, the uppermost one over that point of the screen.
inline Window TopmostViewable(Display* display, std::optional<QPoint> at = std::nullopt)
{
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n))
        return None;
    Window top = None;
    for (unsigned int i = n; i-- > 0 && top == None;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput)
            continue;
        if (!at || QRect(attributes.x, attributes.y, attributes.width, attributes.height).contains(*at))
            top = children[i];
    }
    if (children)
        XFree(children);
    return top;
}

} // namespace xwindows
