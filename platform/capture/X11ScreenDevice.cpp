#include "platform/capture/ScreenDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Xlib reports a vanished window through the error handler; the handler only counts, so a window
// that closes while it is looked at never ends the program.
std::atomic<int> s_xErrors{0};

int CountXError(Display*, XErrorEvent*)
{
    s_xErrors.fetch_add(1);
    return 0;
}

// The root window through MIT shared memory when the server offers it (one copy, no socket
// traffic), else through plain XGetImage. One display connection of its own, used under m_mutex,
// so the capture and cursor threads may share the device.
class CX11ScreenDevice : public IScreenDevice
{
public:
    ~CX11ScreenDevice() override { Close(); }

    bool Open(std::string& error) override
    {
        std::lock_guard lock(m_mutex);
        if (m_display)
            return true;
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            error = "No X display is open: the screen cannot be captured.";
            return false;
        }
        XSetErrorHandler(CountXError);
        m_root = DefaultRootWindow(m_display);
        m_screen = DefaultScreen(m_display);
        m_size = QSize(DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen));
        int major = 0, minor = 0;
        Bool pixmaps = False;
        m_useShm = XShmQueryVersion(m_display, &major, &minor, &pixmaps) == True;
        m_activeAtom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        return true;
    }

    void Close() override
    {
        std::lock_guard lock(m_mutex);
        FreeImage();
        if (m_display)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

    bool IsOpen() const override
    {
        std::lock_guard lock(m_mutex);
        return m_display != nullptr;
    }

    QSize ScreenSize() const override
    {
        std::lock_guard lock(m_mutex);
        return m_size;
    }

    bool Grab(const QRect& wanted, ScreenFrame& out) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_display)
            return false;
        const QRect area = wanted.intersected(QRect(QPoint(0, 0), m_size));
        if (area.isEmpty())
            return false;
        XImage* image = nullptr;
        if (m_useShm && EnsureShmImage(area.size())) {
            if (!XShmGetImage(m_display, m_root, m_shmImage, area.x(), area.y(), AllPlanes)) {
                // A server that refuses shared memory after all: fall back for good.
                FreeImage();
                m_useShm = false;
            } else {
                image = m_shmImage;
            }
        }
        XImage* plain = nullptr;
        if (!image) {
            plain = XGetImage(m_display, m_root, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                              AllPlanes, ZPixmap);
            if (!plain)
                return false;
            image = plain;
        }
        CopyOut(*image, area.size(), out);
        if (plain)
            XDestroyImage(plain);
        return true;
    }

    bool CursorPos(QPoint& pos) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_display)
            return false;
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(m_display, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        pos = QPoint(rx, ry);
        return true;
    }

    ScreenWindow ForegroundWindow() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_display)
            return 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ScreenWindow active = 0;
        if (XGetWindowProperty(m_display, m_root, m_activeAtom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data && count == 1 && format == 32)
            active = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        if (active == 0) {
            // No window manager that publishes the active window: the input focus stands for it.
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            if (focus != PointerRoot && focus != None)
                active = focus;
        }
        return active;
    }

    bool IsWindowOrChildOf(ScreenWindow window, ScreenWindow ancestor) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_display || window == 0 || ancestor == 0)
            return false;
        Window w = static_cast<Window>(window);
        for (int depth = 0; depth < 64 && w != 0; ++depth) {
            if (w == static_cast<Window>(ancestor))
                return true;
            if (w == m_root)
                return false;
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned n = 0;
            const int errors = s_xErrors.load();
            const Status ok = XQueryTree(m_display, w, &root, &parent, &children, &n);
            if (children)
                XFree(children);
            if (!ok || s_xErrors.load() != errors)
                return false;
            w = parent;
        }
        return false;
    }

    bool WindowRect(ScreenWindow window, QRect& rect) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_display || window == 0)
            return false;
        XWindowAttributes attributes{};
        const int errors = s_xErrors.load();
        XSync(m_display, False);
        if (!XGetWindowAttributes(m_display, static_cast<Window>(window), &attributes) || s_xErrors.load() != errors)
            return false;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, static_cast<Window>(window), m_root, 0, 0, &x, &y, &child);
        XSync(m_display, False);
        if (s_xErrors.load() != errors)
            return false;
        rect = QRect(x, y, attributes.width, attributes.height);
        return true;
    }

private:
    bool EnsureShmImage(QSize size)
    {
        if (m_shmImage && m_shmSize == size)
            return true;
        FreeImage();
        Visual* visual = DefaultVisual(m_display, m_screen);
        const int depth = DefaultDepth(m_display, m_screen);
        m_shmImage = XShmCreateImage(m_display, visual, unsigned(depth), ZPixmap, nullptr, &m_shm,
                                     unsigned(size.width()), unsigned(size.height()));
        if (!m_shmImage)
            return false;
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_shmImage->bytes_per_line) * size_t(size.height()), IPC_CREAT | 0600);
        if (m_shm.shmid < 0) {
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
            return false;
        }
        m_shm.shmaddr = m_shmImage->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        const int errors = s_xErrors.load();
        XShmAttach(m_display, &m_shm);
        XSync(m_display, False);
        // Marked for removal at once: the segment goes when both sides detach, also after a crash.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        if (s_xErrors.load() != errors) {
            shmdt(m_shm.shmaddr);
            m_shmImage->data = nullptr;
            XDestroyImage(m_shmImage);
            m_shmImage = nullptr;
            m_useShm = false;
            return false;
        }
        m_shmAttached = true;
        m_shmSize = size;
        return true;
    }

    void FreeImage()
    {
        if (!m_shmImage)
            return;
        if (m_shmAttached && m_display)
            XShmDetach(m_display, &m_shm);
        shmdt(m_shm.shmaddr);
        m_shmImage->data = nullptr;
        XDestroyImage(m_shmImage);
        m_shmImage = nullptr;
        m_shmAttached = false;
        m_shmSize = QSize();
    }

    static void CopyOut(XImage& image, QSize size, ScreenFrame& out)
    {
        out.width = size.width();
        out.height = size.height();
        out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
        const size_t row = size_t(out.width) * 4;
        if (image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xFF0000 &&
            image.blue_mask == 0xFF) {
            for (int y = 0; y < out.height; ++y)
                std::memcpy(out.pixels.data() + size_t(y) * row, image.data + size_t(y) * size_t(image.bytes_per_line),
                            row);
            return;
        }
        // Any other visual, pixel by pixel (slow, but such displays are rare).
        for (int y = 0; y < out.height; ++y) {
            uint8_t* d = out.pixels.data() + size_t(y) * row;
            for (int x = 0; x < out.width; ++x, d += 4) {
                const unsigned long p = XGetPixel(&image, x, y);
                d[0] = uint8_t(Scale(p, image.blue_mask));
                d[1] = uint8_t(Scale(p, image.green_mask));
                d[2] = uint8_t(Scale(p, image.red_mask));
                d[3] = 0;
            }
        }
    }

    static unsigned Scale(unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long bits = mask >> shift;
        const unsigned long value = (pixel & mask) >> shift;
        return unsigned(value * 255 / bits);
    }

    mutable std::mutex m_mutex;
    Display* m_display = nullptr;
    Window m_root = 0;
    int m_screen = 0;
    QSize m_size;
    bool m_useShm = false;
    XShmSegmentInfo m_shm{};
    XImage* m_shmImage = nullptr;
    bool m_shmAttached = false;
    QSize m_shmSize;
    Atom m_activeAtom = 0;
};

} // namespace

std::unique_ptr<IScreenDevice> CreateX11ScreenDevice()
{
    return std::make_unique<CX11ScreenDevice>();
}
