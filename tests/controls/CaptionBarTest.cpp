#include "controls/ZControlBarG.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr DWORD kVideoBarStyle = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT | CBRS_FLYBY | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kNavy = qRgb(0, 0, 128);
const QRgb kGrey = qRgb(64, 64, 64);
const QRgb kGreen = qRgb(0, 255, 0);

bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A 100 x 30 caption skin. Top strip (rows 0-19): red up to the stretch column at x 30, the
// five-pixel stretch column yellow, navy to the right, with the meter background (60, 5, 30 x 10)
// grey. Inner rectangle 6, 20 to 94, 26; bottom strip stretch column at x 10.
struct SkinFixture
{
    static constexpr int kTopStretchX = 30;
    static constexpr int kBottomStretchX = 10;
    QImage image{100, 30, QImage::Format_RGB32};
    QRect inner{6, 20, 88, 6};
    QRect level{60, 5, 30, 10};

    SkinFixture()
    {
        QPainter dc(&image);
        dc.fillRect(image.rect(), QColor(kNavy));
        dc.fillRect(0, 0, kTopStretchX, 20, QColor(kRed));
        dc.fillRect(kTopStretchX, 0, 5, 20, QColor(kYellow));
        dc.fillRect(level, QColor(kGrey));
    }
};

class CaptionBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = std::make_unique<QMainWindow>();
        m_frame->setCentralWidget(new QLabel("work area"));
        m_frame->resize(900, 700);
        m_frame->show();
        m_child = std::make_unique<QWidget>();
        m_bar = std::make_unique<CZControlBarG>();
        m_bar->SetChild(m_child.get(), 106, true, true);
        ASSERT_TRUE(m_bar->CreateWithSize("Video", m_frame.get(), QSize(200, 200), true, 109, kVideoBarStyle));
        m_bar->EnableDocking(CBRS_ALIGN_LEFT);
        Settle();
    }
    void TearDown() override
    {
        m_bar.reset();
        m_child.reset();
        m_frame.reset();
        CZControlBarG::SetTextLookup(nullptr);
    }

    // Skinned, docked left and exactly width pixels wide.
    void Skin(int width)
    {
        m_bar->SetCaptionSkin(m_skin.image, m_skin.inner, SkinFixture::kTopStretchX, SkinFixture::kBottomStretchX);
        m_bar->SetCaptionTextStyle(m_skin.level, 12, 0x00FF0000);
        m_bar->SetBarSizes(33, 32, 33, 32, 200, 200, width, 240);
        ASSERT_TRUE(WaitFor([&] { return m_bar->WindowRect().width() == width; })) << m_bar->WindowRect().width();
        Settle();
    }

    void Levels(int sample, int calls)
    {
        for (int i = 0; i < calls; ++i)
            m_bar->ShowLevel(sample);
    }

    SkinFixture m_skin;
    std::unique_ptr<QMainWindow> m_frame;
    std::unique_ptr<QWidget> m_child;
    std::unique_ptr<CZControlBarG> m_bar;
};

TEST_F(CaptionBarTest, SkinStretchesItsMiddleColumnAndKeepsItsRightPart)
{
    Skin(200); // 100 pixels wider than the skin
    const QImage image = m_bar->RenderWindow();
    ASSERT_EQ(image.width(), 200);
    EXPECT_EQ(image.pixel(29, 1), kRed);
    EXPECT_EQ(image.pixel(30, 1), kYellow);
    EXPECT_EQ(image.pixel(134, 1), kYellow) << "the 5-pixel column spans 105 pixels";
    EXPECT_EQ(image.pixel(135, 1), kNavy);
    EXPECT_EQ(image.pixel(160, 5), kGrey) << "the meter background sits 100 pixels further right";
    EXPECT_EQ(image.pixel(159, 5), kNavy);
    EXPECT_EQ(image.pixel(199, 1), kNavy);
    EXPECT_TRUE(m_bar->IsTimerStarted());
}

TEST_F(CaptionBarTest, NarrowerBarKeepsTheSkinsRightEdge)
{
    Skin(80);
    const QImage image = m_bar->RenderWindow();
    EXPECT_EQ(image.pixel(0, 1), kRed);
    EXPECT_EQ(image.pixel(79, 1), kNavy);
    EXPECT_EQ(m_bar->MeterRect().x(), 40);
}

TEST_F(CaptionBarTest, ChildFillsTheClientAreaInsideTheSkinBorders)
{
    Skin(200);
    const int height = m_bar->WindowRect().height();
    EXPECT_EQ(m_bar->ClientRect(), QRect(6, 20, 200 - 12, height - 24));
    ASSERT_TRUE(WaitFor([&] { return m_child->geometry().size() == QSize(188, height - 24); }));
    EXPECT_EQ(m_child->mapTo(m_bar.get(), QPoint(0, 0)), QPoint(6, 20));
    EXPECT_TRUE(m_child->isVisible());
}

TEST_F(CaptionBarTest, UnskinnedBarLeavesRoomForItsGripper)
{
    // Docked in a left row: the gripper takes 4 pixels at the top, inside the 5-pixel border.
    EXPECT_EQ(m_bar->ClientRect().topLeft(), QPoint(5, 9));
    m_bar->EnableDocking(CBRS_ALIGN_ANY);
    m_frame->addDockWidget(Qt::TopDockWidgetArea, m_bar.get());
    ASSERT_TRUE(WaitFor([&] { return m_bar->IsHorzDocked(); }));
    EXPECT_EQ(m_bar->ClientRect().topLeft(), QPoint(9, 5));
    m_bar->setFloating(true);
    ASSERT_TRUE(WaitFor([&] { return m_bar->IsFloating(); }));
    EXPECT_FALSE(m_bar->HasGripper());
    EXPECT_EQ(m_bar->ClientRect().topLeft(), QPoint(3, 5));
}

struct LevelCase
{
    const char* name;
    int sample;
    int greenWidth; // of the 30-pixel meter
};

class LevelMeterTest : public CaptionBarTest, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P(LevelMeterTest, FifthCallDrawsTheLevelOverTheSkin)
{
    Skin(200);
    const LevelCase& c = GetParam();
    const QRect meter = m_bar->MeterRect();
    ASSERT_EQ(meter, QRect(160, 5, 30, 10));

    Levels(c.sample, 4);
    EXPECT_EQ(m_bar->GetMeterWidth(), -1) << "four calls draw nothing";
    m_bar->ShowLevel(c.sample);
    EXPECT_EQ(m_bar->GetMeterWidth(), c.greenWidth);
    EXPECT_TRUE(m_bar->IsLevelShown());

    const QImage image = m_bar->RenderWindow();
    const int y = meter.y() + meter.height() / 2;
    for (int x = meter.x(); x < meter.x() + meter.width(); ++x) {
        const QRgb expected = x < meter.x() + c.greenWidth ? kGreen : kGrey;
        ASSERT_EQ(image.pixel(x, y), expected) << "x " << x;
    }
    EXPECT_EQ(image.pixel(meter.x() + meter.width(), y), kNavy);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMeterTest,
                         ::testing::Values(LevelCase{"Zero", 0, 0}, LevelCase{"Half", 16384, 15},
                                           LevelCase{"Full", 32767, 30}, LevelCase{"MostNegative", -32768, 30},
                                           LevelCase{"NegativeHalf", -16384, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptionBarTest, TheWidgetShowsTheMeterInItsTitleBand)
{
    Skin(200);
    Levels(32767, 5);
    m_frame->repaint();
    const QImage shot = m_bar->grab().toImage();
    ASSERT_GE(shot.width(), 200);
    EXPECT_EQ(shot.pixel(165, 10), kGreen);
    EXPECT_EQ(shot.pixel(195, 10), kNavy);
    EXPECT_EQ(shot.pixel(1, 25), kNavy) << "left border below the title band";
}

TEST_F(CaptionBarTest, MeterClearsAfterAQuietTimerPeriod)
{
    Skin(200);
    Levels(32767, 5);
    m_bar->DecayLevel(); // the level was fresh during this period
    EXPECT_EQ(m_bar->GetMeterWidth(), 30);
    EXPECT_EQ(m_bar->GetLevelCalls(), 5);
    Levels(32767, 3); // fewer than five: nothing drawn
    m_bar->DecayLevel();
    EXPECT_EQ(m_bar->GetMeterWidth(), 0);
    EXPECT_EQ(m_bar->GetLevelCalls(), 0);
    const QImage image = m_bar->RenderWindow();
    EXPECT_EQ(image.pixel(165, 10), kGrey);

    // Counting restarted: the fifth call from here draws again.
    Levels(16384, 4);
    EXPECT_EQ(m_bar->GetMeterWidth(), 0);
    m_bar->ShowLevel(16384);
    EXPECT_EQ(m_bar->GetMeterWidth(), 15);
}

TEST_F(CaptionBarTest, WithoutASkinLevelsAreCountedButNotShown)
{
    Levels(32767, 5);
    EXPECT_EQ(m_bar->GetLevelCalls(), 5);
    EXPECT_EQ(m_bar->GetMeterWidth(), -1);
    EXPECT_FALSE(m_bar->IsLevelShown());

    // Taking the skin away again leaves the bar unskinned.
    Skin(200);
    m_bar->SetCaptionSkin(QImage(), m_skin.inner, 0, 0);
    EXPECT_EQ(m_bar->ClientRect().topLeft(), QPoint(5, 9));
    Levels(32767, 5);
    EXPECT_EQ(m_bar->GetMeterWidth(), -1);
}

TEST_F(CaptionBarTest, LevelsFromAnotherThreadReachTheMeterOnTheUiThread)
{
    Skin(200);
    std::thread capture([&] {
        for (int i = 0; i < 5; ++i)
            m_bar->ShowLevel(32767);
    });
    capture.join();
    EXPECT_EQ(m_bar->GetLevelCalls(), 0) << "counting happens on the bar's thread";
    ASSERT_TRUE(WaitFor([&] { return m_bar->GetMeterWidth() == 30; }));
    EXPECT_EQ(m_bar->GetLevelCalls(), 5);
}

TEST_F(CaptionBarTest, CaptionTextIsDrawnInTheStrip)
{
    Skin(200);
    m_bar->SetCaption(QString());
    const QImage blank = m_bar->RenderWindow();
    m_bar->SetCaption("My Video");
    EXPECT_EQ(m_bar->GetCaption(), "My Video");
    const QImage text = m_bar->RenderWindow();
    // Text starts at x 20, (20 - 12) / 2 = 4 pixels down, in blue.
    bool blue = false;
    for (int y = 4; y < 18 && !blue; ++y)
        for (int x = 20; x < 100 && !blue; ++x)
            blue = text.pixel(x, y) != blank.pixel(x, y) && qBlue(text.pixel(x, y)) > qRed(text.pixel(x, y));
    EXPECT_TRUE(blue);
    for (int x = 0; x < 200; ++x)
        ASSERT_EQ(text.pixel(x, 1), blank.pixel(x, 1)) << "nothing above the text line, x " << x;
}

TEST_F(CaptionBarTest, ResetMessagePutsTheTranslatedWordBack)
{
    EXPECT_EQ(m_bar->GetCaption(), "Video");
    CZControlBarG::SetTextLookup([](const char* text) { return QString("<%1>").arg(text); });
    m_bar->SetCaption("Alice");
    ASSERT_TRUE(m_bar->PostMessage(WM_RESETBARCAPTION));
    EXPECT_TRUE(WaitFor([&] { return m_bar->GetCaption() == "<Video>"; }));
}

} // namespace
