#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// A key taken for this program anywhere on the desktop: an X11 grab of one key (with any state of
// the lock keys) on the root window, watched on a thread of its own with its own display connection
// (XCB, which reports a lost display instead of ending the process). Where the grab cannot be had
// (no X display, or another program holds the key) Start says why and the program goes on
// without it.
class CHotKeyGrab
{
public:
    // Called on the grab's thread for each press of the key.
    using Pressed = std::function<void()>;

    CHotKeyGrab() = default;
    ~CHotKeyGrab();
    CHotKeyGrab(const CHotKeyGrab&) = delete;
    CHotKeyGrab& operator=(const CHotKeyGrab&) = delete;

    // keysym: an X key symbol (kKeyF12). False with a reason when the key cannot be grabbed.
    static constexpr unsigned kKeyF12 = 0xFFC9;
    bool Start(unsigned keysym, Pressed pressed, std::string* why);
    // Releases the key; the thread is stopped by its flag and waited for (it wakes every 100 ms).
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();

    void* m_connection = nullptr; // xcb_connection_t*
    unsigned m_root = 0;
    unsigned m_keycode = 0;
    Pressed m_pressed;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};
