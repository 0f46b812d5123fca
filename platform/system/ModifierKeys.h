#pragma once

#include <cstdint>

// Sends key-up events for Ctrl, Shift and Alt, in that order (left and right key of each), through
// XTest, each noted with extra as its extra information (platform/system/SyntheticInput.h). Keys
// that are not down are left alone by the server. False without a display or XTest.
bool SendModifierKeyUps(uint32_t extra);
