#include "tests/fuzz/FuzzTargets.h"

#include "controls/Dib.h"
#include "controls/GifImage.h"
#include "platform/jpeg/Jpeg.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>

#include <vector>

namespace {

// Drawing converts whole pictures; keep each run short by drawing only small ones.
constexpr int64_t kDrawPixels = int64_t(1) << 18;

} // namespace

int FuzzBmp(const uint8_t* data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    CDIB dib;
    CPalette palette;
    if (!dib.Read(buffer, &palette, 0))
        return 0;
    if (int64_t(dib.GetWidth()) * dib.GetHeight() > kDrawPixels)
        return 0;
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::gray);
    {
        QPainter p(&canvas);
        dib.Draw(&p, 3, 4, &palette, QRect(), CDIB::SRCINVERT);
        dib.StretchDraw(&p, QRect(0, 0, 17, 9), &palette, QRect(1, 1, 5, 5));
        dib.DrawTransparent(&p, QRect(2, 2, 30, 30), &palette, QRect());
    }
    dib.MapColorsToPalette(&palette);
    dib.CopyBitsTo(&dib, 0, 0, dib.GetWidth() / 2, dib.GetHeight() / 2, dib.GetWidth() / 3, dib.GetHeight() / 3, true);
    return 0;
}

int FuzzGif(const uint8_t* data, size_t size)
{
    CGifImage gif;
    CPalette palette;
    if (!gif.LoadFromMemory(data, size, &palette))
        return 0;
    for (int i = 0; i < gif.GetFrameCount(); ++i)
        if (int64_t(gif.GetFrameWidth(i)) * gif.GetFrameHeight(i) > kDrawPixels)
            return 0;
    QImage canvas(32, 32, QImage::Format_RGB32);
    canvas.fill(Qt::gray);
    {
        QPainter p(&canvas);
        gif.Draw(&p, QRect(0, 0, 0, 0), QRect(), true);
        gif.DrawFrame(&p, 1, QRect(1, 1, 20, 20), QRect(), true);
        gif.DrawFrameTransparent(&p, 2, QRect(0, 0, 0, 0), QRect(0, 0, 0, 0));
    }
    QImage work;
    for (int i = 0; i < 3; ++i)
        gif.ComposeNextFrame(work, QSize(24, 16), QRect(), true);
    return 0;
}

int FuzzJpeg(const uint8_t* data, size_t size)
{
    int width = 0, height = 0;
    if (!CJpeg::QuerySize(data, size, width, height) || int64_t(width) * height > kDrawPixels)
        return 0;
    CJpeg jpeg;
    jpeg.LoadFromMemory(data, size);
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = 24;
    header.biSizeImage = uint32_t(width * height * 3);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3 + CJpeg::kDecodeSlack);
    CJpeg::Jpeg2RGB(data, int(size), &header, pixels.data());
    return 0;
}
