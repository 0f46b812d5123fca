#include "platform/video/YuvToRgb.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

struct YuvCase
{
    uint8_t y, u, v;
    std::array<uint8_t, 3> bgr;
};

class YuvFixture : public ::testing::TestWithParam<YuvCase>
{
};

// One uniform 4 x 2 frame through the table conversion: every pixel gets the same colour.
TEST_P(YuvFixture, UniformFrameGivesTheTableColour)
{
    const YuvCase c = GetParam();
    std::vector<uint8_t> y(8, c.y), u(2, c.u), v(2, c.v), rgb(24, 0xAA);
    ConvertYuv420ToRgb24(y.data(), u.data(), v.data(), rgb.data(), 4, 2);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(rgb[3 * i], c.bgr[0]) << "blue of pixel " << i;
        EXPECT_EQ(rgb[3 * i + 1], c.bgr[1]) << "green of pixel " << i;
        EXPECT_EQ(rgb[3 * i + 2], c.bgr[2]) << "red of pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Bt601, YuvFixture,
                         ::testing::Values(YuvCase{16, 128, 128, {0, 0, 0}}, YuvCase{235, 128, 128, {254, 254, 254}},
                                           YuvCase{255, 128, 128, {255, 255, 255}}, YuvCase{81, 90, 240, {0, 0, 254}},
                                           YuvCase{145, 54, 34, {0, 255, 0}}, YuvCase{41, 240, 110, {255, 0, 0}}));

TEST(YuvToRgb, TablesAndClipHoldThePartValues)
{
    const YuvTables& t = GetYuvTables();
    EXPECT_EQ(t.luma[16], 0);
    EXPECT_EQ(t.luma[255], 239 * 76309);
    EXPECT_EQ(t.vToRed[0], -128 * 104597);
    EXPECT_EQ(t.uToBlue[255], 127 * 132201);
    EXPECT_EQ(t.uToGreen[128], 0);
    EXPECT_EQ(t.vToGreen[129], 53279);
    EXPECT_EQ(t.Clip(-384), 0);
    EXPECT_EQ(t.Clip(-1), 0);
    EXPECT_EQ(t.Clip(0), 0);
    EXPECT_EQ(t.Clip(200), 200);
    EXPECT_EQ(t.Clip(256), 255);
    EXPECT_EQ(t.Clip(639), 255);
}

// Luma rows 2k and 2k + 1 land bottom-up and share chroma row k; columns 2j, 2j + 1 share sample j.
TEST(YuvToRgb, RowsAreBottomUpAndShareChroma)
{
    const int w = 8, h = 4;
    std::vector<uint8_t> y(size_t(w * h)), u(size_t(w * h / 4), 128), v(size_t(w * h / 4), 128);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            y[size_t(r * w + x)] = static_cast<uint8_t>(16 + 40 * r);
    // A blue chroma sample only for chroma row 1, column 3: pixels (6..7, 2..3).
    u[size_t(1 * (w / 2) + 3)] = 240;
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    ConvertYuv420ToRgb24(y.data(), u.data(), v.data(), rgb.data(), w, h);
    for (int r = 0; r < h; ++r) {
        const uint8_t* row = rgb.data() + size_t((h - 1 - r) * w * 3);
        uint8_t grey[3];
        YuvToBgr(static_cast<uint8_t>(16 + 40 * r), 128, 128, grey);
        EXPECT_EQ(row[0], grey[0]) << "luma row " << r;
        const bool blue = r >= 2;
        uint8_t expected[3];
        YuvToBgr(static_cast<uint8_t>(16 + 40 * r), blue ? 240 : 128, 128, expected);
        EXPECT_EQ(row[7 * 3], expected[0]) << "luma row " << r;
        EXPECT_EQ(row[6 * 3], expected[0]) << "luma row " << r;
        EXPECT_EQ(row[5 * 3], grey[0]) << "luma row " << r;
    }
}

TEST(YuvToRgb, YuyvPacksAndUnpacksTo420)
{
    const int w = 4, h = 2;
    const std::vector<uint8_t> y = {10, 20, 30, 40, 50, 60, 70, 80}, u = {100, 110}, v = {200, 210};
    std::vector<uint8_t> yuyv(size_t(w * h * 2));
    ConvertYuv420ToYuyv(y.data(), u.data(), v.data(), w, h, yuyv.data());
    EXPECT_EQ((std::vector<uint8_t>(yuyv.begin(), yuyv.begin() + 8)),
              (std::vector<uint8_t>{10, 100, 20, 200, 30, 110, 40, 210}));
    std::vector<uint8_t> y2(8), u2(2), v2(2);
    ConvertYuyvToYuv420(yuyv.data(), w, h, y2.data(), u2.data(), v2.data());
    EXPECT_EQ(y2, y);
    EXPECT_EQ(u2, u);
    EXPECT_EQ(v2, v);
}

} // namespace
