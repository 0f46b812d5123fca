#pragma once

#include "platform/jpeg/BitmapInfo.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class QPainter;

// One entry of a logical palette.
struct PaletteEntry
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

// A logical palette: up to 256 colours. Screens here are true colour, so a palette only maps
// colours to indices; selecting it into a painter changes nothing.
class CPalette
{
public:
    static constexpr int kMaxEntries = 256;

    // Replaces the current palette; false (and empty) for no entries or more than 256.
    bool CreatePalette(std::vector<PaletteEntry> entries);
    void DeleteObject() { m_entries.clear(); }
    bool HasPalette() const { return !m_entries.empty(); }
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    const std::vector<PaletteEntry>& Entries() const { return m_entries; }
    // Index of the entry closest to colour (smallest squared distance; the first of equals).
    // 0 for an empty palette.
    int GetNearestPaletteIndex(QRgb colour) const;

private:
    std::vector<PaletteEntry> m_entries;
};

// A device-independent bitmap in memory: its 40-byte header, a colour table of 256 entries
// (blue, green, red, 0 each) and the pixel rows, bottom row first, each padded to four bytes.
// Reads .bmp files, draws with a raster operation, stretched or with a key colour left
// transparent, and works on 8-bit pixel regions. User-interface thread only.
//
// Rectangles are in picture coordinates, y from the top; a QRect's width and height are the
// Windows rectangle's right - left and bottom - top.
class CDIB
{
public:
    // Raster operations of Draw.
    static constexpr uint32_t SRCCOPY = 0x00CC0020;
    static constexpr uint32_t SRCPAINT = 0x00EE0086;
    static constexpr uint32_t SRCAND = 0x008800C6;
    static constexpr uint32_t SRCINVERT = 0x00660046;
    static constexpr uint32_t NOTSRCCOPY = 0x00330008;

    // Largest picture accepted; larger headers are refused before anything is allocated.
    static constexpr int kMaxDimension = 16384;
    static constexpr int64_t kMaxPixels = int64_t(1) << 26;
    static constexpr int kColourTableBytes = 256 * 4;

    CDIB();
    virtual ~CDIB();
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    // Reads a .bmp file from the current position of an open device. On failure the picture is
    // empty. palette, when given, receives the picture's colours with the given entry flags.
    virtual bool Read(QIODevice& file, CPalette* palette, uint8_t paletteFlags);
    // Opens and reads path; a file that cannot be opened leaves the current picture in place.
    virtual bool Load(const QString& path, CPalette* palette, uint8_t paletteFlags);
    virtual bool MakePalette(CPalette* palette, uint8_t flags);
    // Re-maps the pixels of an 8-bit picture to the nearest colours of palette and takes the
    // palette's colours as the colour table.
    virtual bool MapColorsToPalette(CPalette* palette);
    // Copies source (empty: the whole picture) one to one with its top-left at (x, y).
    virtual void Draw(QPainter* dc, int x, int y, CPalette* palette, QRect source, uint32_t rop);
    virtual void StretchDraw(QPainter* dc, QRect destination, CPalette* palette, QRect source);
    // Draws source into destination, leaving the pixels of the colour of the source's bottom-left
    // pixel unpainted. 1, 4, 8 and 24-bit pictures only.
    virtual void DrawTransparent(QPainter* dc, QRect destination, CPalette* palette, QRect source);
    // Copies an 8-bit pixel region into another 8-bit picture; transparent skips the source bytes
    // equal to the region's bottom-left byte. Nothing unless the region lies inside both.
    virtual void CopyBitsTo(CDIB* dest, int destX, int destY, int width, int height, int srcX, int srcY,
                            bool transparent);
    // A new 8-bit picture with the palette's colours; the pixels are not cleared.
    virtual bool Create(int width, int height, CPalette* palette);
    virtual void Free();
    // Fills the rows of an 8-bit picture from bitmap, each pixel the nearest colour of palette.
    virtual bool CreateFromBitmap(QPainter* dc, const QImage* bitmap, CPalette* palette);
    virtual int GetWidth() const;
    virtual int GetHeight() const;

    // A zero-filled picture of 1, 4 or 8 bits with an all-black colour table.
    bool CreateBlank(int width, int height, int bitCount);

    static int RowBytes(int width, int bitCount);
    int GetStride() const;
    int NumColours() const;
    bool IsEmpty() const { return !m_bits; }
    const BitmapInfoHeader& GetHeader() const { return m_header; }
    uint8_t* GetColourTable() { return IsEmpty() ? nullptr : m_colours.data(); }
    const uint8_t* GetColourTable() const { return IsEmpty() ? nullptr : m_colours.data(); }
    uint8_t* GetBits() { return m_bits.get(); }
    const uint8_t* GetBits() const { return m_bits.get(); }
    size_t GetBitsSize() const { return m_bitsSize; }
    // Byte of pixel (x, y) of an 8-bit picture, y from the top; null outside the picture.
    uint8_t* GetPixelAddress(int x, int y);
    // Colour of pixel (x, y), y from the top; 0 outside the picture.
    QRgb PixelColour(int x, int y) const;
    // The part of the picture inside source (empty: all of it) as a true-colour image.
    QImage ToImage(QRect source = QRect()) const;

private:
    struct FreeDeleter
    {
        void operator()(uint8_t* p) const;
    };

    BitmapInfoHeader m_header;
    std::array<uint8_t, kColourTableBytes> m_colours{};
    std::unique_ptr<uint8_t[], FreeDeleter> m_bits;
    size_t m_bitsSize = 0;
};

// The bitmap becomes a copy of rect of what dc paints on (an image, pixmap or widget).
bool CopyBitmapRect(QPainter* dc, QRect rect, QImage* bitmap);

// Draws the source-sized area at the origin of image, stretched into destination on dc, leaving
// the pixels of the key colour unpainted.
void BlitTransparent(QPainter* dc, const QImage& image, QRgb key, QRect destination, QRect source);
