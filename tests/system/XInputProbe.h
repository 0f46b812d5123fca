#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>

// Xlib's None and Bool macros would clash with names of the test framework.
#undef None
#undef Bool

// Another client of the test's display: windows that listen for keys, clicks and motion through
// XInput 2 (or core events for what a passive grab delivers), as the programs a locked student
// would try to reach.
class CXProbe
{
public:
    struct Seen
    {
        int keys = 0;
        int buttons = 0;
        int motions = 0;
        std::vector<unsigned> keycodes;
    };

    CXProbe() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        int event = 0;
        int error = 0;
        XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error);
        int major = 2;
        int minor = 2;
        XIQueryVersion(m_display, &major, &minor);
    }
    ~CXProbe()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    CXProbe(const CXProbe&) = delete;
    CXProbe& operator=(const CXProbe&) = delete;

    Display* display() const { return m_display; }
    bool Ok() const { return m_display != nullptr; }

    // A mapped window at (x, y) that listens for XI2 key presses, button presses and motion, and
    // takes the keyboard focus when asked.
    Window MakeListener(int x, int y, int w, int h, bool focus = true, int screen = 0)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        const Window window =
            XCreateWindow(m_display, RootWindow(m_display, screen), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_KeyPress);
        XISetMask(bits, XI_ButtonPress);
        XISetMask(bits, XI_Motion);
        XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
        XISelectEvents(m_display, window, &mask, 1);
        XMapRaised(m_display, window);
        XSync(m_display, False);
        if (focus)
            Focus(window);
        return window;
    }

    void Focus(Window window)
    {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    // A window manager's shortcut: a passive grab of the key with the modifiers on the root window.
    void GrabKeyOnRoot(KeySym sym, unsigned modifiers)
    {
        XGrabKey(m_display, XKeysymToKeycode(m_display, sym), modifiers, DefaultRootWindow(m_display), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
    }

    // Everything delivered within ms (the events already queued included).
    Seen Collect(int ms)
    {
        Seen seen;
        XSync(m_display, False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            while (XPending(m_display) > 0) {
                XEvent ev;
                XNextEvent(m_display, &ev);
                Count(ev, seen);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, int(left));
        }
        return seen;
    }

    void Drain() { Collect(50); }

private:
    void Count(XEvent& ev, Seen& seen)
    {
        if (ev.type == KeyPress) {
            ++seen.keys;
            seen.keycodes.push_back(ev.xkey.keycode);
            return;
        }
        if (ev.type == ButtonPress) {
            ++seen.buttons;
            return;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != m_xiOpcode || !XGetEventData(m_display, &ev.xcookie))
            return;
        if (ev.xcookie.evtype == XI_KeyPress) {
            ++seen.keys;
            seen.keycodes.push_back(unsigned(static_cast<XIDeviceEvent*>(ev.xcookie.data)->detail));
        } else if (ev.xcookie.evtype == XI_ButtonPress) {
            ++seen.buttons;
        } else if (ev.xcookie.evtype == XI_Motion) {
            ++seen.motions;
        }
        XFreeEventData(m_display, &ev.xcookie);
    }

    Display* m_display;
    int m_xiOpcode = 0;
};

// The student at the keyboard and mouse: input made through XTest, as a real device would deliver it.
class CXTestUser
{
public:
    CXTestUser() : m_display(XOpenDisplay(nullptr)) {}
    ~CXTestUser()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    CXTestUser(const CXTestUser&) = delete;
    CXTestUser& operator=(const CXTestUser&) = delete;

    Display* display() const { return m_display; }
    unsigned Code(KeySym sym) const { return XKeysymToKeycode(m_display, sym); }

    void Key(KeySym sym, bool press)
    {
        XTestFakeKeyEvent(m_display, Code(sym), press ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void Tap(KeySym sym)
    {
        Key(sym, true);
        Key(sym, false);
    }
    // Presses the keys in order and lets go of them in reverse.
    void Chord(const std::vector<KeySym>& keys)
    {
        for (KeySym k : keys)
            Key(k, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            Key(*it, false);
    }
    void MoveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    // To another screen of the display (XTest moves only within the pointer's screen).
    void WarpTo(int screen, int x, int y)
    {
        XWarpPointer(m_display, 0, RootWindow(m_display, screen), 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }
    void MoveBy(int dx, int dy)
    {
        XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
        XSync(m_display, False);
    }
    void Button(unsigned button, bool press)
    {
        XTestFakeButtonEvent(m_display, button, press ? True : False, CurrentTime);
        XSync(m_display, False);
    }
    void Click(unsigned button = 1)
    {
        Button(button, true);
        Button(button, false);
    }
    void Pointer(int& x, int& y) const
    {
        Window root = 0;
        Window child = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask);
    }

private:
    Display* m_display;
};

// Waits for a condition with a generous bound (the machine may be loaded).
template <class Condition>
bool PollUntil(Condition condition, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
