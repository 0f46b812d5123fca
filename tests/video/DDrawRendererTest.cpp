#include "platform/video/DDrawRenderer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

BitmapInfoHeader FrameHeader(int w, int h)
{
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = 24;
    header.biSizeImage = uint32_t(w * h * 3);
    return header;
}

void Settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(DDrawRenderer, CoversTheMonitorAndShowsTheFrameTopRowFirst)
{
    QWidget backdrop(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const BitmapInfoHeader header = FrameHeader(4, 2);
    CDDrawRenderer renderer;
    ASSERT_TRUE(renderer.Init(&backdrop, &header, 1));
    EXPECT_FALSE(renderer.MonitorFellBack());
    EXPECT_EQ(backdrop.geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(backdrop.isVisible());
    // Bottom-up rows: the second row in memory is the picture's top row.
    std::vector<uint8_t> rgb(4 * 2 * 3, 0);
    for (int x = 0; x < 4; ++x)
        rgb[size_t(12 + 3 * x + 2)] = 255; // red top row
    EXPECT_TRUE(renderer.DrawFrame(rgb.data()));
    ASSERT_NE(renderer.Picture(), nullptr);
    const QImage frame = renderer.Picture()->Frame();
    EXPECT_EQ(frame.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(frame.pixelColor(0, 1), QColor(0, 0, 0));
    EXPECT_TRUE(renderer.Cleanup());
    EXPECT_TRUE(renderer.Cleanup());
    EXPECT_FALSE(renderer.DrawFrame(rgb.data()) && renderer.Picture());
}

TEST(DDrawRenderer, MissingMonitorFallsBackAndAFrameWithoutSizeFails)
{
    QWidget backdrop(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const BitmapInfoHeader header = FrameHeader(176, 144);
    CDDrawRenderer renderer;
    const int missing = int(QGuiApplication::screens().size()) + 1;
    ASSERT_TRUE(renderer.Init(&backdrop, &header, missing));
    EXPECT_TRUE(renderer.MonitorFellBack());
    EXPECT_EQ(backdrop.geometry(), QGuiApplication::primaryScreen()->geometry());
    renderer.Cleanup();
    const BitmapInfoHeader empty = FrameHeader(0, 0);
    EXPECT_FALSE(renderer.Init(&backdrop, &empty, 1));
    // Without a frame header only the placement happens.
    EXPECT_TRUE(renderer.Init(&backdrop, nullptr, 1));
    EXPECT_EQ(renderer.Picture(), nullptr);
}

// Run by video_two_screens on an X server with two screens.
TEST(TwoScreens, QtSeesBothAndTheSecondMonitorIsUsed)
{
    if (!std::getenv("ORVANTA_TWO_SCREENS"))
        GTEST_SKIP() << "needs the two-screen X server of video_two_screens";
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen* second = CDDrawRenderer::MonitorScreen(2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, QGuiApplication::primaryScreen());
    EXPECT_EQ(CDDrawRenderer::MonitorScreen(3), nullptr);

    QWidget backdrop(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const BitmapInfoHeader header = FrameHeader(160, 120);
    CDDrawRenderer renderer;
    ASSERT_TRUE(renderer.Init(&backdrop, &header, 2));
    EXPECT_FALSE(renderer.MonitorFellBack());
    Settle();
    EXPECT_EQ(backdrop.geometry(), second->geometry());
    std::vector<uint8_t> rgb(160 * 120 * 3, 200);
    EXPECT_TRUE(renderer.DrawFrame(rgb.data()));
    Settle();
    ASSERT_NE(renderer.Picture(), nullptr);
    EXPECT_EQ(renderer.Picture()->size(), second->geometry().size());
    // The picture is drawn over the whole second monitor.
    const QImage shot = backdrop.grab().toImage();
    EXPECT_EQ(shot.size(), second->geometry().size());
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(200, 200, 200));
    renderer.Cleanup();
}

} // namespace
