#pragma once

#include <cstdint>

// The calling convention of the input-hook library, a shared library of this client loaded by name
// from the program folder. Every entry point is a plain C function; a missing library or entry point
// leaves the client without that feature.
//
// The library observes the display's keyboard and mouse (XInput 2 raw events on the root window),
// reports chosen keys that the user presses, and locks the keyboard and mouse with active grabs
// that it holds until it is told to let go, reasserting them while another client or a held button
// keeps them from it. It has its own display connection and one worker thread; every entry point
// may be called from any thread and returns at once, except Lock, which waits a bounded time for
// the worker to take or release the grabs. Without a display every entry point answers 0.

extern "C" {

// Where reported keys go: post is called on the library's worker thread with the message number
// and the virtual-key code; it must only queue the report.
struct OrvHookWindow
{
    void (*post)(void* context, uint32_t message, uintptr_t wParam);
    void* context;
};

// Asked for each event that the display delivers from its XTEST device: 1 when this process made it
// with the synthetic-input marker (its events are never reported as the user's).
using OrvHookSyntheticCheck = int (*)(uint32_t kind, uint32_t code);

// Starts the hook: a lock may be taken while it runs. Starts nest: each stop ends one start, and the
// last one also releases a lock. 1 on success.
using OrvStartHook = int (*)();
// Stops the hook once. 1 on success.
using OrvStopHook = int (*)();
// Reports presses of the count listed virtual keys to window as message, wParam = the key; a
// count of 0 ends the reports. The window struct is copied. 1 on success.
using OrvSetFilterKey = int (*)(const OrvHookWindow* window, uint32_t message, const uint32_t* keys, uint32_t count);
// Teacher mode (1) or student mode (0): in teacher mode the keyboard and mouse are never locked.
using OrvRunAsTeacher = int (*)(uint32_t flag);
// Locks (1) or unlocks (0) the keyboard and mouse of the whole display, every screen of it. 1 when
// the grabs are held (lock) or released (unlock); a lock that another client keeps from it for the
// moment answers 0 and is still taken as soon as the other lets go.
using OrvLock = int (*)(uint32_t flag);
// Installs the check for the process's own synthetic events.
using OrvSetSyntheticCheck = int (*)(OrvHookSyntheticCheck check);
}

// The library's file name and its export names.
constexpr char kInputHookLibrary[] = "InputHook.so";
constexpr char kInputHookStartHook[] = "StartHook";
constexpr char kInputHookStopHook[] = "StopHook";
constexpr char kInputHookSetFilterKey[] = "SetFilterKey";
constexpr char kInputHookRunAsTeacher[] = "RunAsTeacher";
constexpr char kInputHookLock[] = "Lock";
constexpr char kInputHookSetSyntheticCheck[] = "SetSyntheticCheck";
