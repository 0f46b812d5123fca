#include "core/frame/ToolBarView.h"

#include "SkinTestUtil.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace skintest;

const char* const kBar = R"([TeacherToolBar]
Browser=282 5 462 29
Count=10
Button0=32776 4 5 28 29 1 0 1 Whiteboard
Button1=32777 30 5 54 29 1 0 1 Courseware
Button2=32792 56 5 80 29 1 0 1 Screen-view
Button3=32798 90 5 114 29 1 0 1 Full-screen
Button4=32797 116 5 140 29 1 0 1 Stretch
Button5=32783 150 5 174 29 0 0 1 Back
Button6=32787 464 5 488 29 0 0 1 Go
Button7=32791 498 5 522 29 1 0 1 Discussion
Button8=32818 532 5 556 29 1 0 0 Master-control
Button9=32791 560 5 580 29 1 0 1 Again

[Bare]
Count=0
)";

class ToolBarViewTest : public SkinFixture
{
protected:
    void SetUp() override
    {
        SkinFixture::SetUp();
        m_file = WriteLayout(kBar);
        // The normal picture: 100 columns, the stretch columns 60 to 70 coloured apart, the last
        // columns too, so the stretched background can be told from a plain copy.
        m_normal = QImage(100, 34, QImage::Format_RGB32);
        m_normal.fill(kCold);
        for (int y = 0; y < 34; ++y) {
            for (int x = 60; x < 70; ++x)
                m_normal.setPixel(x, y, qRgb(0, 200, 0));
            for (int x = 90; x < 100; ++x)
                m_normal.setPixel(x, y, qRgb(200, 200, 0));
        }
        m_env->m_toolBarStretchFrom = 60;
        m_env->m_toolBarStretchTo = 70;
    }
    void TearDown() override
    {
        m_bar.reset();
        SkinFixture::TearDown();
    }

    CToolBarView& Bar(const QImage* normal, int width, const char* section = "TeacherToolBar")
    {
        m_bar = std::make_unique<CToolBarView>(*m_env, nullptr);
        m_bar->SetCommandTarget(&m_target);
        m_bar->SetBackground(&m_hot, normal, QRect());
        m_bar->resize(width, normal->height());
        m_bar->LoadButtons(section, m_file);
        m_bar->show();
        Pump();
        return *m_bar;
    }

    std::string m_file;
    QImage m_normal;
    std::unique_ptr<CToolBarView> m_bar;
};

TEST_F(ToolBarViewTest, LoadsButtonsAndStartsOnTheWhiteboard)
{
    CToolBarView& bar = Bar(&m_cold, 1024);
    EXPECT_EQ(bar.NormalHeight(), 640);
    ASSERT_EQ(bar.Buttons().size(), 9u);
    // Two lines with one command: one button, with the later line's rectangle and kind.
    const SkinButton* discussion = bar.FindButton(32791);
    EXPECT_EQ(discussion->rect, (SkinRect{560, 5, 580, 29}));
    EXPECT_EQ(bar.Buttons()[7]->command, 32791u);
    EXPECT_EQ(bar.ToolTipAt(QPoint(10, 10)), QStringLiteral("Whiteboard"));
    EXPECT_EQ(bar.FindButton(32776)->checked, 1u);
    EXPECT_EQ(bar.FindButton(32792)->enabled, 0);
    EXPECT_EQ(bar.FindButton(32798)->enabled, 0);
    EXPECT_EQ(bar.FindButton(32783)->enabled, 0);
    ASSERT_NE(bar.AddressBox(), nullptr);
    EXPECT_FALSE(bar.AddressBox()->isEnabled());
    const QImage img = Grab(&bar);
    EXPECT_EQ(img.pixel(10, 10), kHot);  // down toggle
    EXPECT_EQ(img.pixel(40, 10), kCold); // courseware, up
}

TEST_F(ToolBarViewTest, DisabledButtonGetsNoHighlightAndSendsNothing)
{
    CToolBarView& bar = Bar(&m_cold, 1024);
    MoveTo(&bar, QPoint(540, 10));
    EXPECT_EQ(bar.HotIndex(), -1);
    Click(&bar, QPoint(540, 10));
    Pump();
    EXPECT_TRUE(m_target.commands.empty());
    EXPECT_EQ(bar.Surface().pixel(540, 10), kCold);
    EXPECT_NE(bar.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ToolBarViewTest, ToggleClickedTwiceReturnsAndPostsTwice)
{
    CToolBarView& bar = Bar(&m_cold, 1024);
    SkinButton* b = bar.FindButton(32791);
    ASSERT_EQ(b->checked, 0u);
    Click(&bar, QPoint(570, 10));
    EXPECT_EQ(b->checked, 1u);
    Click(&bar, QPoint(570, 10));
    EXPECT_EQ(b->checked, 0u);
    ASSERT_TRUE(PumpUntil([&] { return m_target.commands.size() >= 2; }));
    EXPECT_EQ(m_target.commands, (std::vector<UINT>{32791, 32791}));
}

TEST_F(ToolBarViewTest, CoursewareEnablesBrowserButtonsAndHover)
{
    CToolBarView& bar = Bar(&m_cold, 1024);
    MoveTo(&bar, QPoint(40, 10));
    EXPECT_EQ(bar.HotIndex(), 1);
    EXPECT_EQ(bar.Surface().pixel(40, 10), kHot);
    Click(&bar, QPoint(40, 10));
    EXPECT_EQ(bar.FindButton(32777)->checked, 1u);
    EXPECT_EQ(bar.FindButton(32776)->checked, 0u);
    EXPECT_EQ(bar.FindButton(32798)->enabled, 0);
    EXPECT_EQ(bar.FindButton(32797)->enabled, 0);
    EXPECT_EQ(bar.FindButton(32783)->enabled, 1);
    EXPECT_EQ(bar.FindButton(32787)->enabled, 1);
    EXPECT_TRUE(bar.AddressBox()->isEnabled());
    EXPECT_EQ(bar.Surface().pixel(10, 10), kCold); // the whiteboard button went up
    MoveTo(&bar, QPoint(700, 30));
    EXPECT_EQ(bar.Surface().pixel(40, 10), kHot); // a down toggle keeps its look
}

TEST_F(ToolBarViewTest, StudentUnderMasterControlKeepsBrowserState)
{
    m_env->m_self.role = UserRoleStudent;
    CToolBarView& bar = Bar(&m_cold, 1024);
    m_env->m_masterMode = 1;
    Click(&bar, QPoint(40, 10));
    EXPECT_EQ(bar.FindButton(32777)->checked, 1u);
    EXPECT_EQ(bar.FindButton(32783)->enabled, 0);
    EXPECT_FALSE(bar.AddressBox()->isEnabled());
    // A speaker is not held back.
    m_env->SetOwnFlags(m_env->OwnFlags() | 0x1000);
    Click(&bar, QPoint(10, 10));
    Click(&bar, QPoint(40, 10));
    EXPECT_EQ(bar.FindButton(32783)->enabled, 1);
    EXPECT_TRUE(bar.AddressBox()->isEnabled());
}

TEST_F(ToolBarViewTest, EnterInAddressBoxSendsGo)
{
    CToolBarView& bar = Bar(&m_cold, 1024);
    bar.SetAddressText("http://127.0.0.1/page.htm");
    EXPECT_EQ(bar.GetAddressText(), "http://127.0.0.1/page.htm");
    KeyUp(bar.AddressBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(m_target.commands, std::vector<UINT>{32787});
}

TEST_F(ToolBarViewTest, NarrowBarShowsLeftPartUnstretched)
{
    CToolBarView& bar = Bar(&m_normal, 80, "Bare");
    EXPECT_EQ(bar.GetAddressText(), "");
    const QImage img = Grab(&bar);
    EXPECT_EQ(img.pixel(65, 5), qRgb(0, 200, 0));
    EXPECT_EQ(img.pixel(75, 5), kCold);
}

TEST_F(ToolBarViewTest, WideBarStretchesTheMiddleColumns)
{
    CToolBarView& bar = Bar(&m_normal, 300, "Bare");
    const QImage img = Grab(&bar);
    // 0-59 as is; 60-69 stretched over M = 300 - 100 + 10 = 210 columns; 70-99 at x = 270.
    EXPECT_EQ(img.pixel(59, 5), kCold);
    EXPECT_EQ(img.pixel(60, 5), qRgb(0, 200, 0));
    EXPECT_EQ(img.pixel(269, 5), qRgb(0, 200, 0));
    EXPECT_EQ(img.pixel(270, 5), kCold);
    EXPECT_EQ(img.pixel(289, 5), kCold);
    EXPECT_EQ(img.pixel(290, 5), qRgb(200, 200, 0));
    EXPECT_EQ(img.pixel(299, 5), qRgb(200, 200, 0));
}

TEST_F(ToolBarViewTest, DiscussionToggleFlipsWithoutSplitter)
{
    CToolBarView& bar = Bar(&m_cold, 1024);
    EXPECT_EQ(bar.IsDiscussionHidden(), 0);
    bar.ToggleDiscussionRow();
    EXPECT_EQ(bar.IsDiscussionHidden(), 1);
    bar.ToggleDiscussionRow();
    EXPECT_EQ(bar.IsDiscussionHidden(), 0);
}

} // namespace
