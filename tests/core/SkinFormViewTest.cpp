#include "core/frame/SkinFormView.h"

#include "SkinTestUtil.h"

#include "core/settings/Language.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace skintest;

// The pane with its timer handler reachable, as the clock timer calls it.
class CTestPane : public CSkinFormView
{
public:
    using CSkinFormView::CSkinFormView;
    using CSkinFormView::OnTimer;
};

const char* const kTop = R"([TeacherTop]
Browser=500 10 600 30
NickName=208 33 444 47
ClassName=208 13 400 27
LoginTime=606 33 670 47
TextColorR=511
TextColorG=255
TextColorB=255
Count=9
Button0=32770 10 10 40 30 1 0 1 List
Button1=32776 50 10 80 30 1 0 1 Whiteboard
Button2=32777 90 10 120 30 1 0 1 Courseware
Button3=32792 130 10 160 30 1 0 1 Screen-view
Button4=32798 170 10 180 30 0 0 1
Button5=32797 180 10 190 30 0 0 1
Button6=32783 700 10 720 30 0 0 1 Back
Button7=32811 740 10 760 30 0 0 0 Play
Button8=32787 780 10 800 30 0 0 1 Go

[NoClassRect]
NickName=208 33 444 47
LoginTime=606 33 670 47
TextColorR=255
TextColorG=255
TextColorB=255
Count=0

[Empty]
Count=0

[Reordered]
Count=3
Button0=32777 90 10 120 30 1 0 1
Button1=32770 10 10 40 30 1 0 1
Button2=32900 300 10 330 30 0 0 1 New

[Duplicates]
Count=2
Button0=32770 10 10 40 30 1 0 1 First
Button1=32770 300 10 330 30 0 5 0 Second

[TeacherBottom]
MicRect=40 11 160 29 Pics\thumb.BMP Microphone
WaveRect=200 11 320 29 Pics\Thumb.bmp Speaker
Count=1
Button0=32822 8 6 36 34 0 0 1 Recording-mixer
Banner=692 7 1012 33 Pics\NoSuch.gif

[Banner]
Count=0
Banner=692 7 712 27 Pics\banner.GIF
)";

// A GIF of one red pixel.
const char kRedGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                       ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";

class SkinFormViewTest : public SkinFixture
{
protected:
    void SetUp() override
    {
        SkinFixture::SetUp();
        m_file = WriteLayout(kTop);
        m_env->SetOwnFlags(UserFlagLoggedIn); // the panes exist once logged in
    }
    void TearDown() override
    {
        m_pane.reset();
        SkinFixture::TearDown();
    }

    CTestPane& Pane(const char* section)
    {
        m_pane = std::make_unique<CTestPane>(*m_env, nullptr, 161);
        m_pane->SetCommandTarget(&m_target);
        m_pane->resize(1024, 60);
        m_pane->SetSkin(&m_hot, &m_cold, QRect(0, 0, 1024, 60));
        m_pane->LoadSkin(section, m_file);
        m_pane->show();
        Pump();
        return *m_pane;
    }

    static bool AllCold(const QImage& img, QRect r)
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (img.pixel(x, y) != kCold)
                    return false;
        return true;
    }

    std::string m_file;
    std::unique_ptr<CTestPane> m_pane;
};

TEST_F(SkinFormViewTest, EmptySectionPaintsOnlyTheColdPicture)
{
    CTestPane& pane = Pane("Empty");
    EXPECT_TRUE(pane.Buttons().empty());
    EXPECT_EQ(pane.AddressBox(), nullptr);
    EXPECT_EQ(pane.MicSlider(), nullptr);
    EXPECT_TRUE(AllCold(Grab(&pane), QRect(0, 0, 1024, 60)));
}

TEST_F(SkinFormViewTest, LoadsButtonsTooltipsAndFirstWorkMode)
{
    CTestPane& pane = Pane("TeacherTop");
    ASSERT_EQ(pane.Buttons().size(), 9u);
    const SkinButton* list = pane.FindButton(32770);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rect, (SkinRect{10, 10, 40, 30}));
    EXPECT_TRUE(list->IsToggle());
    EXPECT_EQ(pane.ToolTipAt(QPoint(20, 20)), QStringLiteral("List"));
    EXPECT_TRUE(pane.ToolTipAt(QPoint(175, 20)).isEmpty());
    // First load: the whiteboard is the mode; a teacher's screen view starts disabled.
    EXPECT_EQ(pane.FindButton(32776)->checked, 1u);
    EXPECT_EQ(pane.FindButton(32792)->enabled, 0);
    EXPECT_EQ(pane.FindButton(32798)->enabled, 0);
    EXPECT_EQ(pane.FindButton(32783)->enabled, 0);
    ASSERT_NE(pane.AddressBox(), nullptr);
    EXPECT_FALSE(pane.AddressBox()->isEnabled());
    EXPECT_EQ(pane.AddressRect(), (SkinRect{500, 10, 600, 170}));
    EXPECT_EQ(pane.AddressBox()->geometry(), QRect(500, 10, 100, 20));
    // Each colour is the low 8 bits of its key: 511 gives 255.
    EXPECT_EQ(pane.TextColor(), 0x00FFFFFFu);
    EXPECT_TRUE(pane.IsClockStarted());
}

TEST_F(SkinFormViewTest, HitTestFindsOnlyEnabledButtons)
{
    CTestPane& pane = Pane("TeacherTop");
    struct Case
    {
        QPoint pt;
        int index;
    };
    const Case cases[] = {{{10, 10}, 0},   {{39, 29}, 0}, {{40, 20}, -1}, {{60, 20}, 1}, {{750, 20}, -1}, // disabled
                          {{140, 20}, -1}, // the teacher's screen view
                          {{5, 5}, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(pane.HitTest(c.pt), c.index) << c.pt.x() << "," << c.pt.y();
}

TEST_F(SkinFormViewTest, PaintShowsCheckedTogglesHot)
{
    CTestPane& pane = Pane("TeacherTop");
    QImage img = Grab(&pane);
    EXPECT_EQ(img.pixel(60, 20), kHot);  // whiteboard, checked
    EXPECT_EQ(img.pixel(20, 20), kCold); // list, not checked
    EXPECT_EQ(img.pixel(5, 5), kCold);
    pane.SetButtonCheck(32770, 7);
    EXPECT_EQ(pane.FindButton(32770)->checked, 1u);
    img = Grab(&pane);
    EXPECT_EQ(img.pixel(20, 20), kHot);
    pane.SetButtonCheck(12345, 1); // no such button: nothing
}

TEST_F(SkinFormViewTest, HoverHighlightsAndLeavingRestores)
{
    CTestPane& pane = Pane("TeacherTop");
    MoveTo(&pane, QPoint(20, 20));
    EXPECT_EQ(pane.HotIndex(), 0);
    EXPECT_EQ(pane.Surface().pixel(20, 20), kHot);
    EXPECT_EQ(pane.cursor().shape(), Qt::PointingHandCursor);
    Pump();
    EXPECT_EQ(pane.Surface().pixel(20, 20), kHot); // the paint keeps the highlight
    MoveTo(&pane, QPoint(300, 50));
    EXPECT_EQ(pane.HotIndex(), -1);
    EXPECT_EQ(pane.Surface().pixel(20, 20), kCold);
    EXPECT_NE(pane.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(SkinFormViewTest, ToggleClickPostsAndFlips)
{
    CTestPane& pane = Pane("TeacherTop");
    Click(&pane, QPoint(20, 20));
    EXPECT_EQ(pane.FindButton(32770)->checked, 1u);
    ASSERT_TRUE(PumpUntil([&] { return !m_target.commands.empty(); }));
    EXPECT_EQ(m_target.commands, std::vector<UINT>{32770});
    Click(&pane, QPoint(20, 20));
    EXPECT_EQ(pane.FindButton(32770)->checked, 0u);
    ASSERT_TRUE(PumpUntil([&] { return m_target.commands.size() >= 2; }));
    EXPECT_EQ(m_target.commands, (std::vector<UINT>{32770, 32770}));
}

TEST_F(SkinFormViewTest, DisabledButtonIsDeadUntilEnabled)
{
    CTestPane& pane = Pane("TeacherTop");
    MoveTo(&pane, QPoint(750, 20));
    EXPECT_EQ(pane.HotIndex(), -1);
    EXPECT_EQ(pane.Surface().pixel(750, 20), kCold);
    Click(&pane, QPoint(750, 20));
    Pump();
    EXPECT_TRUE(m_target.commands.empty());
    pane.SetButtonEnabled(32811, 1);
    Click(&pane, QPoint(750, 20));
    ASSERT_TRUE(PumpUntil([&] { return !m_target.commands.empty(); }));
    EXPECT_EQ(m_target.commands, std::vector<UINT>{32811});
    // A push button shows its resting look again after the click.
    EXPECT_EQ(pane.Surface().pixel(750, 20), kCold);
}

TEST_F(SkinFormViewTest, WorkModeButtonsFormARadioGroup)
{
    CTestPane& pane = Pane("TeacherTop");
    pane.SetButtonEnabled(32792, 1);
    Click(&pane, QPoint(100, 20)); // courseware
    EXPECT_EQ(pane.FindButton(32777)->checked, 1u);
    EXPECT_EQ(pane.FindButton(32776)->checked, 0u);
    EXPECT_EQ(pane.FindButton(32783)->enabled, 1);
    EXPECT_TRUE(pane.AddressBox()->isEnabled());
    Click(&pane, QPoint(140, 20)); // screen view
    EXPECT_EQ(pane.FindButton(32798)->enabled, 1);
    EXPECT_EQ(pane.FindButton(32797)->enabled, 1);
    EXPECT_EQ(pane.FindButton(32783)->enabled, 0);
    Click(&pane, QPoint(60, 20)); // whiteboard
    EXPECT_EQ(pane.FindButton(32776)->checked, 1u);
    EXPECT_EQ(pane.FindButton(32777)->checked, 0u);
    EXPECT_EQ(pane.FindButton(32792)->checked, 0u);
    EXPECT_EQ(pane.FindButton(32798)->enabled, 0);
    EXPECT_EQ(pane.FindButton(32797)->enabled, 0);
    EXPECT_EQ(pane.FindButton(32783)->enabled, 0);
    EXPECT_EQ(pane.FindButton(32787)->enabled, 0);
    EXPECT_FALSE(pane.AddressBox()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return m_target.commands.size() >= 3; }));
    EXPECT_EQ(m_target.commands, (std::vector<UINT>{32777, 32792, 32776}));
}

TEST_F(SkinFormViewTest, StudentUnderMasterControlKeepsBrowserButtons)
{
    m_env->m_self.role = UserRoleStudent;
    CTestPane& pane = Pane("TeacherTop");
    EXPECT_EQ(pane.FindButton(32792)->enabled, 1); // only a teacher's starts disabled
    EXPECT_EQ(pane.FindButton(32783)->enabled, 0);
    m_env->m_masterMode = 1;
    Click(&pane, QPoint(100, 20));
    EXPECT_EQ(pane.FindButton(32777)->checked, 1u);
    EXPECT_EQ(pane.FindButton(32783)->enabled, 0);
    EXPECT_FALSE(pane.AddressBox()->isEnabled());
}

TEST_F(SkinFormViewTest, ReloadKeepsOrderAppendsNewAndDropsMissing)
{
    CTestPane& pane = Pane("TeacherTop");
    pane.SetButtonCheck(32770, 1);
    pane.LoadSkin("Reordered", m_file);
    ASSERT_EQ(pane.Buttons().size(), 3u);
    EXPECT_EQ(pane.Buttons()[0]->command, 32770u);
    EXPECT_EQ(pane.Buttons()[1]->command, 32777u);
    EXPECT_EQ(pane.Buttons()[2]->command, 32900u);
    EXPECT_EQ(pane.FindButton(32770)->checked, 1u); // states survive a reload
    EXPECT_EQ(pane.FindButton(32776), nullptr);
    EXPECT_EQ(pane.HitTest(QPoint(60, 20)), -1);
    EXPECT_EQ(pane.ToolTipAt(QPoint(20, 20)), QString());
    EXPECT_EQ(pane.ToolTipAt(QPoint(310, 20)), QStringLiteral("New"));
    EXPECT_EQ(pane.AddressBox(), nullptr);
}

TEST_F(SkinFormViewTest, DuplicateCommandKeysGiveOneButton)
{
    CTestPane& pane = Pane("Duplicates");
    ASSERT_EQ(pane.Buttons().size(), 1u);
    const SkinButton& b = *pane.Buttons()[0];
    EXPECT_EQ(b.rect, (SkinRect{300, 10, 330, 30}));
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.reserved, 5);
    EXPECT_EQ(b.enabled, 1); // the first key's state stays
}

TEST_F(SkinFormViewTest, ClockText)
{
    struct Case
    {
        uint32_t enter;
        uint32_t now;
        const char* text;
    };
    const Case cases[] = {{0, 123456789, "00:00:00"},
                          {1000, 1000 + 3661000, "01:01:01"},
                          {1000, 1999, "00:00:00"},
                          {5, 5 + 86400000 + 5000, "00:00:05"},
                          {0xFFFFF000u, 0xFFFFF000u + 61000, "00:01:01"}};
    for (const Case& c : cases)
        EXPECT_EQ(CSkinFormView::ClockText(c.enter, c.now).toStdString(), c.text) << c.enter << " " << c.now;

    CTestPane& pane = Pane("TeacherTop");
    EXPECT_EQ(pane.ClockText(), QStringLiteral("00:00:00"));
    m_env->m_classEnterTime = CSkinFormView::TickNow() - 3661500;
    EXPECT_EQ(pane.ClockText(), QStringLiteral("01:01:01"));
}

TEST_F(SkinFormViewTest, TextsArePaintedOnlyWithClassroomRectangle)
{
    m_env->m_classroom.name = "Physics and chemistry for the whole of the upper school, second term";
    CTestPane& pane = Pane("TeacherTop");
    const QImage with = Grab(&pane);
    EXPECT_FALSE(AllCold(with, QRect(208, 13, 100, 14))); // classroom name
    EXPECT_FALSE(AllCold(with, QRect(208, 33, 60, 14)));  // display name
    EXPECT_FALSE(AllCold(with, QRect(606, 33, 64, 14)));  // clock
    EXPECT_TRUE(AllCold(with, QRect(420, 13, 50, 14)));   // name clipped to its rectangle

    CTestPane& bare = Pane("NoClassRect");
    bare.OnTimer(CSkinFormView::kClockTimerId);
    Pump();
    EXPECT_TRUE(AllCold(bare.Surface(), QRect(0, 0, 1024, 60)));
    EXPECT_TRUE(AllCold(Grab(&bare), QRect(0, 0, 1024, 60)));
}

TEST_F(SkinFormViewTest, WhileOfflineTheClassroomSlotSaysSoAndTheClockIsGone)
{
    m_env->m_classroom.name = "Physics";
    m_env->m_classEnterTime = CSkinFormView::TickNow() - 3661500;
    CTestPane& pane = Pane("TeacherTop");
    EXPECT_EQ(pane.ClassroomText(), QStringLiteral("Physics"));
    EXPECT_EQ(pane.ClockText(), QStringLiteral("01:01:01"));

    m_env->SetOwnFlags(0);
    EXPECT_EQ(pane.ClassroomText(), LangQString("Offline - press Classrooms to connect again"));
    EXPECT_TRUE(pane.ClockText().isEmpty());
    // The clock's tick clears its place instead of counting on.
    pane.OnTimer(CSkinFormView::kClockTimerId);
    EXPECT_TRUE(AllCold(pane.Surface(), QRect(606, 33, 64, 14)));
    EXPECT_FALSE(AllCold(Grab(&pane), QRect(208, 13, 200, 14))); // the notice
}

TEST_F(SkinFormViewTest, ClockTimerRedrawsTheClock)
{
    CTestPane& pane = Pane("TeacherTop");
    m_env->m_classEnterTime = CSkinFormView::TickNow() - 3661500;
    pane.OnTimer(CSkinFormView::kClockTimerId);
    EXPECT_FALSE(AllCold(pane.Surface(), QRect(606, 33, 64, 14)));
}

TEST_F(SkinFormViewTest, EnterKeySendsGoToTheTarget)
{
    CTestPane& pane = Pane("TeacherTop");
    ASSERT_NE(pane.AddressBox(), nullptr);
    ASSERT_NE(pane.AddressBox()->lineEdit(), nullptr);
    KeyUp(pane.AddressBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(m_target.commands, std::vector<UINT>{32787}); // sent, not posted
    KeyUp(&pane, Qt::Key_Enter);
    KeyUp(&pane, Qt::Key_A);
    EXPECT_EQ(m_target.commands, (std::vector<UINT>{32787, 32787}));
}

TEST_F(SkinFormViewTest, BannerFramesArePaintedByThePane)
{
    std::ofstream(m_root + "/skin/Pics/Banner.gif", std::ios::binary).write(kRedGif, sizeof kRedGif - 1);
    CTestPane& pane = Pane("Banner");
    EXPECT_EQ(pane.BannerRect(), (SkinRect{692, 7, 712, 27}));
    ASSERT_EQ(pane.Banner().GetFrameCount(), 1);
    EXPECT_EQ(pane.Surface().pixel(700, 15), kCold);
    pane.StartBanner();
    EXPECT_TRUE(pane.Banner().IsAnimating());
    ASSERT_TRUE(PumpUntil([&] { return pane.Surface().pixel(700, 15) == qRgb(255, 0, 0); }));
    EXPECT_EQ(pane.Surface().pixel(691, 15), kCold);
    EXPECT_EQ(pane.Surface().pixel(712, 15), kCold);
    // The banner takes the hand cursor, as a button does.
    MoveTo(&pane, QPoint(700, 15));
    EXPECT_EQ(pane.cursor().shape(), Qt::PointingHandCursor);
}

class SkinFormViewMixerTest : public SkinFormViewTest
{
protected:
    // Where the sliders of the fixture (120 pixels, thumb 12 wide) put their thumb for a position.
    static int ThumbXFor(uint32_t pos) { return std::max(0, int(120u * pos / 65535u) - 6); }
};

TEST_F(SkinFormViewMixerTest, SlidersAndMixerObjectsFromTheSection)
{
    m_mixer.lines = {{"Line", 0x1008}, {"Mic", 0x1003}, {"CD", 0x1005}, {"Mic 2", 0x1003}};
    m_mixer.inputLevel = 0x00019C40; // low word 40000
    m_mixer.outputLevel = 0x12345678;
    CTestPane& pane = Pane("TeacherBottom");
    ASSERT_NE(pane.MicSlider(), nullptr);
    ASSERT_NE(pane.SpeakerSlider(), nullptr);
    EXPECT_EQ(pane.MicSlider()->GetControlId(), CSkinFormView::kMicSliderId);
    EXPECT_EQ(pane.SpeakerSlider()->GetControlId(), CSkinFormView::kSpeakerSliderId);
    EXPECT_EQ(pane.MicSlider()->geometry(), QRect(40, 11, 120, 18));
    EXPECT_EQ(pane.SpeakerSlider()->toolTip(), QStringLiteral("Speaker"));
    // The last microphone line is the one controlled.
    EXPECT_EQ(m_mixer.inputLines, std::vector<uint32_t>{3});
    EXPECT_EQ(pane.MicSlider()->ThumbPos().x(), ThumbXFor(40000));
    EXPECT_EQ(pane.SpeakerSlider()->ThumbPos().x(), ThumbXFor(0x5678));
    EXPECT_EQ(m_mixer.outputEnables, 1);
    ASSERT_NE(pane.RecordingLevel(), nullptr);
    ASSERT_NE(pane.OutputLevel(), nullptr);
    // The mixer's own change moves the slider.
    ASSERT_NE(m_mixer.sink, nullptr);
    m_mixer.sink(0x10000 + 10000, m_mixer.sinkUser);
    EXPECT_EQ(pane.MicSlider()->ThumbPos().x(), ThumbXFor(10000));
    // A banner file that cannot be read leaves nothing to animate.
    pane.StartBanner();
    EXPECT_FALSE(pane.Banner().IsAnimating());
}

TEST_F(SkinFormViewMixerTest, SpeakerLevelChangesOnlyWhenTheDragEnds)
{
    CTestPane& pane = Pane("TeacherBottom");
    CAdjustButton_NetVideo* speaker = pane.SpeakerSlider();
    ASSERT_NE(speaker, nullptr);
    const LPARAM sender = reinterpret_cast<LPARAM>(speaker);
    pane.SendMessage(WM_SLIDERNOTIFY, SliderNotifyDragging | (1234u << 16), sender);
    EXPECT_TRUE(m_mixer.outputLevels.empty());
    pane.SendMessage(WM_SLIDERNOTIFY, SliderNotifyDragEnded | (1234u << 16), sender);
    EXPECT_EQ(m_mixer.outputLevels, std::vector<uint32_t>{1234});
    EXPECT_TRUE(m_mixer.inputLevels.empty());

    // A real drag of the microphone slider to its right end.
    CAdjustButton_NetVideo* mic = pane.MicSlider();
    const QPoint thumb = mic->ThumbPos() + QPoint(3, 3);
    Mouse(mic, QEvent::MouseButtonPress, thumb, Qt::LeftButton, Qt::LeftButton);
    Mouse(mic, QEvent::MouseMove, thumb + QPoint(500, 0), Qt::NoButton, Qt::LeftButton);
    Pump();
    EXPECT_TRUE(m_mixer.inputLevels.empty());
    Mouse(mic, QEvent::MouseButtonRelease, thumb + QPoint(500, 0), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(PumpUntil([&] { return !m_mixer.inputLevels.empty(); }));
    EXPECT_EQ(m_mixer.inputLevels, std::vector<uint32_t>{65535});
}

TEST_F(SkinFormViewMixerTest, SelectRecordingLineReplacesTheLevelObject)
{
    CTestPane& pane = Pane("TeacherBottom");
    m_mixer.inputLevel = 20000;
    pane.SelectRecordingLine(5);
    ASSERT_EQ(m_mixer.inputLines.size(), 2u);
    EXPECT_EQ(m_mixer.inputLines[1], 5u);
    EXPECT_EQ(pane.MicSlider()->ThumbPos().x(), ThumbXFor(20000));
    // Without a line found the level reads -1 and the slider stays.
    m_mixer.inputLevel = IMixerVolume::kNoLevel;
    pane.SelectRecordingLine(6);
    EXPECT_EQ(pane.MicSlider()->ThumbPos().x(), ThumbXFor(20000));
}

} // namespace
