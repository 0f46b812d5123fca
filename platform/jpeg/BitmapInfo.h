#pragma once

#include <cstdint>

// The 40-byte header of a device-independent bitmap, as a plain in-memory record. Files and
// buffers hold it little-endian and packed; readers fill it field by field, never by casting.
struct BitmapInfoHeader
{
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr int kBitmapInfoHeaderSize = 40;

// Bytes of one stored row: rows are padded to a multiple of four bytes.
constexpr int DibStride(int width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}
