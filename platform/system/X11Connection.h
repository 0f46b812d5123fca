#pragma once

#include <X11/Xlib.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>

// Xlib reports a failed request (a window that went away between two calls, a grab on a window no
// longer shown) and a lost server to process-wide handlers, whose defaults end the process. The connections of
// this layer register here: their errors are dropped, since every call that can fail is checked
// by what it answers; errors of other connections go on to the handler that was there before.
// Header-only, so that the input-hook library has its own copy.
class CX11ErrorTrap
{
public:
    explicit CX11ErrorTrap(Display* display) : m_display(display)
    {
        if (!m_display)
            return;
        Shared& s = State();
        std::lock_guard lock(s.mutex);
        if (!s.installed) {
            s.previous = XSetErrorHandler(&CX11ErrorTrap::Handler);
            s.previousIo = XSetIOErrorHandler(&CX11ErrorTrap::IoHandler);
            s.installed = true;
        }
        s.displays.insert(m_display);
    }
    ~CX11ErrorTrap()
    {
        if (!m_display)
            return;
        Shared& s = State();
        std::lock_guard lock(s.mutex);
        s.displays.erase(m_display);
    }
    CX11ErrorTrap(const CX11ErrorTrap&) = delete;
    CX11ErrorTrap& operator=(const CX11ErrorTrap&) = delete;

private:
    struct Shared
    {
        std::mutex mutex;
        std::set<Display*> displays;
        XErrorHandler previous = nullptr;
        XIOErrorHandler previousIo = nullptr;
        bool installed = false;
    };
    // Never destroyed: a worker may close its connection, and Xlib may report an error, while the
    // process exits and after static objects are gone (the input-hook library's worker is joined
    // by such a destructor).
    static Shared& State()
    {
        static Shared* const shared = new Shared;
        return *shared;
    }
    static int Handler(Display* display, XErrorEvent* error)
    {
        XErrorHandler previous = nullptr;
        {
            Shared& s = State();
            std::lock_guard lock(s.mutex);
            if (s.displays.count(display))
                return 0;
            previous = s.previous;
        }
        return previous ? previous(display, error) : 0;
    }
    // A lost server: for these connections nothing but returning (the connection's exit handler
    // marks it broken); the default would end the process.
    static int IoHandler(Display* display)
    {
        XIOErrorHandler previous = nullptr;
        {
            Shared& s = State();
            std::lock_guard lock(s.mutex);
            if (s.displays.count(display))
                return 0;
            previous = s.previousIo;
        }
        return previous ? previous(display) : 0;
    }

    Display* m_display;
};

// One display connection of this layer, its errors trapped as above: opened with the object,
// closed with it. A display server that goes away marks the connection broken instead of ending
// the process.
class CX11Connection
{
public:
    CX11Connection() : m_display(XOpenDisplay(nullptr))
    {
        m_trap.emplace(m_display);
        if (m_display)
            XSetIOErrorExitHandler(m_display, &CX11Connection::OnConnectionLost, &m_broken);
    }
    ~CX11Connection()
    {
        if (m_display && !m_broken.load())
            XSync(m_display, False);
        m_trap.reset();
        if (!m_display)
            return;
        if (m_broken.load()) {
            // Xlib cannot close a connection it lost: only the socket is given back.
            close(ConnectionNumber(m_display));
            return;
        }
        XCloseDisplay(m_display);
    }
    CX11Connection(const CX11Connection&) = delete;
    CX11Connection& operator=(const CX11Connection&) = delete;

    Display* get() const { return m_display; }
    explicit operator bool() const { return m_display != nullptr; }
    bool IsBroken() const { return m_broken.load(); }

private:
    static void OnConnectionLost(Display*, void* broken) { static_cast<std::atomic<bool>*>(broken)->store(true); }

    Display* m_display;
    std::optional<CX11ErrorTrap> m_trap;
    std::atomic<bool> m_broken{false};
};
