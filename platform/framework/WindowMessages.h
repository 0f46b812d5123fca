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
constexpr UINT WM_TIMER = 0x0113;
// First number free for a program's private messages.
constexpr UINT WM_USER = 0x0400;
