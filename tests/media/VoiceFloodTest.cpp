// A classmate's voice frames through the real dispatcher, as the receive thread hands them over: the
// talk page of that classmate is marked speaking once for a burst, however many frames it holds.

#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/ClassroomServices.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/PacketInfo.h"
#include "core/wire/UserRecord.h"
#include "tests/common/QuietFrameParts.h"
#include "tests/framework/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kClassmate = 202;

// A discussion pane with a talk page of the classmate's, counting the marks it is given.
class CTalkPageForum : public IForumView
{
public:
    QWidget* Widget() override { return nullptr; }
    void AddSystemMessage(int, const void*, size_t) override {}
    void OnChatText(uint8_t, uint32_t, const std::string&) override {}
    void OpenUserTab(uint32_t, int, int) override {}
    void CloseAllUserTabs() override {}
    bool HasTalkTab(uint32_t userId) const override { return userId == kClassmate; }
    int32_t GetActiveTalkUser() const override { return -1; }
    void MarkTalkSpeaking(uint32_t userId) override { marks.push_back(userId); }
    std::vector<uint32_t> marks;
};

class CForumFrame : public NoPanesCommandFrame
{
public:
    IForumView* ForumView() override { return &forum; }
    CTalkPageForum forum;
};

class VoiceFlood : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env = std::make_unique<CClientEnv>(m_dir.Path() + "/");
        m_env->m_self.id = 201;
        m_env->m_self.role = UserRoleStudent;
        for (uint32_t id : {kClassmate, 203u}) {
            UserRecord member;
            member.id = id;
            member.role = UserRoleStudent;
            m_env->m_userList.AddUser(member);
        }
        m_dispatcher = std::make_unique<CClassCommandDispatcher>(m_frame, *m_env);
    }
    void TearDown() override
    {
        m_dispatcher.reset();
        m_env.reset();
        // The environment's windows move into its folder, which goes with the test.
        std::error_code ec;
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd, ec);
    }
    // Voice frames of the senders, in turn, from a thread of the test's own.
    void Receive(const std::vector<uint32_t>& senders, int frames)
    {
        std::thread([&] {
            const std::vector<uint8_t> frame(28, 0);
            for (int i = 0; i < frames; ++i) {
                PacketInfo info =
                    PacketInfo::Borrow(frame.data(), uint32_t(frame.size()), senders[size_t(i) % senders.size()]);
                info.path = CommandPath::Session;
                m_dispatcher->OnClassCommand(ClassCommandVoice, info);
            }
        }).join();
        // What waits for the UI thread runs in slices, over a few turns.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
    }

    std::filesystem::path m_oldCwd = [] {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }();
    TempDir m_dir;
    std::unique_ptr<CClientEnv> m_env;
    CForumFrame m_frame;
    std::unique_ptr<CClassCommandDispatcher> m_dispatcher;
};

TEST_F(VoiceFlood, ATalkPageIsMarkedOnceABurstAndAgainForTheNext)
{
    Receive({kClassmate, 203}, 4000);
    EXPECT_EQ(m_frame.forum.marks, (std::vector<uint32_t>{kClassmate}));
    Receive({kClassmate}, 10);
    EXPECT_EQ(m_frame.forum.marks, (std::vector<uint32_t>{kClassmate, kClassmate}));
}

} // namespace
