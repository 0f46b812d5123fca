#include "platform/system/WindowList.h"

#include "platform/system/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <optional>

namespace {

constexpr size_t kMaxTitle = 256;
constexpr int kIconSize = 16;

// One window property as 32-bit items (Xlib hands them over as longs).
std::vector<unsigned long> Property32(Display* d, Window w, Atom name, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return items;
}

std::optional<std::string> PropertyText(Display* d, Window w, Atom name, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 8 && actual == type)
        text = std::string(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

// Cut to at most max bytes without splitting a UTF-8 character.
std::string CutUtf8(std::string text, size_t max)
{
    if (text.size() <= max)
        return text;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return text;
}

std::string Title(Display* d, Window w)
{
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (std::optional<std::string> name = PropertyText(d, w, netName, utf8); name && !name->empty())
        return CutUtf8(*name, kMaxTitle);
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return CutUtf8(title, kMaxTitle);
}

// The icon entry nearest the small size, scaled to it.
QImage Icon(Display* d, Window w)
{
    const std::vector<unsigned long> data = Property32(d, w, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL);
    size_t best = data.size();
    unsigned long bestWidth = 0;
    for (size_t i = 0; i + 2 <= data.size();) {
        const unsigned long width = data[i];
        const unsigned long height = data[i + 1];
        if (width == 0 || height == 0 || width > 1024 || height > 1024 || i + 2 + width * height > data.size())
            break;
        const bool better = best == data.size() || (bestWidth < kIconSize && width > bestWidth) ||
                            (width >= kIconSize && width < bestWidth);
        if (better) {
            best = i;
            bestWidth = width;
        }
        i += 2 + width * height;
    }
    if (best == data.size())
        return {};
    const int width = int(data[best]);
    const int height = int(data[best + 1]);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint32_t(data[best + 2 + size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFFFu));
    return image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool HasAtom(const std::vector<unsigned long>& atoms, Atom atom)
{
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

std::vector<Window> ClientWindows(Display* d, Window root, bool& managed)
{
    const std::vector<unsigned long> list = Property32(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW);
    managed = !list.empty();
    if (managed)
        return {list.begin(), list.end()};
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(d, root, &root, &parent, &children, &count) && children)
        windows.assign(children, children + count);
    if (children)
        XFree(children);
    return windows;
}

// A client message to the window manager about window w (the extended window manager hints).
void SendToWindowManager(Display* d, Window root, Window w, const char* type, std::initializer_list<long> data)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, type, False);
    ev.xclient.format = 32;
    int i = 0;
    for (long value : data)
        ev.xclient.data.l[i++] = value;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

} // namespace

std::vector<TopLevelWindow> EnumTopLevelWindows(uintptr_t except)
{
    std::vector<TopLevelWindow> result;
    CX11Connection connection;
    Display* d = connection.get();
    if (!d)
        return result;
    const Window root = DefaultRootWindow(d);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    bool managed = false;
    for (Window w : ClientWindows(d, root, managed)) {
        if (w == except)
            continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, w, &attributes) || attributes.c_class != InputOutput)
            continue;
        const std::vector<unsigned long> states = Property32(d, w, state, XA_ATOM);
        const bool minimised = HasAtom(states, hidden);
        if (attributes.map_state != IsViewable && !minimised)
            continue;
        // Without a window manager, menus and tooltips are override-redirect windows.
        if (!managed && attributes.override_redirect)
            continue;
        const std::vector<unsigned long> types = Property32(d, w, type, XA_ATOM);
        if (!types.empty() && !HasAtom(types, normal))
            continue;
        Window owner = 0;
        if (XGetTransientForHint(d, w, &owner) && owner != 0)
            continue;
        TopLevelWindow entry;
        entry.id = w;
        entry.title = Title(d, w);
        if (entry.title.empty())
            continue;
        entry.icon = Icon(d, w);
        entry.minimised = minimised;
        if (const std::vector<unsigned long> pid = Property32(d, w, pidAtom, XA_CARDINAL); !pid.empty())
            entry.pid = uint32_t(pid.front());
        result.push_back(std::move(entry));
    }
    return result;
}

bool ActivateTopLevelWindow(uintptr_t id)
{
    CX11Connection connection;
    Display* d = connection.get();
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    const Window w = Window(id);
    bool managed = false;
    ClientWindows(d, root, managed);
    if (managed) {
        // A request on the user's behalf, as a pager makes it.
        SendToWindowManager(d, root, w, "_NET_ACTIVE_WINDOW", {2, CurrentTime});
    } else {
        XMapRaised(d, w);
        XSync(d, False);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
    XSync(d, False);
    return true;
}

namespace {

// Asks the window manager, on the user's behalf, to keep the window above the others or to let it
// go back among them.
void SetKeptAbove(Display* d, Window root, Window w, bool above)
{
    SendToWindowManager(d, root, w, "_NET_WM_STATE",
                        {above ? 1 : 0, long(XInternAtom(d, "_NET_WM_STATE_ABOVE", False)), 0, 2});
}

} // namespace

bool PlaceTopLevelWindow(uintptr_t id, const QRect& rect)
{
    if (!ActivateTopLevelWindow(id))
        return false;
    CX11Connection connection;
    Display* d = connection.get();
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    const Window w = Window(id);
    bool managed = false;
    ClientWindows(d, root, managed);
    if (rect.width() > 0 && rect.height() > 0)
        XMoveResizeWindow(d, w, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
    if (managed)
        SetKeptAbove(d, root, w, true);
    else
        XRaiseWindow(d, w);
    XSync(d, False);
    return true;
}

bool ReleaseTopLevelWindow(uintptr_t id)
{
    CX11Connection connection;
    Display* d = connection.get();
    if (!d)
        return false;
    const Window root = DefaultRootWindow(d);
    bool managed = false;
    ClientWindows(d, root, managed);
    // Without a window manager nothing keeps a window above the others.
    if (managed)
        SetKeptAbove(d, root, Window(id), false);
    XSync(d, False);
    return true;
}
