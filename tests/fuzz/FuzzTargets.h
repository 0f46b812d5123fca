#pragma once

#include <cstddef>
#include <cstdint>

// One run of each decoder of outside input on arbitrary bytes. Used by the libFuzzer targets and
// by the smoke runner that CI builds with any compiler.
int FuzzBmp(const uint8_t* data, size_t size);
int FuzzGif(const uint8_t* data, size_t size);
int FuzzJpeg(const uint8_t* data, size_t size);
