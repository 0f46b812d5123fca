#include "controls/AdjustButton_NetVideo.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Notice
{
    UINT code;
    uint32_t pos;
    LPARAM sender;
};

// A parent that records the slider's notifications.
class CSliderParent : public QWidget, public CMessageTarget
{
public:
    std::vector<Notice> notices;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload*) override
    {
        if (msg == WM_SLIDERNOTIFY)
            notices.push_back({UINT(wParam & 0xFFFF), uint32_t((wParam >> 16) & 0xFFFF), lParam});
        return 0;
    }
};

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

const QRgb kKey = qRgb(0, 255, 0);
const QRgb kThumb = qRgb(200, 30, 30);

class AdjustButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "orv-slider-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // A thumb of 10 x 12 whose bottom-left colour (the key) rims the red body.
        QImage thumb(10, 12, QImage::Format_RGB32);
        thumb.fill(kKey);
        for (int y = 1; y < 11; ++y)
            for (int x = 1; x < 9; ++x)
                thumb.setPixel(x, y, kThumb);
        m_thumb = m_dir + "/Thumb.bmp";
        ASSERT_TRUE(thumb.save(QString::fromStdString(m_thumb), "BMP"));
        // The skin: a horizontal gradient so the cut-out piece is recognisable.
        m_skin = QImage(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < m_skin.height(); ++y)
            for (int x = 0; x < m_skin.width(); ++x)
                m_skin.setPixel(x, y, qRgb(x % 256, y % 256, 90));
        m_parent.resize(400, 300);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    static void Mouse(QWidget* w, QEvent::Type type, QPoint pt, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(type, QPointF(pt), QPointF(w->mapToGlobal(pt)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
    static void Press(QWidget* w, QPoint pt) { Mouse(w, QEvent::MouseButtonPress, pt, Qt::LeftButton, Qt::LeftButton); }
    static void Move(QWidget* w, QPoint pt) { Mouse(w, QEvent::MouseMove, pt, Qt::NoButton, Qt::LeftButton); }
    static void Release(QWidget* w, QPoint pt)
    {
        Mouse(w, QEvent::MouseButtonRelease, pt, Qt::LeftButton, Qt::NoButton);
    }

    bool MakeHorizontal(CAdjustButton_NetVideo& s, int length = 200, uint32_t pos = 0, const QString& tip = {})
    {
        return s.Create(&m_parent, &m_skin, 20, 30, length, pos, 113, m_thumb, true, tip, 5, 7);
    }

    std::string m_dir;
    std::string m_thumb;
    QImage m_skin;
    CSliderParent m_parent;
};

TEST_F(AdjustButtonTest, HorizontalPositionsMapToThumb)
{
    CAdjustButton_NetVideo s;
    ASSERT_TRUE(MakeHorizontal(s));
    EXPECT_EQ(s.TrackRect(), QRect(20, 30, 200, 12));
    EXPECT_EQ(s.geometry(), s.TrackRect());
    EXPECT_EQ(s.ThumbSize(), QSize(10, 12));
    struct Case
    {
        uint32_t pos;
        int x;
        uint16_t back;
    };
    const Case cases[] = {{0, 0, 0}, {65535, 190, 65535}, {32768, 95, 32767}, {0x10000 + 65535, 190, 65535}};
    for (const Case& c : cases) {
        s.SetPos(c.pos);
        EXPECT_EQ(s.ThumbPos(), QPoint(c.x, 0)) << c.pos;
        EXPECT_EQ(s.GetPos(), c.back) << c.pos;
    }
}

TEST_F(AdjustButtonTest, CreatePlacesInitialPositionAndCutsTrackFromSkin)
{
    CAdjustButton_NetVideo s;
    ASSERT_TRUE(MakeHorizontal(s, 200, 65535));
    EXPECT_EQ(s.ThumbPos(), QPoint(190, 0));
    const QImage& buf = s.Buffer();
    ASSERT_EQ(buf.size(), QSize(200, 12));
    // Outside the thumb the track shows the skin at the slider's place plus the skin offset.
    EXPECT_EQ(buf.pixel(3, 4), m_skin.pixel(20 + 5 + 3, 30 + 7 + 4));
    // The thumb's body is drawn; its key-coloured rim lets the track through.
    EXPECT_EQ(buf.pixel(195, 5), kThumb);
    EXPECT_EQ(buf.pixel(190, 0), m_skin.pixel(20 + 5 + 190, 30 + 7));
}

TEST_F(AdjustButtonTest, MissingThumbFailsWithoutWindow)
{
    CAdjustButton_NetVideo s;
    EXPECT_FALSE(s.Create(&m_parent, &m_skin, 0, 0, 100, 0, 112, m_dir + "/none.bmp", true, "Mic", 0, 0));
    EXPECT_FALSE(s.isVisibleTo(&m_parent));
}

TEST_F(AdjustButtonTest, TooltipOnlyWithText)
{
    CAdjustButton_NetVideo a, b;
    ASSERT_TRUE(MakeHorizontal(a, 200, 0, QString()));
    ASSERT_TRUE(MakeHorizontal(b, 200, 0, QStringLiteral("Speaker")));
    EXPECT_TRUE(a.toolTip().isEmpty());
    EXPECT_EQ(b.toolTip(), QStringLiteral("Speaker"));
}

TEST_F(AdjustButtonTest, PressBesideThumbDoesNothing)
{
    CAdjustButton_NetVideo s;
    ASSERT_TRUE(MakeHorizontal(s));
    Press(&s, QPoint(100, 5));
    Move(&s, QPoint(150, 5));
    Release(&s, QPoint(150, 5));
    Pump();
    EXPECT_EQ(s.ThumbPos(), QPoint(0, 0));
    EXPECT_TRUE(m_parent.notices.empty());
}

TEST_F(AdjustButtonTest, DragPostsCodeFivePerMoveAndOneCodeEight)
{
    CAdjustButton_NetVideo s;
    ASSERT_TRUE(MakeHorizontal(s));
    Press(&s, QPoint(4, 5)); // grab 4 px into the thumb
    EXPECT_TRUE(s.IsDragging());
    Move(&s, QPoint(99, 5));  // thumb x 95
    Move(&s, QPoint(500, 5)); // past the right end
    Move(&s, QPoint(-80, 5)); // past the left end
    Release(&s, QPoint(-80, 5));
    EXPECT_FALSE(s.IsDragging());
    ASSERT_TRUE(PumpUntil([&] { return m_parent.notices.size() >= 4; }));
    Pump();
    ASSERT_EQ(m_parent.notices.size(), 4u);
    const LPARAM self = reinterpret_cast<LPARAM>(&s);
    const Notice expected[] = {{5, 32767, self}, {5, 65535, self}, {5, 0, self}, {8, 0, self}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_parent.notices[i].code, expected[i].code) << i;
        EXPECT_EQ(m_parent.notices[i].pos, expected[i].pos) << i;
        EXPECT_EQ(m_parent.notices[i].sender, expected[i].sender) << i;
    }
}

TEST_F(AdjustButtonTest, ReleaseAtRightEndReportsMaximum)
{
    CAdjustButton_NetVideo s;
    ASSERT_TRUE(MakeHorizontal(s));
    Press(&s, QPoint(2, 2));
    Move(&s, QPoint(1000, 2));
    Release(&s, QPoint(1000, 2));
    ASSERT_TRUE(PumpUntil([&] { return m_parent.notices.size() >= 2; }));
    EXPECT_EQ(m_parent.notices.back().code, SliderNotifyDragEnded);
    EXPECT_EQ(m_parent.notices.back().pos, 65535u);
    EXPECT_EQ(s.GetPos(), 65535);
}

TEST_F(AdjustButtonTest, VerticalEndsReportFullRange)
{
    CAdjustButton_NetVideo s;
    ASSERT_TRUE(s.Create(&m_parent, &m_skin, 10, 10, 100, 0, 7, m_thumb, false, {}, 0, 0));
    EXPECT_EQ(s.TrackRect(), QRect(10, 10, 10, 100));
    EXPECT_EQ(s.ThumbPos(), QPoint(0, 88)); // position 0: bottom
    EXPECT_EQ(s.GetPos(), 0);
    s.SetPos(65535);
    EXPECT_EQ(s.ThumbPos(), QPoint(0, 0)); // top
    EXPECT_EQ(s.GetPos(), 65535);
    Press(&s, QPoint(5, 3));
    Move(&s, QPoint(5, 200));
    Release(&s, QPoint(5, 200));
    ASSERT_TRUE(PumpUntil([&] { return m_parent.notices.size() >= 2; }));
    EXPECT_EQ(m_parent.notices.back().pos, 0u);
    EXPECT_EQ(s.ThumbPos(), QPoint(0, 88));
}

TEST_F(AdjustButtonTest, TrackNoWiderThanThumbReportsZero)
{
    CAdjustButton_NetVideo s;
    ASSERT_TRUE(MakeHorizontal(s, 8, 65535));
    EXPECT_EQ(s.ThumbPos(), QPoint(0, 0));
    EXPECT_EQ(s.GetPos(), 0);
}

} // namespace
