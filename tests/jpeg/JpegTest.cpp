#include "platform/jpeg/Jpeg.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// Smooth colour ramps compress well, so the round trip stays within a small error. The top row
// (y = 0) is mostly red and the bottom row of a tall picture mostly blue, so a flipped picture is
// caught. Slopes are bounded so that tiny pictures have no steps that chroma subsampling blurs.
uint8_t PatternChannel(int x, int y, int width, int height, int channel)
{
    switch (channel) {
    case 0: // blue
        return static_cast<uint8_t>(40 + 180 * y / std::max(29, height - 1));
    case 1: // green
        return static_cast<uint8_t>(30 + 190 * x / std::max(63, width - 1));
    default: // red
        return static_cast<uint8_t>(220 - 180 * y / std::max(29, height - 1));
    }
}

// A frame in bitmap layout: bottom row first, rows padded to four bytes.
std::vector<uint8_t> MakeFrame(int width, int height)
{
    const int stride = DibStride(width, 24);
    std::vector<uint8_t> frame(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.data() + size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = PatternChannel(x, y, width, height, c);
    }
    return frame;
}

std::vector<uint8_t> Encode(int width, int height, int quality = 90)
{
    std::vector<uint8_t> frame = MakeFrame(width, height);
    std::vector<uint8_t> out(CJpeg::MaxJpegSize(width, height));
    int n = CJpeg::RGB2Jpeg(out.data(), frame.data(), width, height, 1, quality, out.size());
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

BitmapInfoHeader Header24(int width, int height)
{
    BitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    h.biSizeImage = uint32_t(width * height * 3);
    return h;
}

} // namespace

class JpegRoundTrip : public ::testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P(JpegRoundTrip, DecodedFrameMatchesPatternWithinTolerance)
{
    const auto [width, height] = GetParam();
    std::vector<uint8_t> jpeg = Encode(width, height);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);

    BitmapInfoHeader header = Header24(width, height);
    std::vector<uint8_t> pixels(size_t(width) * height * 3 + CJpeg::kDecodeSlack, 0);
    ASSERT_EQ(CJpeg::Jpeg2RGB(jpeg.data(), int(jpeg.size()), &header, pixels.data()), 1);

    const int stride = DibStride(width, 24);
    std::vector<uint8_t> expected = MakeFrame(width, height);
    long long total = 0;
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) {
            int d = std::abs(int(pixels[size_t(y) * stride + x]) - int(expected[size_t(y) * stride + x]));
            total += d;
            worst = std::max(worst, d);
        }
    EXPECT_LT(double(total) / (width * height * 3), 3.0);
    EXPECT_LT(worst, 40);
}

// Odd widths exercise the row padding of the bitmap layout.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegRoundTrip,
                         ::testing::Values(std::pair{64, 48}, std::pair{37, 23}, std::pair{1, 1}, std::pair{318, 3}));

TEST(JpegTest, LoadKeepsOrientationAndSize)
{
    const int width = 41, height = 30;
    std::vector<uint8_t> jpeg = Encode(width, height);
    ASSERT_FALSE(jpeg.empty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("pattern.jpg").toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());

    CJpeg picture;
    EXPECT_FALSE(picture.IsOpen());
    ASSERT_EQ(picture.Load(path.c_str(), 1), 1);
    EXPECT_TRUE(picture.IsOpen());
    EXPECT_EQ(picture.GetWidth(), unsigned(width));
    EXPECT_EQ(picture.GetHeight(), unsigned(height));

    // Top row mostly red, bottom row mostly blue.
    QRgb top = picture.Image().pixel(width / 2, 0);
    QRgb bottom = picture.Image().pixel(width / 2, height - 1);
    EXPECT_GT(qRed(top), qBlue(top) + 100);
    EXPECT_GT(qBlue(bottom), qRed(bottom) + 100);

    // Drawn at its own size at the origin with empty rectangles.
    QImage canvas(60, 50, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        picture.Draw(&p, QRect(0, 0, 0, 0), QRect(0, 0, 0, 0));
    }
    EXPECT_EQ(canvas.pixel(0, 0), picture.Image().pixel(0, 0));
    EXPECT_EQ(canvas.pixel(width - 1, height - 1), picture.Image().pixel(width - 1, height - 1));
    EXPECT_EQ(canvas.pixel(width, height), qRgb(0, 0, 0));

    // A failed load leaves nothing behind, not the previous picture's size.
    EXPECT_EQ(picture.Load(dir.filePath("missing.jpg").toUtf8().constData(), 0), 0);
    EXPECT_FALSE(picture.IsOpen());
    EXPECT_EQ(picture.GetWidth(), 0u);
}

TEST(JpegTest, QuerySizeReadsHeaderOnly)
{
    std::vector<uint8_t> jpeg = Encode(100, 7);
    int w = 0, h = 0;
    ASSERT_TRUE(CJpeg::QuerySize(jpeg.data(), jpeg.size(), w, h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 7);
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(CJpeg::QuerySize(junk, sizeof junk, w, h));
}

TEST(JpegTest, BadDataIsRejected)
{
    std::vector<uint8_t> jpeg = Encode(32, 32);
    ASSERT_GT(jpeg.size(), 40u);
    BitmapInfoHeader header = Header24(32, 32);
    std::vector<uint8_t> pixels(32 * 32 * 3 + CJpeg::kDecodeSlack);

    std::vector<uint8_t> garbage(500, 0x5A);
    EXPECT_EQ(CJpeg::Jpeg2RGB(garbage.data(), int(garbage.size()), &header, pixels.data()), 0);
    EXPECT_EQ(CJpeg::Jpeg2RGB(jpeg.data(), 20, &header, pixels.data()), 0);
    EXPECT_EQ(CJpeg::Jpeg2RGB(jpeg.data(), 0, &header, pixels.data()), 0);

    CJpeg picture;
    EXPECT_EQ(picture.LoadFromMemory(garbage.data(), garbage.size()), 0);
    EXPECT_FALSE(picture.IsOpen());
}

TEST(JpegTest, FrameOfAnotherSizeThanTheBufferIsRefused)
{
    // A peer announcing a larger frame than the receiver's buffer must not overrun it.
    std::vector<uint8_t> jpeg = Encode(64, 64);
    BitmapInfoHeader header = Header24(32, 32);
    std::vector<uint8_t> pixels(32 * 32 * 3 + CJpeg::kDecodeSlack);
    EXPECT_EQ(CJpeg::Jpeg2RGB(jpeg.data(), int(jpeg.size()), &header, pixels.data()), 0);
    header.biBitCount = 32;
    header.biWidth = header.biHeight = 64;
    EXPECT_EQ(CJpeg::Jpeg2RGB(jpeg.data(), int(jpeg.size()), &header, pixels.data()), 0);
}

TEST(JpegTest, OutputCapacityIsRespected)
{
    const int width = 64, height = 64;
    std::vector<uint8_t> frame = MakeFrame(width, height);
    const int full = int(Encode(width, height).size());
    ASSERT_GT(full, 0);

    std::vector<uint8_t> exact(size_t(full) + 16, 0xEE);
    EXPECT_EQ(CJpeg::RGB2Jpeg(exact.data(), frame.data(), width, height, 1, 90, size_t(full)), full);
    for (size_t i = size_t(full); i < exact.size(); ++i)
        ASSERT_EQ(exact[i], 0xEE) << "byte " << i << " written past the capacity";

    std::vector<uint8_t> small(100, 0xEE);
    EXPECT_EQ(CJpeg::RGB2Jpeg(small.data(), frame.data(), width, height, 1, 90, 50), 0);
    for (size_t i = 50; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0xEE);
}

TEST(JpegTest, TopDownRowsEncodeTheSamePicture)
{
    // Flag 0: rows top first. Flip the bitmap-layout frame and both must decode alike.
    const int width = 16, height = 16, stride = DibStride(width, 24);
    std::vector<uint8_t> bottomUp = MakeFrame(width, height);
    std::vector<uint8_t> topDown(bottomUp.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(bottomUp.begin() + size_t(height - 1 - y) * stride, stride, topDown.begin() + size_t(y) * stride);
    std::vector<uint8_t> a(CJpeg::MaxJpegSize(width, height)), b(a.size());
    int na = CJpeg::RGB2Jpeg(a.data(), bottomUp.data(), width, height, 1, 80, a.size());
    int nb = CJpeg::RGB2Jpeg(b.data(), topDown.data(), width, height, 0, 80, b.size());
    ASSERT_GT(na, 0);
    ASSERT_EQ(na, nb);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + na, b.begin()));
}
