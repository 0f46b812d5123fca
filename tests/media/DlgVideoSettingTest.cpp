#include "tests/media/FakeVideoHost.h"

#include "media/DlgVideoSetting.h"
#include "platform/desktop/MessageBox.h"

#include <gtest/gtest.h>

namespace {

TEST(DlgVideoSetting, PreviewTakesTheVideoSizeAndTheButtonsMoveBy)
{
    FakeVideoHost host;
    host.Env().VideoWidth = 320;
    host.Env().VideoHeight = 240;
    CDlgVideoSetting dialog;
    const QPoint reset = dialog.ResetButton()->pos();
    const QPoint cancel = dialog.CancelButton()->pos();
    const QSize base = dialog.Preview()->size();
    ASSERT_TRUE(dialog.InitDialog());
    EXPECT_EQ(dialog.Preview()->size(), QSize(320, 240));
    const QPoint growth(320 - base.width(), 240 - base.height());
    EXPECT_EQ(dialog.ResetButton()->pos(), reset + growth);
    EXPECT_EQ(dialog.CancelButton()->pos(), cancel + growth);
    EXPECT_TRUE(dialog.Capture().IsConnected());
    EXPECT_EQ(dialog.Capture().GetFrameSize(), QSize(320, 240));
    // "Reset" connects again and keeps the dialog.
    dialog.OnReset();
    EXPECT_TRUE(dialog.Capture().IsConnected());
}

TEST(DlgVideoSetting, ABusyDeviceDisablesReset)
{
    FakeVideoHost host;
    CScopedMessageBoxScript script;
    QWidget other;
    CVideoCapture busy;
    ASSERT_TRUE(busy.Create(&other, QRect(0, 0, 176, 144), 0, nullptr));
    CDlgVideoSetting dialog;
    EXPECT_FALSE(dialog.InitDialog());
    EXPECT_FALSE(dialog.ResetButton()->isEnabled());
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_EQ(script->Last().text, "Failed to initialize the video device!");
    EXPECT_EQ(script->Last().caption, "Error");
}

TEST(DlgVideoSetting, RunsModallyAndReleasesTheDevice)
{
    FakeVideoHost host;
    CScopedMessageBoxScript script;
    CDlgVideoSetting dialog;
    dialog.SetSourceRequest(1);
    script->SetDialogHandler([](QDialog&) { return -1; });
    dialog.Exec();
    // The source dialog ran as a modal dialog, then the setting dialog itself.
    EXPECT_GE(script->Count(), 2u);
    EXPECT_FALSE(dialog.Capture().IsConnected());
}

} // namespace
