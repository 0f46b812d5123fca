#pragma once

#include <cstdint>

// Message parameter types and the framework's own message numbers. Window and engine classes
// exchange messages through CMessageTarget (MessageTarget.h) with these types.

using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A command id (low word of wParam) and notification code (high word); lParam is the sender.
constexpr UINT WM_COMMAND = 0x0111;
// Keyboard and mouse messages, by their numbers (remote input carries them on the wire).
constexpr UINT WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105;
constexpr UINT WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_TIMER = 0x0113;
// First number free for a program's private messages.
constexpr UINT WM_USER = 0x0400;
