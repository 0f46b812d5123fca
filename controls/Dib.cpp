#include "controls/Dib.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

constexpr uint16_t kBitmapFileType = 0x4D42; // "BM"
constexpr int kFileHeaderSize = 14;

uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

BitmapInfoHeader ParseInfoHeader(const uint8_t* p)
{
    BitmapInfoHeader h;
    h.biSize = GetU32(p);
    h.biWidth = static_cast<int32_t>(GetU32(p + 4));
    h.biHeight = static_cast<int32_t>(GetU32(p + 8));
    h.biPlanes = GetU16(p + 12);
    h.biBitCount = GetU16(p + 14);
    h.biCompression = GetU32(p + 16);
    h.biSizeImage = GetU32(p + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(GetU32(p + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(GetU32(p + 28));
    h.biClrUsed = GetU32(p + 32);
    h.biClrImportant = GetU32(p + 36);
    return h;
}

// Colours in a bitmap's table as the bit count gives them; biClrUsed counts for 8 bits only.
int64_t ColourCount(const BitmapInfoHeader& h)
{
    switch (h.biBitCount) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return h.biClrUsed != 0 ? int64_t(h.biClrUsed) : 256;
    default:
        return 0;
    }
}

bool ReadFully(QIODevice& file, uint8_t* out, qint64 n)
{
    return n == 0 || file.read(reinterpret_cast<char*>(out), n) == n;
}

// Zeroed blocks from calloc: large ones come from the system as untouched zero pages, so a
// picture that is only partly present in its file costs little until drawn.
uint8_t* AllocateZeroed(size_t n)
{
    return static_cast<uint8_t*>(std::calloc(n ? n : 1, 1));
}

// One channel from a bit-field pixel, scaled to 0..255.
uint8_t MaskedChannel(uint32_t value, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::min(std::popcount(mask >> shift), 32);
    const uint32_t v = (value & mask) >> shift;
    if (bits >= 8)
        return static_cast<uint8_t>(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>(max ? (v * 255 + max / 2) / max : 0);
}

QRect NormalisedSource(QRect source, int width, int height)
{
    if (source.width() == 0 && source.height() == 0)
        return QRect(0, 0, width, height);
    return source;
}

QPainter::CompositionMode ModeOfRop(uint32_t rop)
{
    switch (rop) {
    case CDIB::SRCPAINT:
        return QPainter::RasterOp_SourceOrDestination;
    case CDIB::SRCAND:
        return QPainter::RasterOp_SourceAndDestination;
    case CDIB::SRCINVERT:
        return QPainter::RasterOp_SourceXorDestination;
    case CDIB::NOTSRCCOPY:
        return QPainter::RasterOp_NotSource;
    default:
        return QPainter::CompositionMode_Source;
    }
}

// Nearest-colour sampling when stretching, as the pictures are pixel art and masks.
class PainterState
{
public:
    explicit PainterState(QPainter* p) : m_p(p)
    {
        m_p->save();
        m_p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    ~PainterState() { m_p->restore(); }

private:
    QPainter* m_p;
};

} // namespace

bool CPalette::CreatePalette(std::vector<PaletteEntry> entries)
{
    m_entries.clear();
    if (entries.empty() || entries.size() > size_t(kMaxEntries))
        return false;
    m_entries = std::move(entries);
    return true;
}

int CPalette::GetNearestPaletteIndex(QRgb colour) const
{
    int best = 0;
    int bestDistance = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const int dr = int(m_entries[i].red) - qRed(colour);
        const int dg = int(m_entries[i].green) - qGreen(colour);
        const int db = int(m_entries[i].blue) - qBlue(colour);
        const int d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

void CDIB::FreeDeleter::operator()(uint8_t* p) const
{
    std::free(p);
}

CDIB::CDIB() = default;

CDIB::~CDIB()
{
    Free();
}

int CDIB::RowBytes(int width, int bitCount)
{
    int bytes;
    if (bitCount == 1)
        bytes = (width + 7) / 8;
    else if (bitCount == 4)
        bytes = 4 * ((width + 7) / 8);
    else
        bytes = width * (bitCount / 8);
    return (bytes + 3) & ~3;
}

int CDIB::GetStride() const
{
    return IsEmpty() ? 0 : RowBytes(m_header.biWidth, m_header.biBitCount);
}

int CDIB::NumColours() const
{
    return IsEmpty() ? 0 : static_cast<int>(ColourCount(m_header));
}

int CDIB::GetWidth() const
{
    return IsEmpty() ? 0 : m_header.biWidth;
}

int CDIB::GetHeight() const
{
    return IsEmpty() ? 0 : m_header.biHeight;
}

void CDIB::Free()
{
    m_bits.reset();
    m_bitsSize = 0;
    m_header = BitmapInfoHeader();
    m_colours.fill(0);
}

bool CDIB::Read(QIODevice& file, CPalette* palette, uint8_t paletteFlags)
{
    Free();
    const qint64 start = file.pos();

    uint8_t fileHeader[kFileHeaderSize];
    if (!ReadFully(file, fileHeader, kFileHeaderSize) || GetU16(fileHeader) != kBitmapFileType)
        return false;
    const uint32_t offBits = GetU32(fileHeader + 10);

    uint8_t info[kBitmapInfoHeaderSize];
    if (!ReadFully(file, info, kBitmapInfoHeaderSize))
        return false;
    BitmapInfoHeader h = ParseInfoHeader(info);

    // Hostile or unsupported headers are refused before anything is sized from them. Rows stored
    // top row first (negative height) are not taken; RLE compression is not decoded.
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (h.biSize < uint32_t(kBitmapInfoHeaderSize) || h.biWidth < 0 || h.biHeight < 0 || h.biWidth > kMaxDimension ||
        h.biHeight > kMaxDimension || int64_t(h.biWidth) * h.biHeight > kMaxPixels)
        return false;
    const bool bitFields = h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32);
    if (h.biCompression != BI_RGB && !bitFields)
        return false;
    const int64_t colours = ColourCount(h);
    if (colours > 256)
        return false;

    // Bit-field masks follow the 40 header bytes, inside a longer header or after a short one;
    // like the system's own bitmap functions, they sit where the colour table begins.
    if (bitFields && !ReadFully(file, m_colours.data(), 12)) {
        Free();
        return false;
    }
    qint64 tablePos = start + kFileHeaderSize + qint64(h.biSize);
    if (bitFields && h.biSize == uint32_t(kBitmapInfoHeaderSize))
        tablePos += 12;
    if (colours > 0) {
        uint8_t table[kColourTableBytes];
        if (tablePos + colours * 4 > file.size() || !file.seek(tablePos) || !ReadFully(file, table, colours * 4)) {
            Free();
            return false;
        }
        std::memcpy(m_colours.data(), table, size_t(colours) * 4);
    }

    const size_t need = size_t(RowBytes(h.biWidth, bits)) * size_t(h.biHeight) + 4;
    m_bits.reset(AllocateZeroed(need));
    if (!m_bits) {
        Free();
        return false;
    }
    m_bitsSize = need;
    m_header = h;

    // A short pixel block is accepted: the rows not in the file stay zero.
    const qint64 length = file.size();
    if (qint64(offBits) < length - start && file.seek(start + offBits)) {
        const qint64 available = std::min<qint64>(length - start - offBits, qint64(need));
        file.read(reinterpret_cast<char*>(m_bits.get()), available);
    }

    if (palette)
        MakePalette(palette, paletteFlags);
    return true;
}

bool CDIB::Load(const QString& path, CPalette* palette, uint8_t paletteFlags)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return Read(file, palette, paletteFlags);
}

bool CDIB::MakePalette(CPalette* palette, uint8_t flags)
{
    if (IsEmpty() || !palette)
        return false;
    palette->DeleteObject();
    const int n = NumColours();
    if (n == 0)
        return false;
    std::vector<PaletteEntry> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        entries[size_t(i)].blue = m_colours[size_t(i) * 4];
        entries[size_t(i)].green = m_colours[size_t(i) * 4 + 1];
        entries[size_t(i)].red = m_colours[size_t(i) * 4 + 2];
        entries[size_t(i)].flags = flags;
    }
    return palette->CreatePalette(std::move(entries));
}

bool CDIB::MapColorsToPalette(CPalette* palette)
{
    // The pixel bytes are colour indices only in 8-bit pictures; others would be garbled.
    if (!palette || !palette->HasPalette() || IsEmpty() || m_header.biBitCount != 8)
        return false;
    uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<uint8_t>(palette->GetNearestPaletteIndex(
            qRgb(m_colours[size_t(i) * 4 + 2], m_colours[size_t(i) * 4 + 1], m_colours[size_t(i) * 4])));
    const size_t n = size_t(GetStride()) * size_t(m_header.biHeight);
    uint8_t* p = m_bits.get();
    for (size_t i = 0; i < n; ++i)
        p[i] = map[p[i]];
    m_colours.fill(0);
    const auto& entries = palette->Entries();
    for (size_t i = 0; i < entries.size() && i < 256; ++i) {
        m_colours[i * 4] = entries[i].blue;
        m_colours[i * 4 + 1] = entries[i].green;
        m_colours[i * 4 + 2] = entries[i].red;
    }
    m_header.biClrUsed = 256;
    return true;
}

QRgb CDIB::PixelColour(int x, int y) const
{
    if (IsEmpty() || x < 0 || y < 0 || x >= m_header.biWidth || y >= m_header.biHeight)
        return 0;
    const uint8_t* row = m_bits.get() + size_t(m_header.biHeight - 1 - y) * size_t(GetStride());
    auto table = [this](unsigned i) {
        const uint8_t* q = m_colours.data() + size_t(i & 0xFF) * 4;
        return qRgb(q[2], q[1], q[0]);
    };
    const bool bitFields = m_header.biCompression == BI_BITFIELDS;
    switch (m_header.biBitCount) {
    case 1:
        return table((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
        return table((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
    case 8:
        return table(row[x]);
    case 16: {
        const uint32_t v = GetU16(row + size_t(x) * 2);
        if (!bitFields)
            return qRgb(MaskedChannel(v, 0x7C00), MaskedChannel(v, 0x03E0), MaskedChannel(v, 0x001F));
        return qRgb(MaskedChannel(v, GetU32(&m_colours[0])), MaskedChannel(v, GetU32(&m_colours[4])),
                    MaskedChannel(v, GetU32(&m_colours[8])));
    }
    case 24: {
        const uint8_t* q = row + size_t(x) * 3;
        return qRgb(q[2], q[1], q[0]);
    }
    case 32: {
        const uint8_t* q = row + size_t(x) * 4;
        if (!bitFields)
            return qRgb(q[2], q[1], q[0]);
        const uint32_t v = GetU32(q);
        return qRgb(MaskedChannel(v, GetU32(&m_colours[0])), MaskedChannel(v, GetU32(&m_colours[4])),
                    MaskedChannel(v, GetU32(&m_colours[8])));
    }
    default:
        return 0;
    }
}

QImage CDIB::ToImage(QRect source) const
{
    if (IsEmpty())
        return QImage();
    const QRect area = NormalisedSource(source, m_header.biWidth, m_header.biHeight)
                           .intersected(QRect(0, 0, m_header.biWidth, m_header.biHeight));
    if (area.isEmpty())
        return QImage();
    QImage image(area.size(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < area.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            out[x] = PixelColour(area.left() + x, area.top() + y);
    }
    return image;
}

void CDIB::Draw(QPainter* dc, int x, int y, CPalette* /*palette*/, QRect source, uint32_t rop)
{
    if (!dc || IsEmpty())
        return;
    source = NormalisedSource(source, m_header.biWidth, m_header.biHeight);
    if (source.width() <= 0 || source.height() <= 0)
        return;
    // Only the part of the source that lies inside the picture is painted.
    const QRect area = source.intersected(QRect(0, 0, m_header.biWidth, m_header.biHeight));
    if (area.isEmpty())
        return;
    PainterState state(dc);
    dc->setCompositionMode(ModeOfRop(rop));
    dc->drawImage(QPoint(x + area.left() - source.left(), y + area.top() - source.top()), ToImage(area));
}

void CDIB::StretchDraw(QPainter* dc, QRect destination, CPalette* /*palette*/, QRect source)
{
    if (!dc || IsEmpty())
        return;
    source = NormalisedSource(source, m_header.biWidth, m_header.biHeight);
    if (source.width() <= 0 || source.height() <= 0 || destination.width() <= 0 || destination.height() <= 0)
        return;
    const QRect area = source.intersected(QRect(0, 0, m_header.biWidth, m_header.biHeight));
    if (area.isEmpty())
        return;
    const double sx = double(destination.width()) / source.width();
    const double sy = double(destination.height()) / source.height();
    const QRectF target(destination.left() + (area.left() - source.left()) * sx,
                        destination.top() + (area.top() - source.top()) * sy, area.width() * sx, area.height() * sy);
    PainterState state(dc);
    dc->setCompositionMode(QPainter::CompositionMode_Source);
    dc->drawImage(target, ToImage(area));
}

void CDIB::DrawTransparent(QPainter* dc, QRect destination, CPalette* palette, QRect source)
{
    if (!dc || IsEmpty())
        return;
    if (destination.width() == 0 || destination.height() == 0)
        destination = QRect(destination.left(), destination.top(), m_header.biWidth, m_header.biHeight);
    const int bits = m_header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return;
    if (source.height() == 0)
        source = QRect(0, 0, m_header.biWidth, m_header.biHeight);
    if (source.width() <= 0 || source.height() <= 0)
        return;
    // The key is the colour of the source's bottom-left pixel; a source that starts outside the
    // picture has none.
    const int keyX = source.left(), keyY = source.top() + source.height() - 1;
    if (keyX < 0 || keyY < 0 || keyX >= m_header.biWidth || keyY >= m_header.biHeight)
        return;
    const QRgb key = PixelColour(keyX, keyY);
    QImage work(source.size(), QImage::Format_RGB32);
    if (work.isNull())
        return;
    work.fill(Qt::black);
    {
        QPainter p(&work);
        StretchDraw(&p, QRect(QPoint(0, 0), source.size()), palette, source);
    }
    BlitTransparent(dc, work, key, destination, source);
}

void CDIB::CopyBitsTo(CDIB* dest, int destX, int destY, int width, int height, int srcX, int srcY, bool transparent)
{
    if (!dest || width <= 0 || height <= 0 || IsEmpty() || dest->IsEmpty())
        return;
    // One byte per pixel in both pictures, or the region's bytes mean different things.
    if (m_header.biBitCount != 8 || dest->m_header.biBitCount != 8)
        return;
    auto inside = [](int x, int y, int w, int h, const CDIB& d) {
        return x >= 0 && y >= 0 && int64_t(x) + w <= d.m_header.biWidth && int64_t(y) + h <= d.m_header.biHeight;
    };
    if (!inside(srcX, srcY, width, height, *this) || !inside(destX, destY, width, height, *dest))
        return;
    const uint8_t key = *GetPixelAddress(srcX, srcY + height - 1);
    for (int row = height - 1; row >= 0; --row) {
        const uint8_t* from = GetPixelAddress(srcX, srcY + row);
        uint8_t* to = dest->GetPixelAddress(destX, destY + row);
        if (!transparent) {
            std::memmove(to, from, size_t(width));
            continue;
        }
        for (int i = 0; i < width; ++i)
            if (from[i] != key)
                to[i] = from[i];
    }
}

bool CDIB::Create(int width, int height, CPalette* palette)
{
    Free();
    if (!palette || !CreateBlank(width, height, 8))
        return false;
    m_header.biSizeImage = 0;
    const auto& entries = palette->Entries();
    for (size_t i = 0; i < entries.size() && i < 256; ++i) {
        m_colours[i * 4] = entries[i].blue;
        m_colours[i * 4 + 1] = entries[i].green;
        m_colours[i * 4 + 2] = entries[i].red;
    }
    return true;
}

bool CDIB::CreateBlank(int width, int height, int bitCount)
{
    Free();
    if ((bitCount != 1 && bitCount != 4 && bitCount != 8) || width < 0 || height < 0 || width > kMaxDimension ||
        height > kMaxDimension || int64_t(width) * height > kMaxPixels)
        return false;
    const size_t size = size_t(RowBytes(width, bitCount)) * size_t(height);
    m_bits.reset(AllocateZeroed(size));
    if (!m_bits)
        return false;
    m_bitsSize = size;
    m_header = BitmapInfoHeader();
    m_header.biWidth = width;
    m_header.biHeight = height;
    m_header.biBitCount = static_cast<uint16_t>(bitCount);
    m_header.biSizeImage = static_cast<uint32_t>(size);
    return true;
}

bool CDIB::CreateFromBitmap(QPainter* /*dc*/, const QImage* bitmap, CPalette* palette)
{
    if (IsEmpty() || !bitmap || bitmap->isNull() || !palette || !palette->HasPalette() || m_header.biBitCount != 8)
        return false;
    // The bitmap's bottom row lands on the picture's bottom row, as rows are counted from there.
    const int rows = std::min(bitmap->height(), m_header.biHeight);
    const int columns = std::min(bitmap->width(), m_header.biWidth);
    std::unordered_map<QRgb, uint8_t> nearest;
    for (int k = 0; k < rows; ++k) {
        const int srcY = bitmap->height() - 1 - k;
        uint8_t* row = m_bits.get() + size_t(k) * size_t(GetStride());
        for (int x = 0; x < columns; ++x) {
            const QRgb c = bitmap->pixel(x, srcY) | 0xFF000000u;
            auto it = nearest.find(c);
            if (it == nearest.end())
                it = nearest.emplace(c, static_cast<uint8_t>(palette->GetNearestPaletteIndex(c))).first;
            row[x] = it->second;
        }
    }
    return true;
}

uint8_t* CDIB::GetPixelAddress(int x, int y)
{
    if (IsEmpty() || x < 0 || y < 0 || x >= m_header.biWidth || y >= m_header.biHeight)
        return nullptr;
    return m_bits.get() + size_t(m_header.biHeight - y - 1) * size_t(GetStride()) + size_t(x);
}

bool CopyBitmapRect(QPainter* dc, QRect rect, QImage* bitmap)
{
    if (!dc || !bitmap || !dc->device() || rect.width() <= 0 || rect.height() <= 0)
        return false;
    QPaintDevice* device = dc->device();
    switch (device->devType()) {
    case QInternal::Image:
        *bitmap = static_cast<QImage*>(device)->copy(rect);
        break;
    case QInternal::Pixmap:
        *bitmap = static_cast<QPixmap*>(device)->copy(rect).toImage();
        break;
    case QInternal::Widget:
        *bitmap = static_cast<QWidget*>(device)->grab(rect).toImage();
        break;
    default:
        return false;
    }
    return !bitmap->isNull();
}

void BlitTransparent(QPainter* dc, const QImage& image, QRgb key, QRect destination, QRect source)
{
    const int w = source.width(), h = source.height();
    if (!dc || w <= 0 || h <= 0 || destination.width() <= 0 || destination.height() <= 0)
        return;
    // The mask: key pixels, and anything past the image, are left unpainted.
    QImage masked(w, h, QImage::Format_ARGB32);
    if (masked.isNull())
        return;
    masked.fill(Qt::transparent);
    const QRgb keyRgb = key & 0x00FFFFFFu;
    const int cw = std::min(w, image.width()), ch = std::min(h, image.height());
    for (int y = 0; y < ch; ++y) {
        auto* out = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < cw; ++x) {
            const QRgb c = image.pixel(x, y) & 0x00FFFFFFu;
            if (c != keyRgb)
                out[x] = c | 0xFF000000u;
        }
    }
    PainterState state(dc);
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc->drawImage(destination, masked);
}
