// The staged skins in a running frame: switching from Normal to Dark repaints the skinned panes
// and the button bar, and switching back gives the Normal pictures again.

#include "tests/common/FrameFixture.h"

#include "core/frame/BottomView.h"
#include "core/frame/SeatView.h"
#include "core/frame/SkinPalette.h"
#include "core/frame/ToolBarView.h"
#include "core/frame/TopView.h"

#include <QDialog>

#include <algorithm>
#include <optional>

namespace {

namespace fs = std::filesystem;
using frametest::Pump;

const fs::path kStagedSkins = ORVANTA_BUILD_DIR "/bin/Skin";

// The share of pixels that differ clearly between two pictures of one size.
double ChangedShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 30)
                ++changed;
        }
    }
    return double(changed) / (a.width() * a.height());
}

class SkinSwitchTest : public frametest::FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::error_code ec;
        if (!fs::is_directory(kStagedSkins / "Normal", ec) || !fs::is_directory(kStagedSkins / "Dark", ec))
            GTEST_FAIL() << "the build stages Normal and Dark in " << kStagedSkins;
        fs::copy(kStagedSkins, m_programDir.toStdString() + "/Skin", fs::copy_options::recursive);
    }

    void Show(uint32_t role)
    {
        MakeFrame(role, "Normal");
        m_frame->show();
        Pump(150);
    }

    UINT SkinCommand(const std::string& name) const
    {
        const auto& names = m_env->m_skinNames;
        const auto it = std::find(names.begin(), names.end(), name);
        EXPECT_NE(it, names.end()) << name;
        return ID_SKIN_FIRST + UINT(it - names.begin());
    }

    struct Shots
    {
        QImage top, seat, bottom, toolBar;
    };
    Shots Grab() const
    {
        return {m_frame->TopView()->grab().toImage(), m_frame->SeatView()->grab().toImage(),
                m_frame->BottomView()->grab().toImage(), g_pToolBarView->grab().toImage()};
    }
};

TEST_F(SkinSwitchTest, DarkRepaintsThePanesAndNormalComesBack)
{
    for (uint32_t role : {UserRoleTeacher, UserRoleStudent}) {
        Show(role);
        ASSERT_NE(g_pToolBarView, nullptr);
        const Shots normal = Grab();
        CScopedMessageBoxScript boxes;
        m_frame->SendMessage(WM_COMMAND, SkinCommand("Dark"));
        Pump(150);
        EXPECT_EQ(boxes->Count(), 0u) << boxes->Last().text;
        EXPECT_EQ(m_env->CurSkin, "Dark");
        const Shots dark = Grab();
        EXPECT_GT(ChangedShare(normal.top, dark.top), 0.5) << role;
        EXPECT_GT(ChangedShare(normal.bottom, dark.bottom), 0.5) << role;
        EXPECT_GT(ChangedShare(normal.seat, dark.seat), 0.2) << role;
        EXPECT_GT(ChangedShare(normal.toolBar, dark.toolBar), 0.5) << role;

        m_frame->SendMessage(WM_COMMAND, SkinCommand("Normal"));
        Pump(150);
        const Shots back = Grab();
        EXPECT_LT(ChangedShare(normal.top, back.top), 0.01) << role;
        EXPECT_LT(ChangedShare(normal.seat, back.seat), 0.01) << role;
        EXPECT_LT(ChangedShare(normal.toolBar, back.toolBar), 0.01) << role;
        m_frame.reset();
        m_session.reset();
        g_env = nullptr;
        m_env.reset();
    }
}

// A dialog open over the frame takes the colours of the skin switched to, and so does one opened
// afterwards.
TEST_F(SkinSwitchTest, DialogsFollowTheSkinSwitchedTo)
{
    Show(UserRoleTeacher);
    const auto dialogColour = [](const char* skin) {
        const std::optional<QPalette> p = ReadSkinPalette((kStagedSkins / skin / "1024.ini").string());
        return p ? p->color(QPalette::Window) : QColor();
    };
    ApplySkinPalette(ReadSkinPalette(m_env->m_skinIniPath));
    QDialog open(m_frame.get());
    open.show();
    EXPECT_EQ(open.palette().color(QPalette::Window), dialogColour("Normal"));
    m_frame->SendMessage(WM_COMMAND, SkinCommand("Dark"));
    Pump(50);
    EXPECT_NE(dialogColour("Dark"), dialogColour("Normal"));
    EXPECT_EQ(open.palette().color(QPalette::Window), dialogColour("Dark"));
    QDialog later(m_frame.get());
    later.show();
    EXPECT_EQ(later.palette().color(QPalette::Window), dialogColour("Dark"));
    ApplySkinPalette(std::nullopt);
}

// The lesson's play, stop and pause buttons keep the enabled state the player gave them through a
// skin switch and back, for the teacher and the student: a switch reloads the buttons' places, not
// their states.
TEST_F(SkinSwitchTest, TheLessonButtonsKeepTheirStatesThroughASwitch)
{
    for (uint32_t role : {UserRoleTeacher, UserRoleStudent}) {
        Show(role);
        struct Button
        {
            CommandPane pane;
            UINT id;
        };
        const Button buttons[] = {{CommandPane::Bottom, ID_COURSE_PLAY},
                                  {CommandPane::Bottom, ID_COURSE_STOP},
                                  {CommandPane::Seat, ID_COURSE_PAUSE}};
        const auto state = [&](const Button& b) {
            CSkinFormView* view = b.pane == CommandPane::Bottom ? static_cast<CSkinFormView*>(m_frame->BottomView())
                                                                : static_cast<CSkinFormView*>(m_frame->SeatView());
            const SkinButton* button = view->FindButton(b.id);
            return button ? button->enabled : -1;
        };
        // Stop alone enabled, as while a lesson plays.
        for (const Button& b : buttons)
            m_frame->SetPaneButtonEnabled(b.pane, b.id, b.id == ID_COURSE_STOP);
        for (const char* skin : {"Dark", "Normal"}) {
            m_frame->SendMessage(WM_COMMAND, SkinCommand(skin));
            Pump(50);
            for (const Button& b : buttons)
                EXPECT_EQ(state(b), b.id == ID_COURSE_STOP ? 1 : 0) << role << " " << skin << " " << b.id;
        }
        m_frame.reset();
        m_session.reset();
        g_env = nullptr;
        m_env.reset();
    }
}

} // namespace
