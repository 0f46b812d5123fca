// The lock screen: a black topmost window on every screen with "Screen locked!" in yellow across the
// middle, made once and reused until it is destroyed; on a real X server with a window manager, what
// another client does to its windows (unmap, move, resize, lower, reparent, destroy, cover them with
// a window of its own) is undone at once, while the lock's own hiding stays.

#include "classroom/DlgLockScreen.h"
#include "tests/common/ChildTest.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XvfbServer.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros clash with Qt's names: its header goes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/common/WindowManager.h"
#include "tests/common/XWindows.h"

namespace {

constexpr char kChildVariable[] = "ORV_LOCK_SCREEN_CHILD";

// A case's name as a test name: anything but letters and digits becomes '_'.
std::string CaseName(const char* name)
{
    std::string out;
    for (const char* c = name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

TEST(LockScreen, CoversEveryScreenAndIsMadeOnce)
{
    CDlgLockScreen lock;
    EXPECT_FALSE(lock.HasWindow());
    ASSERT_TRUE(lock.Create());
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(lock.Windows().size(), size_t(screens.size()));
    for (size_t i = 0; i < lock.Windows().size(); ++i) {
        const CLockScreenWnd& window = *lock.Windows()[i];
        EXPECT_EQ(window.geometry(), screens[int(i)]->geometry());
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    }
    const CLockScreenWnd* first = lock.Windows().front().get();
    ASSERT_TRUE(lock.Create());
    EXPECT_EQ(lock.Windows().front().get(), first);

    lock.Hide();
    EXPECT_TRUE(lock.HasWindow());
    EXPECT_FALSE(first->isVisible());
    lock.DestroyWindow();
    EXPECT_FALSE(lock.HasWindow());
}

// A close from outside (another program's WM_DELETE_WINDOW arrives as this same close) is refused.
TEST(LockScreen, RefusesToBeClosed)
{
    CDlgLockScreen lock;
    ASSERT_TRUE(lock.Create());
    for (const auto& window : lock.Windows()) {
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
    }
}

TEST(LockScreen, IsBlackWithTheYellowTextInTheMiddleBand)
{
    CDlgLockScreen lock;
    ASSERT_TRUE(lock.Create());
    CLockScreenWnd& window = *lock.Windows().front();
    const QImage picture = window.grab().toImage();
    const QRect band = CLockScreenWnd::TextBand(window.size());
    EXPECT_EQ(band.height(), 42);
    EXPECT_EQ(band.top(), window.height() / 2 - 21);
    int yellow = 0;
    int other = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            const QColor c = picture.pixelColor(x, y);
            const bool black = c.red() < 16 && c.green() < 16 && c.blue() < 16;
            const bool inBand = band.contains(x, y);
            if (!inBand && !black)
                ++other;
            if (inBand && c.red() > 128 && c.green() > 128 && c.blue() < 64)
                ++yellow;
        }
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(yellow, 20);
}

// ---- on a real X server ----

// Only as the child of the tests below: a client of the X server that shows the lock screen, names
// its windows each time they change ("windows ID..."), and hides it on the line "hide"; the end of
// its input ends it.
TEST(LockScreenChild, ShowsTheLockScreenOnTheServer)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs as the child of LockScreenUnderX";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CDlgLockScreen lock;
    ASSERT_TRUE(lock.Create());
    QCoreApplication::processEvents();
    std::string named;
    std::string line;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::string ids = "windows";
        for (const auto& window : lock.Windows())
            ids += " " + std::to_string(static_cast<unsigned long long>(window->winId()));
        if (ids != named) {
            named = ids;
            std::printf("%s\n", ids.c_str());
            std::fflush(stdout);
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 10) <= 0)
            continue;
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1)
            break;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "hide") {
            lock.Hide();
            QCoreApplication::processEvents();
            std::printf("hidden\n");
            std::fflush(stdout);
        }
        line.clear();
    }
}

// What one X client sees of another's window.
class CWindowWatch
{
public:
    CWindowWatch(Display* display, Window window) : m_display(display), m_window(window)
    {
        XSelectInput(m_display, m_window, StructureNotifyMask);
        XSync(m_display, False);
    }
    // Waits for an event of that type about the window; false when none came in time.
    bool WaitFor(int type, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(m_display) > 0) {
                XEvent event{};
                XNextEvent(m_display, &event);
                if (event.type == type && event.xany.window == m_window)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int MapState()
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, m_window, &attributes))
            return -1;
        return attributes.map_state;
    }

private:
    Display* m_display;
    Window m_window;
};

// The lock's child client on a private X server with a window manager, and a second client of that
// server that acts as another program of the desktop.
class LockScreenUnderX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_server.Ok())
            GTEST_SKIP() << "Xvfb could not be started";
        m_manager = std::make_unique<CWindowManager>(m_server.Name());
        if (!m_manager->Ok())
            GTEST_SKIP() << "openbox could not be started";
        m_child = std::make_unique<CChildTest>(m_server.Name(), kChildVariable,
                                               "LockScreenChild.ShowsTheLockScreenOnTheServer");
        ASSERT_TRUE(m_child->Started());
        m_other = XOpenDisplay(m_server.Name().c_str());
        ASSERT_NE(m_other, nullptr);
        m_windows = ReadWindows();
        ASSERT_FALSE(m_windows.empty());
        for (Window window : m_windows)
            ASSERT_TRUE(LookUntil([&] { return IsShownOnTop(window); })) << "the lock never showed";
    }
    void TearDown() override
    {
        if (m_other)
            XCloseDisplay(m_other);
        if (m_child)
            m_child->Finish();
    }

    std::vector<Window> ReadWindows()
    {
        std::istringstream words(m_child->ReadLine("windows"));
        std::string word;
        words >> word;
        std::vector<Window> windows;
        unsigned long long id = 0;
        while (words >> id)
            windows.push_back(Window(id));
        return windows;
    }

    // Viewable over the whole screen, and the topmost viewable window of the display.
    bool IsShownOnTop(Window window)
    {
        Screen* screen = DefaultScreenOfDisplay(m_other);
        return xwindows::ViewableArea(m_other, window) == QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen)) &&
               xwindows::TopmostViewable(m_other) == window;
    }
    // The window that covers the whole screen above every other, a lock window once the lock holds;
    // None while another window shows or none covers the screen.
    Window ShownLock()
    {
        const Window top = xwindows::TopmostViewable(m_other);
        return top != None && IsShownOnTop(top) ? top : None;
    }
    // The colour of the screen's pixel at (x, y) as the display shows it.
    unsigned long PixelAt(int x, int y)
    {
        XImage* image = XGetImage(m_other, DefaultRootWindow(m_other), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
    // A white window of this other client over the whole screen that the window manager leaves
    // alone, as a program that wants to show the desktop again would make.
    Window MakeCover()
    {
        Screen* screen = DefaultScreenOfDisplay(m_other);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixelOfScreen(screen);
        const Window cover = XCreateWindow(m_other, RootWindowOfScreen(screen), 0, 0, unsigned(WidthOfScreen(screen)),
                                           unsigned(HeightOfScreen(screen)), 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_other, cover);
        XSync(m_other, False);
        return cover;
    }

    CXvfbServer m_server;
    std::unique_ptr<CWindowManager> m_manager;
    std::unique_ptr<CChildTest> m_child;
    Display* m_other = nullptr;
    std::vector<Window> m_windows;
};

TEST_F(LockScreenUnderX, AWindowUnmappedByAnotherClientIsMappedAgain)
{
    for (Window window : m_windows) {
        CWindowWatch watch(m_other, window);
        XUnmapWindow(m_other, window);
        XSync(m_other, False);
        EXPECT_TRUE(watch.WaitFor(UnmapNotify, 5000));
        EXPECT_TRUE(watch.WaitFor(MapNotify, 10000)) << "the lock window stayed unmapped";
        EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(window); }));
    }

    // The lock's own hiding is not undone.
    CWindowWatch watch(m_other, m_windows.front());
    m_child->WriteLine("hide");
    m_child->ReadLine("hidden");
    EXPECT_TRUE(watch.WaitFor(UnmapNotify, 5000));
    EXPECT_FALSE(watch.WaitFor(MapNotify, 500));
    EXPECT_EQ(watch.MapState(), IsUnmapped);
}

// What another program does to a lock window; each is undone: the window is back over the whole
// screen and above every other.
struct Change
{
    const char* name;
    std::function<void(Display*, Window)> apply;
};

void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.name;
}

class LockScreenChangeTest : public LockScreenUnderX, public ::testing::WithParamInterface<Change>
{
};

TEST_P(LockScreenChangeTest, IsUndone)
{
    for (Window window : m_windows) {
        CWindowWatch watch(m_other, window);
        GetParam().apply(m_other, window);
        XSync(m_other, False);
        // The change took effect before it was undone.
        EXPECT_TRUE(watch.WaitFor(GetParam().name == std::string("reparent") ? ReparentNotify : ConfigureNotify, 5000));
        EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(window); })) << GetParam().name << " was not undone";
    }
}

// A window of the other client, that the window manager frames and places, shown and the lock
// window put under it.
void LowerUnderAWindow(Display* display, Window window)
{
    const Window above = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0,
                                             WhitePixel(display, DefaultScreen(display)));
    XMapWindow(display, above);
    XSync(display, False);
    XLowerWindow(display, window);
}

// A window of the other client that a lock window is put into.
void ReparentIntoSmallWindow(Display* display, Window window)
{
    const Window holder = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 20, 20, 0, 0, 0);
    XReparentWindow(display, window, holder, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LockScreenChangeTest,
    ::testing::Values(Change{"move", [](Display* d, Window w) { XMoveWindow(d, w, 120, 90); }},
                      Change{"resize", [](Display* d, Window w) { XResizeWindow(d, w, 1, 1); }},
                      Change{"move and resize", [](Display* d, Window w) { XMoveResizeWindow(d, w, 300, 200, 5, 5); }},
                      Change{"border", [](Display* d, Window w) { XSetWindowBorderWidth(d, w, 60); }},
                      Change{"lower", LowerUnderAWindow}, Change{"reparent", ReparentIntoSmallWindow}),
    [](const ::testing::TestParamInfo<Change>& info) { return CaseName(info.param.name); });

TEST_F(LockScreenUnderX, ACoverOfAnotherProgramGoesUnderTheLock)
{
    const Window cover = MakeCover();
    // The cover is white, the lock black outside its text: the screen is black again.
    EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(m_windows.front()); })) << "the cover stayed above the lock";
    EXPECT_TRUE(LookUntil([&] { return PixelAt(5, 5) == 0; })) << "the screen does not show the lock";

    // Raised again, it goes under again.
    XRaiseWindow(m_other, cover);
    XSync(m_other, False);
    EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(m_windows.front()); })) << "the raised cover stayed above";
    EXPECT_TRUE(LookUntil([&] { return PixelAt(5, 5) == 0; }));
    XDestroyWindow(m_other, cover);
}

TEST_F(LockScreenUnderX, ADestroyedWindowIsMadeAnew)
{
    const Window first = m_windows.front();
    XDestroyWindow(m_other, first);
    XSync(m_other, False);
    const std::vector<Window> renewed = ReadWindows();
    ASSERT_EQ(renewed.size(), m_windows.size());
    EXPECT_NE(renewed.front(), first);
    EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(renewed.front()); })) << "no lock window after the destroy";
    EXPECT_TRUE(LookUntil([&] { return PixelAt(5, 5) == 0; }));

    // The new window is kept like the first.
    XMoveWindow(m_other, renewed.front(), 50, 50);
    XSync(m_other, False);
    EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(renewed.front()); }));
}

// Another client destroys a lock window and then its replacement the moment that appears, as it is
// made (before the lock could watch it) or as it is shown: the lock makes one again, which holds.
class LockScreenQuickDestroyTest : public LockScreenUnderX, public ::testing::WithParamInterface<int>
{
protected:
    // The new lock window that the event reports: an override-redirect child of the root over the
    // whole screen.
    Window NewLockWindow(const XEvent& event)
    {
        Screen* screen = DefaultScreenOfDisplay(m_other);
        if (event.type != GetParam())
            return None;
        if (event.type == CreateNotify) {
            const XCreateWindowEvent& c = event.xcreatewindow;
            return c.override_redirect && c.width == WidthOfScreen(screen) && c.height == HeightOfScreen(screen)
                       ? c.window
                       : None;
        }
        return event.xmap.override_redirect ? event.xmap.window : None;
    }
};

TEST_P(LockScreenQuickDestroyTest, TheNextReplacementHolds)
{
    const Window root = DefaultRootWindow(m_other);
    XSelectInput(m_other, root, SubstructureNotifyMask);
    XSync(m_other, False);
    const Window first = m_windows.front();
    XDestroyWindow(m_other, first);
    XFlush(m_other);
    Window second = None;
    ASSERT_TRUE(WaitUntil(
        [&] {
            while (second == None && XPending(m_other) > 0) {
                XEvent event{};
                XNextEvent(m_other, &event);
                second = NewLockWindow(event);
            }
            return second != None;
        },
        30000, 1))
        << "no replacement appeared";
    XDestroyWindow(m_other, second);
    XSelectInput(m_other, root, NoEventMask);
    XSync(m_other, False);

    EXPECT_TRUE(LookUntil([&] {
        const Window shown = ShownLock();
        return shown != None && shown != first && shown != second;
    })) << "no lock window after the replacement was destroyed";
    EXPECT_TRUE(LookUntil([&] { return PixelAt(5, 5) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Appears, LockScreenQuickDestroyTest, ::testing::Values(CreateNotify, MapNotify),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == CreateNotify ? "Made" : "Shown");
                         });

// A lock window put into a window of another client that then ends: the client's windows go with
// it, the lock window too unless the lock took it back first. With the server grabbed the client
// ends before the lock can. Either way a lock window covers the screen again.
class LockScreenForeignParentTest : public LockScreenUnderX, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LockScreenForeignParentTest, ALockWindowCoversTheScreenOnceTheParentsClientEnded)
{
    Display* holderClient = XOpenDisplay(m_server.Name().c_str());
    ASSERT_NE(holderClient, nullptr);
    if (GetParam())
        XGrabServer(holderClient);
    const Window holder = XCreateSimpleWindow(holderClient, DefaultRootWindow(holderClient), 10, 10, 20, 20, 0, 0, 0);
    XReparentWindow(holderClient, m_windows.front(), holder, 0, 0);
    XCloseDisplay(holderClient);

    EXPECT_TRUE(LookUntil([&] { return ShownLock() != None; })) << "the lock went with the other client";
    EXPECT_TRUE(LookUntil([&] { return PixelAt(5, 5) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Server, LockScreenForeignParentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Grabbed" : "Free");
                         });

// Another client changes a lock window flat out for a few seconds and then stops: with nothing else
// happening on the display the lock covers the screen again, and a single move after that is put
// back as well.
struct Flood
{
    const char* name;
    std::function<void(Display*, Window, int step)> step;
};

void PrintTo(const Flood& flood, std::ostream* out)
{
    *out << flood.name;
}

class LockScreenFloodTest : public LockScreenUnderX, public ::testing::WithParamInterface<Flood>
{
};

TEST_P(LockScreenFloodTest, TheLockHoldsOnceItStops)
{
    // A managed window of the other client for the lock window to go under.
    const Window below = XCreateSimpleWindow(m_other, DefaultRootWindow(m_other), 0, 0, 400, 300, 0, 0,
                                             WhitePixel(m_other, DefaultScreen(m_other)));
    XMapWindow(m_other, below);
    XSync(m_other, False);
    const Window window = m_windows.front();
    // Flat out: the requests go as fast as Xlib's buffer fills.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step)
        GetParam().step(m_other, window, step);
    XSync(m_other, False);
    EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(window); })) << "the lock stayed changed after the flood";

    XMoveWindow(m_other, window, 120, 90);
    XSync(m_other, False);
    EXPECT_TRUE(LookUntil([&] { return IsShownOnTop(window); })) << "a move after the flood was not put back";
}

INSTANTIATE_TEST_SUITE_P(
    Floods, LockScreenFloodTest,
    ::testing::Values(Flood{"move", [](Display* d, Window w, int step) { XMoveWindow(d, w, 100 + step % 2 * 50, 80); }},
                      Flood{"resize",
                            [](Display* d, Window w, int step) { XResizeWindow(d, w, 1 + step % 2 * 100, 50); }},
                      Flood{"lower", [](Display* d, Window w, int) { XLowerWindow(d, w); }},
                      Flood{"resize and lower",
                            [](Display* d, Window w, int step) {
                                if (step % 2)
                                    XResizeWindow(d, w, 5, 5);
                                else
                                    XLowerWindow(d, w);
                            }}),
    [](const ::testing::TestParamInfo<Flood>& info) { return CaseName(info.param.name); });

} // namespace
