// The control of a student's computer with the real input-hook library on a private X server: a lock
// command takes the keyboard, the mouse and the cursor from every window, an unlock, the end of the
// class or the frame's end gives them back; the program chooser lists the desktop's windows.

#include <gtest/gtest.h>

// Qt's and the client's headers go before Xlib's.
#include "FakeControlHost.h"
#include "classroom/ComputerControl.h"
#include "classroom/ControlCommands.h"
#include "classroom/ControlFeature.h"
#include "classroom/DlgSelectProgram.h"
#include "classroom/InputHookLibrary.h"
#include "platform/system/PowerControl.h"

#include "ui_DlgSelectProgram.h"

#include <QTreeWidget>

#include "tests/system/XInputProbe.h"
#include "tests/common/XvfbServer.h"

#include <filesystem>

namespace {

using namespace controltest;

constexpr int kSettleMs = 300;
constexpr uint32_t kTeacher = 1;
constexpr uint32_t kStudent = 201;

class ControlUnderXvfb : public testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<CXvfbServer>();
        if (!m_server->Ok())
            GTEST_SKIP() << "Xvfb could not be started";
        m_dir = std::filesystem::temp_directory_path() / ("orv-cx-" + std::to_string(getpid()));
        auto host = std::make_unique<FakeControlHost>(m_dir.string() + "/");
        m_host = host.get();
        m_host->env.m_self = User(kStudent, UserRoleStudent);
        m_host->env.SetOwnFlags(UserFlagLoggedIn);
        m_feature = std::make_unique<CControlFeature>(std::move(host), std::make_unique<CDryRunPowerControl>());
        m_feature->LoadInputHook(std::string(ORVANTA_BUILD_DIR) + "/bin/");
        ASSERT_TRUE(m_feature->Hook().IsLoaded());
        m_probe = std::make_unique<CXProbe>();
        m_user = std::make_unique<CXTestUser>();
        m_probe->MakeListener(100, 100, 300, 300);
    }
    void TearDown() override
    {
        m_feature.reset();
        m_probe.reset();
        m_user.reset();
        m_server.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    void Command(std::vector<uint8_t> bytes) { m_feature->OnComputerCommand(kTeacher, bytes.data(), bytes.size()); }

    // A key, a click and a move of the mouse; what the window got, and where the cursor went.
    CXProbe::Seen TryInput(int& x, int& y)
    {
        m_probe->Drain();
        m_user->Tap(XK_q);
        m_user->Click();
        m_user->MoveBy(30, 20);
        const CXProbe::Seen seen = m_probe->Collect(kSettleMs);
        m_user->Pointer(x, y);
        return seen;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<CXvfbServer> m_server;
    FakeControlHost* m_host = nullptr;
    std::unique_ptr<CControlFeature> m_feature;
    std::unique_ptr<CXProbe> m_probe;
    std::unique_ptr<CXTestUser> m_user;
};

TEST_F(ControlUnderXvfb, LockCommandHoldsInputAndUnlockGivesItBack)
{
    m_user->MoveTo(200, 200);
    Command({ComputerLock, 0});
    EXPECT_TRUE(m_feature->Computers().IsInputLocked());
    EXPECT_TRUE(m_feature->Computers().IsCursorHeld());
    int x = 0;
    int y = 0;
    const CXProbe::Seen locked = TryInput(x, y);
    EXPECT_EQ(locked.keys, 0);
    EXPECT_EQ(locked.buttons, 0);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 200);

    Command({ComputerUnlock});
    EXPECT_FALSE(m_feature->Computers().IsInputLocked());
    const CXProbe::Seen free = TryInput(x, y);
    EXPECT_EQ(free.keys, 1);
    EXPECT_EQ(free.buttons, 1);
    EXPECT_EQ(x, 230);
    EXPECT_EQ(y, 220);
    EXPECT_EQ(m_host->forum.messages, (std::vector<std::string>{"sysmsg 10 201 1", "sysmsg 10 201 0"}));
}

// The class reset (the teacher gone, the link lost) releases the hook and the cursor as the frame
// asks: HookLock (0), then the cursor.
TEST_F(ControlUnderXvfb, TheClassResetReleasesEverything)
{
    m_user->MoveTo(200, 200);
    Command({ComputerLock, 0});
    m_feature->HookLock(false);
    m_feature->ReleaseCursorClip();
    int x = 0;
    int y = 0;
    const CXProbe::Seen free = TryInput(x, y);
    EXPECT_EQ(free.keys, 1);
    EXPECT_EQ(free.buttons, 1);
    EXPECT_EQ(x, 230);
}

// The frame's end frees the library, and with it every grab; a remote tutoring that started the hook
// as well does not keep the lock once the lock's own stop came.
TEST_F(ControlUnderXvfb, FreeingTheHookLetsGoOfTheLock)
{
    m_user->MoveTo(200, 200);
    m_feature->StartHook(); // a tutoring
    Command({ComputerLock, 0});
    m_feature->FreeInputHook();
    int x = 0;
    int y = 0;
    const CXProbe::Seen free = TryInput(x, y);
    EXPECT_EQ(free.keys, 1);
    EXPECT_EQ(free.buttons, 1);
}

TEST_F(ControlUnderXvfb, ProgramChooserListsTheDesktopsWindows)
{
    Display* d = m_probe->display();
    auto window = [d](const char* title) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
        if (title)
            XStoreName(d, w, title);
        XMapWindow(d, w);
        return w;
    };
    const Window own = window("Lumivarenta");
    const Window editor = window("Editor");
    window(nullptr);
    XSync(d, False);

    CDlgSelectProgram chooser(own);
    ASSERT_EQ(chooser.RowCount(), 1);
    QTreeWidget* list = chooser.findChild<QTreeWidget*>("programList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Editor");

    chooser.OnOK();
    EXPECT_EQ(chooser.ChosenWindow(), 0u);
    EXPECT_NE(chooser.result(), QDialog::Accepted);
    list->setCurrentItem(list->topLevelItem(0));
    chooser.OnOK();
    EXPECT_EQ(chooser.ChosenWindow(), uintptr_t(editor));
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
}

} // namespace
