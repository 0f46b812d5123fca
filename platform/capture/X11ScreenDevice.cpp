#include "platform/capture/ScreenDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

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

// The display connection the device and the frames' shared memory use, under its mutex. A
// connection that was closed has no display; the generation tells a reopened one from it.
struct X11Connection
{
    std::mutex mutex;
    Display* display = nullptr;
    uint64_t generation = 0;
};

bool IsBgrx(const XImage& image)
{
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xFF0000 &&
           image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
}

// One shared-memory image of a frame: the server writes the screen into it and the frame's owner
// reads it there.
class CShmStorage : public IFrameStorage
{
public:
    // Null when the server refuses the segment (no shared memory for this display then). Called
    // under the connection's mutex.
    static std::shared_ptr<CShmStorage> Create(const std::shared_ptr<X11Connection>& connection, int screen, QSize size)
    {
        std::shared_ptr<CShmStorage> storage(new CShmStorage(connection, size));
        return storage->Attach(screen) ? storage : nullptr;
    }

    // Takes the connection's mutex: never freed while it is held.
    ~CShmStorage() override
    {
        if (!m_image)
            return;
        if (m_attached) {
            std::lock_guard lock(m_connection->mutex);
            if (m_connection->display && m_connection->generation == m_generation)
                XShmDetach(m_connection->display, &m_shm);
        }
        if (m_shm.shmaddr)
            shmdt(m_shm.shmaddr);
        m_image->data = nullptr;
        XDestroyImage(m_image);
    }

    const uint8_t* Data() const override { return m_lends ? reinterpret_cast<const uint8_t*>(m_image->data) : nullptr; }
    int Stride() const override { return m_image->bytes_per_line; }

    bool Fits(const std::shared_ptr<X11Connection>& connection, QSize size) const
    {
        return m_connection == connection && m_generation == connection->generation && m_size == size;
    }
    XImage* Image() const { return m_image; }
    // Whether the frame reads the picture here (the display's pixels are ours) or from a copy.
    void SetLends(bool lends) { m_lends = lends; }

private:
    CShmStorage(std::shared_ptr<X11Connection> connection, QSize size)
        : m_connection(std::move(connection)), m_generation(m_connection->generation), m_size(size)
    {
    }

    bool Attach(int screen)
    {
        Display* display = m_connection->display;
        // The image keeps a pointer to m_shm, which lives as long as it.
        m_image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                  ZPixmap, nullptr, &m_shm, unsigned(m_size.width()), unsigned(m_size.height()));
        if (!m_image)
            return false;
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(m_size.height()), IPC_CREAT | 0600);
        if (m_shm.shmid < 0)
            return false;
        void* address = shmat(m_shm.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(m_shm.shmid, IPC_RMID, nullptr);
            return false;
        }
        m_shm.shmaddr = m_image->data = static_cast<char*>(address);
        m_shm.readOnly = False;
        const int errors = s_xErrors.load();
        XShmAttach(display, &m_shm);
        XSync(display, False);
        // Marked for removal at once: the segment goes when both sides detach, also after a crash.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
        m_attached = s_xErrors.load() == errors;
        return m_attached;
    }

    std::shared_ptr<X11Connection> m_connection;
    uint64_t m_generation;
    QSize m_size;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_attached = false;
    bool m_lends = true;
};

// The root window through MIT shared memory when the server offers it, else through plain
// XGetImage. With shared memory each frame keeps a segment of its own that the server writes into,
// so nothing is copied: a caller that alternates two frames compares them in place. One display
// connection of its own, used under its mutex, so the capture and cursor threads may share the
// device.
class CX11ScreenDevice : public IScreenDevice
{
public:
    ~CX11ScreenDevice() override { Close(); }

    bool Open(std::string& error) override
    {
        std::lock_guard lock(m_connection->mutex);
        if (m_connection->display)
            return true;
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            error = "No X display is open: the screen cannot be captured.";
            return false;
        }
        XSetErrorHandler(CountXError);
        m_root = DefaultRootWindow(display);
        m_screen = DefaultScreen(display);
        m_size = QSize(DisplayWidth(display, m_screen), DisplayHeight(display, m_screen));
        int major = 0, minor = 0;
        Bool pixmaps = False;
        m_useShm = XShmQueryVersion(display, &major, &minor, &pixmaps) == True;
        m_activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        m_connection->display = display;
        ++m_connection->generation;
        return true;
    }

    void Close() override
    {
        std::lock_guard lock(m_connection->mutex);
        // Frames still holding segments only unmap them: closing the connection detaches them all.
        if (m_connection->display)
            XCloseDisplay(m_connection->display);
        m_connection->display = nullptr;
    }

    bool IsOpen() const override
    {
        std::lock_guard lock(m_connection->mutex);
        return m_connection->display != nullptr;
    }

    QSize ScreenSize() const override
    {
        std::lock_guard lock(m_connection->mutex);
        return m_size;
    }

    bool Grab(const QRect& wanted, ScreenFrame& out) override
    {
        // Storage given up here is freed after the lock: freeing takes it.
        std::vector<std::shared_ptr<IFrameStorage>> released;
        const auto release = [&] {
            if (out.storage)
                released.push_back(std::move(out.storage));
        };
        std::lock_guard lock(m_connection->mutex);
        if (!m_connection->display)
            return false;
        const QRect area = wanted.intersected(QRect(QPoint(0, 0), m_size));
        if (area.isEmpty())
            return false;
        out.width = area.width();
        out.height = area.height();
        if (m_useShm) {
            auto* storage = dynamic_cast<CShmStorage*>(out.storage.get());
            if (!storage || !storage->Fits(m_connection, area.size())) {
                release();
                std::shared_ptr<CShmStorage> made = CShmStorage::Create(m_connection, m_screen, area.size());
                storage = made.get();
                out.storage = std::move(made);
            }
            if (storage &&
                XShmGetImage(m_connection->display, m_root, storage->Image(), area.x(), area.y(), AllPlanes)) {
                const bool lends = IsBgrx(*storage->Image());
                storage->SetLends(lends);
                if (lends)
                    out.pixels = {};
                else
                    CopyOut(*storage->Image(), area.size(), out);
                return true;
            }
            // A server that refuses shared memory after all: fall back for good.
            release();
            m_useShm = false;
        }
        release();
        XImage* plain = XGetImage(m_connection->display, m_root, area.x(), area.y(), unsigned(area.width()),
                                  unsigned(area.height()), AllPlanes, ZPixmap);
        if (!plain)
            return false;
        CopyOut(*plain, area.size(), out);
        XDestroyImage(plain);
        return true;
    }

    bool CursorPos(QPoint& pos) override
    {
        std::lock_guard lock(m_connection->mutex);
        if (!m_connection->display)
            return false;
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(m_connection->display, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        pos = QPoint(rx, ry);
        return true;
    }

    ScreenWindow ForegroundWindow() override
    {
        std::lock_guard lock(m_connection->mutex);
        if (!m_connection->display)
            return 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ScreenWindow active = 0;
        if (XGetWindowProperty(m_connection->display, m_root, m_activeAtom, 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success &&
            data && count == 1 && format == 32)
            active = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        if (active == 0) {
            // No window manager that publishes the active window: the input focus stands for it.
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_connection->display, &focus, &revert);
            if (focus != PointerRoot && focus != None)
                active = focus;
        }
        return active;
    }

    bool IsWindowOrChildOf(ScreenWindow window, ScreenWindow ancestor) override
    {
        std::lock_guard lock(m_connection->mutex);
        if (!m_connection->display || window == 0 || ancestor == 0)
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
            const Status ok = XQueryTree(m_connection->display, w, &root, &parent, &children, &n);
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
        std::lock_guard lock(m_connection->mutex);
        if (!m_connection->display || window == 0)
            return false;
        XWindowAttributes attributes{};
        const int errors = s_xErrors.load();
        XSync(m_connection->display, False);
        if (!XGetWindowAttributes(m_connection->display, static_cast<Window>(window), &attributes) ||
            s_xErrors.load() != errors)
            return false;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_connection->display, static_cast<Window>(window), m_root, 0, 0, &x, &y, &child);
        XSync(m_connection->display, False);
        if (s_xErrors.load() != errors)
            return false;
        rect = QRect(x, y, attributes.width, attributes.height);
        return true;
    }

    bool IsWindowUncovered(ScreenWindow window) override
    {
        std::lock_guard lock(m_connection->mutex);
        Display* d = m_connection->display;
        if (!d || window == 0)
            return false;
        const int errors = s_xErrors.load();
        QRect own;
        if (!ViewableRect(d, static_cast<Window>(window), own))
            return false;
        // The window manager's stacking order, bottom first: every client above the window counts.
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
        if (XGetWindowProperty(d, m_root, stacking, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) != Success ||
            !data || format != 32) {
            if (data)
                XFree(data);
            return false;
        }
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        bool found = false;
        bool covered = false;
        for (unsigned long i = 0; i < count && !covered; ++i) {
            if (windows[i] == static_cast<Window>(window)) {
                found = true;
                continue;
            }
            QRect other;
            if (found && ViewableRect(d, windows[i], other) && other.intersects(own))
                covered = true;
        }
        XFree(data);
        return found && !covered && s_xErrors.load() == errors;
    }

private:
    // A mapped window's client rectangle in root coordinates; false when it is not shown.
    bool ViewableRect(Display* d, Window w, QRect& rect)
    {
        XWindowAttributes attributes{};
        const int errors = s_xErrors.load();
        if (!XGetWindowAttributes(d, w, &attributes) || s_xErrors.load() != errors ||
            attributes.map_state != IsViewable)
            return false;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, m_root, 0, 0, &x, &y, &child);
        if (s_xErrors.load() != errors)
            return false;
        rect = QRect(x, y, attributes.width, attributes.height);
        return true;
    }

    static void CopyOut(XImage& image, QSize size, ScreenFrame& out)
    {
        out.width = size.width();
        out.height = size.height();
        out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
        const size_t row = size_t(out.width) * 4;
        if (IsBgrx(image)) {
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

    std::shared_ptr<X11Connection> m_connection = std::make_shared<X11Connection>();
    Window m_root = 0;
    int m_screen = 0;
    QSize m_size;
    bool m_useShm = false;
    Atom m_activeAtom = 0;
};

} // namespace

std::unique_ptr<IScreenDevice> CreateX11ScreenDevice()
{
    return std::make_unique<CX11ScreenDevice>();
}
