#include "classroom/DlgMessage.h"
#include "classroom/DlgSendMessage.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class MessageSystemTest : public ::testing::Test
{
protected:
    MessageSystemTest() : m_env((fs::temp_directory_path() / "message-env").string() + "/")
    {
        m_env.m_self.id = 5;
        for (auto [id, name] : {std::pair{7u, "Bob"}, std::pair{9u, "Cy"}}) {
            UserRecord u;
            u.id = id;
            u.displayName = name;
            u.role = UserRoleStudent;
            m_env.m_userList.AddUser(u);
        }
        SetMessageBoxScript(&m_script);
    }
    ~MessageSystemTest() override { SetMessageBoxScript(nullptr); }

    static std::vector<uint8_t> Payload(const std::string& text, bool nul = true)
    {
        ByteWriter w;
        w.U32(123456).Bytes(text.data(), text.size());
        if (nul)
            w.U8(0);
        return w.Take();
    }

    CClientEnv m_env;
    CMessageBoxScript m_script;
};

TEST(MessageSummary, FirstTenCharacters)
{
    EXPECT_EQ(CDlgMessage::Summary("Hello"), "Hello...");
    EXPECT_EQ(CDlgMessage::Summary("Good morning class"), "Good morni...");
    EXPECT_EQ(CDlgMessage::Summary("äöüäöüäöüäöü"), "äöüäöüäöüä...");
}

TEST_F(MessageSystemTest, ReceivedMessagesWaitInTheInbox)
{
    CDlgMessage page(&m_env);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(1), "00");
    const auto hello = Payload("Hello <b>class</b>");
    page.AddReceivedMessage(7, hello.data(), hello.size());
    EXPECT_TRUE(page.IsUnread());
    EXPECT_EQ(page.List()->topLevelItem(0)->text(1), "01");
    // From a member not in the roster, or too short for its send time: dropped.
    page.AddReceivedMessage(99, hello.data(), hello.size());
    page.AddReceivedMessage(7, hello.data(), 3);
    // A text without its NUL ends with the payload.
    const auto open = Payload("no end", false);
    page.AddReceivedMessage(9, open.data(), open.size());
    ASSERT_EQ(page.Inbox().size(), 2u);
    EXPECT_EQ(page.Inbox()[0]->content, "no end");
    EXPECT_EQ(page.Inbox()[1]->senderName, "Bob");
    page.ShowFolder(CDlgMessage::FolderInbox);
    ASSERT_EQ(page.List()->topLevelItemCount(), 2);
    EXPECT_EQ(page.List()->topLevelItem(1)->text(0), "Bob");
    EXPECT_EQ(page.List()->topLevelItem(1)->text(1), "Hello <b>c...");
    page.ShowMessage(1);
    EXPECT_EQ(page.ContentText(), "Hello <b>class</b>");
    page.ClearUnread();
    EXPECT_FALSE(page.IsUnread());
}

// A member that floods the mailbox leaves the newest messages in it, as many and as long as its
// bounds hold, in the list that is shown as in the inbox; the newest always stays whole.
TEST_F(MessageSystemTest, AFloodLeavesTheNewestMessagesWithinTheMailboxsBounds)
{
    CDlgMessage page(&m_env);
    page.ShowFolder(CDlgMessage::FolderInbox);
    const size_t count = CDlgMessage::kMaxInbox + 50;
    for (size_t i = 0; i < count; ++i) {
        const auto p = Payload("message " + std::to_string(i));
        page.AddReceivedMessage(7, p.data(), p.size());
    }
    ASSERT_EQ(page.Inbox().size(), CDlgMessage::kMaxInbox);
    EXPECT_EQ(page.Inbox().front()->content, "message " + std::to_string(count - 1));
    EXPECT_EQ(page.Inbox().back()->content, "message 50");
    ASSERT_EQ(page.List()->topLevelItemCount(), static_cast<int>(CDlgMessage::kMaxInbox));
    page.ShowMessage(static_cast<int>(CDlgMessage::kMaxInbox) - 1);
    EXPECT_EQ(page.ContentText(), "message 50");

    const std::string third(CDlgMessage::kMaxInboxBytes / 3, 't');
    for (char c : std::string("abcd")) {
        const auto p = Payload(c + third);
        page.AddReceivedMessage(9, p.data(), p.size());
    }
    size_t bytes = 0;
    for (const auto& item : page.Inbox())
        bytes += item->content.size();
    EXPECT_LE(bytes, CDlgMessage::kMaxInboxBytes);
    ASSERT_EQ(page.Inbox().size(), 2u);
    EXPECT_EQ(page.Inbox()[0]->content, 'd' + third);
    EXPECT_EQ(page.Inbox()[1]->content, 'c' + third);
    EXPECT_EQ(page.List()->topLevelItemCount(), 2);

    const std::string huge(CDlgMessage::kMaxInboxBytes + 1, 'h');
    const auto p = Payload(huge);
    page.AddReceivedMessage(9, p.data(), p.size());
    ASSERT_EQ(page.Inbox().size(), 1u);
    EXPECT_EQ(page.Inbox()[0]->content, huge);
    page.ShowFolder(CDlgMessage::FolderRoot);
    EXPECT_EQ(page.List()->topLevelItem(0)->text(1), "01");
}

TEST_F(MessageSystemTest, SentMessagesAndTheirTargets)
{
    const MessageSend all = BuildMessageSend(5, {}, true, "hi", 77);
    EXPECT_EQ(all.groupToCreate, 0u);
    EXPECT_EQ(LoadU32(all.packet.data()), kRouteToGroup);
    EXPECT_EQ(LoadU32(all.packet.data() + 4), kGroupWholeClass);
    EXPECT_EQ(LoadU32(all.packet.data() + 12), 0x01340400u);
    EXPECT_EQ(LoadU32(all.packet.data() + 20), 77u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.packet.data() + 24)), "hi");
    EXPECT_EQ(all.packet.size(), 27u);
    const MessageSend one = BuildMessageSend(5, {7}, false, "hi", 77);
    EXPECT_EQ(one.groupToCreate, 0u);
    EXPECT_EQ(LoadU32(one.packet.data()), kRouteToUser);
    EXPECT_EQ(LoadU32(one.packet.data() + 4), 7u);
    const MessageSend two = BuildMessageSend(5, {7, 9}, false, "hi", 77);
    EXPECT_EQ(two.groupToCreate, (5u << 24) | 3);
    EXPECT_EQ(two.groupMembers, (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(LoadU32(two.packet.data() + 4), two.groupToCreate);

    CDlgSendMessage dialog({7, 9}, false, &m_env);
    std::vector<MessageSend> sent;
    dialog.SetSender([&](const MessageSend& s) { sent.push_back(s); });
    dialog.SetText("   ");
    dialog.OnOK();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(m_script.Last().text, "You can not send an empty message!");
    dialog.SetText("  Good morning class \n");
    dialog.OnOK();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(dialog.Text(), "Good morning class");

    CDlgMessage page(&m_env);
    page.AddSentMessage({7, 9}, dialog.Text(), false);
    page.AddSentMessage({99}, "lost", false);
    page.AddSentMessage({}, "all", true);
    ASSERT_EQ(page.Sent().size(), 2u);
    EXPECT_EQ(page.Sent()[1]->receiverName, "Bob");
    EXPECT_EQ(page.Sent()[0]->receiverName, "All member");
    EXPECT_EQ(page.List()->topLevelItem(1)->text(1), "02");
}

} // namespace
