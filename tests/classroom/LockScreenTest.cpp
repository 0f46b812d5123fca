// The lock screen: a black topmost window on every screen with "Screen locked!" in yellow across the
// middle, made once and reused until it is destroyed.

#include "classroom/DlgLockScreen.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(LockScreen, CoversEveryScreenAndIsMadeOnce)
{
    CDlgLockScreen lock;
    EXPECT_FALSE(lock.HasWindow());
    ASSERT_TRUE(lock.Create());
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(lock.Windows().size(), size_t(screens.size()));
    for (size_t i = 0; i < lock.Windows().size(); ++i) {
        const CLockScreenWnd& window = *lock.Windows()[i];
        EXPECT_EQ(window.geometry(), screens[int(i)]->geometry());
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    }
    const CLockScreenWnd* first = lock.Windows().front().get();
    ASSERT_TRUE(lock.Create());
    EXPECT_EQ(lock.Windows().front().get(), first);

    lock.Hide();
    EXPECT_TRUE(lock.HasWindow());
    EXPECT_FALSE(first->isVisible());
    lock.DestroyWindow();
    EXPECT_FALSE(lock.HasWindow());
}

TEST(LockScreen, IsBlackWithTheYellowTextInTheMiddleBand)
{
    CDlgLockScreen lock;
    ASSERT_TRUE(lock.Create());
    CLockScreenWnd& window = *lock.Windows().front();
    const QImage picture = window.grab().toImage();
    const QRect band = CLockScreenWnd::TextBand(window.size());
    EXPECT_EQ(band.height(), 42);
    EXPECT_EQ(band.top(), window.height() / 2 - 21);
    int yellow = 0;
    int other = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            const QColor c = picture.pixelColor(x, y);
            const bool black = c.red() < 16 && c.green() < 16 && c.blue() < 16;
            const bool inBand = band.contains(x, y);
            if (!inBand && !black)
                ++other;
            if (inBand && c.red() > 128 && c.green() > 128 && c.blue() < 64)
                ++yellow;
        }
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(yellow, 20);
}

} // namespace
