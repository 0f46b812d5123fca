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

// Another member holding the screen-cast flag keeps everyone but the teacher from broadcasting; the
// teacher takes the flag back from each holder, which ends its cast, and broadcasts.
TEST_F(DesktopBroadcastTest, OnlyTheTeacherTakesTheScreenBack)
{
    struct Case
    {
        const char* name;
        uint32_t role;
        uint32_t flags;
        int started;
    };
    const Case cases[] = {
        {"teacher", UserRoleTeacher, 0, 1},
        {"assistant holding the screen power", UserRoleAssistant, 0, 0},
        {"speaker", UserRoleStudent, UserFlagSpeaker, 0},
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
        for (uint32_t id : {11u, 12u})
            m_env->m_userList.UpdateUser(id, [](UserRecord& r) { r.flags |= UserFlagScreenCast; });
        ScreenFrameCommands::OnDesktopBroadcast(*m_env, m_cast, nullptr, m_link);
        EXPECT_EQ(m_cast.started, c.started) << c.name;
        const auto has = [&](const std::string& line) {
            return std::find(m_link.log.begin(), m_link.log.end(), line) != m_link.log.end();
        };
        for (const char* id : {"11", "12"}) {
            EXPECT_EQ(has(std::string("flag ") + id + " 00000040 0"), c.started == 1) << c.name << " " << id;
        }
        if (c.started) {
            EXPECT_TRUE(has("session 01242200 to user 0000000B")) << c.name;
            EXPECT_TRUE(has("session 01242200 to user 0000000C")) << c.name;
            EXPECT_EQ(script->Count(), 0u) << c.name;
        } else {
            ASSERT_EQ(script->Count(), 1u) << c.name;
            EXPECT_EQ(script->Last().text, "There are another broadcasting his screen or be remote controled!")
                << c.name;
        }
    }
}

} // namespace
