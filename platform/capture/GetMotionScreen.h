#pragma once

#include "platform/capture/ScreenDevice.h"
#include "platform/jpeg/BitmapInfo.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One changed block of the screen as a device-independent bitmap: the header (its biSizeImage is
// the size of the bits), the palette when the depth is below 16 bits, and the pixel bits, bottom
// row first, rows padded to four bytes.
struct DibBlock
{
    BitmapInfoHeader header;
    std::vector<uint32_t> palette; // entries as blue, green, red, 0 (a little-endian u32 0x00RRGGBB)
    std::vector<uint8_t> bits;
};

// Finds the regions of the screen that changed since the previous capture and hands them out as
// DIB blocks. The screen is compared in square tiles against the previous picture; runs of changed
// tiles become blocks, and neighbouring runs are joined so that no more than kMaxBlocks remain.
//
// Depth codes (SetFormat): 0 and 1 give 8 bits per pixel with a fixed 256-colour palette, 2 gives
// 16 bits (5-5-5), 3 and above 24 bits. The percentage is how densely changed a block must be: runs
// of a tile row separated by at most (100 - percentage) / 20 unchanged tiles become one block, so
// lower values send fewer, larger blocks.
//
// Threads: one thread captures at a time; the static helpers may be used anywhere.
class CGetMotionScreen
{
public:
    static constexpr int kMaxBlocks = 32;
    // Tiles are wider than high: a change is rarely wider than it needs, but a band of text lines
    // would otherwise carry up to a tile height of unchanged rows.
    static constexpr int kTile = 32;
    static constexpr int kTileHeight = 16;
    static constexpr int kFastTile = 64;
    static constexpr int kFastTileHeight = 32;

    // Uses the display's screen device unless given one (tests pass their own).
    explicit CGetMotionScreen(std::shared_ptr<IScreenDevice> device = {});
    virtual ~CGetMotionScreen();
    CGetMotionScreen(const CGetMotionScreen&) = delete;
    CGetMotionScreen& operator=(const CGetMotionScreen&) = delete;

    int SetFormat(int depthCode, int percentage);
    // Opens the device and forgets the previous picture; 0 with LastError() when the screen cannot
    // be captured.
    int StartGetScreen();
    int EndGetScreen();
    bool IsStarted() const { return m_started; }
    const std::string& LastError() const { return m_error; }

    // rects[0] holds the area to capture (screen coordinates; empty = the whole screen). Returns with
    // count (0..kMaxBlocks) blocks, their rectangles relative to the area's top-left in rects and
    // their images in blocks; each block is the caller's until Free. fullRefresh counts every tile
    // as changed; fast compares coarser tiles; blockByBlock keeps blocks at most eight tile rows
    // high, since each will travel in a packet of its own.
    int GetScreen(QRect rects[kMaxBlocks], DibBlock* blocks[kMaxBlocks], int& count, int fullRefresh, int fast,
                  int blockByBlock);
    static void Free(DibBlock* block);

    // Palette entries behind a header: biClrUsed when set, else 2^bits for 8 bits and below, 0 for
    // deeper images; -1 for a count above 256 (a header no block of ours carries).
    static int PaletteColorCount(const BitmapInfoHeader& header);
    // Bytes of the bits of a width x height image; 0 for sizes that are negative or too large.
    static int64_t ImageSize(int width, int height, int bitCount);
    // The palette a receiver draws an 8-bit block with: the header's count of entries.
    static std::vector<uint32_t> CreatePalette(const BitmapInfoHeader& header, const uint32_t* entries);
    // The fixed palette of 8-bit captures.
    static const std::vector<uint32_t>& DefaultPalette();

    int BitCount() const { return m_bitCount; }
    // With headers only set, blocks carry their header but no bits: a caller that encodes straight
    // from the captured picture (CurrentFrame) spares the conversion.
    void SetHeadersOnly(bool on) { m_headersOnly = on; }
    // The picture of the last capture, 32 bits per pixel, top row first (area coordinates).
    const ScreenFrame& CurrentFrame() const { return m_current; }
    IScreenDevice& Device() { return *m_device; }
    // The size of the last captured area.
    QSize AreaSize() const { return QSize(m_current.width, m_current.height); }

protected:
    // Converts a rectangle of a 32-bit picture into a block of the current depth.
    DibBlock* MakeBlock(const ScreenFrame& frame, const QRect& rect) const;

private:
    void FindChangedTiles(int tile, int tileHeight, bool all);
    std::vector<QRect> BuildRects(int tile, int tileHeight, bool blockByBlock) const;

    std::shared_ptr<IScreenDevice> m_device;
    std::string m_error;
    bool m_started = false;
    int m_bitCount = 16;
    bool m_headersOnly = false;
    int m_gapTiles = 2;
    ScreenFrame m_current;
    ScreenFrame m_previous;
    QRect m_lastArea;
    int m_lastTile = 0;
    std::vector<uint8_t> m_changed; // one flag per tile
    int m_tilesX = 0;
    int m_tilesY = 0;
};
