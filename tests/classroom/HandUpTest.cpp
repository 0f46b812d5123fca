#include "classroom/DlgHandUp.h"
#include "classroom/HandUp.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HandUpTest : public ::testing::Test
{
protected:
    HandUpTest() : m_env((fs::temp_directory_path() / "handup-env").string() + "/")
    {
        m_env.m_self.id = 201;
        m_env.m_self.role = UserRoleStudent;
        m_hand.SetDialog(&m_dialog);
        m_hand.SetFlagSink([this](uint32_t id, uint32_t mask, uint8_t set) { m_requests.emplace_back(id, mask, set); });
        m_hand.SetButtonSink([this](bool checked) { m_buttons.push_back(checked); });
        SetMessageBoxScript(&m_script);
    }
    ~HandUpTest() override { SetMessageBoxScript(nullptr); }

    void AddMember(uint32_t id, const char* login, uint32_t flags, std::array<uint8_t, 3> time = {})
    {
        UserRecord u;
        u.id = id;
        u.loginName = login;
        u.role = UserRoleStudent;
        u.flags = flags;
        u.handUpTime = time;
        m_env.m_userList.AddUser(u);
    }

    CClientEnv m_env;
    CDlgHandUp m_dialog{&m_env};
    CHandUp m_hand{&m_env};
    std::vector<std::tuple<uint32_t, uint32_t, uint8_t>> m_requests;
    std::vector<bool> m_buttons;
    CMessageBoxScript m_script;
};

TEST_F(HandUpTest, StudentButtonAndF12)
{
    struct Case
    {
        const char* name;
        bool masterMode, raised, f12;
        uint32_t key;
        std::vector<std::tuple<uint32_t, uint32_t, uint8_t>> requests;
        std::vector<bool> buttons;
        size_t boxes;
    };
    const Case cases[] = {
        {"button raises", false, false, false, 0, {{201, 0x20, 1}}, {true}, 0},
        {"button lowers", false, true, false, 0, {{201, 0x20, 0}}, {false}, 0},
        {"master mode, hand down: refused", true, false, false, 0, {}, {false}, 1},
        {"master mode, hand up: lowered", true, true, false, 0, {{201, 0x20, 0}}, {false}, 0},
        {"F12 raises even in master mode", true, false, true, 123, {{201, 0x20, 1}}, {true}, 0},
        {"F12 with the hand up sends nothing", false, true, true, 123, {}, {}, 0},
        {"another key does nothing", false, false, true, 122, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_requests.clear();
        m_buttons.clear();
        m_script.Clear();
        m_env.m_masterMode = c.masterMode ? 1 : 0;
        m_env.SetOwnFlags(c.raised ? 0x23 : 0x3);
        if (c.f12)
            m_hand.OnHookKey(c.key);
        else
            m_hand.OnHandUp();
        EXPECT_EQ(m_requests, c.requests);
        EXPECT_EQ(m_buttons, c.buttons);
        EXPECT_EQ(m_script.Count(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(m_script.Last().text, "You can't use this function on the adminmode!");
        }
    }
}

TEST_F(HandUpTest, TheTeacherSeesTheRaisedHandsWithTheirTimes)
{
    m_env.m_self.role = UserRoleTeacher;
    AddMember(201, "ann", 0x23, {9, 5, 7});
    AddMember(202, "bob", 0x03);
    AddMember(203, "cy", 0x27, {14, 30, 0});
    m_hand.OnHandUp();
    EXPECT_TRUE(m_requests.empty());
    ASSERT_TRUE(m_dialog.HasWindow());
    ASSERT_EQ(m_dialog.RowCount(), 2);
    EXPECT_EQ(m_dialog.RowText(0, 0), "ann");
    EXPECT_EQ(m_dialog.RowText(0, 1), "9:5:7");
    EXPECT_EQ(m_dialog.RowText(1, 0), "cy");
    EXPECT_EQ(m_dialog.RowText(1, 1), "14:30:0");
    // The list is of the moment it opened; a member who left meanwhile is not found.
    m_env.m_userList.RemoveUser(201);
    m_dialog.SelectRow(0);
    m_dialog.OnAllowSpeaking();
    EXPECT_EQ(m_script.Last().text, "Please select a student!");
    // Casting voice: no audition.
    m_dialog.SelectRow(1);
    m_dialog.OnAudition();
    EXPECT_EQ(m_script.Last().text, "The student is broadcasting his voice, can not audition!");
    m_dialog.DestroyWindow();
    EXPECT_FALSE(m_dialog.HasWindow());
    m_hand.OnHookKey(123);
    EXPECT_EQ(m_dialog.RowCount(), 1);
}

} // namespace
