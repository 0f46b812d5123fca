#include "core/wire/ClassroomRecord.h"
#include "media/ScreenFrameCommands.h"
#include "platform/desktop/MessageBox.h"
#include "tests/core/ScreenFakes.h"
#include "tests/media/MediaTestEnv.h"

#include <QApplication>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Counts the broadcasts the command starts.
class CCountingCast : public CTestDlgCastScreen
{
public:
    int StartCast(QWidget*, const std::vector<uint32_t>& ids, int wholeClass, uintptr_t castWindow,
                  int oneUser) override
    {
        ++started;
        viewers = ids;
        EXPECT_EQ(wholeClass, 1);
        EXPECT_EQ(castWindow, 0u) << "the desktop, no window";
        EXPECT_EQ(oneUser, 0);
        return 1;
    }
    int started = 0;
    std::vector<uint32_t> viewers;
};

class DesktopBroadcastTest : public MediaTestEnv
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        MediaTestEnv::SetUp();
        AddUser(kOwnId, UserRoleTeacher);
        AddUser(11, UserRoleStudent);
    }

    FakeMediaLink m_link;
    CCountingCast m_cast;
};

TEST_F(DesktopBroadcastTest, StartsOnlyInAClassroom)
{
    struct Case
    {
        const char* name;
        uint32_t classroom;
        uint32_t role;
        uint32_t flags;
        int started;
        const char* message; // nullptr: none
    };
    const Case cases[] = {
        {"teacher before entering a classroom", kNoClassroomId, UserRoleTeacher, 0, 0, nullptr},
        {"teacher in classroom 3", 3, UserRoleTeacher, 0, 1, nullptr},
        // Only the client's own marker means no classroom; an id of 0 is a classroom like another.
        {"teacher in classroom 0", 0, UserRoleTeacher, 0, 1, nullptr},
        {"speaker out of a classroom", kNoClassroomId, UserRoleStudent, UserFlagSpeaker, 0, nullptr},
        {"speaker in classroom 3", 3, UserRoleStudent, UserFlagSpeaker, 1, nullptr},
        {"student who is no speaker", 3, UserRoleStudent, 0, 0, "You aren't the speaker!"},
    };
    for (const Case& c : cases) {
        CScopedMessageBoxScript script;
        m_cast.started = 0;
        m_env->m_classroom.id = c.classroom;
        m_env->m_self.role = c.role;
        m_env->m_self.flags = c.flags;
        ScreenFrameCommands::OnDesktopBroadcast(*m_env, m_cast, nullptr, m_link);
        EXPECT_EQ(m_cast.started, c.started) << c.name;
        if (c.message) {
            ASSERT_EQ(script->Count(), 1u) << c.name;
            EXPECT_EQ(script->Last().text, c.message) << c.name;
        } else {
            EXPECT_EQ(script->Count(), 0u) << c.name;
        }
        if (c.started) {
            EXPECT_EQ(m_cast.viewers, (std::vector<uint32_t>{kOwnId, 11})) << c.name;
        }
    }
}

// Another member holding the screen-cast flag keeps everyone from broadcasting, the teacher too: its
// cast, its granted right or its tutoring is not cut off from here, and no flag is taken. Once the
// right is withdrawn the teacher broadcasts.
TEST_F(DesktopBroadcastTest, NobodyBroadcastsOverAnotherHoldersScreenCast)
{
    struct Case
    {
        const char* name;
        uint32_t role;
        uint32_t flags;
        std::vector<uint32_t> holders;
        int started;
    };
    const Case cases[] = {
        {"teacher, one holder", UserRoleTeacher, 0, {12}, 0},
        {"teacher, two holders", UserRoleTeacher, 0, {11, 12}, 0},
        {"teacher, the right withdrawn", UserRoleTeacher, 0, {}, 1},
        {"teacher holding the flag itself", UserRoleTeacher, 0, {kOwnId}, 1},
        {"assistant holding the screen power", UserRoleAssistant, 0, {12}, 0},
        {"speaker", UserRoleStudent, UserFlagSpeaker, {12}, 0},
    };
    AddUser(12, UserRoleStudent);
    for (const Case& c : cases) {
        CScopedMessageBoxScript script;
        m_cast.started = 0;
        m_link.log.clear();
        m_env->m_classroom.id = 3;
        m_env->m_self.role = c.role;
        m_env->m_self.flags = c.flags;
        m_env->m_assistantPowers = AssistantPowerScreen;
        m_env->m_assistant.id = 0;
        for (uint32_t id : {kOwnId, 11u, 12u}) {
            const bool holds = std::find(c.holders.begin(), c.holders.end(), id) != c.holders.end();
            m_env->m_userList.UpdateUser(id, [holds](UserRecord& r) {
                r.flags = holds ? (r.flags | UserFlagScreenCast) : (r.flags & ~uint32_t(UserFlagScreenCast));
            });
        }
        ScreenFrameCommands::OnDesktopBroadcast(*m_env, m_cast, nullptr, m_link);
        EXPECT_EQ(m_cast.started, c.started) << c.name;
        for (const std::string& line : m_link.log) {
            EXPECT_EQ(line.find("00000040"), std::string::npos) << c.name << ": " << line;
            EXPECT_EQ(line.find("01242200"), std::string::npos) << c.name << ": " << line;
        }
        if (c.started) {
            EXPECT_EQ(script->Count(), 0u) << c.name;
        } else {
            ASSERT_EQ(script->Count(), 1u) << c.name;
            EXPECT_EQ(script->Last().text, "There are another broadcasting his screen or be remote controled!")
                << c.name;
        }
    }
}

} // namespace
