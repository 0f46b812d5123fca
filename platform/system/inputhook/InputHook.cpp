// The input-hook library (InputHook.so): keyboard and mouse observation, key reports and the lock of
// the whole display's input on X11. See platform/system/InputHookApi.h for the entry points.

#include "platform/system/InputHookApi.h"
#include "platform/system/SyntheticInput.h"
#include "platform/system/X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// While a lock is wanted but not yet held (another client's grab, a held button), the grabs are
// tried again this often; once held they are reasserted at the slower pace, so that a grab broken
// by the server (an ungrab key, an unmapped window) comes back at once.
constexpr int kRetryMs = 20;
constexpr int kReassertMs = 200;
// How long a caller of Lock waits for the worker.
constexpr auto kApplyWait = std::chrono::milliseconds(1500);
// How long unloading waits for the worker to end.
constexpr auto kStopWait = std::chrono::seconds(3);

constexpr long kLockPointerMask =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

// The virtual-key code of a key symbol, 0 for those without one here.
uint32_t VirtualKeyOf(KeySym sym)
{
    if (sym >= XK_F1 && sym <= XK_F24)
        return 0x70 + uint32_t(sym - XK_F1);
    if (sym >= XK_a && sym <= XK_z)
        return 'A' + uint32_t(sym - XK_a);
    if (sym >= XK_A && sym <= XK_Z)
        return 'A' + uint32_t(sym - XK_A);
    if (sym >= XK_0 && sym <= XK_9)
        return '0' + uint32_t(sym - XK_0);
    switch (sym) {
    case XK_Escape:
        return 0x1B;
    case XK_Return:
        return 0x0D;
    case XK_space:
        return 0x20;
    case XK_Tab:
        return 0x09;
    case XK_BackSpace:
        return 0x08;
    default:
        return 0;
    }
}

class CInputHook
{
public:
    ~CInputHook() { StopWorker(); }

    // Starts nest: the lock and a remote tutoring each start the hook and stop it again, and the
    // end of one leaves the other running.
    int Start()
    {
        if (!EnsureWorker())
            return 0;
        std::lock_guard lock(m_mutex);
        ++m_starts;
        return 1;
    }

    int Stop()
    {
        if (!m_workerOk.load())
            return 0;
        Apply([this] {
            if (m_starts > 0)
                --m_starts;
            if (m_starts == 0)
                m_wantLock = false;
        });
        return 1;
    }

    int SetFilter(const OrvHookWindow* window, uint32_t message, const uint32_t* keys, uint32_t count)
    {
        if (!EnsureWorker())
            return 0;
        std::lock_guard lock(m_mutex);
        m_window = window ? *window : OrvHookWindow{};
        m_message = message;
        m_keys.assign(keys, keys ? keys + count : keys);
        return 1;
    }

    int RunAsTeacher(uint32_t flag)
    {
        if (!EnsureWorker())
            return 0;
        std::lock_guard lock(m_mutex);
        m_teacher = flag != 0;
        return 1;
    }

    int Lock(uint32_t flag)
    {
        if (!EnsureWorker())
            return 0;
        if (flag) {
            {
                std::lock_guard lock(m_mutex);
                // A teacher's own input is never locked, and no lock without a running hook.
                if (m_teacher || m_starts == 0)
                    return 0;
            }
            const bool held = Apply([this] { m_wantLock = true; });
            std::lock_guard lock(m_mutex);
            return held && m_held ? 1 : 0;
        }
        const bool applied = Apply([this] { m_wantLock = false; });
        std::lock_guard lock(m_mutex);
        return applied && !m_held ? 1 : 0;
    }

    void SetCheck(OrvHookSyntheticCheck check) { m_check.store(check); }

private:
    // Changes the wanted state under the lock, wakes the worker and waits until it has acted on it.
    template <class Change>
    bool Apply(Change change)
    {
        std::unique_lock lock(m_mutex);
        change();
        const uint64_t wanted = ++m_generation;
        Wake();
        return m_cv.wait_for(lock, kApplyWait, [&] { return m_applied >= wanted || !m_running; }) && m_running;
    }

    void Wake()
    {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = write(m_wake[1], &c, 1);
    }

    bool EnsureWorker()
    {
        std::unique_lock lock(m_mutex);
        if (m_thread.joinable() && m_running && DisplayName() != m_displayName) {
            // The environment names another display now: the worker goes over to it.
            m_quit = true;
            Wake();
            m_cv.wait_for(lock, kStopWait, [this] { return !m_running; });
            if (m_running)
                return false;
        }
        if (m_thread.joinable()) {
            if (m_running)
                return m_workerOk.load();
            // The display went away (or never came): try afresh.
            lock.unlock();
            m_thread.join();
            lock.lock();
            close(m_wake[0]);
            close(m_wake[1]);
            // A new display starts with nothing locked or started.
            m_opened = false;
            m_quit = false;
            m_held = false;
            m_wantLock = false;
            m_starts = 0;
        }
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        m_displayName = DisplayName();
        m_running = true;
        m_thread = std::thread([this] { Run(); });
        m_cv.wait_for(lock, kApplyWait, [this] { return m_opened; });
        return m_workerOk.load();
    }

    static std::string DisplayName()
    {
        const char* name = std::getenv("DISPLAY");
        return name ? name : "";
    }

    void StopWorker()
    {
        {
            std::unique_lock lock(m_mutex);
            if (!m_thread.joinable())
                return;
            m_quit = true;
            Wake();
            m_cv.wait_for(lock, kStopWait, [this] { return !m_running; });
            if (m_running) {
                // The library is never unmapped (it is linked to stay), so a worker that does not
                // answer may be left to the end of the process.
                m_thread.detach();
                return;
            }
        }
        m_thread.join();
        close(m_wake[0]);
        close(m_wake[1]);
    }

    // ---- the worker ----

    void Run()
    {
        const bool ok = Open();
        {
            std::lock_guard lock(m_mutex);
            m_opened = true;
            m_workerOk.store(ok);
            if (!ok)
                m_running = false;
        }
        m_cv.notify_all();
        if (!ok)
            return;
        Loop();
        if (!m_connection->IsBroken())
            ReleaseGrabs();
        m_lockWindow = 0;
        m_heldNow = false;
        m_display = nullptr;
        m_connection.reset();
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            m_held = false;
            m_workerOk.store(false);
        }
        m_cv.notify_all();
    }

    bool Open()
    {
        m_connection.emplace();
        m_display = m_connection->get();
        if (!m_display) {
            m_connection.reset();
            return false;
        }
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 2;
        if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error) ||
            XIQueryVersion(m_display, &major, &minor) != Success) {
            m_display = nullptr;
            m_connection.reset();
            return false;
        }
        m_root = DefaultRootWindow(m_display);
        XIEventMask mask{};
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        mask.deviceid = XIAllDevices;
        mask.mask_len = sizeof(bits);
        mask.mask = bits;
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_HierarchyChanged);
        XISelectEvents(m_display, m_root, &mask, 1);
        ReadDevices();
        XFlush(m_display);
        return true;
    }

    // The display's XTEST devices: what they deliver is injected, not typed.
    void ReadDevices()
    {
        m_xtestDevices.clear();
        int count = 0;
        XIDeviceInfo* info = XIQueryDevice(m_display, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            const bool slave = info[i].use == XISlaveKeyboard || info[i].use == XISlavePointer;
            if (slave && info[i].name && std::strstr(info[i].name, "XTEST"))
                m_xtestDevices.insert(info[i].deviceid);
        }
        if (info)
            XIFreeDeviceInfo(info);
    }

    void Loop()
    {
        const int xfd = ConnectionNumber(m_display);
        auto lastAssert = Clock::now();
        while (true) {
            bool wantLock = false;
            bool quit = false;
            uint64_t generation = 0;
            {
                std::lock_guard lock(m_mutex);
                wantLock = m_wantLock;
                quit = m_quit;
                generation = m_generation;
            }
            if (quit)
                return;
            if (wantLock) {
                const auto now = Clock::now();
                if (!m_heldNow || now - lastAssert >= std::chrono::milliseconds(kReassertMs)) {
                    TakeGrabs();
                    lastAssert = now;
                }
            } else if (m_lockWindow) {
                ReleaseGrabs();
            }
            {
                std::lock_guard lock(m_mutex);
                m_held = m_heldNow;
                if (generation > m_applied)
                    m_applied = generation;
            }
            m_cv.notify_all();

            while (XPending(m_display) > 0) {
                XEvent ev;
                XNextEvent(m_display, &ev);
                OnEvent(ev);
            }
            if (m_connection->IsBroken())
                return;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            const int timeout = wantLock ? (m_heldNow ? kReassertMs : kRetryMs) : -1;
            if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
                char buffer[64];
                while (read(m_wake[0], buffer, sizeof(buffer)) > 0) {
                }
            }
        }
    }

    void OnEvent(XEvent& ev)
    {
        if (ev.type == UnmapNotify && ev.xunmap.window == m_lockWindow) {
            // Another client took the lock window away, and with it the grabs.
            XMapRaised(m_display, m_lockWindow);
            m_heldNow = false;
            return;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != m_xiOpcode)
            return;
        if (!XGetEventData(m_display, &ev.xcookie))
            return;
        if (ev.xcookie.evtype == XI_HierarchyChanged)
            ReadDevices();
        else if (ev.xcookie.evtype == XI_RawKeyPress)
            OnRawKey(*static_cast<XIRawEvent*>(ev.xcookie.data));
        XFreeEventData(m_display, &ev.xcookie);
    }

    void OnRawKey(const XIRawEvent& raw)
    {
        // Each key comes once from the device that made it and once more through its master.
        if (raw.deviceid != raw.sourceid)
            return;
        const auto keycode = static_cast<uint32_t>(raw.detail);
        const uint32_t vk = VirtualKeyOf(XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0));
        OrvHookWindow window{};
        uint32_t message = 0;
        {
            std::lock_guard lock(m_mutex);
            // A locked keyboard does nothing, reports included.
            if (vk == 0 || !m_window.post || m_wantLock || std::find(m_keys.begin(), m_keys.end(), vk) == m_keys.end())
                return;
            window = m_window;
            message = m_message;
        }
        if (m_xtestDevices.count(raw.sourceid)) {
            const OrvHookSyntheticCheck check = m_check.load();
            if (check && check(uint32_t(SyntheticKind::KeyDown), keycode))
                return;
        }
        window.post(window.context, message, vk);
    }

    void TakeGrabs()
    {
        if (!m_lockWindow) {
            const int screen = DefaultScreen(m_display);
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            attributes.event_mask = StructureNotifyMask;
            m_lockWindow = XCreateWindow(m_display, m_root, 0, 0, unsigned(DisplayWidth(m_display, screen)),
                                         unsigned(DisplayHeight(m_display, screen)), 0, CopyFromParent, InputOnly,
                                         CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
            XMapRaised(m_display, m_lockWindow);
        } else {
            XRaiseWindow(m_display, m_lockWindow);
        }
        const int keyboard = XGrabKeyboard(m_display, m_lockWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const int pointer = XGrabPointer(m_display, m_lockWindow, False, kLockPointerMask, GrabModeAsync,
                                         GrabModeAsync, None, None, CurrentTime);
        m_heldNow = keyboard == GrabSuccess && pointer == GrabSuccess;
        XFlush(m_display);
    }

    void ReleaseGrabs()
    {
        if (!m_display || !m_lockWindow)
            return;
        XUngrabKeyboard(m_display, CurrentTime);
        XUngrabPointer(m_display, CurrentTime);
        XDestroyWindow(m_display, m_lockWindow);
        m_lockWindow = 0;
        m_heldNow = false;
        XSync(m_display, False);
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Wanted state and answers, guarded by m_mutex.
    int m_starts = 0;
    bool m_wantLock = false;
    bool m_teacher = false;
    bool m_quit = false;
    bool m_running = false;
    bool m_opened = false;
    bool m_held = false;
    uint64_t m_generation = 0;
    uint64_t m_applied = 0;
    OrvHookWindow m_window{};
    uint32_t m_message = 0;
    std::vector<uint32_t> m_keys;
    std::string m_displayName;

    std::atomic<bool> m_workerOk{false};
    std::atomic<OrvHookSyntheticCheck> m_check{nullptr};
    std::thread m_thread;
    int m_wake[2] = {-1, -1};

    // The worker's own.
    std::optional<CX11Connection> m_connection;
    Display* m_display = nullptr;
    Window m_root = 0;
    Window m_lockWindow = 0;
    bool m_heldNow = false;
    int m_xiOpcode = 0;
    std::set<int> m_xtestDevices;
};

CInputHook& Hook()
{
    static CInputHook hook;
    return hook;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int StartHook()
{
    return Hook().Start();
}

__attribute__((visibility("default"))) int StopHook()
{
    return Hook().Stop();
}

__attribute__((visibility("default"))) int SetFilterKey(const OrvHookWindow* window, uint32_t message,
                                                        const uint32_t* keys, uint32_t count)
{
    return Hook().SetFilter(window, message, keys, count);
}

__attribute__((visibility("default"))) int RunAsTeacher(uint32_t flag)
{
    return Hook().RunAsTeacher(flag);
}

__attribute__((visibility("default"))) int Lock(uint32_t flag)
{
    return Hook().Lock(flag);
}

__attribute__((visibility("default"))) int SetSyntheticCheck(OrvHookSyntheticCheck check)
{
    Hook().SetCheck(check);
    return 1;
}
}
