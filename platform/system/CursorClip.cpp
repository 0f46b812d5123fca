#include "platform/system/CursorClip.h"

#include "platform/system/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <array>

struct CCursorClip::State
{
    CX11Connection connection;
    Display* display = connection.get();
    bool barriersAvailable = false;
    std::array<PointerBarrier, 4> barriers{};
    bool clipped = false;
};

CCursorClip::CCursorClip() : m_state(std::make_unique<State>())
{
    if (!m_state->display)
        return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Pointer barriers came with XFixes 5.
    m_state->barriersAvailable = XFixesQueryExtension(m_state->display, &event, &error) &&
                                 XFixesQueryVersion(m_state->display, &major, &minor) && major >= 5;
}

CCursorClip::~CCursorClip()
{
    Release();
}

bool CCursorClip::Clip()
{
    Release();
    Display* d = m_state->display;
    if (!d || !m_state->barriersAvailable)
        return false;
    Window root = DefaultRootWindow(d);
    Window child = 0;
    int x = 0;
    int y = 0;
    int wx = 0;
    int wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, root, &root, &child, &x, &y, &wx, &wy, &mask))
        return false;
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, root, &attributes);
    const int w = attributes.width;
    const int h = attributes.height;
    // A vertical barrier at b parts b - 1 from b: the cursor at x stays between barriers at x and
    // x + 1, and likewise in y. No direction is let through. The screen's own edges need none.
    auto barrier = [&](int x1, int y1, int x2, int y2) -> PointerBarrier {
        return XFixesCreatePointerBarrier(d, root, x1, y1, x2, y2, 0, 0, nullptr);
    };
    // Each reaches a pixel past the screen on both ends, so that no movement slips past one at its end.
    if (x > 0)
        m_state->barriers[0] = barrier(x, -1, x, h + 1);
    if (x + 1 < w)
        m_state->barriers[1] = barrier(x + 1, -1, x + 1, h + 1);
    if (y > 0)
        m_state->barriers[2] = barrier(-1, y, w + 1, y);
    if (y + 1 < h)
        m_state->barriers[3] = barrier(-1, y + 1, w + 1, y + 1);
    XSync(d, False);
    m_state->clipped = true;
    return true;
}

void CCursorClip::Release()
{
    if (!m_state->clipped)
        return;
    for (PointerBarrier& barrier : m_state->barriers) {
        if (barrier)
            XFixesDestroyPointerBarrier(m_state->display, barrier);
        barrier = 0;
    }
    XSync(m_state->display, False);
    m_state->clipped = false;
}

bool CCursorClip::IsClipped() const
{
    return m_state->clipped;
}
