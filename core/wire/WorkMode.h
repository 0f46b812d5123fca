#pragma once

#include <cstdint>

// What the main pane shows, laid out like the word parameter of a feature command: the command byte
// in the low word, its sub-code in the high word. A value below 0x10000 (sub-code 0) ends the mode
// and brings back the whiteboard.
using WorkMode = uint32_t;

constexpr WorkMode kWorkModeWhiteboard = 0x10011;
constexpr WorkMode kWorkModeCourseware = 0x10010;
constexpr WorkMode kWorkModeScreenView = 0x1000A;
constexpr WorkMode kWorkModeEnded = 0x10000; // values below this end the mode

// Low words of the three modes: the feature command bytes that switch them.
constexpr uint16_t kWorkModeCommandScreen = 0x0A;
constexpr uint16_t kWorkModeCommandCourseware = 0x10;
constexpr uint16_t kWorkModeCommandWhiteboard = 0x11;

// Inner words a speaker sends to the whole class when choosing a display.
constexpr uint32_t kCmdWhiteboardMode = 0x01241101;
constexpr uint32_t kCmdCoursewareMode = 0x01241001;
