#pragma once

#include <cstddef>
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

// A bottom-up frame of 24-bit pixels (blue, green, red; rows width x 3 bytes, unpadded) into top-down
// rows of 32-bit pixels (blue, green, red, 255: QImage::Format_RGB32 on a little-endian machine),
// stride bytes apart. Read in the frame's memory order, bottom row first.
inline void CopyBgrBottomUpToBgrx(const uint8_t* bgrBottomUp, int width, int height, uint8_t* destination, int stride)
{
    const size_t row = size_t(width) * 3;
    for (int m = 0; m < height; ++m) {
        const uint8_t* s = bgrBottomUp + size_t(m) * row;
        uint8_t* d = destination + size_t(height - 1 - m) * size_t(stride);
        for (int x = 0; x < width; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0xFF;
        }
    }
}
