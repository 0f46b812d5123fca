// Lock, unlock, restart and shut-down: the teacher's packets with their order and spacing for each
// command and selection, and what a student's client does with each command.

#include "FakeControlHost.h"

#include "classroom/ComputerControl.h"
#include "classroom/ControlCommands.h"
#include "classroom/DlgLockScreen.h"
#include "classroom/InputHookLibrary.h"
#include "core/session/GroupSendQueue.h"
#include "platform/desktop/MessageBox.h"
#include "platform/system/PowerControl.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace controltest;

constexpr uint32_t kTeacher = 1;
constexpr uint32_t kAssistant = 2;
constexpr uint32_t kStudentA = 201;
constexpr uint32_t kStudentB = 202;

// The group header to group 6 from the teacher with the computer command word: routing word
// 0x01230000, group 6, sender 1, inner word 0x01341B00, sender 1.
const std::string kHeader = "00002301" "06000000" "01000000" "001b3401" "01000000";

class RecordingPower : public IPowerControl
{
public:
    PowerAnswer Check(PowerAction action) override
    {
        log.push_back(std::string("check ") + (action == PowerAction::Reboot ? "reboot" : "poweroff"));
        return check;
    }
    PowerAnswer Request(PowerAction action) override
    {
        log.push_back(std::string("request ") + (action == PowerAction::Reboot ? "reboot" : "poweroff"));
        return request;
    }
    bool TakesEffect() const override { return takesEffect; }
    PowerAnswer check{true, {}};
    bool takesEffect = true;
    PowerAnswer request{true, {}};
    std::vector<std::string>& log;
    explicit RecordingPower(std::vector<std::string>& shared) : log(shared) {}
};

class ComputerControlTest : public testing::Test
{
protected:
    ComputerControlTest()
        : m_dir(std::filesystem::temp_directory_path() / ("orv-cc-" + std::to_string(getpid()))),
          host(m_dir.string() + "/"),
          groups(host, [this](uint32_t ms, std::function<void()> work) { host.After(ms, std::move(work)); })
    {
        auto recording = std::make_unique<RecordingPower>(powerLog);
        power = recording.get();
        control = std::make_unique<CComputerControl>(host, hook, groups, std::move(recording));
        host.SetRoster({User(kTeacher, UserRoleTeacher), User(kAssistant, UserRoleAssistant),
                        User(kStudentA, UserRoleStudent), User(kStudentB, UserRoleStudent)});
    }
    ~ComputerControlTest() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    void AsTeacher()
    {
        host.env.m_self = User(kTeacher, UserRoleTeacher);
    }
    void AsStudent(uint32_t flags = UserFlagLoggedIn)
    {
        host.env.m_self = User(kStudentA, UserRoleStudent);
        host.env.SetOwnFlags(flags);
    }

    std::filesystem::path m_dir;
    FakeControlHost host;
    CGroupSendQueue groups;
    CInputHookLibrary hook; // not loaded: the library is missing here
    std::vector<std::string> powerLog;
    RecordingPower* power = nullptr;
    std::unique_ptr<CComputerControl> control;
    CScopedMessageBoxScript boxes;
};

struct SendCase
{
    const char* name;
    unsigned command;
    std::vector<uint32_t> selected;
    std::vector<std::string> expected;
};

class ComputerCommandPackets : public ComputerControlTest, public testing::WithParamInterface<SendCase>
{
};

// Flags first, then the group, the command 500 ms later and the group's end 300 ms after that; only
// students are ever targets.
TEST_P(ComputerCommandPackets, AreSentInOrderAndSpacing)
{
    const SendCase& c = GetParam();
    AsTeacher();
    host.selected = c.selected;
    ASSERT_TRUE(control->OnMenuCommand(c.command));
    host.Advance(2000);
    EXPECT_EQ(host.log, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComputerCommandPackets,
    testing::Values(
        SendCase{"LockOne",
                 ID_LOCK_COMPUTER,
                 {kStudentA},
                 {"@0 flag 201 0x200 1", "@0 group+ 6 [201]", "@500 send " + kHeader + "0000", "@800 group- 6"}},
        SendCase{"LockAndBlackWithNobodySelected",
                 ID_LOCK_AND_BLACK,
                 {},
                 {"@0 flag 201 0x200 1", "@0 flag 202 0x200 1", "@0 group+ 6 [201,202]",
                  "@500 send " + kHeader + "0001", "@800 group- 6"}},
        SendCase{"LockAllMemberLeavesOutTeacherAndAssistant",
                 ID_LOCK_COMPUTER,
                 {kTeacher, kAssistant, kStudentA, kStudentB},
                 {"@0 flag 201 0x200 1", "@0 flag 202 0x200 1", "@0 group+ 6 [201,202]",
                  "@500 send " + kHeader + "0000", "@800 group- 6"}},
        SendCase{"Unlock",
                 ID_UNLOCK_COMPUTER,
                 {kStudentB},
                 {"@0 flag 202 0x200 0", "@0 group+ 6 [202]", "@500 send " + kHeader + "01", "@800 group- 6"}},
        SendCase{"Restart", ID_RESTART_COMPUTER, {kStudentA}, {"@0 group+ 6 [201]", "@500 send " + kHeader + "02", "@800 group- 6"}},
        SendCase{"ShutDown",
                 ID_SHUT_DOWN_COMPUTER,
                 {kStudentA, kStudentB},
                 {"@0 group+ 6 [201,202]", "@500 send " + kHeader + "03", "@800 group- 6"}},
        SendCase{"OnlyTheAssistantSelected", ID_SHUT_DOWN_COMPUTER, {kAssistant}, {}},
        SendCase{"AnIdNotInTheRoster", ID_LOCK_COMPUTER, {999}, {}}),
    [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// Two commands in quick succession share group 6: the second waits for the first to end.
TEST_F(ComputerControlTest, ASecondCommandWaitsForTheGroupOfTheFirst)
{
    AsTeacher();
    host.selected = {kStudentA};
    control->SendComputerCommand(ComputerLock, uint8_t{0});
    host.selected = {kStudentB};
    host.Advance(100);
    control->SendComputerCommand(ComputerUnlock, std::nullopt);
    host.Advance(3000);
    EXPECT_EQ(host.log, (std::vector<std::string>{"@0 flag 201 0x200 1", "@0 group+ 6 [201]",
                                                  "@100 flag 202 0x200 0", "@500 send " + kHeader + "0000",
                                                  "@800 group- 6", "@800 group+ 6 [202]",
                                                  "@1300 send " + kHeader + "01", "@1600 group- 6"}));
}

TEST_F(ComputerControlTest, OtherIdsAreNoMenuCommand)
{
    EXPECT_FALSE(control->OnMenuCommand(ID_REMOTE_COMMAND));
    EXPECT_TRUE(host.log.empty());
}

// ---- the student's side ----

TEST_F(ComputerControlTest, LockAndBlackShowsTheLockScreenAndSaysSo)
{
    AsStudent();
    CDlgLockScreen lockScreen;
    control->SetLockScreen(&lockScreen);
    const uint8_t lock[] = {ComputerLock, 1};
    control->OnComputerCommand(kTeacher, lock, sizeof(lock));
    EXPECT_TRUE(lockScreen.HasWindow());
    EXPECT_EQ(host.forum.messages, (std::vector<std::string>{"sysmsg 10 201 1"}));

    // A second lock repeats the steps on the same windows.
    const size_t windows = lockScreen.Windows().size();
    control->OnComputerCommand(kTeacher, lock, sizeof(lock));
    EXPECT_EQ(lockScreen.Windows().size(), windows);

    const uint8_t unlock[] = {ComputerUnlock};
    control->OnComputerCommand(kTeacher, unlock, sizeof(unlock));
    EXPECT_FALSE(lockScreen.HasWindow());
    EXPECT_EQ(host.forum.messages.back(), "sysmsg 10 201 0");
    EXPECT_FALSE(control->IsCursorHeld());
}

TEST_F(ComputerControlTest, LockWithoutBlackLeavesTheScreenAlone)
{
    AsStudent();
    CDlgLockScreen lockScreen;
    control->SetLockScreen(&lockScreen);
    for (const std::vector<uint8_t>& lock : {std::vector<uint8_t>{ComputerLock, 0}, std::vector<uint8_t>{ComputerLock}}) {
        control->OnComputerCommand(kTeacher, lock.data(), lock.size());
        EXPECT_FALSE(lockScreen.HasWindow());
    }
    EXPECT_EQ(host.forum.messages, (std::vector<std::string>{"sysmsg 10 201 1", "sysmsg 10 201 1"}));
}

TEST_F(ComputerControlTest, UnlockWithoutALockOnlySaysSo)
{
    AsStudent();
    const uint8_t unlock[] = {ComputerUnlock};
    control->OnComputerCommand(kTeacher, unlock, sizeof(unlock));
    EXPECT_EQ(host.forum.messages, (std::vector<std::string>{"sysmsg 10 201 0"}));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(ComputerControlTest, ATeachersOrAssistantsOwnMachineTakesNoComputerCommand)
{
    for (uint32_t role : {UserRoleTeacher, UserRoleAssistant}) {
        host.env.m_self = User(kAssistant, role);
        host.env.SetOwnFlags(UserFlagLoggedIn);
        for (uint8_t op : {ComputerLock, ComputerRestart, ComputerShutDown}) {
            const uint8_t command[] = {op, 1};
            control->OnComputerCommand(kTeacher, command, sizeof(command));
        }
    }
    host.Advance(2000);
    EXPECT_TRUE(host.forum.messages.empty());
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(powerLog.empty());
}

struct PowerCase
{
    const char* name;
    uint8_t op;
    uint32_t ownFlags;
    PowerAnswer check;
    PowerAnswer request;
    bool takesEffect;
    std::vector<std::string> hostLog;      // a second after the request
    std::vector<std::string> hostLogLater; // what follows once the program outlived the request
    std::vector<std::string> powerLog;
    std::string box; // the message the student sees, empty for none
};

class PowerCommands : public ComputerControlTest, public testing::WithParamInterface<PowerCase>
{
};

// Logged in: the logout first, the power request 500 ms later. A restart or shut-down that does not
// come (refused, a dry run, or a client still running a minute after the system took the request)
// brings the student back into the class and says why; a refusal known beforehand leaves the
// student logged in.
TEST_P(PowerCommands, LogOutFirstAndComeBackWhenTheComputerStaysOn)
{
    const PowerCase& c = GetParam();
    AsStudent(c.ownFlags);
    power->check = c.check;
    power->request = c.request;
    power->takesEffect = c.takesEffect;
    const uint8_t command[] = {c.op};
    control->OnComputerCommand(kTeacher, command, 1);
    host.Advance(499);
    EXPECT_EQ(powerLog.size(), c.powerLog.empty() ? 0u : 1u) << "nothing asked before the wait";
    host.Advance(1000);
    EXPECT_EQ(host.log, c.hostLog);
    EXPECT_EQ(powerLog, c.powerLog);
    host.Advance(kPowerDoneWaitMs);
    std::vector<std::string> all = c.hostLog;
    all.insert(all.end(), c.hostLogLater.begin(), c.hostLogLater.end());
    EXPECT_EQ(host.log, all);
    if (c.box.empty()) {
        EXPECT_EQ(boxes->Count(), 0u);
    } else {
        ASSERT_EQ(boxes->Count(), 1u);
        EXPECT_EQ(boxes->Last().text, c.box);
    }
    EXPECT_EQ(host.PendingWaits(), 0u);
}

const std::string kLater = "@" + std::to_string(kPowerLogoutWaitMs + kPowerDoneWaitMs) + " log in again";

INSTANTIATE_TEST_SUITE_P(
    Table, PowerCommands,
    testing::Values(PowerCase{"RestartThatNeverCame",
                              ComputerRestart,
                              UserFlagLoggedIn,
                              {true, {}},
                              {true, {}},
                              true,
                              {"@0 logout"},
                              {kLater},
                              {"check reboot", "request reboot"},
                              "The system did not restart this computer."},
                    PowerCase{"ShutDownThatNeverCame",
                              ComputerShutDown,
                              UserFlagLoggedIn,
                              {true, {}},
                              {true, {}},
                              true,
                              {"@0 logout"},
                              {kLater},
                              {"check poweroff", "request poweroff"},
                              "The system did not shut this computer down."},
                    PowerCase{"RestartWhileNotLoggedIn",
                              ComputerRestart,
                              0,
                              {true, {}},
                              {true, {}},
                              true,
                              {},
                              {},
                              {"check reboot", "request reboot"},
                              "The system did not restart this computer."},
                    PowerCase{"DryRun",
                              ComputerRestart,
                              UserFlagLoggedIn,
                              {true, {}},
                              {true, {}},
                              false,
                              {"@0 logout", "@500 log in again"},
                              {},
                              {"check reboot", "request reboot"},
                              "This computer was not restarted: restart and shut-down are only logged here "
                              "(ORVANTA_POWER_DRY_RUN=1)."},
                    PowerCase{"RefusedBeforehand",
                              ComputerRestart,
                              UserFlagLoggedIn,
                              {false, "This computer can only be restarted with a password."},
                              {true, {}},
                              true,
                              {},
                              {},
                              {"check reboot"},
                              "This computer can only be restarted with a password."},
                    PowerCase{"RefusedWhenAsked",
                              ComputerShutDown,
                              UserFlagLoggedIn,
                              {true, {}},
                              {false, "The system's login manager refused: busy"},
                              true,
                              {"@0 logout", "@500 log in again"},
                              {},
                              {"check poweroff", "request poweroff"},
                              "The system's login manager refused: busy"}),
    [](const testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

// Shown boxes of the program (not the script's records).
std::vector<QMessageBox*> ShownBoxes()
{
    QCoreApplication::processEvents();
    std::vector<QMessageBox*> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            shown.push_back(box);
    return shown;
}

// A teacher-role member that asks again and again for restarts that do not come leaves one box with
// the newest reason, and no box waits inside another: each command returns at once.
TEST_F(ComputerControlTest, RestartsThatDoNotComeShareOneBox)
{
    SetMessageBoxScript(nullptr); // real boxes; the fixture's script comes back at the end
    // A modal box would hold the test in its loop: this ends each one and counts it.
    int modalLoops = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++modalLoops;
            modal->close();
        }
    });
    closer.start(0);
    AsStudent();
    power->takesEffect = false;
    const uint8_t restart[] = {ComputerRestart};
    const uint8_t shutDown[] = {ComputerShutDown};
    for (int i = 0; i < 30; ++i) {
        control->OnComputerCommand(kTeacher, i % 2 ? shutDown : restart, 1);
        host.Advance(1000);
        host.env.SetOwnFlags(UserFlagLoggedIn);
    }
    std::vector<QMessageBox*> shown = ShownBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text().toStdString(),
              "This computer was not shut down: restart and shut-down are only logged here (ORVANTA_POWER_DRY_RUN=1).");
    EXPECT_EQ(powerLog.size(), 60u) << "every command was carried out";
    EXPECT_EQ(modalLoops, 0);

    // A refusal known beforehand takes the same box.
    power->check = {false, "This computer can only be restarted with a password."};
    control->OnComputerCommand(kTeacher, restart, 1);
    shown = ShownBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text().toStdString(), "This computer can only be restarted with a password.");
    EXPECT_EQ(shown[0]->icon(), QMessageBox::Critical);

    // Answered, it goes; the next notice opens a box again.
    shown[0]->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(ShownBoxes().empty());
    control->OnComputerCommand(kTeacher, restart, 1);
    EXPECT_EQ(ShownBoxes().size(), 1u);
    for (QMessageBox* box : ShownBoxes())
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetMessageBoxScript(&boxes.Script());
}

// Once back after a restart that did not come, the next restart command is carried out again.
TEST_F(ComputerControlTest, ARestartThatDidNotComeCanBeAskedAgain)
{
    AsStudent();
    power->takesEffect = false;
    const uint8_t command[] = {ComputerRestart};
    control->OnComputerCommand(kTeacher, command, 1);
    host.Advance(1000);
    host.env.SetOwnFlags(UserFlagLoggedIn); // logged in again
    control->OnComputerCommand(kTeacher, command, 1);
    host.Advance(1000);
    EXPECT_EQ(powerLog, (std::vector<std::string>{"check reboot", "request reboot", "check reboot", "request reboot"}));
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"@0 logout", "@500 log in again", "@1000 logout", "@1500 log in again"}));
}

TEST_F(ComputerControlTest, UnknownOpsAndEmptyCommandsDoNothing)
{
    AsStudent();
    const uint8_t command[] = {7, 1};
    control->OnComputerCommand(kTeacher, command, sizeof(command));
    control->OnComputerCommand(kTeacher, nullptr, 0);
    host.Advance(2000);
    EXPECT_TRUE(host.forum.messages.empty());
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(powerLog.empty());
}

} // namespace
