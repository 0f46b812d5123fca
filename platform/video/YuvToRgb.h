#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Integer BT.601 conversion of camera frames to the bottom-up 24-bit frames (blue, green, red) the
// video path works on, and the packing conversions that bring other camera layouts to planar 4:2:0.
// Everything here is pure and thread-safe once the tables are built.

// The five 16.16 fixed-point factor tables and the clip table, indexed by the byte value.
struct YuvTables
{
    std::array<int32_t, 256> luma{};
    std::array<int32_t, 256> vToRed{};
    std::array<int32_t, 256> uToBlue{};
    std::array<int32_t, 256> uToGreen{};
    std::array<int32_t, 256> vToGreen{};
    // Indexes -384 to 639 (offset 384): 0 below 0, the index for 0-255, 255 above.
    std::array<uint8_t, 1024> clip{};

    uint8_t Clip(int32_t v) const { return clip[static_cast<size_t>(v + 384)]; }
};

// Fills the tables (the same values on every call); thread-safe.
void BuildYuvToRgbTables();
const YuvTables& GetYuvTables();

// Planar 4:2:0 to bottom-up rows of width x 3 bytes. width is a multiple of 4 and height even;
// four pixels of two rows per step, table look-ups only.
void ConvertYuv420ToRgb24(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int width, int height);

// One pixel as the conversion computes it (tests and the pattern device).
void YuvToBgr(uint8_t y, uint8_t u, uint8_t v, uint8_t* bgr);

// Packed 4:2:2 (Y0 U Y1 V) to planar 4:2:0: chroma of each even row pair averaged.
void ConvertYuyvToYuv420(const uint8_t* yuyv, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v);
// Top-down 32-bit pixels (0xAARRGGBB words) to planar 4:2:0, BT.601 studio range.
void ConvertArgb32ToYuv420(const uint8_t* argb, int stride, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v);
// Planar 4:2:0 to packed 4:2:2 (Y0 U Y1 V).
void ConvertYuv420ToYuyv(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, uint8_t* yuyv);

// Bytes of one planar 4:2:0 frame.
constexpr size_t Yuv420Size(int width, int height)
{
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
}
