#pragma once

#include "board/DrawObj.h"

#include <QImage>

#include <cstdint>
#include <vector>

// A picture (type 12): a JPEG image stretched into the box of its two points, which are also its
// handles. It keeps only the JPEG form and decodes it when drawn; the image travels once, in the
// first body packed after it was made, later bodies carry the points alone.
//
// The image block: u16 width, u16 height, u32 JPEG length L, then L bytes of JPEG.
class CDrawPicture : public CDrawObj
{
public:
    // Largest picture made or accepted: wider, taller or larger images are refused before anything
    // is allocated for them.
    static constexpr int kMaxDimension = 8192;
    static constexpr int64_t kMaxPixels = int64_t(1) << 24;
    static constexpr size_t kBlockHeader = 8;

    CDrawPicture() : CDrawObj(kShapePicture) {}

    // Makes the image from a bitmap placed at (x, y). With the limit flag the bitmap is held within
    // the maximum size: scale mode 0 keeps its top-left part, any other mode scales it down keeping
    // its aspect (the first limit that is exceeded decides). Quality is the JPEG quality 1-100.
    bool CreateFromBitmap(const QImage& bitmap, int x, int y, int scaleMode, int maxWidth, int maxHeight, int limit,
                          int quality);
    // The size a bitmap of size takes under the paste limits.
    static QSize LimitedSize(QSize size, int scaleMode, int maxWidth, int maxHeight, int limit);
    // A block is whole and sane: the JPEG length fits it and the size is within the bounds.
    static bool IsValidBlock(const uint8_t* block, size_t length);

    int LButtonDown(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int LButtonUp(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int MouseMove(CDrawDC* dc, uint32_t flags, QPoint point) override;
    int HitTestHandle(int x, int y) const override { return PointHandleAt(x, y); }
    BoardRect GetBoundRect() const override { return TwoPointBound(); }
    uint32_t Pack(ByteWriter& out) override;
    void Unpack(uint32_t boardId, IDrawOwner* owner, uint32_t key1, uint32_t key2, const uint8_t* body,
                size_t length) override;
    void Draw(QPainter& dc) override;
    size_t HeldBytes() const override;

    bool HasImage() const { return m_image.size() >= kBlockHeader; }
    int ImageWidth() const;
    int ImageHeight() const;
    const std::vector<uint8_t>& ImageBlock() const { return m_image; }
    bool IsUnsent() const { return m_unsent != 0; }
    // The decoded image; null when there is none or it does not decode to its stated size.
    QImage Decode() const;

private:
    std::vector<uint8_t> m_image;
    int m_unsent = 0;
};
