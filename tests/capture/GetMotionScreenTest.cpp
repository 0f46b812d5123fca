#include "platform/capture/GetMotionScreen.h"
#include "tests/capture/FakeScreenDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Capture
{
    std::vector<QRect> rects;
    std::vector<DibBlock*> blocks;
    ~Capture()
    {
        for (DibBlock* b : blocks)
            CGetMotionScreen::Free(b);
    }
};

void Grab(CGetMotionScreen& screen, Capture& out, int full = 0, int fast = 0, int blockByBlock = 0,
          QRect area = QRect())
{
    QRect rects[CGetMotionScreen::kMaxBlocks];
    DibBlock* blocks[CGetMotionScreen::kMaxBlocks] = {};
    rects[0] = area;
    int count = 0;
    screen.GetScreen(rects, blocks, count, full, fast, blockByBlock);
    for (int i = 0; i < count; ++i) {
        out.rects.push_back(rects[i]);
        out.blocks.push_back(blocks[i]);
    }
}

class GetMotionScreenTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeScreenDevice> m_device = std::make_shared<FakeScreenDevice>();
    CGetMotionScreen m_screen{m_device};
};

TEST_F(GetMotionScreenTest, FirstCaptureSendsTheWholeScreenThenOnlyChangedTiles)
{
    m_screen.SetFormat(4, 50);
    ASSERT_EQ(m_screen.StartGetScreen(), 1);
    {
        Capture first;
        Grab(m_screen, first);
        ASSERT_EQ(first.rects.size(), 1u);
        EXPECT_EQ(first.rects[0], QRect(0, 0, 256, 128));
    }
    {
        Capture none;
        Grab(m_screen, none);
        EXPECT_TRUE(none.rects.empty());
    }
    // A change inside one tile gives that tile; one spanning two tile rows gives their column run.
    // Tiles are 32 wide and 16 high.
    m_device->Fill(QRect(40, 40, 5, 5), Qt::red);
    m_device->Fill(QRect(200, 60, 10, 10), Qt::green);
    Capture changed;
    Grab(m_screen, changed);
    ASSERT_EQ(changed.rects.size(), 2u);
    EXPECT_EQ(changed.rects[0], QRect(32, 32, 32, 16));
    EXPECT_EQ(changed.rects[1], QRect(192, 48, 32, 32));
}

TEST_F(GetMotionScreenTest, ScatteredChangesStayWithinThirtyTwoBlocksAndCoverEveryChange)
{
    auto device = std::make_shared<FakeScreenDevice>(QSize(1024, 768));
    CGetMotionScreen screen(device);
    screen.SetFormat(4, 100);
    ASSERT_EQ(screen.StartGetScreen(), 1);
    {
        Capture first;
        Grab(screen, first);
    }
    std::vector<QPoint> dots;
    for (int y = 5; y < 768; y += 64)
        for (int x = 5; x < 1024; x += 70)
            dots.emplace_back(x, y);
    for (const QPoint& p : dots)
        device->Fill(QRect(p, QSize(2, 2)), Qt::white);
    Capture changed;
    Grab(screen, changed);
    ASSERT_FALSE(changed.rects.empty());
    EXPECT_LE(changed.rects.size(), size_t(CGetMotionScreen::kMaxBlocks));
    for (const QPoint& p : dots) {
        bool covered = false;
        for (const QRect& r : changed.rects)
            covered = covered || r.contains(p);
        EXPECT_TRUE(covered) << p.x() << "," << p.y();
    }
}

TEST_F(GetMotionScreenTest, BlocksAreBottomUpBitmapsOfTheChosenDepth)
{
    auto device = std::make_shared<FakeScreenDevice>(QSize(2, 2));
    device->Fill(QRect(0, 0, 1, 1), QColor(10, 20, 30));   // top-left
    device->Fill(QRect(1, 1, 1, 1), QColor(200, 100, 50)); // bottom-right
    struct Case
    {
        int depth;
        int bits;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // Bottom row first, each row padded to four bytes.
        {4, 24, {0, 0, 0, 50, 100, 200, 0, 0, 30, 20, 10, 0, 0, 0, 0, 0}},
        // 5-5-5: (200, 100, 50) -> 25 << 10 | 12 << 5 | 6 = 0x6586; (10, 20, 30) -> 1 << 10 | 2 << 5 | 3.
        {2, 16, {0, 0, 0x86, 0x65, 0x43, 0x04, 0, 0}},
    };
    for (const Case& c : cases) {
        CGetMotionScreen screen(device);
        screen.SetFormat(c.depth, 50);
        ASSERT_EQ(screen.StartGetScreen(), 1);
        Capture cap;
        Grab(screen, cap);
        ASSERT_EQ(cap.blocks.size(), 1u);
        const DibBlock& b = *cap.blocks[0];
        EXPECT_EQ(b.header.biBitCount, c.bits);
        EXPECT_EQ(b.header.biWidth, 2);
        EXPECT_EQ(b.header.biHeight, 2);
        EXPECT_EQ(b.header.biSizeImage, c.expected.size());
        EXPECT_EQ(b.bits, c.expected) << c.bits;
        EXPECT_TRUE(b.palette.empty());
    }
    CGetMotionScreen palettised(device);
    palettised.SetFormat(0, 50);
    ASSERT_EQ(palettised.StartGetScreen(), 1);
    Capture cap;
    Grab(palettised, cap);
    ASSERT_EQ(cap.blocks.size(), 1u);
    EXPECT_EQ(cap.blocks[0]->header.biBitCount, 8);
    EXPECT_EQ(cap.blocks[0]->header.biClrUsed, 256u);
    EXPECT_EQ(cap.blocks[0]->palette.size(), 256u);
    EXPECT_EQ(cap.blocks[0]->bits.size(), 8u);
}

TEST_F(GetMotionScreenTest, AreaIsCapturedRelativeToItsCorner)
{
    m_screen.SetFormat(4, 50);
    ASSERT_EQ(m_screen.StartGetScreen(), 1);
    Capture first;
    Grab(m_screen, first, 0, 0, 0, QRect(64, 32, 100, 50));
    ASSERT_EQ(first.rects.size(), 1u);
    EXPECT_EQ(first.rects[0], QRect(0, 0, 100, 50));
    EXPECT_EQ(m_screen.AreaSize(), QSize(100, 50));
}

TEST_F(GetMotionScreenTest, BlockByBlockKeepsBlocksEightTileRowsHigh)
{
    m_screen.SetFormat(4, 50);
    ASSERT_EQ(m_screen.StartGetScreen(), 1);
    Capture cap;
    Grab(m_screen, cap, 1, 0, 1);
    ASSERT_FALSE(cap.rects.empty());
    for (const QRect& r : cap.rects)
        EXPECT_LE(r.height(), 8 * CGetMotionScreen::kTileHeight);
}

TEST(GetMotionScreenHelpers, ImageSizeAndPaletteCounts)
{
    EXPECT_EQ(CGetMotionScreen::ImageSize(2, 2, 24), 16);
    EXPECT_EQ(CGetMotionScreen::ImageSize(3, 1, 8), 4);
    EXPECT_EQ(CGetMotionScreen::ImageSize(1024, 768, 16), 1024 * 768 * 2);
    EXPECT_EQ(CGetMotionScreen::ImageSize(0, 5, 24), 0);
    EXPECT_EQ(CGetMotionScreen::ImageSize(-1, 5, 24), 0);
    EXPECT_EQ(CGetMotionScreen::ImageSize(65535, 65535, 24), 0);
    BitmapInfoHeader h;
    h.biBitCount = 8;
    EXPECT_EQ(CGetMotionScreen::PaletteColorCount(h), 256);
    h.biClrUsed = 16;
    EXPECT_EQ(CGetMotionScreen::PaletteColorCount(h), 16);
    h.biClrUsed = 257;
    EXPECT_EQ(CGetMotionScreen::PaletteColorCount(h), -1);
    h.biBitCount = 24;
    EXPECT_EQ(CGetMotionScreen::PaletteColorCount(h), 0);
}

TEST(ScreenDevice, WithoutADisplayTheCaptureRefusesWithAReason)
{
    setenv("ORVANTA_SCREEN_DEVICE", "null", 1);
    CGetMotionScreen screen;
    unsetenv("ORVANTA_SCREEN_DEVICE");
    EXPECT_EQ(screen.StartGetScreen(), 0);
    EXPECT_NE(screen.LastError().find("No X display"), std::string::npos);
    QRect rects[CGetMotionScreen::kMaxBlocks];
    DibBlock* blocks[CGetMotionScreen::kMaxBlocks] = {};
    int count = 5;
    EXPECT_EQ(screen.GetScreen(rects, blocks, count, 1, 0, 0), 0);
    EXPECT_EQ(count, 0);
}

} // namespace
