#pragma once

#include <cstdint>

// Main frame commands of the screen broadcast and the teacher's media tools.
constexpr uint32_t ID_SCREEN_STRETCH = 32797;       // the screen view fits its picture to the window
constexpr uint32_t ID_SCREEN_FULLSCREEN = 32798;    // the screen view fills the screen, or back
constexpr uint32_t ID_DESKTOP_BROADCAST = 32854;    // broadcast the desktop to the class
constexpr uint32_t ID_PROGRAM_BROADCAST = 32825;    // broadcast one program window
constexpr uint32_t ID_STOP_PROGRAM_SHARE = 32826;   // end sharing the cast program
constexpr uint32_t ID_STOP_REMOTE_TUTOR = 32864;    // end the remote tutoring
constexpr uint32_t ID_REMOTE_SETTING_FIRST = 32878; // seven presets, 56 to 784 kbit/s
constexpr uint32_t ID_REMOTE_SETTING_CUSTOM = 32885;
constexpr uint32_t ID_ALLOW_SCREENCAST = 32886;
constexpr uint32_t ID_BUTTON_OWN_VIDEO_CAST = 32772;

// The toolbar button of the screen view's floating bar that switches full screen.
constexpr uint32_t ID_TOOLBAR_FULLSCREEN = 180;
