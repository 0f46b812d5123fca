#include "controls/Dib.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A .bmp file built byte by byte. pixel(x, y) gives the stored value of a pixel, y from the top:
// a colour index for 1, 4 and 8 bits, 0xRRGGBB for 24 and 32 bits, the raw word for 16 bits.
struct BmpFixture
{
    int width = 4;
    int height = 3;
    int bits = 8;
    std::vector<QRgb> colours;
    uint32_t clrUsed = 0;
    uint32_t compression = 0;
    std::vector<uint32_t> masks; // bit-field masks written after the header
    std::function<uint32_t(int, int)> pixel = [](int x, int y) { return uint32_t(x + y); };
};

std::vector<uint8_t> MakeBmp(const BmpFixture& s)
{
    const int stride = ((s.width * s.bits + 31) / 32) * 4;
    const uint32_t tableBytes = uint32_t(s.colours.size() * 4 + s.masks.size() * 4);
    const uint32_t offBits = 14 + 40 + tableBytes;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, offBits + uint32_t(stride * std::abs(s.height)));
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    Put32(b, uint32_t(s.width));
    Put32(b, uint32_t(s.height));
    Put16(b, 1);
    Put16(b, uint16_t(s.bits));
    Put32(b, s.compression);
    Put32(b, 0);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, s.clrUsed);
    Put32(b, 0);
    for (uint32_t m : s.masks)
        Put32(b, m);
    for (QRgb c : s.colours) {
        b.push_back(uint8_t(qBlue(c)));
        b.push_back(uint8_t(qGreen(c)));
        b.push_back(uint8_t(qRed(c)));
        b.push_back(0);
    }
    const int rows = std::abs(s.height);
    for (int stored = 0; stored < rows; ++stored) {
        const int y = s.height > 0 ? rows - 1 - stored : stored; // bottom row first
        std::vector<uint8_t> row(size_t(stride), 0);
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = s.pixel(x, y);
            switch (s.bits) {
            case 1:
                row[size_t(x / 8)] |= uint8_t((v & 1) << (7 - x % 8));
                break;
            case 4:
                row[size_t(x / 2)] |= uint8_t((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[size_t(x)] = uint8_t(v);
                break;
            case 16:
                row[size_t(x) * 2] = uint8_t(v);
                row[size_t(x) * 2 + 1] = uint8_t(v >> 8);
                break;
            case 24:
                row[size_t(x) * 3] = uint8_t(v);
                row[size_t(x) * 3 + 1] = uint8_t(v >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(v >> 16);
                break;
            case 32:
                for (int i = 0; i < 4; ++i)
                    row[size_t(x) * 4 + size_t(i)] = uint8_t(v >> (8 * i));
                break;
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

std::vector<QRgb> Colours(int n)
{
    std::vector<QRgb> c;
    for (int i = 0; i < n; ++i)
        c.push_back(qRgb((i * 37) & 0xFF, (255 - i * 11) & 0xFF, (i * 5 + 9) & 0xFF));
    return c;
}

bool ReadBytes(CDIB& dib, const std::vector<uint8_t>& bytes, CPalette* palette = nullptr, uint8_t flags = 0)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return dib.Read(buffer, palette, flags);
}

QImage Canvas(int w, int h, QRgb fill = qRgb(1, 2, 3))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

constexpr QRgb Rgb(uint32_t v)
{
    return 0xFF000000u | v;
}

} // namespace

TEST(DibTest, RowBytesPadsToFourBytes)
{
    struct Case
    {
        int width, bits, bytes;
    } cases[] = {{33, 1, 8}, {9, 4, 8}, {5, 8, 8}, {5, 24, 16}, {1, 1, 4}, {32, 1, 4}, {3, 32, 12}, {3, 16, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(CDIB::RowBytes(c.width, c.bits), c.bytes) << c.width << " x " << c.bits << " bits";
}

TEST(DibTest, EmptyPictureHasNoSize)
{
    CDIB dib;
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetHeight(), 0);
    EXPECT_EQ(dib.GetStride(), 0);
    EXPECT_EQ(dib.GetPixelAddress(0, 0), nullptr);
    QImage canvas = Canvas(4, 4);
    QPainter p(&canvas);
    dib.Draw(&p, 0, 0, nullptr, QRect(), CDIB::SRCCOPY);
    p.end();
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(1, 2, 3));
}

// Each bit depth, with widths that need row padding; pixels are checked at the four corners and
// inside, so a picture read top row first or with the wrong stride is caught.
struct DepthCase
{
    int bits;
    int width;
    int height;
};

class DibDepth : public ::testing::TestWithParam<DepthCase>
{
};

TEST_P(DibDepth, ReadsPixelsBottomRowFirst)
{
    const DepthCase c = GetParam();
    BmpFixture s;
    s.width = c.width;
    s.height = c.height;
    s.bits = c.bits;
    const int colourCount = c.bits <= 8 ? 1 << c.bits : 0;
    s.colours = Colours(colourCount);
    if (colourCount)
        s.pixel = [colourCount](int x, int y) { return uint32_t((x * 3 + y * 7) % colourCount); };
    else
        s.pixel = [](int x, int y) { return uint32_t((x * 40) << 16 | (y * 50) << 8 | (x * y + 7)); };

    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    EXPECT_EQ(dib.GetWidth(), c.width);
    EXPECT_EQ(dib.GetHeight(), c.height);
    EXPECT_EQ(dib.NumColours(), colourCount);
    QImage image = dib.ToImage();
    ASSERT_EQ(image.size(), QSize(c.width, c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const QRgb want = colourCount ? s.colours[s.pixel(x, y)] : Rgb(s.pixel(x, y) & 0xFFFFFF);
            ASSERT_EQ(image.pixel(x, y), want) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, DibDepth,
                         ::testing::Values(DepthCase{1, 13, 3}, DepthCase{1, 33, 2}, DepthCase{4, 9, 4},
                                           DepthCase{4, 3, 2}, DepthCase{8, 5, 3}, DepthCase{8, 1, 1},
                                           DepthCase{24, 5, 4}, DepthCase{24, 2, 3}, DepthCase{32, 3, 3}));

TEST(DibTest, SixteenBitPixelsAndBitFields)
{
    BmpFixture s;
    s.width = 3;
    s.height = 2;
    s.bits = 16;
    s.pixel = [](int x, int y) { return uint32_t(x == 0 ? 0x7C00 : x == 1 ? 0x03E0 : (y ? 0x001F : 0x7FFF)); };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    EXPECT_EQ(dib.PixelColour(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(dib.PixelColour(1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(dib.PixelColour(2, 1), qRgb(0, 0, 255));
    EXPECT_EQ(dib.PixelColour(2, 0), qRgb(255, 255, 255));

    // 5-6-5 masks.
    s.compression = BI_BITFIELDS;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixel = [](int x, int) { return uint32_t(x == 0 ? 0xF800 : x == 1 ? 0x07E0 : 0x001F); };
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    EXPECT_EQ(dib.PixelColour(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(dib.PixelColour(1, 1), qRgb(0, 255, 0));
    EXPECT_EQ(dib.PixelColour(2, 1), qRgb(0, 0, 255));
}

TEST(DibTest, ColourCountFollowsBitCount)
{
    // An 8-bit file with biClrUsed 10 has 10 entries, and its pixels follow them directly.
    BmpFixture s;
    s.bits = 8;
    s.clrUsed = 10;
    s.colours = Colours(10);
    s.pixel = [](int x, int y) { return uint32_t((x + y) % 10); };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    EXPECT_EQ(dib.NumColours(), 10);
    EXPECT_EQ(dib.PixelColour(3, 2), s.colours[5]);
    // Entries past the count are black.
    EXPECT_EQ(dib.GetColourTable()[10 * 4 + 2], 0);

    // A 4-bit file reads 16 entries whatever biClrUsed says.
    BmpFixture f;
    f.bits = 4;
    f.clrUsed = 3;
    f.colours = Colours(16);
    f.pixel = [](int x, int y) { return uint32_t(x * 4 + y); };
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(f)));
    EXPECT_EQ(dib.NumColours(), 16);
    EXPECT_EQ(dib.PixelColour(3, 2), f.colours[14]);

    // A 24-bit file has no table.
    BmpFixture t;
    t.bits = 24;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(t)));
    EXPECT_EQ(dib.NumColours(), 0);
}

TEST(DibTest, PaletteFromColourTable)
{
    BmpFixture s;
    s.bits = 4;
    s.colours = Colours(16);
    CPalette palette;
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s), &palette, 0x04));
    ASSERT_EQ(palette.GetEntryCount(), 16);
    EXPECT_EQ(palette.Entries()[7].red, qRed(s.colours[7]));
    EXPECT_EQ(palette.Entries()[7].blue, qBlue(s.colours[7]));
    EXPECT_EQ(palette.Entries()[7].flags, 0x04);

    // No colours: the palette is emptied and the call fails.
    BmpFixture t;
    t.bits = 24;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(t)));
    EXPECT_FALSE(dib.MakePalette(&palette, 0));
    EXPECT_FALSE(palette.HasPalette());
}

// Hostile and broken headers: each is refused, and the picture read before is gone too.
TEST(DibTest, BadFilesAreRefusedAndLeaveThePictureEmpty)
{
    BmpFixture good;
    good.colours = Colours(256);
    const std::vector<uint8_t> base = MakeBmp(good);
    auto patch32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return b;
    };
    auto patch16 = [](std::vector<uint8_t> b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        return b;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"type BX", patch16(base, 0, 0x5842)},
        {"short file header", std::vector<uint8_t>(base.begin(), base.begin() + 10)},
        {"short info header", std::vector<uint8_t>(base.begin(), base.begin() + 50)},
        {"short colour table", std::vector<uint8_t>(base.begin(), base.begin() + 54 + 100)},
        {"top-down rows", patch32(base, 22, uint32_t(-3))},
        {"negative width", patch32(base, 18, uint32_t(-4))},
        {"huge width", patch32(base, 18, 0x7FFFFFFF)},
        {"over the pixel budget", patch32(patch32(base, 18, 16384), 22, 16384)},
        {"more than 256 colours", patch32(base, 46, 300)},
        {"bit count 7", patch16(base, 28, 7)},
        {"bit count 0", patch16(base, 28, 0)},
        {"run-length compression", patch32(base, 30, 1)},
        {"header size below 40", patch32(base, 14, 12)},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        CDIB dib;
        ASSERT_TRUE(ReadBytes(dib, base));
        EXPECT_FALSE(ReadBytes(dib, c.bytes)) << c.name;
        EXPECT_TRUE(dib.IsEmpty()) << c.name;
        EXPECT_EQ(dib.GetWidth(), 0) << c.name;
    }
}

TEST(DibTest, ShortPixelDataIsAcceptedWithZeroRows)
{
    BmpFixture s;
    s.bits = 8;
    s.width = 4;
    s.height = 4;
    s.colours = Colours(256);
    s.pixel = [](int, int) { return 9u; };
    std::vector<uint8_t> bytes = MakeBmp(s);
    bytes.resize(bytes.size() - 4 * 3); // only the bottom row is in the file
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, bytes));
    EXPECT_EQ(*dib.GetPixelAddress(0, 3), 9);
    EXPECT_EQ(*dib.GetPixelAddress(0, 0), 0);
}

TEST(DibTest, LoadOfMissingFileKeepsThePicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BmpFixture s;
    s.width = 7;
    s.height = 2;
    s.colours = Colours(256);
    const std::vector<uint8_t> bytes = MakeBmp(s);
    const QString path = dir.filePath("seat.bmp");
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    CDIB dib;
    ASSERT_TRUE(dib.Load(path, nullptr, 0));
    EXPECT_EQ(dib.GetWidth(), 7);
    EXPECT_FALSE(dib.Load(dir.filePath("missing.bmp"), nullptr, 0));
    EXPECT_EQ(dib.GetWidth(), 7);
    EXPECT_EQ(dib.GetHeight(), 2);
}

TEST(DibTest, DrawCopiesTheSourceOneToOne)
{
    BmpFixture s;
    s.width = 16;
    s.height = 10;
    s.bits = 24;
    s.pixel = [](int x, int y) { return uint32_t(x << 16 | y << 8 | 0x80); };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));

    // The empty source draws the whole picture at (x, y).
    QImage canvas = Canvas(30, 30);
    QPainter p(&canvas);
    dib.Draw(&p, 5, 6, nullptr, QRect(0, 0, 0, 0), CDIB::SRCCOPY);
    p.end();
    EXPECT_EQ(canvas.pixel(5, 6), Rgb(0x000080));
    EXPECT_EQ(canvas.pixel(5 + 15, 6 + 9), Rgb(0x0F0980));
    EXPECT_EQ(canvas.pixel(5 + 16, 6), qRgb(1, 2, 3));
    EXPECT_EQ(canvas.pixel(4, 6), qRgb(1, 2, 3));

    // The source (2, 3, 12, 8) draws the 10 x 5 area whose top-left pixel is (2, 3).
    canvas = Canvas(30, 30);
    p.begin(&canvas);
    dib.Draw(&p, 0, 0, nullptr, QRect(QPoint(2, 3), QPoint(11, 7)), CDIB::SRCCOPY);
    p.end();
    EXPECT_EQ(canvas.pixel(0, 0), Rgb(0x020380));
    EXPECT_EQ(canvas.pixel(9, 4), Rgb(0x0B0780));
    EXPECT_EQ(canvas.pixel(10, 0), qRgb(1, 2, 3));
    EXPECT_EQ(canvas.pixel(0, 5), qRgb(1, 2, 3));
}

TEST(DibTest, DrawAppliesTheRasterOperation)
{
    BmpFixture s;
    s.width = 2;
    s.height = 1;
    s.bits = 24;
    s.pixel = [](int, int) { return 0x0F0F0Fu; };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    struct Case
    {
        uint32_t rop;
        QRgb expected;
    } cases[] = {{CDIB::SRCCOPY, Rgb(0x0F0F0F)},
                 {CDIB::SRCINVERT, Rgb(0xF3F3F3 ^ 0x0F0F0F)},
                 {CDIB::SRCAND, Rgb(0xF3F3F3 & 0x0F0F0F)},
                 {CDIB::SRCPAINT, Rgb(0xF3F3F3 | 0x0F0F0F)}};
    for (const Case& c : cases) {
        QImage canvas = Canvas(2, 1, Rgb(0xF3F3F3));
        QPainter p(&canvas);
        dib.Draw(&p, 0, 0, nullptr, QRect(), c.rop);
        p.end();
        EXPECT_EQ(canvas.pixel(1, 0) | 0xFF000000u, c.expected) << std::hex << c.rop;
    }
}

TEST(DibTest, StretchDrawScalesWithoutBlending)
{
    BmpFixture s;
    s.width = 2;
    s.height = 2;
    s.bits = 24;
    s.pixel = [](int x, int y) { return uint32_t(x ? 0xFF0000 : 0) | uint32_t(y ? 0x0000FF : 0); };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    QImage canvas = Canvas(8, 8);
    QPainter p(&canvas);
    dib.StretchDraw(&p, QRect(0, 0, 8, 8), nullptr, QRect());
    p.end();
    EXPECT_EQ(canvas.pixel(0, 0), Rgb(0x000000));
    EXPECT_EQ(canvas.pixel(3, 3), Rgb(0x000000));
    EXPECT_EQ(canvas.pixel(4, 3), Rgb(0xFF0000));
    EXPECT_EQ(canvas.pixel(7, 7), Rgb(0xFF00FF));
    EXPECT_EQ(canvas.pixel(3, 4), Rgb(0x0000FF));
}

TEST(DibTest, DrawTransparentLeavesTheKeyColourUnpainted)
{
    // The key is the colour of the bottom-left pixel: index 0 (white) here.
    BmpFixture s;
    s.width = 4;
    s.height = 3;
    s.bits = 8;
    s.colours = {qRgb(255, 255, 255), qRgb(200, 0, 0)};
    s.clrUsed = 2;
    s.pixel = [](int x, int y) { return uint32_t(x == 1 && y == 1 ? 1 : 0); };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));

    // An empty destination draws at the picture's own size at its top-left.
    QImage canvas = Canvas(10, 10);
    QPainter p(&canvas);
    dib.DrawTransparent(&p, QRect(3, 2, 0, 0), nullptr, QRect());
    p.end();
    EXPECT_EQ(canvas.pixel(3 + 1, 2 + 1), qRgb(200, 0, 0));
    EXPECT_EQ(canvas.pixel(3, 2), qRgb(1, 2, 3));
    EXPECT_EQ(canvas.pixel(3 + 3, 2 + 2), qRgb(1, 2, 3));

    // Stretched twice as large.
    canvas = Canvas(10, 10);
    p.begin(&canvas);
    dib.DrawTransparent(&p, QRect(0, 0, 8, 6), nullptr, QRect());
    p.end();
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(200, 0, 0));
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(200, 0, 0));
    EXPECT_EQ(canvas.pixel(4, 2), qRgb(1, 2, 3));
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(1, 2, 3));
}

TEST(DibTest, DrawTransparentSkipsSixteenAndThirtyTwoBits)
{
    for (int bits : {16, 32}) {
        BmpFixture s;
        s.bits = bits;
        s.pixel = [](int x, int) { return x ? 0x1234u : 0u; };
        CDIB dib;
        ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
        QImage canvas = Canvas(8, 8);
        QPainter p(&canvas);
        dib.DrawTransparent(&p, QRect(0, 0, 0, 0), nullptr, QRect());
        p.end();
        EXPECT_EQ(canvas.pixel(1, 0), qRgb(1, 2, 3)) << bits;
    }
}

TEST(DibTest, BlitTransparentKeepsDestinationWhereKeyIs)
{
    QImage image = Canvas(2, 1, qRgb(0, 255, 0));
    image.setPixel(1, 0, qRgb(9, 9, 9));
    QImage canvas = Canvas(4, 2, qRgb(50, 50, 50));
    QPainter p(&canvas);
    BlitTransparent(&p, image, qRgb(0, 255, 0), QRect(0, 0, 4, 2), QRect(0, 0, 2, 1));
    p.end();
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(50, 50, 50));
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(50, 50, 50));
    EXPECT_EQ(canvas.pixel(2, 0), qRgb(9, 9, 9));
    EXPECT_EQ(canvas.pixel(3, 1), qRgb(9, 9, 9));
}

TEST(DibTest, CopyBitsToCopiesRegionsBetweenPictures)
{
    CPalette palette;
    ASSERT_TRUE(palette.CreatePalette(std::vector<PaletteEntry>(256)));
    CDIB src, dest;
    ASSERT_TRUE(src.Create(6, 5, &palette));
    ASSERT_TRUE(dest.Create(7, 7, &palette));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            *src.GetPixelAddress(x, y) = uint8_t(10 * y + x);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            *dest.GetPixelAddress(x, y) = 200;

    src.CopyBitsTo(&dest, 1, 2, 3, 2, 2, 1, false);
    EXPECT_EQ(*dest.GetPixelAddress(1, 2), 12);
    EXPECT_EQ(*dest.GetPixelAddress(3, 3), 24);
    EXPECT_EQ(*dest.GetPixelAddress(4, 3), 200);
    EXPECT_EQ(*dest.GetPixelAddress(1, 4), 200);

    // Transparent: bytes equal to the region's bottom-left source byte leave the destination.
    *src.GetPixelAddress(1, 1) = 33; // the region (0, 0, 3 x 2): bottom-left is (0, 1) = 10
    *src.GetPixelAddress(2, 0) = 10;
    src.CopyBitsTo(&dest, 4, 4, 3, 2, 0, 0, true);
    EXPECT_EQ(*dest.GetPixelAddress(4, 5), 200); // key itself
    EXPECT_EQ(*dest.GetPixelAddress(5, 5), 33);
    EXPECT_EQ(*dest.GetPixelAddress(6, 4), 200); // equal to the key
    EXPECT_EQ(*dest.GetPixelAddress(4, 4), 0);

    // A region not wholly inside both pictures copies nothing.
    src.CopyBitsTo(&dest, 5, 5, 3, 3, 0, 0, false);
    EXPECT_EQ(*dest.GetPixelAddress(6, 6), 200);
    src.CopyBitsTo(&dest, 0, 0, 2, 2, 5, 0, false);
    EXPECT_EQ(*dest.GetPixelAddress(0, 0), 200);
}

TEST(DibTest, EightBitOperationsRefuseOtherDepths)
{
    BmpFixture s;
    s.bits = 24;
    s.pixel = [](int, int) { return 0x102030u; };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    CPalette palette;
    ASSERT_TRUE(palette.CreatePalette({{0, 0, 0, 0}, {255, 255, 255, 0}}));
    EXPECT_FALSE(dib.MapColorsToPalette(&palette));
    EXPECT_EQ(dib.PixelColour(0, 0), qRgb(0x10, 0x20, 0x30));

    CDIB dest;
    ASSERT_TRUE(dest.Create(4, 3, &palette));
    std::fill_n(dest.GetBits(), dest.GetBitsSize(), 1);
    dib.CopyBitsTo(&dest, 0, 0, 2, 2, 0, 0, false);
    EXPECT_EQ(*dest.GetPixelAddress(0, 0), 1);
    EXPECT_FALSE(dest.Create(4, 3, nullptr));
}

TEST(DibTest, MapColorsToPaletteRemapsIndices)
{
    BmpFixture s;
    s.bits = 8;
    s.width = 3;
    s.height = 1;
    s.colours = {qRgb(250, 10, 10), qRgb(10, 10, 240), qRgb(5, 250, 5)};
    s.clrUsed = 3;
    s.pixel = [](int x, int) { return uint32_t(x); };
    CDIB dib;
    ASSERT_TRUE(ReadBytes(dib, MakeBmp(s)));
    CPalette palette; // blue, green, red
    ASSERT_TRUE(palette.CreatePalette({{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}}));
    ASSERT_TRUE(dib.MapColorsToPalette(&palette));
    EXPECT_EQ(*dib.GetPixelAddress(0, 0), 2);
    EXPECT_EQ(*dib.GetPixelAddress(1, 0), 0);
    EXPECT_EQ(*dib.GetPixelAddress(2, 0), 1);
    EXPECT_EQ(dib.GetHeader().biClrUsed, 256u);
    EXPECT_EQ(dib.PixelColour(0, 0), qRgb(255, 0, 0));
}

TEST(DibTest, CreateFromBitmapTakesNearestPaletteColours)
{
    CPalette palette;
    ASSERT_TRUE(palette.CreatePalette({{0, 0, 0, 0}, {255, 255, 255, 0}, {255, 0, 0, 0}}));
    CDIB dib;
    ASSERT_TRUE(dib.Create(3, 2, &palette));
    QImage bitmap = Canvas(3, 2, qRgb(240, 240, 250));
    bitmap.setPixel(0, 0, qRgb(200, 30, 20));
    bitmap.setPixel(2, 1, qRgb(20, 10, 0));
    ASSERT_TRUE(dib.CreateFromBitmap(nullptr, &bitmap, &palette));
    EXPECT_EQ(*dib.GetPixelAddress(0, 0), 2);
    EXPECT_EQ(*dib.GetPixelAddress(1, 0), 1);
    EXPECT_EQ(*dib.GetPixelAddress(2, 1), 0);
    EXPECT_EQ(dib.PixelColour(0, 0), qRgb(255, 0, 0));
}

TEST(DibTest, CopyBitmapRectGrabsFromAnImage)
{
    QImage source = Canvas(10, 10);
    source.setPixel(4, 5, qRgb(7, 8, 9));
    QPainter p(&source);
    QImage bitmap;
    ASSERT_TRUE(CopyBitmapRect(&p, QRect(3, 4, 4, 3), &bitmap));
    p.end();
    EXPECT_EQ(bitmap.size(), QSize(4, 3));
    EXPECT_EQ(bitmap.pixel(1, 1), qRgb(7, 8, 9));
}
