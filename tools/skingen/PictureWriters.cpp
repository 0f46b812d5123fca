#include "tools/skingen/PictureWriters.h"

#include "platform/jpeg/Jpeg.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace PictureWriters {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Pixels as blue, green, red, rows padded to four bytes, in the given row order.
std::vector<uint8_t> BgrRows(const QImage& source, bool bottomUp, int& stride)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    stride = (image.width() * 3 + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride) * size_t(image.height()), 0);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* out = rows.data() + size_t(stride) * size_t(bottomUp ? image.height() - 1 - y : y);
        for (int x = 0; x < image.width(); ++x) {
            out[x * 3] = uint8_t(qBlue(in[x]));
            out[x * 3 + 1] = uint8_t(qGreen(in[x]));
            out[x * 3 + 2] = uint8_t(qRed(in[x]));
        }
    }
    return rows;
}

// Variable-width codes packed from the low bit up, in sub-blocks of at most 255 bytes.
class CodeWriter
{
public:
    explicit CodeWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void Write(uint32_t code, int width)
    {
        m_bits |= code << m_count;
        m_count += width;
        while (m_count >= 8) {
            Byte(uint8_t(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void Finish()
    {
        if (m_count > 0)
            Byte(uint8_t(m_bits & 0xFF));
        m_bits = 0;
        m_count = 0;
        FlushBlock();
        m_out.push_back(0); // block terminator
    }

private:
    void Byte(uint8_t b)
    {
        m_block.push_back(b);
        if (m_block.size() == 255)
            FlushBlock();
    }
    void FlushBlock()
    {
        if (m_block.empty())
            return;
        m_out.push_back(uint8_t(m_block.size()));
        m_out.insert(m_out.end(), m_block.begin(), m_block.end());
        m_block.clear();
    }

    std::vector<uint8_t>& m_out;
    std::vector<uint8_t> m_block;
    uint32_t m_bits = 0;
    int m_count = 0;
};

// LZW of 8-bit indices: codes widen as the table grows and the table restarts when full.
void Lzw(const std::vector<uint8_t>& indices, std::vector<uint8_t>& out)
{
    constexpr int kMinCodeSize = 8;
    constexpr uint32_t kClear = 1u << kMinCodeSize;
    out.push_back(kMinCodeSize);
    CodeWriter writer(out);
    std::vector<int16_t> next(4096 * 256, -1);
    int codeSize = kMinCodeSize + 1;
    uint32_t maxCode = kClear + 1;
    writer.Write(kClear, codeSize);
    if (indices.empty()) {
        writer.Write(kClear + 1, codeSize);
        writer.Finish();
        return;
    }
    uint32_t current = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const uint8_t value = indices[i];
        const int16_t found = next[current * 256 + value];
        if (found >= 0) {
            current = uint32_t(found);
            continue;
        }
        writer.Write(current, codeSize);
        next[current * 256 + value] = int16_t(++maxCode);
        if (maxCode >= (1u << codeSize))
            ++codeSize;
        if (maxCode == 4095) {
            writer.Write(kClear, codeSize);
            std::fill(next.begin(), next.end(), int16_t(-1));
            codeSize = kMinCodeSize + 1;
            maxCode = kClear + 1;
        }
        current = value;
    }
    writer.Write(current, codeSize);
    writer.Write(kClear, codeSize);
    writer.Write(kClear + 1, kMinCodeSize + 1);
    writer.Finish();
}

std::vector<QRgb> SharedPalette(const std::vector<GifStep>& steps)
{
    std::unordered_map<QRgb, uint32_t> counts;
    for (const GifStep& step : steps) {
        const QImage image = step.image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                ++counts[row[x] | 0xFF000000u];
        }
    }
    std::vector<std::pair<QRgb, uint32_t>> byCount(counts.begin(), counts.end());
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<QRgb> palette;
    for (size_t i = 0; i < byCount.size() && palette.size() < 256; ++i)
        palette.push_back(byCount[i].first);
    while (palette.size() < 256)
        palette.push_back(0xFF000000u);
    return palette;
}

uint8_t Nearest(const std::vector<QRgb>& palette, QRgb c, std::unordered_map<QRgb, uint8_t>& cache)
{
    const auto it = cache.find(c);
    if (it != cache.end())
        return it->second;
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < int(palette.size()); ++i) {
        const int dr = qRed(c) - qRed(palette[size_t(i)]);
        const int dg = qGreen(c) - qGreen(palette[size_t(i)]);
        const int db = qBlue(c) - qBlue(palette[size_t(i)]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    cache.emplace(c, uint8_t(best));
    return uint8_t(best);
}

} // namespace

bool WriteJpeg(const QImage& image, const QString& path, int quality)
{
    int stride = 0;
    const std::vector<uint8_t> rows = BgrRows(image, false, stride);
    const unsigned w = unsigned(image.width());
    const unsigned h = unsigned(image.height());
    std::vector<uint8_t> jpeg(CJpeg::MaxJpegSize(w, h));
    const int size = CJpeg::RGB2Jpeg(jpeg.data(), rows.data(), w, h, 0, quality, jpeg.size());
    if (size <= 0)
        return false;
    jpeg.resize(size_t(size));
    return WriteBytes(path, jpeg);
}

bool WriteBmp24(const QImage& image, const QString& path)
{
    int stride = 0;
    const std::vector<uint8_t> rows = BgrRows(image, true, stride);
    std::vector<uint8_t> out;
    const uint32_t headers = 14 + 40;
    out.push_back('B');
    out.push_back('M');
    Put32(out, headers + uint32_t(rows.size()));
    Put32(out, 0);
    Put32(out, headers);
    Put32(out, 40);
    Put32(out, uint32_t(image.width()));
    Put32(out, uint32_t(image.height()));
    Put16(out, 1);  // planes
    Put16(out, 24); // bits per pixel
    Put32(out, 0);  // BI_RGB
    Put32(out, uint32_t(rows.size()));
    Put32(out, 2835); // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    out.insert(out.end(), rows.begin(), rows.end());
    return WriteBytes(path, out);
}

bool WriteAnimatedGif(const std::vector<GifStep>& steps, const QString& path)
{
    if (steps.empty())
        return false;
    const int w = steps[0].image.width();
    const int h = steps[0].image.height();
    const std::vector<QRgb> palette = SharedPalette(steps);
    std::unordered_map<QRgb, uint8_t> cache;

    std::vector<uint8_t> out;
    for (char c : std::string("GIF89a"))
        out.push_back(uint8_t(c));
    Put16(out, uint32_t(w));
    Put16(out, uint32_t(h));
    out.push_back(0xF7); // global table of 256 entries, 8 bits of colour resolution
    out.push_back(0);    // background index
    out.push_back(0);    // square pixels
    for (QRgb c : palette) {
        out.push_back(uint8_t(qRed(c)));
        out.push_back(uint8_t(qGreen(c)));
        out.push_back(uint8_t(qBlue(c)));
    }
    // Loop for ever.
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S', 'C', 'A', 'P',
                            'E',  '2',  '.',  '0', 0x03, 0x01, 0,   0,   0};
    out.insert(out.end(), std::begin(loop), std::end(loop));

    for (const GifStep& step : steps) {
        if (step.image.width() != w || step.image.height() != h)
            return false;
        out.push_back(0x21); // graphic control: no transparency, frame stays in place
        out.push_back(0xF9);
        out.push_back(4);
        out.push_back(0x04);
        Put16(out, uint32_t(std::clamp(step.delay, 2, 65535)));
        out.push_back(0);
        out.push_back(0);

        out.push_back(0x2C); // image descriptor covering the whole screen
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, uint32_t(w));
        Put16(out, uint32_t(h));
        out.push_back(0);

        const QImage image = step.image.convertToFormat(QImage::Format_RGB32);
        std::vector<uint8_t> indices;
        indices.reserve(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x)
                indices.push_back(Nearest(palette, row[x] | 0xFF000000u, cache));
        }
        Lzw(indices, out);
    }
    out.push_back(0x3B);
    return WriteBytes(path, out);
}

} // namespace PictureWriters
