#include "controls/GifImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

// GIF variable-length-code LZW, least significant bit first, as encoders write it: a clear code
// first, a clear code whenever the table is full, the end code last.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize)
{
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int held = 0;
    int size = minCodeSize + 1;
    auto put = [&](int code) {
        buffer |= uint32_t(code) << held;
        held += size;
        while (held >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            held -= 8;
        }
    };
    const int clear = 1 << minCodeSize;
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2;
    // The decoder defines each entry one code later than the encoder, so the code size grows once
    // the last entry defined no longer fits.
    auto define = [&](int prefix, int pixel) {
        if (next < 4096) {
            if (prefix >= 0)
                table[{prefix, pixel}] = next;
            ++next;
            if (next - 1 >= (1 << size) && size < 12)
                ++size;
        }
    };
    put(clear);
    int current = -1;
    for (uint8_t px : pixels) {
        if (current < 0) {
            current = px;
            continue;
        }
        auto it = table.find({current, px});
        if (it != table.end()) {
            current = it->second;
            continue;
        }
        put(current);
        define(current, px);
        if (next >= 4096) {
            put(clear);
            table.clear();
            next = clear + 2;
            size = minCodeSize + 1;
        }
        current = px;
    }
    if (current >= 0) {
        put(current);
        define(-1, 0);
    }
    put(clear + 1);
    if (held > 0)
        out.push_back(uint8_t(buffer));
    return out;
}

int TableBits(size_t colours)
{
    int bits = 1;
    while ((size_t(1) << bits) < colours)
        ++bits;
    return bits;
}

void PutColours(std::vector<uint8_t>& b, const std::vector<QRgb>& colours, int bits)
{
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb c = size_t(i) < colours.size() ? colours[size_t(i)] : 0;
        b.push_back(uint8_t(qRed(c)));
        b.push_back(uint8_t(qGreen(c)));
        b.push_back(uint8_t(qBlue(c)));
    }
}

// A GIF file built byte by byte.
class GifBuilder
{
public:
    GifBuilder(int width, int height, const std::vector<QRgb>& global, const char* version = "89a")
    {
        b.insert(b.end(), {'G', 'I', 'F'});
        b.insert(b.end(), version, version + 3);
        U16(uint16_t(width));
        U16(uint16_t(height));
        if (global.empty()) {
            b.insert(b.end(), {0, 0, 0});
        } else {
            const int bits = TableBits(global.size());
            b.insert(b.end(), {uint8_t(0x80 | (bits - 1)), 0, 0});
            PutColours(b, global, bits);
        }
    }

    GifBuilder& Control(int disposal, bool transparent, uint16_t delay, uint8_t transparentIndex)
    {
        b.insert(b.end(), {0x21, 0xF9, 4, uint8_t((disposal << 2) | (transparent ? 1 : 0)), uint8_t(delay),
                           uint8_t(delay >> 8), transparentIndex, 0});
        return *this;
    }

    GifBuilder& Comment(const std::string& text)
    {
        b.insert(b.end(), {0x21, 0xFE, uint8_t(text.size())});
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return *this;
    }

    struct Image
    {
        int left = 0, top = 0, width = 0, height = 0;
        std::vector<uint8_t> pixels; // in stream order
        bool interlaced = false;
        std::vector<QRgb> local;
        int minCodeSize = 0;          // 0: from the table
        int tableBits = 8;            // of the table in use, for the code size
        std::vector<uint8_t> rawData; // replaces the LZW data when not empty
    };

    GifBuilder& Add(const Image& im)
    {
        b.push_back(0x2C);
        U16(uint16_t(im.left));
        U16(uint16_t(im.top));
        U16(uint16_t(im.width));
        U16(uint16_t(im.height));
        int bits = im.tableBits;
        uint8_t packed = im.interlaced ? 0x40 : 0;
        if (!im.local.empty()) {
            bits = TableBits(im.local.size());
            packed |= uint8_t(0x80 | (bits - 1));
        }
        b.push_back(packed);
        if (!im.local.empty())
            PutColours(b, im.local, bits);
        const int minCode = im.minCodeSize ? im.minCodeSize : std::max(2, bits);
        b.push_back(uint8_t(minCode));
        const std::vector<uint8_t> data = im.rawData.empty() ? LzwEncode(im.pixels, minCode) : im.rawData;
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            b.push_back(uint8_t(n));
            b.insert(b.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        b.push_back(0);
        return *this;
    }

    std::vector<uint8_t> Finish()
    {
        b.push_back(0x3B);
        return b;
    }

    std::vector<uint8_t> b;

private:
    void U16(uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
};

std::vector<QRgb> Colours(int n)
{
    std::vector<QRgb> c;
    for (int i = 0; i < n; ++i)
        c.push_back(qRgb((i * 41 + 3) & 0xFF, (i * 7 + 100) & 0xFF, (250 - i * 13) & 0xFF));
    return c;
}

GifBuilder::Image Solid(int left, int top, int width, int height, uint8_t index, int tableBits = 8)
{
    GifBuilder::Image im;
    im.left = left;
    im.top = top;
    im.width = width;
    im.height = height;
    im.pixels.assign(size_t(width * height), index);
    im.tableBits = tableBits;
    return im;
}

bool Load(CGifImage& gif, const std::vector<uint8_t>& bytes)
{
    return gif.LoadFromMemory(bytes.data(), bytes.size(), nullptr);
}

QRgb FramePixel(const CGifImage& gif, int frame, int x, int y)
{
    const GifFrame* f = gif.GetFrame(frame);
    return f ? f->dib->PixelColour(x, y) : 0;
}

} // namespace

TEST(GifImageTest, SignatureAndVersionAreChecked)
{
    CGifImage gif;
    EXPECT_FALSE(Load(gif, GifBuilder(4, 4, Colours(4), "88a").Finish()));
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(Load(gif, png));
    ASSERT_TRUE(Load(gif, GifBuilder(4, 3, Colours(4), "87a").Finish()));
    EXPECT_EQ(gif.GetFrameCount(), 0);
    EXPECT_EQ(gif.GetScreenWidth(), 4);
    EXPECT_EQ(gif.GetScreenHeight(), 3);
}

TEST(GifImageTest, LoadFromFileAndMissingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<uint8_t> bytes = GifBuilder(2, 2, Colours(4)).Add(Solid(0, 0, 2, 2, 3, 2)).Finish();
    const std::string path = dir.filePath("banner.gif").toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CGifImage gif;
    CPalette palette;
    ASSERT_TRUE(gif.Load(path.c_str(), &palette));
    EXPECT_EQ(gif.GetFrameCount(), 1);
    EXPECT_EQ(FramePixel(gif, 0, 1, 1), Colours(4)[3]);
    // Frame 0's colours, padded to the bitmap's 16 entries.
    ASSERT_EQ(palette.GetEntryCount(), 16);
    EXPECT_EQ(palette.Entries()[3].red, qRed(Colours(4)[3]));
    EXPECT_FALSE(gif.Load((path + ".missing").c_str(), nullptr));
    EXPECT_EQ(gif.GetFrameCount(), 0);
}

// Pictures of every table size round-trip through the encoder and the decoder; the larger ones
// fill the code table, so code growth to 12 bits and clear codes are exercised.
struct RoundTripCase
{
    int colours;
    int width;
    int height;
    bool noisy;
    int bitCount;
};

class GifRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(GifRoundTrip, DecodedIndicesMatch)
{
    const RoundTripCase c = GetParam();
    std::mt19937 rng(uint32_t(c.colours * 1000 + c.width));
    GifBuilder::Image im = Solid(0, 0, c.width, c.height, 0);
    for (size_t i = 0; i < im.pixels.size(); ++i)
        im.pixels[i] =
            uint8_t(c.noisy ? rng() % unsigned(c.colours) : (i / 7 + i / unsigned(c.width)) % unsigned(c.colours));
    const std::vector<QRgb> colours = Colours(c.colours);
    CGifImage gif;
    ASSERT_TRUE(Load(gif, GifBuilder(c.width, c.height, colours).Add(im).Finish()));
    ASSERT_EQ(gif.GetFrameCount(), 1);
    const GifFrame* f = gif.GetFrame(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dib->GetHeader().biBitCount, c.bitCount);
    EXPECT_EQ(f->rowSize, CDIB::RowBytes(c.width, c.bitCount));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(f->dib->PixelColour(x, y), colours[im.pixels[size_t(y * c.width + x)]]) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Tables, GifRoundTrip,
                         ::testing::Values(RoundTripCase{2, 13, 5, true, 1}, RoundTripCase{4, 9, 9, true, 4},
                                           RoundTripCase{16, 31, 7, false, 4}, RoundTripCase{32, 17, 3, true, 8},
                                           RoundTripCase{256, 200, 150, true, 8},
                                           RoundTripCase{256, 300, 200, false, 8},
                                           RoundTripCase{2, 500, 400, true, 1}));

TEST(GifImageTest, InterlacedRowsArriveInPassOrder)
{
    struct Case
    {
        int height;
        std::vector<int> order;
    } cases[] = {{10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}, {1, {0}}};
    const std::vector<QRgb> colours = Colours(16);
    for (const Case& c : cases) {
        // The k-th row in the stream holds index k.
        GifBuilder::Image im = Solid(0, 0, 3, c.height, 0, 4);
        im.interlaced = true;
        for (int k = 0; k < c.height; ++k)
            std::fill_n(im.pixels.begin() + k * 3, 3, uint8_t(k));
        CGifImage gif;
        ASSERT_TRUE(Load(gif, GifBuilder(3, c.height, colours).Add(im).Finish()));
        for (int k = 0; k < c.height; ++k)
            EXPECT_EQ(FramePixel(gif, 0, 2, c.order[size_t(k)]), colours[size_t(k)])
                << "height " << c.height << " stream row " << k;
    }
}

TEST(GifImageTest, AtMost128FramesAreRead)
{
    GifBuilder g(2, 2, Colours(4));
    for (int i = 0; i < 129; ++i)
        g.Add(Solid(0, 0, 2, 2, uint8_t(i % 4), 2));
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));
    EXPECT_EQ(gif.GetFrameCount(), 128);
    EXPECT_NE(gif.GetFrame(127), nullptr);
}

TEST(GifImageTest, UnbuildableFramesAreCountedButEmpty)
{
    // Code size 9, a zero-sized frame, one outside the screen and one past the pixel budget are each
    // skipped but counted; the control block after each goes to the next index.
    GifBuilder g(8, 8, Colours(4));
    GifBuilder::Image badCode = Solid(0, 0, 2, 2, 1, 2);
    badCode.minCodeSize = 9;
    badCode.rawData = {0x2C, 0x21, 0xF9, 0x3B, 0x2C}; // data that must not be taken for blocks
    g.Add(badCode);
    g.Add(Solid(0, 0, 0, 4, 1, 2));
    g.Add(Solid(6, 6, 4, 4, 1, 2));
    GifBuilder::Image huge = Solid(0, 0, 1, 1, 1, 2);
    huge.width = 65535;
    huge.height = 65535;
    huge.pixels.clear();
    huge.rawData = {0x00};
    g.Add(huge);
    g.Control(0, false, 5, 0).Add(Solid(1, 1, 2, 2, 3, 2));
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));
    ASSERT_EQ(gif.GetFrameCount(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gif.GetFrame(i), nullptr) << i;
        EXPECT_EQ(gif.GetFrameWidth(i), 0) << i;
    }
    ASSERT_NE(gif.GetFrame(4), nullptr);
    EXPECT_EQ(gif.GetControlBlock(4)[2], 5);
    EXPECT_EQ(gif.GetControlBlock(1)[2], 0);
    EXPECT_EQ(gif.GetFrameWidth(4), 2);
    EXPECT_EQ(gif.GetFrameHeight(4), 2);
}

TEST(GifImageTest, FrameWithoutAnyColourTableIsSkipped)
{
    GifBuilder g(2, 2, {});
    g.Add(Solid(0, 0, 2, 2, 1, 2));
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));
    EXPECT_EQ(gif.GetFrameCount(), 1);
    EXPECT_EQ(gif.GetFrame(0), nullptr);
}

TEST(GifImageTest, LocalTableOverridesGlobal)
{
    GifBuilder::Image im = Solid(0, 0, 2, 1, 1);
    im.local = {qRgb(1, 1, 1), qRgb(90, 80, 70)};
    CGifImage gif;
    ASSERT_TRUE(Load(gif, GifBuilder(2, 1, Colours(4)).Comment("made here").Add(im).Finish()));
    EXPECT_EQ(FramePixel(gif, 0, 1, 0), qRgb(90, 80, 70));
    EXPECT_EQ(gif.GetFrame(0)->dib->GetHeader().biBitCount, 1);
}

TEST(GifImageTest, TruncatedDataEndsTheFrameEarly)
{
    GifBuilder::Image im = Solid(0, 0, 16, 16, 0);
    std::mt19937 rng(7);
    for (auto& p : im.pixels)
        p = uint8_t(1 + rng() % 200);
    std::vector<uint8_t> bytes = GifBuilder(16, 16, Colours(256)).Add(im).Finish();
    // Cut inside the image data: the rows not decoded stay index 0.
    for (size_t cut : {bytes.size() - 60, bytes.size() - 200, size_t(6 + 7 + 768 + 12)}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        CGifImage gif;
        ASSERT_TRUE(Load(gif, part)) << cut;
        ASSERT_EQ(gif.GetFrameCount(), 1);
        ASSERT_NE(gif.GetFrame(0), nullptr);
        EXPECT_EQ(FramePixel(gif, 0, 15, 15), Colours(256)[0]) << cut;
    }
}

TEST(GifImageTest, CorruptCodesStopWithoutHarm)
{
    // Codes that refer to entries never defined, and a stream of all ones.
    for (std::vector<uint8_t> data :
         {std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          std::vector<uint8_t>{0x04, 0xFE, 0xFF, 0x7F, 0x00, 0x11, 0x22}, std::vector<uint8_t>(600, 0xA5)}) {
        GifBuilder::Image im = Solid(0, 0, 4, 4, 0, 2);
        im.rawData = data;
        CGifImage gif;
        ASSERT_TRUE(Load(gif, GifBuilder(4, 4, Colours(4)).Add(im).Add(Solid(0, 0, 4, 4, 2, 2)).Finish()));
        // The next image is still found.
        EXPECT_EQ(gif.GetFrameCount(), 2);
        EXPECT_EQ(FramePixel(gif, 1, 3, 3), Colours(4)[2]);
    }
}

TEST(GifImageTest, DelaysArePlayedInUnitsOfEightMilliseconds)
{
    struct Case
    {
        uint16_t stored;
        int ms;
    } cases[] = {{0, 100}, {1, 100}, {2, 16}, {5, 40}, {250, 2000}, {251, 100}};
    GifBuilder g(2, 2, Colours(4));
    for (const Case& c : cases)
        g.Control(0, false, c.stored, 0).Add(Solid(0, 0, 2, 2, 1, 2));
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));
    ASSERT_EQ(gif.GetFrameCount(), 6);
    QImage work;
    for (const Case& c : cases)
        EXPECT_EQ(gif.ComposeNextFrame(work, QSize(2, 2), QRect(), true), c.ms) << c.stored;
    EXPECT_EQ(gif.GetCurrentFrame(), 0); // wrapped
}

TEST(GifImageTest, FrameZeroDisposalDecidesComposition)
{
    const std::vector<QRgb> colours = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
    for (int disposal : {0, 1, 2}) {
        GifBuilder g(4, 4, colours);
        g.Control(disposal, false, 10, 0).Add(Solid(0, 0, 4, 4, 1, 2));
        g.Control(0, false, 10, 0).Add(Solid(1, 1, 2, 2, 2, 2));
        CGifImage gif;
        ASSERT_TRUE(Load(gif, g.Finish()));
        QImage step0, step1;
        gif.ComposeNextFrame(step0, QSize(4, 4), QRect(), true);
        gif.ComposeNextFrame(step1, QSize(4, 4), QRect(), true);
        EXPECT_EQ(step0.pixel(0, 0), qRgb(255, 0, 0)) << disposal;
        EXPECT_EQ(step1.pixel(1, 1), qRgb(0, 0, 255)) << disposal;
        EXPECT_EQ(step1.pixel(2, 2), qRgb(0, 0, 255)) << disposal;
        // Disposal 2: each frame alone on black; otherwise frame 1 over frame 0.
        EXPECT_EQ(step1.pixel(0, 0), disposal == 2 ? qRgb(0, 0, 0) : qRgb(255, 0, 0)) << disposal;
        EXPECT_EQ(step1.pixel(3, 3), disposal == 2 ? qRgb(0, 0, 0) : qRgb(255, 0, 0)) << disposal;
    }
}

TEST(GifImageTest, TransparentFrameKeepsDestinationUnderKeyPixels)
{
    const std::vector<QRgb> colours = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(9, 9, 9)};
    GifBuilder::Image im = Solid(0, 0, 4, 2, 2, 2);
    im.pixels[1] = 1;
    im.pixels[6] = 1;
    CGifImage gif;
    ASSERT_TRUE(Load(gif, GifBuilder(4, 2, colours).Control(0, true, 0, 2).Add(im).Finish()));

    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(qRgb(50, 60, 70));
    QPainter p(&canvas);
    gif.Draw(&p, QRect(2, 3, 0, 0), QRect(), true);
    p.end();
    EXPECT_EQ(canvas.pixel(2 + 1, 3), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(2 + 2, 3 + 1), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(2, 3), qRgb(50, 60, 70));
    EXPECT_EQ(canvas.pixel(2 + 3, 3 + 1), qRgb(50, 60, 70));

    // Without transparency asked the key colour is painted.
    canvas.fill(qRgb(50, 60, 70));
    p.begin(&canvas);
    gif.Draw(&p, QRect(0, 0, 0, 0), QRect(), false);
    p.end();
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 255, 0));
}

TEST(GifImageTest, FramesArePlacedAndScaledOnTheScreen)
{
    const std::vector<QRgb> colours = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
    GifBuilder g(10, 10, colours);
    g.Add(Solid(0, 0, 10, 10, 1, 2));
    g.Add(Solid(4, 6, 2, 2, 2, 2));
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));
    QImage canvas(20, 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    // Twice the screen: the frame lands at (8, 12) and covers 4 x 4.
    gif.DrawFrame(&p, 1, QRect(0, 0, 20, 20), QRect(), false);
    p.end();
    EXPECT_EQ(canvas.pixel(8, 12), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(11, 15), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(7, 12), qRgb(255, 255, 255));
}

namespace {

struct Collector
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<GifAnimationFrame> frames;

    bool WaitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return frames.size() >= n; });
    }
};

} // namespace

TEST(GifImageTest, AnimationThreadHandsOverComposedFrames)
{
    const std::vector<QRgb> colours = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
    GifBuilder g(2, 2, colours);
    g.Control(2, false, 2, 0).Add(Solid(0, 0, 2, 2, 1, 2));
    g.Control(0, false, 2, 0).Add(Solid(0, 0, 2, 2, 2, 2));
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));

    Collector c;
    gif.StartAnimation(
        [&c](GifAnimationFrame f) {
            std::lock_guard lock(c.mutex);
            c.frames.push_back(std::move(f));
            c.cv.notify_all();
        },
        QRect(5, 5, 4, 4));
    EXPECT_TRUE(gif.IsAnimating());
    ASSERT_TRUE(c.WaitFor(4));
    gif.StopAnimation();
    EXPECT_FALSE(gif.IsAnimating());
    std::lock_guard lock(c.mutex);
    const size_t seen = c.frames.size();
    EXPECT_EQ(c.frames[0].rect, QRect(5, 5, 4, 4));
    EXPECT_EQ(c.frames[0].image.size(), QSize(4, 4));
    // Frames alternate: red, blue, red, ...
    EXPECT_EQ(c.frames[0].image.pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(c.frames[1].image.pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(c.frames[2].image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(c.frames.size(), seen); // nothing arrives after the stop
}

TEST(GifImageTest, StopEndsTheThreadDuringALongDelay)
{
    GifBuilder g(2, 2, Colours(4));
    g.Control(0, false, 250, 0).Add(Solid(0, 0, 2, 2, 1, 2)); // 2 s per frame
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));
    Collector c;
    gif.StartAnimation(
        [&c](GifAnimationFrame f) {
            std::lock_guard lock(c.mutex);
            c.frames.push_back(std::move(f));
            c.cv.notify_all();
        },
        QRect(0, 0, 2, 2));
    ASSERT_TRUE(c.WaitFor(1));
    // A second start while running changes nothing; a reload stops the animation first.
    gif.StartAnimation([](GifAnimationFrame) { ADD_FAILURE() << "second sink used"; }, QRect(0, 0, 2, 2));
    ASSERT_TRUE(Load(gif, GifBuilder(2, 2, Colours(4)).Finish()));
    EXPECT_FALSE(gif.IsAnimating());
    EXPECT_EQ(gif.GetFrameCount(), 0);
    // No frames: nothing starts.
    gif.StartAnimation([](GifAnimationFrame) {}, QRect(0, 0, 2, 2));
    EXPECT_FALSE(gif.IsAnimating());
}

namespace {

class FrameTarget : public CMessageTarget
{
public:
    static constexpr UINT kFrameMessage = WM_USER + 77;
    std::vector<GifAnimationFrame> frames;
    bool wrongThread = false;

protected:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM, CMessagePayload* payload) override
    {
        if (msg != kFrameMessage || !payload)
            return 0;
        wrongThread |= !IsOwnerThread();
        frames.push_back(static_cast<CPayloadOf<GifAnimationFrame>*>(payload)->value);
        return 0;
    }
};

} // namespace

TEST(GifImageTest, AnimationPostsFramesToTheOwnersThread)
{
    // The owner's thread needs an event loop; another suite may have made the application already.
    int argc = 1;
    char name[] = "test_controls";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    GifBuilder g(2, 2, Colours(4));
    g.Control(0, false, 2, 0).Add(Solid(0, 0, 2, 2, 1, 2));
    CGifImage gif;
    ASSERT_TRUE(Load(gif, g.Finish()));
    FrameTarget target;
    gif.StartAnimation(target.MessageRef(), FrameTarget::kFrameMessage, QRect(1, 2, 3, 4));
    QElapsedTimer timer;
    timer.start();
    while (target.frames.size() < 2 && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    gif.StopAnimation();
    ASSERT_GE(target.frames.size(), 2u);
    EXPECT_FALSE(target.wrongThread);
    EXPECT_EQ(target.frames[0].rect, QRect(1, 2, 3, 4));
    EXPECT_EQ(target.frames[0].image.pixel(0, 0), Colours(4)[1]);
}
