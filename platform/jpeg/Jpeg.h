#pragma once

#include "platform/jpeg/BitmapInfo.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>

class QPainter;

// JPEG pictures for drawing, and compression of 24-bit frames that travel between clients.
// Frames are in device-independent bitmap layout: blue, green, red per pixel, each row padded to
// a multiple of four bytes. Every client writes one variant: baseline JPEG, 4:2:0 chroma.
class CJpeg
{
public:
    // Largest picture accepted from a file or from the wire.
    static constexpr int kMaxDimension = 16384;
    static constexpr int64_t kMaxPixels = int64_t(1) << 26;
    static constexpr int64_t kMaxFileSize = int64_t(64) << 20;
    // Room a caller of Jpeg2RGB gives beyond width x height x 3.
    static constexpr size_t kDecodeSlack = 10240;

    CJpeg() = default;
    ~CJpeg() = default;
    CJpeg(const CJpeg&) = delete;
    CJpeg& operator=(const CJpeg&) = delete;

    // Reads a JPEG file; non-zero on success. On failure the previous picture is released too, so
    // the size reads 0. The flag is kept for callers and changes nothing.
    int Load(const char* path, int flag);
    // The same from bytes in memory.
    int LoadFromMemory(const uint8_t* data, size_t length);
    void Free();

    unsigned GetWidth() const { return static_cast<unsigned>(m_image.width()); }
    unsigned GetHeight() const { return static_cast<unsigned>(m_image.height()); }
    int IsOpen() const { return m_image.isNull() ? 0 : 1; }
    const QImage& Image() const { return m_image; }

    // An empty source stands for the whole picture; an empty destination gets the source's size at
    // its own top-left, so (0, 0, 0, 0) for both draws the picture at its size at the origin.
    void Draw(QPainter* dc, QRect destination, QRect source) const;

    // Compresses a frame of width x height pixels into output and returns the bytes written, 0 on
    // failure (also when the result would not fit outputCapacity). bottomUp non-zero: rows are
    // stored bottom row first, as in a bitmap; 0: top row first. quality 1..100.
    static int RGB2Jpeg(uint8_t* output, const uint8_t* pixels, unsigned width, unsigned height, int bottomUp,
                        int quality, size_t outputCapacity);
    // The same from 32-bit pixels (blue, green, red, unused), top row first, rows stride bytes apart:
    // a part of a captured screen, without converting it first.
    static int BGRX2Jpeg(uint8_t* output, const uint8_t* pixels, unsigned width, unsigned height, size_t stride,
                         int quality, size_t outputCapacity);
    // Output room that is always enough for RGB2Jpeg of a frame of this size.
    static size_t MaxJpegSize(unsigned width, unsigned height);

    // Expands JPEG data into pixels, bottom row first, for drawing with header. The header must be
    // filled first (24 bits, the expected width and height) and pixels must hold
    // width x height x 3 + kDecodeSlack bytes. Non-zero on success; data whose size differs from the
    // header's, or that would not fit the buffer, is refused.
    static int Jpeg2RGB(const uint8_t* data, int length, const BitmapInfoHeader* header, uint8_t* pixels);

    // Width and height of JPEG data without decoding it; false when it is not JPEG.
    static bool QuerySize(const uint8_t* data, size_t length, int& width, int& height);

private:
    QImage m_image;
};
