// The input-hook library under a private X server: a locked display gives no window the keys,
// clicks or shortcuts of the user, on any screen, whatever another client tries, until the lock is
// let go; the keys it reports are the user's, never the client's own injected ones.

#include <gtest/gtest.h>

#include "XInputProbe.h"
#include "tests/common/XvfbServer.h"
#include "platform/system/InputHookApi.h"
#include "platform/system/SyntheticInput.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

// Generous for a loaded machine; a key or click that is going to arrive arrives at once.
constexpr int kSettleMs = 300;

struct Reports
{
    std::mutex mutex;
    std::vector<uintptr_t> keys;

    static void Post(void* context, uint32_t message, uintptr_t wParam)
    {
        auto* self = static_cast<Reports*>(context);
        if (message != 0x1234)
            return;
        std::lock_guard lock(self->mutex);
        self->keys.push_back(wParam);
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return keys.size();
    }
};

int OwnSynthetic(uint32_t kind, uint32_t code)
{
    return TakeSyntheticInput(static_cast<SyntheticKind>(kind), code) ? 1 : 0;
}

// The library's entry points, looked up as the client looks them up.
struct HookApi
{
    void* handle = nullptr;
    OrvStartHook start = nullptr;
    OrvStopHook stop = nullptr;
    OrvSetFilterKey setFilterKey = nullptr;
    OrvRunAsTeacher runAsTeacher = nullptr;
    OrvLock lock = nullptr;
    OrvSetSyntheticCheck setSyntheticCheck = nullptr;

    bool Load()
    {
        const std::string path = std::string(ORVANTA_BUILD_DIR) + "/bin/" + kInputHookLibrary;
        handle = dlopen(path.c_str(), RTLD_NOW);
        if (!handle)
            return false;
        start = reinterpret_cast<OrvStartHook>(dlsym(handle, kInputHookStartHook));
        stop = reinterpret_cast<OrvStopHook>(dlsym(handle, kInputHookStopHook));
        setFilterKey = reinterpret_cast<OrvSetFilterKey>(dlsym(handle, kInputHookSetFilterKey));
        runAsTeacher = reinterpret_cast<OrvRunAsTeacher>(dlsym(handle, kInputHookRunAsTeacher));
        lock = reinterpret_cast<OrvLock>(dlsym(handle, kInputHookLock));
        setSyntheticCheck = reinterpret_cast<OrvSetSyntheticCheck>(dlsym(handle, kInputHookSetSyntheticCheck));
        return start && stop && setFilterKey && runAsTeacher && lock && setSyntheticCheck;
    }
};

class InputHookTest : public testing::Test
{
protected:
    void SetUp() override { Start({"800x600x24"}, false); }

    void Start(std::vector<std::string> screens, bool xinerama)
    {
        m_server.reset();
        m_server = std::make_unique<CXvfbServer>(std::move(screens), xinerama);
        if (!m_server->Ok())
            GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(m_api.Load()) << dlerror();
        m_probe = std::make_unique<CXProbe>();
        m_user = std::make_unique<CXTestUser>();
        ASSERT_TRUE(m_probe->Ok());
        m_api.runAsTeacher(0);
        m_api.setSyntheticCheck(&OwnSynthetic);
    }

    void TearDown() override
    {
        if (m_api.lock) {
            m_api.lock(0);
            while (m_starts-- > 0)
                m_api.stop();
            const OrvHookWindow none{nullptr, nullptr};
            m_api.setFilterKey(&none, 0, nullptr, 0);
        }
        m_probe.reset();
        m_user.reset();
        if (m_server)
            m_server->Stop();
        ClearSyntheticInput();
    }

    bool LockNow()
    {
        ++m_starts;
        EXPECT_EQ(m_api.start(), 1);
        return m_api.lock(1) == 1;
    }

    // Types a key and clicks on the listener; what it got.
    CXProbe::Seen TypeAndClick(int x, int y)
    {
        m_probe->Drain();
        m_user->MoveTo(x, y);
        m_user->Tap(XK_a);
        m_user->Click();
        return m_probe->Collect(kSettleMs);
    }

    HookApi m_api;
    int m_starts = 0;
    std::unique_ptr<CXvfbServer> m_server;
    std::unique_ptr<CXProbe> m_probe;
    std::unique_ptr<CXTestUser> m_user;
};

TEST_F(InputHookTest, KeysAndClicksReachNoWindowWhileLockedAndDoAgainAfterUnlock)
{
    m_probe->MakeListener(100, 100, 200, 200);
    const CXProbe::Seen before = TypeAndClick(150, 150);
    ASSERT_EQ(before.keys, 1);
    ASSERT_EQ(before.buttons, 1);

    ASSERT_TRUE(LockNow());
    const CXProbe::Seen locked = TypeAndClick(160, 160);
    EXPECT_EQ(locked.keys, 0);
    EXPECT_EQ(locked.buttons, 0);
    EXPECT_EQ(locked.motions, 0);

    EXPECT_EQ(m_api.lock(0), 1);
    const CXProbe::Seen after = TypeAndClick(150, 150);
    EXPECT_EQ(after.keys, 1);
    EXPECT_EQ(after.buttons, 1);
}

struct Shortcut
{
    const char* name;
    std::vector<KeySym> keys;
    unsigned modifiers;
    // Ctrl+Alt+F-keys switch terminals in the server itself where the keymap says so (nothing of a
    // client holds that); a session whose keymap leaves them to the clients is set up here.
    bool plainKey = false;
};

class InputHookShortcutTest : public InputHookTest, public testing::WithParamInterface<Shortcut>
{
};

// A window manager's (or any client's) passive grabs on the root do not fire while locked.
TEST_P(InputHookShortcutTest, WindowManagerShortcutDoesNotFireWhileLocked)
{
    const Shortcut& s = GetParam();
    if (s.plainKey) {
        KeySym plain = s.keys.back();
        XChangeKeyboardMapping(m_user->display(), int(m_user->Code(plain)), 1, &plain, 1);
        XSync(m_user->display(), False);
    }
    CXProbe windowManager;
    windowManager.GrabKeyOnRoot(s.keys.back(), s.modifiers);
    m_probe->MakeListener(100, 100, 200, 200);

    ASSERT_TRUE(LockNow());
    windowManager.Drain();
    m_user->Chord(s.keys);
    EXPECT_EQ(windowManager.Collect(kSettleMs).keys, 0) << s.name;
    EXPECT_EQ(m_probe->Collect(kSettleMs).keys, 0) << s.name;

    ASSERT_EQ(m_api.lock(0), 1);
    m_user->Chord(s.keys);
    EXPECT_EQ(windowManager.Collect(kSettleMs).keys, 1) << s.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, InputHookShortcutTest,
    testing::Values(Shortcut{"AltTab", {XK_Alt_L, XK_Tab}, Mod1Mask}, Shortcut{"AltF4", {XK_Alt_L, XK_F4}, Mod1Mask},
                    Shortcut{"CtrlAltF1", {XK_Control_L, XK_Alt_L, XK_F1}, ControlMask | Mod1Mask, true},
                    Shortcut{"CtrlAltDelete", {XK_Control_L, XK_Alt_L, XK_Delete}, ControlMask | Mod1Mask}),
    [](const testing::TestParamInfo<Shortcut>& info) { return std::string(info.param.name); });

TEST_F(InputHookTest, AWindowThatTakesTheFocusOrGrabsTheKeyboardGetsNoKeys)
{
    ASSERT_TRUE(LockNow());
    CXProbe intruder;
    const Window window = intruder.MakeListener(300, 300, 100, 100);
    intruder.Focus(window);
    XRaiseWindow(intruder.display(), window);
    EXPECT_NE(XGrabKeyboard(intruder.display(), window, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    EXPECT_NE(XGrabPointer(intruder.display(), window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                           CurrentTime),
              GrabSuccess);
    intruder.Drain();
    m_user->MoveTo(350, 350);
    m_user->Tap(XK_b);
    m_user->Click();
    const CXProbe::Seen seen = intruder.Collect(kSettleMs);
    EXPECT_EQ(seen.keys, 0);
    EXPECT_EQ(seen.buttons, 0);
}

// A button held down when the lock comes keeps its window's implicit grab until it is let go; the
// lock takes the mouse then, and later clicks reach nothing.
TEST_F(InputHookTest, AButtonHeldAtTheLockIsTakenOnceReleased)
{
    m_probe->MakeListener(100, 100, 200, 200);
    m_user->MoveTo(150, 150);
    m_user->Button(1, true);
    ASSERT_EQ(m_probe->Collect(kSettleMs).buttons, 1);

    ++m_starts;
    ASSERT_EQ(m_api.start(), 1);
    // The pointer is another client's for the moment: the lock waits for it.
    EXPECT_EQ(m_api.lock(1), 0);
    m_user->Button(1, false);
    EXPECT_TRUE(PollUntil([&] { return m_api.lock(1) == 1; }));

    const CXProbe::Seen locked = TypeAndClick(170, 170);
    EXPECT_EQ(locked.buttons, 0);
    EXPECT_EQ(locked.keys, 0);
}

// Two screens of one display: the lock holds the keyboard and the mouse on the second as well.
TEST_F(InputHookTest, TheSecondScreenIsLockedToo)
{
    TearDown();
    Start({"640x480x24", "640x480x24"}, false);
    if (IsSkipped())
        return;
    ASSERT_EQ(ScreenCount(m_probe->display()), 2);
    m_probe->MakeListener(100, 100, 200, 200, true, 1);
    auto typeAndClick = [this] {
        m_probe->Drain();
        m_user->WarpTo(1, 150, 150);
        m_user->Tap(XK_a);
        m_user->Click();
        return m_probe->Collect(kSettleMs);
    };
    ASSERT_EQ(typeAndClick().buttons, 1);

    ASSERT_TRUE(LockNow());
    const CXProbe::Seen locked = typeAndClick();
    EXPECT_EQ(locked.keys, 0);
    EXPECT_EQ(locked.buttons, 0);

    ASSERT_EQ(m_api.lock(0), 1);
    const CXProbe::Seen after = typeAndClick();
    EXPECT_EQ(after.keys, 1);
    EXPECT_EQ(after.buttons, 1);
}

// Two monitors of one screen joined by Xinerama: a window anywhere gets nothing while locked.
TEST_F(InputHookTest, XineramaMonitorsAreLockedToo)
{
    TearDown();
    Start({"640x480x24", "640x480x24"}, true);
    if (IsSkipped())
        return;
    m_probe->MakeListener(400, 300, 200, 150);
    ASSERT_EQ(TypeAndClick(500, 350).buttons, 1);
    ASSERT_TRUE(LockNow());
    EXPECT_EQ(TypeAndClick(510, 360).buttons, 0);
    ASSERT_EQ(m_api.lock(0), 1);
    EXPECT_EQ(TypeAndClick(500, 350).buttons, 1);
}

// F12 of the user is reported; F12 that this process injected with the marker is not, nor any key
// while the keyboard is locked.
TEST_F(InputHookTest, FilterKeyReportsTheUsersKeyNotTheClientsOwn)
{
    Reports reports;
    const OrvHookWindow window{&Reports::Post, &reports};
    const uint32_t keys[] = {123};
    ASSERT_EQ(m_api.setFilterKey(&window, 0x1234, keys, 1), 1);

    m_user->Tap(XK_F12);
    ASSERT_TRUE(PollUntil([&] { return reports.Count() == 1; }));
    EXPECT_EQ(reports.keys.front(), 123u);

    NoteSyntheticInput(SyntheticKind::KeyDown, m_user->Code(XK_F12), kSyntheticInputMarker);
    m_user->Tap(XK_F12);
    m_user->Tap(XK_F12);
    // The own press is passed over; the user's next one counts.
    ASSERT_TRUE(PollUntil([&] { return reports.Count() == 2; }));
    m_probe->Collect(kSettleMs);
    EXPECT_EQ(reports.Count(), 2u);

    ASSERT_TRUE(LockNow());
    m_user->Tap(XK_F12);
    m_probe->Collect(kSettleMs);
    EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(InputHookTest, TeacherModeNeverLocks)
{
    m_probe->MakeListener(100, 100, 200, 200);
    ASSERT_EQ(m_api.runAsTeacher(1), 1);
    EXPECT_FALSE(LockNow());
    const CXProbe::Seen seen = TypeAndClick(150, 150);
    EXPECT_EQ(seen.keys, 1);
    EXPECT_EQ(seen.buttons, 1);
}

// The lock and a tutoring each start the hook: the end of the tutoring keeps the lock, the last stop
// ends it.
TEST_F(InputHookTest, StartsNestAndTheLastStopReleasesTheLock)
{
    m_probe->MakeListener(100, 100, 200, 200);
    ++m_starts;
    ASSERT_EQ(m_api.start(), 1);
    ASSERT_TRUE(LockNow());
    --m_starts;
    ASSERT_EQ(m_api.stop(), 1);
    EXPECT_EQ(TypeAndClick(150, 150).keys, 0);
    --m_starts;
    ASSERT_EQ(m_api.stop(), 1);
    EXPECT_EQ(TypeAndClick(150, 150).keys, 1);
}

TEST(InputHookWithoutDisplay, EveryEntryAnswersZero)
{
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    setenv("DISPLAY", ":99999", 1);
    HookApi api;
    ASSERT_TRUE(api.Load());
    EXPECT_EQ(api.start(), 0);
    EXPECT_EQ(api.lock(1), 0);
    EXPECT_EQ(api.lock(0), 0);
    if (saved.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
