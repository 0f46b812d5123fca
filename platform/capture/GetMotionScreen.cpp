#include "platform/capture/GetMotionScreen.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxDimension = 32768;
// A block-by-block block is at most this many tile rows high.
constexpr int kBlockByBlockRows = 8;

std::vector<uint32_t> BuildDefaultPalette()
{
    // A 6 x 7 x 6 colour cube (green gets the extra step the eye needs most), then four greys.
    std::vector<uint32_t> palette;
    palette.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                palette.push_back(uint32_t(r * 255 / 5) << 16 | uint32_t(g * 255 / 6) << 8 | uint32_t(b * 255 / 5));
    for (int i = 1; i <= 4; ++i) {
        const uint32_t v = uint32_t(i * 51);
        palette.push_back(v << 16 | v << 8 | v);
    }
    return palette;
}

inline uint8_t CubeIndex(uint8_t b, uint8_t g, uint8_t r)
{
    return uint8_t(((r * 6) >> 8) * 42 + ((g * 7) >> 8) * 6 + ((b * 6) >> 8));
}

} // namespace

CGetMotionScreen::CGetMotionScreen(std::shared_ptr<IScreenDevice> device) : m_device(std::move(device))
{
    if (!m_device)
        m_device = CreateScreenDevice();
}

CGetMotionScreen::~CGetMotionScreen() = default;

int CGetMotionScreen::SetFormat(int depthCode, int percentage)
{
    m_bitCount = depthCode <= 1 ? 8 : depthCode == 2 ? 16 : 24;
    percentage = std::clamp(percentage, 0, 100);
    m_gapTiles = (100 - percentage) / 20;
    return 1;
}

int CGetMotionScreen::StartGetScreen()
{
    m_error.clear();
    if (!m_device->Open(m_error)) {
        m_started = false;
        return 0;
    }
    m_previous = ScreenFrame{};
    m_lastArea = QRect();
    m_started = true;
    return 1;
}

int CGetMotionScreen::EndGetScreen()
{
    m_started = false;
    m_previous = ScreenFrame{};
    m_current = ScreenFrame{};
    return 1;
}

int CGetMotionScreen::GetScreen(QRect rects[kMaxBlocks], DibBlock* blocks[kMaxBlocks], int& count, int fullRefresh,
                                int fast, int blockByBlock)
{
    count = 0;
    if (!m_started)
        return 0;
    QRect area = rects[0];
    const QSize screen = m_device->ScreenSize();
    if (area.isEmpty())
        area = QRect(QPoint(0, 0), screen);
    area = area.intersected(QRect(QPoint(0, 0), screen));
    if (area.isEmpty())
        return 0;
    // The older picture is captured over; the last one stays as the one to compare with.
    std::swap(m_current, m_previous);
    if (!m_device->Grab(area, m_current)) {
        std::swap(m_current, m_previous);
        return 0;
    }
    const int tile = fast ? kFastTile : kTile;
    const int tileHeight = fast ? kFastTileHeight : kTileHeight;
    // A new area or a new size has nothing to compare with.
    const bool all = fullRefresh || area != m_lastArea || tile != m_lastTile || m_previous.width != m_current.width ||
                     m_previous.height != m_current.height;
    m_lastArea = area;
    m_lastTile = tile;
    FindChangedTiles(tile, tileHeight, all);
    const std::vector<QRect> found = BuildRects(tile, tileHeight, blockByBlock != 0);
    for (const QRect& r : found) {
        rects[count] = r;
        blocks[count] = MakeBlock(m_current, r);
        ++count;
    }
    return count;
}

void CGetMotionScreen::FindChangedTiles(int tile, int tileHeight, bool all)
{
    const int w = m_current.width;
    const int h = m_current.height;
    m_tilesX = (w + tile - 1) / tile;
    m_tilesY = (h + tileHeight - 1) / tileHeight;
    m_changed.assign(size_t(m_tilesX) * size_t(m_tilesY), all ? 1 : 0);
    if (all)
        return;
    const size_t stride = size_t(w) * 4;
    const size_t strideA = size_t(m_current.Stride());
    const size_t strideB = size_t(m_previous.Stride());
    const uint8_t* const pictureA = m_current.Data();
    const uint8_t* const pictureB = m_previous.Data();
    const size_t tileBytes = size_t(tile) * 4;
    // Row by row in memory order: an unchanged row (most of a screen) costs one comparison, and only
    // a row that differs is looked at tile by tile.
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = pictureA + size_t(y) * strideA;
        const uint8_t* b = pictureB + size_t(y) * strideB;
        if (std::memcmp(a, b, stride) == 0)
            continue;
        uint8_t* flags = m_changed.data() + size_t(y / tileHeight) * size_t(m_tilesX);
        for (int tx = 0; tx < m_tilesX; ++tx) {
            if (flags[tx])
                continue;
            const size_t x0 = size_t(tx) * tileBytes;
            const size_t bytes = std::min(tileBytes, stride - x0);
            if (std::memcmp(a + x0, b + x0, bytes) != 0)
                flags[tx] = 1;
        }
    }
}

std::vector<QRect> CGetMotionScreen::BuildRects(int tile, int tileHeight, bool blockByBlock) const
{
    struct Run
    {
        int c0, c1, r0, r1; // tile columns and rows, inclusive
    };
    std::vector<Run> closed;
    std::vector<Run> open;
    std::vector<int> changedRows;
    for (int ty = 0; ty < m_tilesY; ++ty) {
        const uint8_t* row = m_changed.data() + size_t(ty) * size_t(m_tilesX);
        std::vector<Run> next;
        bool any = false;
        for (int tx = 0; tx < m_tilesX;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            any = true;
            int end = tx;
            for (int probe = tx + 1; probe < m_tilesX && probe - end - 1 <= m_gapTiles; ++probe)
                if (row[probe])
                    end = probe;
            // Joined with the block above when it spans the same columns.
            auto same = std::find_if(open.begin(), open.end(), [&](const Run& r) { return r.c0 == tx && r.c1 == end; });
            if (same != open.end() && (!blockByBlock || same->r1 - same->r0 + 1 < kBlockByBlockRows)) {
                Run run = *same;
                run.r1 = ty;
                open.erase(same);
                next.push_back(run);
            } else {
                next.push_back({tx, end, ty, ty});
            }
            tx = end + 1;
        }
        if (any)
            changedRows.push_back(ty);
        closed.insert(closed.end(), open.begin(), open.end());
        open = std::move(next);
    }
    closed.insert(closed.end(), open.begin(), open.end());

    const int w = m_current.width;
    const int h = m_current.height;
    auto toPixels = [&](int c0, int c1, int r0, int r1) {
        const int x0 = c0 * tile;
        const int y0 = r0 * tileHeight;
        return QRect(QPoint(x0, y0), QPoint(std::min(w, (c1 + 1) * tile) - 1, std::min(h, (r1 + 1) * tileHeight) - 1));
    };
    std::vector<QRect> out;
    if (closed.size() <= size_t(kMaxBlocks)) {
        std::sort(closed.begin(), closed.end(),
                  [](const Run& a, const Run& b) { return a.r0 != b.r0 ? a.r0 < b.r0 : a.c0 < b.c0; });
        for (const Run& r : closed)
            out.push_back(toPixels(r.c0, r.c1, r.r0, r.r1));
        return out;
    }
    // Too scattered: bands of changed tile rows, each the bounding box of its changes.
    const size_t perBand = (changedRows.size() + kMaxBlocks - 1) / kMaxBlocks;
    for (size_t i = 0; i < changedRows.size(); i += perBand) {
        const int r0 = changedRows[i];
        const int r1 = changedRows[std::min(changedRows.size(), i + perBand) - 1];
        int c0 = m_tilesX, c1 = -1;
        for (int ty = r0; ty <= r1; ++ty)
            for (int tx = 0; tx < m_tilesX; ++tx)
                if (m_changed[size_t(ty) * size_t(m_tilesX) + size_t(tx)]) {
                    c0 = std::min(c0, tx);
                    c1 = std::max(c1, tx);
                }
        if (c1 >= c0)
            out.push_back(toPixels(c0, c1, r0, r1));
    }
    return out;
}

DibBlock* CGetMotionScreen::MakeBlock(const ScreenFrame& frame, const QRect& rect) const
{
    auto* block = new DibBlock;
    BitmapInfoHeader& h = block->header;
    h.biWidth = rect.width();
    h.biHeight = rect.height();
    h.biBitCount = uint16_t(m_bitCount);
    h.biCompression = BI_RGB;
    h.biSizeImage = uint32_t(ImageSize(rect.width(), rect.height(), m_bitCount));
    if (m_bitCount == 8) {
        h.biClrUsed = 256;
        block->palette = DefaultPalette();
    }
    if (m_headersOnly)
        return block;
    block->bits.assign(h.biSizeImage, 0);
    const int stride = DibStride(rect.width(), m_bitCount);
    const size_t source = size_t(frame.Stride());
    for (int y = 0; y < rect.height(); ++y) {
        // Bottom row first.
        uint8_t* d = block->bits.data() + size_t(rect.height() - 1 - y) * size_t(stride);
        const uint8_t* s = frame.Data() + size_t(rect.top() + y) * source + size_t(rect.left()) * 4;
        switch (m_bitCount) {
        case 24:
            for (int x = 0; x < rect.width(); ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
            break;
        case 16:
            for (int x = 0; x < rect.width(); ++x, s += 4, d += 2) {
                const uint16_t v = uint16_t((s[2] >> 3) << 10 | (s[1] >> 3) << 5 | (s[0] >> 3));
                d[0] = uint8_t(v);
                d[1] = uint8_t(v >> 8);
            }
            break;
        default:
            for (int x = 0; x < rect.width(); ++x, s += 4)
                *d++ = CubeIndex(s[0], s[1], s[2]);
            break;
        }
    }
    return block;
}

void CGetMotionScreen::Free(DibBlock* block)
{
    delete block;
}

int CGetMotionScreen::PaletteColorCount(const BitmapInfoHeader& header)
{
    if (header.biBitCount > 8)
        return 0;
    const uint32_t n = header.biClrUsed != 0 ? header.biClrUsed : (1u << header.biBitCount);
    return n > 256 ? -1 : int(n);
}

int64_t CGetMotionScreen::ImageSize(int width, int height, int bitCount)
{
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension || bitCount <= 0 || bitCount > 32)
        return 0;
    return int64_t(((int64_t(width) * bitCount + 31) / 32) * 4) * height;
}

std::vector<uint32_t> CGetMotionScreen::CreatePalette(const BitmapInfoHeader& header, const uint32_t* entries)
{
    const int n = PaletteColorCount(header);
    if (n <= 0 || !entries)
        return {};
    return std::vector<uint32_t>(entries, entries + n);
}

const std::vector<uint32_t>& CGetMotionScreen::DefaultPalette()
{
    static const std::vector<uint32_t> palette = BuildDefaultPalette();
    return palette;
}
