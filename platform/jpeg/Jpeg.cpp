#include "platform/jpeg/Jpeg.h"

#include <QFile>
#include <QPainter>

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace {

struct TjDeleter
{
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// The frame coders call these for every frame, from several threads: one handle per thread.
tjhandle Compressor()
{
    thread_local TjHandle handle(tjInitCompress());
    return handle.get();
}

tjhandle Decompressor()
{
    thread_local TjHandle handle(tjInitDecompress());
    return handle.get();
}

bool SizeAccepted(int width, int height)
{
    return width > 0 && height > 0 && width <= CJpeg::kMaxDimension && height <= CJpeg::kMaxDimension &&
           int64_t(width) * height <= CJpeg::kMaxPixels;
}

// A warning (a damaged but readable stream) still yields a picture; an error does not.
bool DecodeSucceeded(tjhandle handle, int rc)
{
    return rc == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
}

} // namespace

int CJpeg::Load(const char* path, int /*flag*/)
{
    Free();
    if (!path)
        return 0;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    if (file.size() <= 0 || file.size() > kMaxFileSize)
        return 0;
    QByteArray bytes = file.readAll();
    return LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

int CJpeg::LoadFromMemory(const uint8_t* data, size_t length)
{
    Free();
    tjhandle tj = Decompressor();
    if (!tj || !data || length == 0 || length > static_cast<size_t>(kMaxFileSize))
        return 0;
    int width = 0, height = 0, subsamp = 0, colourspace = 0;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(length), &width, &height, &subsamp, &colourspace) != 0)
        return 0;
    if (!SizeAccepted(width, height))
        return 0;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return 0;
    // Format_RGB32 is blue, green, red, pad in memory on little-endian machines.
    int rc = tjDecompress2(tj, data, static_cast<unsigned long>(length), image.bits(), width,
                           static_cast<int>(image.bytesPerLine()), height, TJPF_BGRX, TJFLAG_LIMITSCANS);
    if (!DecodeSucceeded(tj, rc))
        return 0;
    m_image = std::move(image);
    return 1;
}

void CJpeg::Free()
{
    m_image = QImage();
}

void CJpeg::Draw(QPainter* dc, QRect destination, QRect source) const
{
    if (!dc || m_image.isNull())
        return;
    if (source.width() <= 0 || source.height() <= 0)
        source = m_image.rect();
    if (destination.width() <= 0 || destination.height() <= 0)
        destination = QRect(destination.topLeft(), source.size());
    dc->drawImage(destination, m_image, source);
}

size_t CJpeg::MaxJpegSize(unsigned width, unsigned height)
{
    unsigned long size =
        tjBufSize(static_cast<int>(std::min(width, 65535u)), static_cast<int>(std::min(height, 65535u)), TJSAMP_420);
    return size == static_cast<unsigned long>(-1) ? 0 : static_cast<size_t>(size);
}

namespace {

// Compresses width x height pixels of the given layout into output (see RGB2Jpeg).
int CompressPixels(tjhandle tj, uint8_t* output, const uint8_t* pixels, int w, int h, int stride, int pixelFormat,
                   int bottomUp, int quality, size_t outputCapacity, size_t worst)
{
    quality = std::clamp(quality, 1, 100);
    int flags = TJFLAG_NOREALLOC | (bottomUp ? TJFLAG_BOTTOMUP : 0);
    // The library writes into our buffer only when it is large enough for any outcome; otherwise
    // compress into its own buffer and copy when the result fits.
    unsigned char* out = output;
    unsigned long outSize = static_cast<unsigned long>(outputCapacity);
    std::unique_ptr<unsigned char, void (*)(void*)> own(nullptr,
                                                        [](void* p) { tjFree(static_cast<unsigned char*>(p)); });
    if (worst == 0 || outputCapacity < worst) {
        flags &= ~TJFLAG_NOREALLOC;
        out = nullptr;
        outSize = 0;
    }
    int rc = tjCompress2(tj, pixels, w, stride, h, pixelFormat, &out, &outSize, TJSAMP_420, quality, flags);
    if (out != output)
        own.reset(out);
    if (rc != 0 || outSize == 0)
        return 0;
    if (out != output) {
        if (outSize > outputCapacity)
            return 0;
        std::copy(out, out + outSize, output);
    }
    return static_cast<int>(outSize);
}

} // namespace

int CJpeg::RGB2Jpeg(uint8_t* output, const uint8_t* pixels, unsigned width, unsigned height, int bottomUp, int quality,
                    size_t outputCapacity)
{
    if (!output || !pixels || width == 0 || height == 0 || width > unsigned(kMaxDimension) ||
        height > unsigned(kMaxDimension))
        return 0;
    tjhandle tj = Compressor();
    if (!tj)
        return 0;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    return CompressPixels(tj, output, pixels, w, h, DibStride(w, 24), TJPF_BGR, bottomUp, quality, outputCapacity,
                          MaxJpegSize(width, height));
}

int CJpeg::BGRX2Jpeg(uint8_t* output, const uint8_t* pixels, unsigned width, unsigned height, size_t stride,
                     int quality, size_t outputCapacity)
{
    if (!output || !pixels || width == 0 || height == 0 || width > unsigned(kMaxDimension) ||
        height > unsigned(kMaxDimension) || stride < size_t(width) * 4 || stride > size_t(1) << 30)
        return 0;
    tjhandle tj = Compressor();
    if (!tj)
        return 0;
    return CompressPixels(tj, output, pixels, static_cast<int>(width), static_cast<int>(height),
                          static_cast<int>(stride), TJPF_BGRX, 0, quality, outputCapacity, MaxJpegSize(width, height));
}

int CJpeg::Jpeg2RGB(const uint8_t* data, int length, const BitmapInfoHeader* header, uint8_t* pixels)
{
    if (!data || length <= 0 || !header || !pixels || header->biBitCount != 24)
        return 0;
    tjhandle tj = Decompressor();
    if (!tj)
        return 0;
    int width = 0, height = 0, subsamp = 0, colourspace = 0;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(length), &width, &height, &subsamp, &colourspace) != 0)
        return 0;
    // The buffer was sized by the header: a frame of any other size from the wire is refused.
    const int expectedHeight = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (width != header->biWidth || height != expectedHeight || !SizeAccepted(width, height))
        return 0;
    const size_t stride = static_cast<size_t>(DibStride(width, 24));
    if (stride * height > size_t(width) * height * 3 + kDecodeSlack)
        return 0;
    const int flags = TJFLAG_LIMITSCANS | (header->biHeight > 0 ? TJFLAG_BOTTOMUP : 0);
    int rc = tjDecompress2(tj, data, static_cast<unsigned long>(length), pixels, width, static_cast<int>(stride),
                           height, TJPF_BGR, flags);
    return DecodeSucceeded(tj, rc) ? 1 : 0;
}

bool CJpeg::QuerySize(const uint8_t* data, size_t length, int& width, int& height)
{
    width = height = 0;
    tjhandle tj = Decompressor();
    if (!tj || !data || length == 0 || length > static_cast<size_t>(kMaxFileSize))
        return false;
    int subsamp = 0, colourspace = 0;
    return tjDecompressHeader3(tj, data, static_cast<unsigned long>(length), &width, &height, &subsamp, &colourspace) ==
           0;
}
