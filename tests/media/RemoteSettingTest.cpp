#include "core/frame/StudentListCtrl.h"
#include "media/DlgRemoteSetting.h"
#include "media/ScreenCommands.h"
#include "media/ScreenFrameCommands.h"
#include "platform/desktop/MessageBox.h"
#include "tests/core/ScreenFakes.h"
#include "tests/media/MediaTestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

class RemoteSettingTest : public MediaTestEnv
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        MediaTestEnv::SetUp();
        AddUser(kOwnId, UserRoleTeacher);
        AddUser(11, UserRoleStudent);
        AddUser(12, UserRoleStudent);
        UserRecord computer;
        computer.id = kCastComputerId;
        computer.loginName = "cast";
        m_env->m_userList.AddUser(computer);
        m_list = std::make_unique<CStudentListCtrl>(*m_env, nullptr);
        m_list->FillUsers();
    }
    void TearDown() override
    {
        m_list.reset();
        MediaTestEnv::TearDown();
    }
    void Select(std::vector<uint32_t> ids)
    {
        std::vector<int> rows;
        for (uint32_t id : ids)
            rows.push_back(id == 0 ? 0 : m_list->FindUserRow(id));
        m_list->SelectRows(rows);
    }
    static Bytes Payload(const Bytes& packet) { return Bytes(packet.begin() + 20, packet.end()); }

    FakeMediaLink m_link;
    std::unique_ptr<CStudentListCtrl> m_list;
};

TEST_F(RemoteSettingTest, AllMemberWithAPresetIsOnePacketToTheClass)
{
    CScopedMessageBoxScript script;
    Select({0});
    ScreenFrameCommands::OnRemoteSetting(ID_REMOTE_SETTING_FIRST + 3, *m_env, *m_list, m_link);
    EXPECT_EQ(m_link.log, std::vector<std::string>{"session 01342300 to group FFFFFFFD"});
    EXPECT_EQ(Payload(m_link.session[0]), Bytes{3});
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_EQ(script->Last().text, "The setting has sended to the student!");
}

TEST_F(RemoteSettingTest, OneStudentGetsAUserHeaderAndNoSelectionSendsNothing)
{
    CScopedMessageBoxScript script;
    Select({});
    ScreenFrameCommands::OnRemoteSetting(ID_REMOTE_SETTING_FIRST, *m_env, *m_list, m_link);
    EXPECT_TRUE(m_link.log.empty());
    EXPECT_EQ(script->Count(), 0u);
    Select({12});
    ScreenFrameCommands::OnRemoteSetting(ID_REMOTE_SETTING_FIRST + 6, *m_env, *m_list, m_link);
    EXPECT_EQ(m_link.log, std::vector<std::string>{"session 01342300 to user 0000000C"});
    EXPECT_EQ(Payload(m_link.session[0]), Bytes{6});
}

TEST_F(RemoteSettingTest, TwoStudentsWithTheDialogGoThroughAGroupWithItsWaits)
{
    CScopedMessageBoxScript script;
    script->SetDialogHandler([](QDialog& dialog) {
        auto& d = static_cast<CDlgRemoteSetting&>(dialog);
        d.Combo(1159)->setCurrentIndex(0);
        d.Slider(1035)->setValue(42);
        d.Combo(1040)->setCurrentIndex(5);
        d.accept();
        return int(QDialog::Accepted);
    });
    m_env->VideoCompressionStyle = 1;
    Select({11, 12});
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> at;
    ScreenFrameCommands::OnRemoteSetting(ID_REMOTE_SETTING_CUSTOM, *m_env, *m_list, m_link);
    const GroupId group = ChosenUsersGroup(kOwnId);
    ASSERT_EQ(m_link.log.size(), 1u);
    EXPECT_EQ(m_link.log[0], "create " + FakeMediaLink::Hex(group) + " n2");
    size_t seen = 1;
    ASSERT_TRUE(WaitUntil([&] {
        if (m_link.log.size() > seen) {
            at.push_back(clock.elapsed());
            seen = m_link.log.size();
        }
        return m_link.log.size() == 3;
    }));
    EXPECT_EQ(m_link.log[1], "session 01342301 to group " + FakeMediaLink::Hex(group));
    EXPECT_EQ(m_link.log[2], "delete " + FakeMediaLink::Hex(group));
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE(at[0], 300);
    EXPECT_GE(at[1] - at[0], 290);
    const Bytes block = Payload(m_link.session[0]);
    ASSERT_EQ(block.size(), SettingsBlock::kSize);
    const auto b = SettingsBlock::Read(block.data(), block.size());
    EXPECT_EQ(b->VideoWidth, 160);
    EXPECT_EQ(b->VideoHeight, 120);
    EXPECT_EQ(b->ImageQuality, 42);
    EXPECT_EQ(b->ScrBandWidth, 512);
}

TEST_F(RemoteSettingTest, CancelledDialogSendsNothing)
{
    CScopedMessageBoxScript script;
    script->SetDialogHandler([](QDialog&) { return int(QDialog::Rejected); });
    Select({0});
    ScreenFrameCommands::OnRemoteSetting(ID_REMOTE_SETTING_CUSTOM, *m_env, *m_list, m_link);
    EXPECT_TRUE(m_link.log.empty());
}

TEST_F(RemoteSettingTest, DialogStartsFromTheOwnSettings)
{
    m_env->VideoWidth = 200;
    m_env->VideoCompressionStyle = 0;
    m_env->ImageQuality = 65;
    m_env->ImageFPS = 7;
    m_env->ScrBandWidth = 1024;
    m_env->VideoBandWidth = 99;
    CDlgRemoteSetting dialog(*m_env, nullptr);
    EXPECT_EQ(dialog.Combo(1159)->currentIndex(), 1) << "176 x 144 for an unknown width";
    EXPECT_FALSE(dialog.Combo(1159)->isEnabled());
    EXPECT_EQ(dialog.Slider(1035)->value(), 65);
    EXPECT_EQ(dialog.Text(1064)->text(), QStringLiteral("65%"));
    EXPECT_EQ(dialog.Text(1065)->text(), QStringLiteral("7fps"));
    EXPECT_EQ(dialog.Combo(1040)->currentIndex(), 7);
    EXPECT_EQ(dialog.Combo(1041)->currentIndex(), 0);
    EXPECT_EQ(dialog.Combo(1038)->count(), 5);
    EXPECT_EQ(dialog.Combo(1037)->itemText(1), QStringLiteral("MPEG4"));
    dialog.Combo(1159)->setCurrentIndex(0);
    dialog.accept();
    EXPECT_EQ(dialog.Values().videoWidth, 160);
    EXPECT_EQ(dialog.Values().videoHeight, 120);
    EXPECT_EQ(dialog.Values().screenBandwidth, 1024);
    EXPECT_EQ(m_env->VideoWidth, 200) << "the teacher's own settings stay";
}

TEST_F(RemoteSettingTest, ScreenCastRightForTheAssistantComputer)
{
    m_env->ImageCompressionStyle = 1;
    m_env->ImageQuality = 60;
    m_env->ImageFPS = 10;
    m_env->SendScrBlockByBlock = 1;
    m_env->ScrBandWidth = 512;
    Select({kCastComputerId});
    EXPECT_FALSE(ScreenFrameCommands::IsScreenCastAllowedChecked(*m_list));
    ScreenFrameCommands::OnAllowScreenCast(*m_env, *m_list, m_link);
    ASSERT_EQ(m_link.castComputer.size(), 1u);
    EXPECT_EQ(m_link.castComputer[0], (Bytes{0x01, 0x22, 0x24, 0x01, 7, 0, 0, 0, 1, 60, 10, 1, 0x00, 0x02}));
    EXPECT_TRUE(m_env->m_userList.FindUser(kCastComputerId)->HasFlag(UserFlagScreenCast));
    EXPECT_TRUE(ScreenFrameCommands::IsScreenCastAllowedChecked(*m_list));
    ScreenFrameCommands::OnAllowScreenCast(*m_env, *m_list, m_link);
    EXPECT_EQ(m_link.castComputer[1], (Bytes{0x00, 0x22, 0x24, 0x01, 7, 0, 0, 0}));
    EXPECT_FALSE(m_env->m_userList.FindUser(kCastComputerId)->HasFlag(UserFlagScreenCast));
    // Two selected: nothing.
    Select({11, 12});
    ScreenFrameCommands::OnAllowScreenCast(*m_env, *m_list, m_link);
    EXPECT_EQ(m_link.castComputer.size(), 2u);
}

// A broadcast window that remembers how it was started.
class RecordingCast : public CTestDlgCastScreen
{
public:
    bool IsRunning() const override { return running; }
    int StartCast(QWidget*, const std::vector<uint32_t>& ids, int wholeClass, uintptr_t window, int oneUser) override
    {
        running = true;
        started = {ids, wholeClass, window, oneUser};
        return 1;
    }
    void Destroy() override
    {
        running = false;
        ++destroyed;
    }

    struct Start
    {
        std::vector<uint32_t> ids;
        int wholeClass = -1;
        uintptr_t window = 0;
        int oneUser = -1;
    };
    bool running = false;
    Start started;
    int destroyed = 0;
};

TEST_F(RemoteSettingTest, ProgramBroadcastCastsTheChosenWindowToTheClassAfterItsChecks)
{
    constexpr uintptr_t kWindow = 0x4200007;
    struct Case
    {
        const char* name;
        bool speaker;
        uint32_t castingMember; // holds the screen-cast flag, 0 for nobody
        int castKind;
        bool running;
        uintptr_t chosen;
        const char* message; // empty for none
        bool starts;
    };
    const Case cases[] = {
        {"not the speaker", false, 0, 0, false, kWindow, "You aren't the speaker!", false},
        {"another member casts", true, 11, 0, false, kWindow,
         "There are another broadcasting his screen or be remote controled!", false},
        {"the own desktop cast", true, kOwnId, 0, false, kWindow,
         "There are another broadcasting his screen or be remote controled!", false},
        {"cancelled", true, 0, 0, false, 0, "", false},
        {"chosen", true, 0, 0, false, kWindow, "", true},
        {"the own program cast ends", true, kOwnId, 2, true, kWindow, "", false},
    };
    for (const Case& c : cases) {
        CScopedMessageBoxScript script;
        m_env->SetOwnFlags(c.speaker ? uint32_t(UserFlagSpeaker) : 0u);
        for (uint32_t id : {kOwnId, 11u})
            m_env->m_userList.UpdateUser(
                id, [&](UserRecord& u) { u.flags = id == c.castingMember ? uint32_t(UserFlagScreenCast) : 0u; });
        m_env->m_screenCastKind = c.castKind;
        RecordingCast cast;
        cast.running = c.running;
        int chooserRuns = 0;
        std::vector<uintptr_t> placed;
        ScreenFrameCommands::OnProgramBroadcast(
            *m_env, cast, m_list.get(),
            [&] {
                ++chooserRuns;
                return c.chosen;
            },
            [&](uintptr_t window) { placed.push_back(window); });
        if (*c.message) {
            ASSERT_EQ(script->Count(), 1u) << c.name;
            EXPECT_EQ(script->Last().text, c.message) << c.name;
        } else {
            EXPECT_EQ(script->Count(), 0u) << c.name;
        }
        EXPECT_EQ(chooserRuns, c.running || *c.message ? 0 : 1) << c.name;
        EXPECT_EQ(cast.destroyed, c.running ? 1 : 0) << c.name;
        if (c.starts) {
            std::vector<uint32_t> all;
            m_list->GetAllUserIds(all);
            EXPECT_EQ(cast.started.ids, all) << c.name;
            EXPECT_EQ(cast.started.wholeClass, 1) << c.name;
            EXPECT_EQ(cast.started.window, kWindow) << c.name;
            EXPECT_EQ(cast.started.oneUser, 0) << c.name;
            EXPECT_EQ(m_env->m_screenCastKind.load(), 2) << c.name;
            EXPECT_EQ(placed, std::vector<uintptr_t>{kWindow}) << c.name;
        } else {
            EXPECT_EQ(cast.started.window, 0u) << c.name;
            EXPECT_TRUE(placed.empty()) << c.name;
        }
    }
}

} // namespace
