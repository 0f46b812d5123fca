// The desktop helpers of the control layer under a private X server: the cursor hold, the release
// of modifier keys with the marker, and the window list of the program chooser.

#include <gtest/gtest.h>

// Qt's headers go before Xlib's, whose macros would clash with them.
#include "platform/system/CursorClip.h"
#include "platform/system/ModifierKeys.h"
#include "platform/system/SyntheticInput.h"
#include "platform/system/WindowList.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "XInputProbe.h"
#include "tests/common/XvfbServer.h"

#include <algorithm>
#include <cstring>

namespace {

class DesktopHelpersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<CXvfbServer>(std::vector<std::string>{"800x600x24"});
        if (!m_server->Ok())
            GTEST_SKIP() << "Xvfb could not be started";
        m_user = std::make_unique<CXTestUser>();
        m_probe = std::make_unique<CXProbe>();
        ClearSyntheticInput();
    }
    void TearDown() override
    {
        m_probe.reset();
        m_user.reset();
        m_server.reset();
        ClearSyntheticInput();
    }

    // A top-level window of another client with a title (and optionally EWMH type and transient-for).
    Window MakeWindow(const char* title, bool map = true)
    {
        Display* d = m_probe->display();
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 100, 80, 0, 0, 0);
        if (title)
            XStoreName(d, w, title);
        if (map)
            XMapWindow(d, w);
        XSync(d, False);
        return w;
    }

    std::unique_ptr<CXvfbServer> m_server;
    std::unique_ptr<CXTestUser> m_user;
    std::unique_ptr<CXProbe> m_probe;
};

TEST_F(DesktopHelpersTest, TheHeldCursorDoesNotMoveUntilReleased)
{
    m_user->MoveTo(300, 200);
    CCursorClip clip;
    ASSERT_TRUE(clip.Clip());
    EXPECT_TRUE(clip.IsClipped());
    for (auto [dx, dy] : {std::pair{40, 0}, {-40, 0}, {0, 30}, {0, -30}, {25, 25}}) {
        m_user->MoveBy(dx, dy);
        int x = 0;
        int y = 0;
        m_user->Pointer(x, y);
        EXPECT_EQ(x, 300) << dx << "," << dy;
        EXPECT_EQ(y, 200) << dx << "," << dy;
    }
    clip.Release();
    EXPECT_FALSE(clip.IsClipped());
    m_user->MoveBy(40, 30);
    int x = 0;
    int y = 0;
    m_user->Pointer(x, y);
    EXPECT_EQ(x, 340);
    EXPECT_EQ(y, 230);
}

// A cursor at the screen's corner needs no barrier beyond the screen's own edge.
TEST_F(DesktopHelpersTest, TheCursorIsHeldAtTheScreensCorner)
{
    m_user->MoveTo(0, 0);
    CCursorClip clip;
    ASSERT_TRUE(clip.Clip());
    m_user->MoveBy(50, 50);
    int x = 0;
    int y = 0;
    m_user->Pointer(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(CursorClipWithoutDisplay, HoldsNothing)
{
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    setenv("DISPLAY", ":99998", 1);
    CCursorClip clip;
    EXPECT_FALSE(clip.Clip());
    EXPECT_FALSE(clip.IsClipped());
    EXPECT_FALSE(SendModifierKeyUps(kSyntheticInputMarker));
    EXPECT_TRUE(EnumTopLevelWindows(0).empty());
    if (saved.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", saved.c_str(), 1);
}

// Ctrl, Shift and Alt held by replayed input are let go, and each key-up is noted as the client's
// own (the input hook then never takes it for the user's).
TEST_F(DesktopHelpersTest, ModifierKeyUpsReleaseHeldModifiersAndAreNotedAsOwn)
{
    m_user->Key(XK_Control_L, true);
    m_user->Key(XK_Shift_L, true);
    m_user->Key(XK_Alt_L, true);
    ASSERT_TRUE(SendModifierKeyUps(kSyntheticInputMarker));
    char keys[32] = {};
    XQueryKeymap(m_user->display(), keys);
    for (KeySym sym : {XK_Control_L, XK_Shift_L, XK_Alt_L}) {
        const unsigned code = m_user->Code(sym);
        EXPECT_FALSE(keys[code / 8] & (1 << (code % 8))) << XKeysymToString(sym);
        EXPECT_TRUE(TakeSyntheticInput(SyntheticKind::KeyUp, code)) << XKeysymToString(sym);
    }
}

TEST_F(DesktopHelpersTest, ModifierKeyUpsWithoutTheMarkerAreNotNoted)
{
    ASSERT_TRUE(SendModifierKeyUps(0));
    EXPECT_FALSE(TakeSyntheticInput(SyntheticKind::KeyUp, m_user->Code(XK_Control_L)));
}

// Without a window manager the mapped, titled top-level windows are listed; the own main window,
// untitled, unmapped, transient, non-normal and override-redirect windows are not.
TEST_F(DesktopHelpersTest, WindowListLeavesOutWhatCannotBeShared)
{
    Display* d = m_probe->display();
    const Window editor = MakeWindow("Editor");
    const Window own = MakeWindow("Lumivarenta");
    MakeWindow(nullptr);
    MakeWindow("Hidden", false);
    const Window dialog = MakeWindow("Dialog");
    XSetTransientForHint(d, dialog, editor);
    const Window dock = MakeWindow("Dock");
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dockType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, dock, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dockType), 1);
    const Window menu = m_probe->MakeListener(0, 0, 10, 10, false);
    XStoreName(d, menu, "Menu");
    const Window named = MakeWindow("ignored");
    const char utf8Title[] = "Bücher \xe2\x80\x94 Zeichnen";
    XChangeProperty(d, named, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(utf8Title), int(std::strlen(utf8Title)));
    XSync(d, False);

    const std::vector<TopLevelWindow> windows = EnumTopLevelWindows(own);
    std::vector<std::string> titles;
    for (const TopLevelWindow& w : windows)
        titles.push_back(w.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Bücher \xe2\x80\x94 Zeichnen", "Editor"}));
}

TEST_F(DesktopHelpersTest, WindowListReadsTheSmallIcon)
{
    Display* d = m_probe->display();
    const Window w = MakeWindow("With icon");
    // Two icons, 32 x 32 red and 16 x 16 blue: the small one is taken.
    std::vector<unsigned long> icon;
    icon.push_back(32);
    icon.push_back(32);
    icon.insert(icon.end(), 32 * 32, 0xFFFF0000ul);
    icon.push_back(16);
    icon.push_back(16);
    icon.insert(icon.end(), 16 * 16, 0xFF0000FFul);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), int(icon.size()));
    XSync(d, False);
    const std::vector<TopLevelWindow> windows = EnumTopLevelWindows(0);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_FALSE(windows[0].icon.isNull());
    EXPECT_EQ(windows[0].icon.size(), QSize(16, 16));
    EXPECT_EQ(windows[0].icon.pixel(8, 8), 0xFF0000FFu);
}

TEST_F(DesktopHelpersTest, ActivatingAWindowMapsRaisesAndFocusesIt)
{
    Display* d = m_probe->display();
    const Window w = MakeWindow("Program", false);
    ASSERT_TRUE(ActivateTopLevelWindow(w));
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, w, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    EXPECT_EQ(focus, w);
}

} // namespace
