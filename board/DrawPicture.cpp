#include "board/DrawPicture.h"

#include "platform/framework/ByteStream.h"
#include "platform/jpeg/BitmapInfo.h"
#include "platform/jpeg/Jpeg.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

uint16_t LoadU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t LoadU32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool SizeWithinBounds(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= CDrawPicture::kMaxDimension && h <= CDrawPicture::kMaxDimension &&
           w * h <= CDrawPicture::kMaxPixels;
}

} // namespace

QSize CDrawPicture::LimitedSize(QSize size, int scaleMode, int maxWidth, int maxHeight, int limit)
{
    int w = size.width();
    int h = size.height();
    if (!limit)
        return size;
    if (scaleMode == 0) {
        w = std::min(w, maxWidth);
        h = std::min(h, maxHeight);
    } else if (w > maxWidth && maxWidth > 0) {
        h = int(int64_t(h) * maxWidth / w);
        w = maxWidth;
    } else if (h > maxHeight && maxHeight > 0) {
        w = int(int64_t(w) * maxHeight / h);
        h = maxHeight;
    }
    return QSize(w, h);
}

bool CDrawPicture::CreateFromBitmap(const QImage& bitmap, int x, int y, int scaleMode, int maxWidth, int maxHeight,
                                    int limit, int quality)
{
    if (bitmap.isNull())
        return false;
    const QSize size = LimitedSize(bitmap.size(), scaleMode, maxWidth, maxHeight, limit);
    const int w = size.width();
    const int h = size.height();
    if (!SizeWithinBounds(w, h))
        return false;
    QImage source = bitmap.convertToFormat(QImage::Format_RGB888);
    if (size != bitmap.size()) {
        if (scaleMode != 0)
            source = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        else
            source = source.copy(0, 0, w, h);
    }
    // A 24-bit bottom-up bitmap: blue, green, red, each row padded to four bytes.
    const int stride = DibStride(w, 24);
    std::vector<uint8_t> pixels(size_t(stride) * size_t(h));
    for (int row = 0; row < h; ++row) {
        const uint8_t* in = source.constScanLine(h - 1 - row);
        uint8_t* out = pixels.data() + size_t(row) * size_t(stride);
        for (int col = 0; col < w; ++col) {
            out[col * 3 + 0] = in[col * 3 + 2];
            out[col * 3 + 1] = in[col * 3 + 1];
            out[col * 3 + 2] = in[col * 3 + 0];
        }
    }
    const size_t capacity = CJpeg::MaxJpegSize(unsigned(w), unsigned(h));
    std::vector<uint8_t> block(kBlockHeader + capacity);
    const int length = CJpeg::RGB2Jpeg(block.data() + kBlockHeader, pixels.data(), unsigned(w), unsigned(h), 1,
                                       std::clamp(quality, 1, 100), capacity);
    if (length <= 0)
        return false;
    block.resize(kBlockHeader + size_t(length));
    block[0] = uint8_t(w);
    block[1] = uint8_t(w >> 8);
    block[2] = uint8_t(h);
    block[3] = uint8_t(h >> 8);
    for (int i = 0; i < 4; ++i)
        block[size_t(4 + i)] = uint8_t(uint32_t(length) >> (8 * i));
    m_image = std::move(block);
    AddPoint(x, y);
    AddPoint(x + w, y + h);
    m_unsent = 1;
    return true;
}

bool CDrawPicture::IsValidBlock(const uint8_t* block, size_t length)
{
    if (!block || length < kBlockHeader)
        return false;
    const int w = LoadU16(block);
    const int h = LoadU16(block + 2);
    const uint32_t jpeg = LoadU32At(block + 4);
    return SizeWithinBounds(w, h) && jpeg > 0 && jpeg <= length - kBlockHeader;
}

int CDrawPicture::ImageWidth() const
{
    return HasImage() ? LoadU16(m_image.data()) : 0;
}

int CDrawPicture::ImageHeight() const
{
    return HasImage() ? LoadU16(m_image.data() + 2) : 0;
}

QImage CDrawPicture::Decode() const
{
    if (!IsValidBlock(m_image.data(), m_image.size()))
        return QImage();
    const uint8_t* data = m_image.data() + kBlockHeader;
    const uint32_t length = LoadU32At(m_image.data() + 4);
    // Data of another size than the block states is not decoded.
    int w = 0;
    int h = 0;
    if (!CJpeg::QuerySize(data, length, w, h) || w != ImageWidth() || h != ImageHeight())
        return QImage();
    CJpeg jpeg;
    if (!jpeg.LoadFromMemory(data, length))
        return QImage();
    return jpeg.Image();
}

int CDrawPicture::LButtonDown(CDrawDC*, uint32_t, QPoint point)
{
    if (m_flags & kDrawDragging) {
        m_last = point;
        m_grabbed = HitTestHandle(point.x(), point.y());
    }
    return 1;
}

int CDrawPicture::MouseMove(CDrawDC*, uint32_t, QPoint point)
{
    if (!(m_flags & kDrawDragging))
        return 1;
    if (m_grabbed >= 0)
        MovePoint(m_grabbed, point.x(), point.y());
    else
        MoveBy(point.x(), point.y());
    return 1;
}

int CDrawPicture::LButtonUp(CDrawDC*, uint32_t, QPoint)
{
    if (m_flags & kDrawDragging) {
        m_flags &= ~kDrawDragging;
        return 0;
    }
    return 1;
}

uint32_t CDrawPicture::Pack(ByteWriter& out)
{
    const size_t start = out.Size();
    WritePoints(out);
    if (m_unsent) {
        m_unsent = 0;
        out.U32(uint32_t(m_image.size()));
        out.Bytes(m_image.data(), m_image.size());
    } else {
        out.U32(0);
    }
    return uint32_t(out.Size() - start);
}

void CDrawPicture::Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                          size_t length)
{
    ByteReader r(body, length);
    SetupReceived(boardId, owner, key1, key2, Style());
    ReadPoints(r);
    const uint32_t m = r.U32();
    // Without an image, or with one the body cannot hold or that is not sane, the current one stays.
    if (m == 0 || m > r.Remaining() || !IsValidBlock(r.Current(), m))
        return;
    m_image.assign(r.Current(), r.Current() + m);
}

void CDrawPicture::Draw(QPainter& dc)
{
    if (!HasImage() || PointCount() < 2)
        return;
    const QImage image = Decode();
    if (!image.isNull()) {
        const BoardRect box = BoardRect{Point(0).x(), Point(0).y(), Point(1).x(), Point(1).y()}.Normalized();
        dc.drawImage(box.ToQRect(), image);
    }
    DrawEndHandles(dc);
}

size_t CDrawPicture::HeldBytes() const
{
    return HeapBytes(sizeof(CDrawPicture)) + PointBytes() + HeapBytes(m_image.capacity());
}
