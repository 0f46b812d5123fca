#include "platform/capture/GetMotionScreen.h"
#include "platform/capture/ScreenDevice.h"
#include "platform/system/InputReplay.h"
#include "platform/system/VirtualKeys.h"
#include "tests/common/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// Windows the test paints on its own connection to the private display.
class X11Fixture : public ::testing::Test
{
protected:
    // Further arguments of the private server.
    virtual std::vector<std::string> ServerArguments() const { return {}; }

    void SetUp() override
    {
        m_xvfb = std::make_unique<CXvfbServer>(std::vector<std::string>{"1024x768x24"}, false, ServerArguments());
        if (!m_xvfb->Ok())
            GTEST_SKIP() << "Xvfb could not be started";
        m_dpy = XOpenDisplay(nullptr);
        ASSERT_NE(m_dpy, nullptr);
        m_root = DefaultRootWindow(m_dpy);
    }
    void TearDown() override
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
        m_dpy = nullptr;
        m_xvfb.reset();
    }

    Window MakeWindow(int x, int y, int w, int h, unsigned long colour, Window parent = 0)
    {
        XSetWindowAttributes a{};
        a.background_pixel = colour;
        a.override_redirect = True;
        Window win = XCreateWindow(m_dpy, parent ? parent : m_root, x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapRaised(m_dpy, win);
        XSync(m_dpy, False);
        return win;
    }

    // Polls until the device sees colour at (x, y): the server paints asynchronously.
    static bool WaitForPixel(IScreenDevice& device, QPoint at, uint32_t bgrx)
    {
        ScreenFrame frame;
        for (int i = 0; i < 200; ++i) {
            if (device.Grab(QRect(at, QSize(1, 1)), frame)) {
                uint32_t v = 0;
                std::memcpy(&v, frame.Data(), 4);
                if ((v & 0xFFFFFF) == bgrx)
                    return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::unique_ptr<CXvfbServer> m_xvfb;
    Display* m_dpy = nullptr;
    Window m_root = 0;
};

using X11CaptureTest = X11Fixture;

// One capture of the whole screen: the number of changed blocks, their union in all.
int CaptureChanges(CGetMotionScreen& screen, QRect& all)
{
    QRect rects[CGetMotionScreen::kMaxBlocks];
    DibBlock* blocks[CGetMotionScreen::kMaxBlocks] = {};
    int count = 0;
    screen.GetScreen(rects, blocks, count, 0, 0, 0);
    all = QRect();
    for (int i = 0; i < count; ++i) {
        all |= rects[i];
        CGetMotionScreen::Free(blocks[i]);
    }
    return count;
}

TEST_F(X11CaptureTest, GrabsThePaintedWindowsThroughSharedMemory)
{
    auto device = CreateX11ScreenDevice();
    std::string error;
    ASSERT_TRUE(device->Open(error)) << error;
    EXPECT_EQ(device->ScreenSize(), QSize(1024, 768));
    MakeWindow(100, 50, 200, 100, 0xFF0000);
    MakeWindow(400, 300, 50, 50, 0x00FF00);
    ASSERT_TRUE(WaitForPixel(*device, QPoint(150, 80), 0xFF0000));
    ASSERT_TRUE(WaitForPixel(*device, QPoint(420, 320), 0x00FF00));

    ScreenFrame frame;
    ASSERT_TRUE(device->Grab(QRect(90, 40, 220, 120), frame));
    ASSERT_EQ(frame.width, 220);
    ASSERT_EQ(frame.height, 120);
    auto at = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, frame.Data() + size_t(y) * size_t(frame.Stride()) + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(at(10, 10), 0xFF0000u);
    EXPECT_EQ(at(209, 109), 0xFF0000u);
    EXPECT_NE(at(5, 5), 0xFF0000u);
}

TEST_F(X11CaptureTest, ChangedBlocksFollowWhatIsPainted)
{
    CGetMotionScreen screen(CreateX11ScreenDevice());
    screen.SetFormat(4, 50);
    ASSERT_EQ(screen.StartGetScreen(), 1);
    QRect all;
    EXPECT_GE(CaptureChanges(screen, all), 1);

    MakeWindow(600, 400, 40, 40, 0x0000FF);
    ASSERT_TRUE(WaitForPixel(screen.Device(), QPoint(610, 410), 0x0000FF));
    ASSERT_GE(CaptureChanges(screen, all), 1);
    EXPECT_TRUE(all.contains(QRect(600, 400, 40, 40))) << all.x() << "," << all.y() << " " << all.width();
    EXPECT_LT(all.width() * all.height(), 1024 * 768 / 4);
}

// The same capture on a server with shared memory (the frames keep the pictures where the server
// wrote them) and on one without (the device copies them out of plain XGetImage replies).
class X11CaptureModes : public X11Fixture, public ::testing::WithParamInterface<bool>
{
protected:
    std::vector<std::string> ServerArguments() const override
    {
        return GetParam() ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"};
    }
    static uint32_t At(const ScreenFrame& frame, int x, int y)
    {
        uint32_t v = 0;
        std::memcpy(&v, frame.Data() + size_t(y) * size_t(frame.Stride()) + size_t(x) * 4, 4);
        return v & 0xFFFFFF;
    }
};

TEST_P(X11CaptureModes, TwoFramesKeepTheirOwnPicturesAndChangesAreFound)
{
    const bool shm = GetParam();
    auto device = CreateX11ScreenDevice();
    std::string error;
    ASSERT_TRUE(device->Open(error)) << error;
    const Window win = MakeWindow(100, 50, 200, 100, 0xFF0000);
    ASSERT_TRUE(WaitForPixel(*device, QPoint(150, 80), 0xFF0000));
    const QRect screen(0, 0, 1024, 768);
    ScreenFrame a, b;
    ASSERT_TRUE(device->Grab(screen, a));
    XSetWindowBackground(m_dpy, win, 0x00FF00);
    XClearWindow(m_dpy, win);
    XSync(m_dpy, False);
    ASSERT_TRUE(WaitForPixel(*device, QPoint(150, 80), 0x00FF00));
    ASSERT_TRUE(device->Grab(screen, b));
    // Capturing into one frame leaves the other's picture as it was.
    EXPECT_EQ(At(a, 150, 80), 0xFF0000u);
    EXPECT_EQ(At(b, 150, 80), 0x00FF00u);
    EXPECT_NE(a.Data(), b.Data());
    const uint8_t* aPicture = a.Data();
    ASSERT_TRUE(device->Grab(screen, a));
    EXPECT_EQ(At(a, 150, 80), 0x00FF00u);
    EXPECT_EQ(a.Data(), aPicture) << "a steady area reuses the frame's memory";
    if (shm) {
        EXPECT_TRUE(a.pixels.empty() && b.pixels.empty()) << "nothing is copied out of shared memory";
        EXPECT_NE(a.storage, nullptr);
    } else {
        EXPECT_EQ(a.storage, nullptr);
        EXPECT_EQ(a.pixels.size(), size_t(1024) * 768 * 4);
    }
    // A window's area is captured into a frame of its size, and back to the whole screen again.
    ASSERT_TRUE(device->Grab(QRect(90, 40, 220, 120), b));
    EXPECT_EQ(b.width, 220);
    EXPECT_EQ(At(b, 10, 10), 0x00FF00u);
    EXPECT_NE(At(b, 5, 5), 0x00FF00u);

    // The changed-block search compares the two frames where they lie.
    CGetMotionScreen motion(std::move(device));
    motion.SetFormat(4, 50);
    ASSERT_EQ(motion.StartGetScreen(), 1);
    QRect all;
    CaptureChanges(motion, all);
    for (int round = 0; round < 3; ++round) {
        const unsigned long colour = round % 2 ? 0x0000FF : 0xFFFF00;
        const Window square = MakeWindow(600 - round * 200, 400, 40, 40, colour);
        ASSERT_TRUE(WaitForPixel(motion.Device(), QPoint(610 - round * 200, 410), uint32_t(colour)));
        ASSERT_GE(CaptureChanges(motion, all), 1) << round;
        EXPECT_TRUE(all.contains(QRect(600 - round * 200, 400, 40, 40))) << round;
        EXPECT_LT(all.width() * all.height(), 1024 * 768 / 4) << round;
        // Nothing painted: nothing changed.
        EXPECT_EQ(CaptureChanges(motion, all), 0) << round;
        XDestroyWindow(m_dpy, square);
        XSync(m_dpy, False);
        std::this_thread::sleep_for(50ms);
        CaptureChanges(motion, all);
    }
}

INSTANTIATE_TEST_SUITE_P(X11, X11CaptureModes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "SharedMemory" : "PlainGetImage";
                         });

TEST_F(X11CaptureTest, ForegroundWindowAndItsParentChain)
{
    auto device = CreateX11ScreenDevice();
    std::string error;
    ASSERT_TRUE(device->Open(error));
    const Window top = MakeWindow(50, 60, 300, 200, 0x808080);
    const Window inner = MakeWindow(10, 10, 50, 50, 0x404040, top);
    // The window manager's word on the active window, as a window manager would publish it.
    const Atom active = XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(m_dpy, m_root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&inner), 1);
    XSync(m_dpy, False);
    EXPECT_EQ(device->ForegroundWindow(), ScreenWindow(inner));
    EXPECT_TRUE(device->IsWindowOrChildOf(inner, top));
    EXPECT_TRUE(device->IsWindowOrChildOf(top, top));
    EXPECT_FALSE(device->IsWindowOrChildOf(top, inner));
    QRect rect;
    ASSERT_TRUE(device->WindowRect(top, rect));
    EXPECT_EQ(rect, QRect(50, 60, 300, 200));
    XDestroyWindow(m_dpy, top);
    XSync(m_dpy, False);
    EXPECT_FALSE(device->WindowRect(top, rect));
    EXPECT_FALSE(device->IsWindowOrChildOf(inner, top));
}

// ---- input replay, watched by an XInput 2 listener ----

class InputReplayTest : public X11Fixture
{
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (IsSkipped())
            return;
        int event = 0, error = 0;
        ASSERT_TRUE(XQueryExtension(m_dpy, "XInputExtension", &m_xiOpcode, &event, &error));
        int major = 2, minor = 0;
        ASSERT_EQ(XIQueryVersion(m_dpy, &major, &minor), Success);
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawButtonPress);
        XISetMask(mask, XI_RawButtonRelease);
        XISetMask(mask, XI_RawKeyPress);
        XIEventMask em{XIAllMasterDevices, int(sizeof mask), mask};
        XISelectEvents(m_dpy, m_root, &em, 1);
        XSync(m_dpy, False);
    }

    struct Seen
    {
        int type = 0;
        int detail = 0;
        std::string source;
    };

    // The next raw event, with the name of the device it came from.
    std::optional<Seen> NextRawEvent()
    {
        for (int i = 0; i < 250; ++i) {
            while (XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != m_xiOpcode ||
                    !XGetEventData(m_dpy, &ev.xcookie))
                    continue;
                const auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
                Seen seen{raw->evtype, raw->detail, DeviceName(raw->sourceid)};
                XFreeEventData(m_dpy, &ev.xcookie);
                return seen;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::string DeviceName(int id)
    {
        int n = 0;
        XIDeviceInfo* info = XIQueryDevice(m_dpy, id, &n);
        std::string name = info && n > 0 ? info[0].name : "";
        if (info)
            XIFreeDeviceInfo(info);
        return name;
    }

    int m_xiOpcode = 0;
};

TEST_F(InputReplayTest, ReplayedEventsComeFromXTestAndAreKnownAsOurOwn)
{
    auto replay = CreateXTestInputReplay();
    std::string error;
    ASSERT_TRUE(replay->Open(error)) << error;

    replay->MouseEvent(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, 32767, 32767, kSyntheticInputMarker);
    replay->MouseEvent(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN, 32767, 32767, kSyntheticInputMarker);
    replay->MouseEvent(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP, 32767, 32767, kSyntheticInputMarker);
    std::optional<Seen> press = NextRawEvent();
    ASSERT_TRUE(press);
    EXPECT_EQ(press->type, XI_RawButtonPress);
    EXPECT_EQ(press->detail, 1);
    EXPECT_NE(press->source.find("XTEST"), std::string::npos) << press->source;
    EXPECT_TRUE(replay->TakeOwnEvent(SyntheticKind::ButtonDown, 1));
    // Each noted event answers once.
    EXPECT_FALSE(replay->TakeOwnEvent(SyntheticKind::ButtonDown, 1));

    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(m_dpy, m_root, &root, &child, &rx, &ry, &wx, &wy, &state);
    EXPECT_EQ(rx, 511);
    EXPECT_EQ(ry, 383);

    replay->KeyEvent(vk::KeyA, 12, 0, kSyntheticInputMarker);
    replay->KeyEvent(vk::KeyA, 12, KEYEVENTF_KEYUP, kSyntheticInputMarker);
    std::optional<Seen> key;
    while ((key = NextRawEvent()) && key->type != XI_RawKeyPress) {
    }
    ASSERT_TRUE(key);
    EXPECT_EQ(key->detail, XKeysymToKeycode(m_dpy, XK_a));
    EXPECT_TRUE(replay->TakeOwnEvent(SyntheticKind::KeyDown, uint32_t(key->detail)));
}

TEST_F(InputReplayTest, AnotherClientsXTestEventIsNotTakenForOurs)
{
    auto replay = CreateXTestInputReplay();
    std::string error;
    ASSERT_TRUE(replay->Open(error));
    // Someone else's synthetic click (another program using XTest) on the test's own connection.
    XTestFakeButtonEvent(m_dpy, 3, True, CurrentTime);
    XTestFakeButtonEvent(m_dpy, 3, False, CurrentTime);
    XFlush(m_dpy);
    std::optional<Seen> press = NextRawEvent();
    ASSERT_TRUE(press);
    EXPECT_EQ(press->detail, 3);
    EXPECT_FALSE(replay->TakeOwnEvent(SyntheticKind::ButtonDown, 3));
}

} // namespace
