#include "platform/system/HotKeyGrab.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <poll.h>

#include <mutex>

namespace {

// Xlib's error handler is one for the process: it is replaced only around the grab, under a lock.
std::mutex g_errorMutex;
bool g_grabFailed = false;

int OnGrabError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        g_grabFailed = true;
    return 0;
}

// The lock keys' modifier states the grab must hold for: none, Caps Lock, Num Lock and both.
constexpr unsigned kLockStates[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

} // namespace

CHotKeyGrab::~CHotKeyGrab()
{
    Stop();
}

bool CHotKeyGrab::Start(const std::string& keyName, Pressed pressed, std::string* why)
{
    Stop();
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        if (m_display)
            XCloseDisplay(static_cast<Display*>(m_display));
        m_display = nullptr;
        return false;
    };
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return fail("no X display to grab the key on");
    m_display = display;
    const KeySym sym = XStringToKeysym(keyName.c_str());
    m_keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (m_keycode == 0)
        return fail("the display has no key " + keyName);
    m_root = DefaultRootWindow(display);
    {
        std::lock_guard lock(g_errorMutex);
        g_grabFailed = false;
        XErrorHandler previous = XSetErrorHandler(OnGrabError);
        for (unsigned state : kLockStates)
            XGrabKey(display, m_keycode, state, m_root, False, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        XSetErrorHandler(previous);
        if (g_grabFailed)
            return fail("another program holds the key " + keyName);
    }
    XSelectInput(display, m_root, KeyPressMask);
    m_pressed = std::move(pressed);
    m_run = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CHotKeyGrab::Run()
{
    auto* display = static_cast<Display*>(m_display);
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    while (m_run.load()) {
        if (XPending(display) == 0) {
            ::poll(&p, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress && static_cast<int>(event.xkey.keycode) == m_keycode && m_pressed)
            m_pressed();
    }
}

void CHotKeyGrab::Stop()
{
    m_run = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_display) {
        auto* display = static_cast<Display*>(m_display);
        for (unsigned state : kLockStates)
            XUngrabKey(display, m_keycode, state, m_root);
        XCloseDisplay(display);
    }
    m_display = nullptr;
}
