#pragma once

#include <cstdint>

// The virtual-key code of a Qt key, as remote input carries it; 0 for keys without one.
uint8_t QtKeyToVirtualKey(int qtKey);
