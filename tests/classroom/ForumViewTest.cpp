// The discussion pane: its tabs and talk pages, what is heard while a talk page is shown, and the
// system messages with their codes 0 to 14 as a table.

#include "classroom/ForumView.h"
#include "tests/classroom/ClassroomFixture.h"
#include "core/settings/ClientEnv.h"
#include "platform/framework/ByteStream.h"
#include "tests/framework/TempDir.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>

#include <ostream>

#include <cstring>
#include <ctime>

namespace {

using classroomtest::Shown;

constexpr uint32_t kOwn = 100;
constexpr uint32_t kMember = 201;

// 2024-05-06 07:08:09 in local time.
std::time_t FixedTime()
{
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

SystemMessageContext Context(uint32_t powers = 0)
{
    SystemMessageContext c;
    c.ownId = kOwn;
    c.assistantPowers = powers;
    c.now = FixedTime();
    c.loginName = [](uint32_t id) -> std::optional<std::string> {
        if (id == kOwn)
            return std::string("teacher");
        if (id == kMember)
            return std::string("stud%s1");
        return std::nullopt;
    };
    return c;
}

std::vector<uint8_t> Block(uint32_t id)
{
    ByteWriter w;
    w.U32(id);
    return w.Take();
}

std::vector<uint8_t> Block(uint32_t id, uint8_t flag)
{
    ByteWriter w;
    w.U32(id).U8(flag);
    return w.Take();
}

std::vector<uint8_t> Bandwidth(uint32_t kbps)
{
    ByteWriter w;
    w.U32(kOwn).U32(kbps);
    return w.Take();
}

std::vector<uint8_t> Text(uint32_t id, const std::string& text)
{
    ByteWriter w;
    w.U32(id).Bytes(text.data(), text.size()).U8(0);
    return w.Take();
}

struct MessageCase
{
    const char* name;
    int code;
    std::vector<uint8_t> block;
    std::optional<std::string> line;
};

// Test names in the listings say which case it is.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemMessages : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(SystemMessages, AreFormattedAsTheCodeSays)
{
    const MessageCase& c = GetParam();
    EXPECT_EQ(CForumView::FormatSystemMessage(c.code, c.block.data(), c.block.size(), Context(0x05)), c.line);
}

const std::string kAt = " (07:08:09)\r\n";

INSTANTIATE_TEST_SUITE_P(
    Codes, SystemMessages,
    ::testing::Values(
        MessageCase{"LoggedIn", 0, Block(kOwn), "System message:teacher logined the classroom" + kAt},
        MessageCase{"Left", 1, Block(kOwn), "System message:teacher leaved the classroom" + kAt},
        MessageCase{"HandUp", 2, Block(kOwn), "System message:teacher handup" + kAt},
        MessageCase{"WhiteboardGiven", 3, Block(kOwn, 1),
                    "System message:The teacher authonize teacher to user the whiteboard" + kAt},
        MessageCase{"WhiteboardTakenAnyFlag", 3, Block(kOwn, 0),
                    "System message:The teacher disable teacher to user the whiteboard" + kAt},
        MessageCase{"RecordNonZeroFlag", 4, Block(kOwn, 7),
                    "System message:The teacher authonize teacher to record the course" + kAt},
        MessageCase{"TutorStop", 5, Block(kOwn, 0), "System message:The teacher stop remote tutor teacher" + kAt},
        MessageCase{"Share", 6, Block(kOwn, 1), "System message:The teacher share the program with teacher" + kAt},
        MessageCase{"SpeakingAllowed", 7, Block(kOwn, 1), "System message:The teacher allow teacher to speaking" + kAt},
        MessageCase{"SpeakingStopped", 7, Block(kOwn, 0), "System message:The teacher disable teacher speaking" + kAt},
        MessageCase{"VideoFailed", 8, Block(kOwn, 2),
                    "System message:The teacher start casting teacher's video is error" + kAt},
        MessageCase{"VideoUnknownFlag", 8, Block(kOwn, 3), std::nullopt},
        MessageCase{"NoLimit", 9, Bandwidth(0),
                    "The system limited the bandwidth of the classroom to:No limited" + kAt},
        MessageCase{"Kbps", 9, Bandwidth(1023), "The system limited the bandwidth of the classroom to:1023kbps" + kAt},
        MessageCase{"Mbps", 9, Bandwidth(1024), "The system limited the bandwidth of the classroom to:1.00Mbps" + kAt},
        MessageCase{"MbpsHalf", 9, Bandwidth(1536),
                    "The system limited the bandwidth of the classroom to:1.50Mbps" + kAt},
        MessageCase{"Unlocked", 10, Block(kOwn, 0), "System message:The teacher unlock teacher's computer" + kAt},
        // Free text is shown as it came: never a format.
        MessageCase{"FreeText", 11, Text(kOwn, "Class at %s %d %n"), "System message:Class at %s %d %n" + kAt},
        MessageCase{"Powers", 12, Block(kOwn),
                    "System message:The teacher has modifyed teacher's power,Cast video control,Cast screen control" +
                        kAt},
        MessageCase{"ViewingRefused", 13, Block(kOwn, 3), "System message:teacher's video is baned viewing" + kAt},
        MessageCase{"ViewingUnknown", 13, Block(kOwn, 4), std::nullopt},
        MessageCase{"SpeakerSet", 14, Block(kOwn, 1), "System message:The teacher start set me as speaker!" + kAt},
        MessageCase{"SpeakerFlag2", 14, Block(kOwn, 2), "System message:The teacher stop set me as speaker!" + kAt},
        MessageCase{"UnknownCode", 15, Block(kOwn, 1), std::nullopt},
        MessageCase{"NotInTheRoster", 0, Block(999), std::nullopt},
        MessageCase{"FlagMissing", 7, Block(kOwn), std::nullopt},
        MessageCase{"BlockTooShort", 0, std::vector<uint8_t>{1, 2}, std::nullopt},
        // A login name with a format in it is shown as it is.
        MessageCase{"NameIsNoFormat", 0, Block(kMember), "System message:stud%s1 logined the classroom" + kAt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemMessagePowers, NoPowersGiveAnEmptyList)
{
    const std::vector<uint8_t> b = Block(kOwn);
    EXPECT_EQ(CForumView::FormatSystemMessage(12, b.data(), b.size(), Context(0)),
              "System message:The teacher has modifyed teacher's power," + kAt);
}

class ForumViewTest : public ::testing::Test
{
protected:
    // The environment's windows move into its program folder, which goes with the test.
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }
    void SetUp() override
    {
        env = std::make_unique<CClientEnv>(dir.Path() + "/");
        env->m_self.id = kOwn;
        env->m_self.loginName = "teacher";
        for (uint32_t id : {201u, 202u, 203u}) {
            UserRecord u;
            u.id = id;
            u.displayName = "Member " + std::to_string(id);
            u.loginName = "m" + std::to_string(id);
            env->m_userList.AddUser(u);
        }
        view = std::make_unique<CForumView>(nullptr, env.get());
        view->resize(600, 200);
        view->show();
    }
    std::string SystemPane() const
    {
        auto* pane = view->findChild<QPlainTextEdit*>(QStringLiteral("SystemMessageText"));
        return pane ? Shown(pane) : std::string("<none>");
    }

    std::filesystem::path m_oldCwd = std::filesystem::current_path();
    TempDir dir;
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<CForumView> view;
};

TEST_F(ForumViewTest, TheMessageAndDiscussionTabsComeFirstAndTheDiscussionShows)
{
    ASSERT_EQ(view->TabCount(), 2);
    EXPECT_EQ(view->TabText(0).toStdString(), "Message");
    EXPECT_EQ(view->TabText(1).toStdString(), "Full discussion");
    EXPECT_EQ(view->CurrentIndex(), 1);
    EXPECT_EQ(view->GetActiveTalkUser(), -1);
    EXPECT_EQ(view->TabPictures().width(), 5 * 16);
}

TEST_F(ForumViewTest, ATalkPageOpensOnceForARosterMemberAndIsShown)
{
    view->OpenUserTab(201, 1, 0);
    ASSERT_EQ(view->TabCount(), 3);
    EXPECT_EQ(view->TabText(2).toStdString(), "Member 201");
    EXPECT_EQ(view->CurrentIndex(), 2);
    EXPECT_EQ(view->GetActiveTalkUser(), 201);
    EXPECT_TRUE(view->HasTalkTab(201));
    view->OpenUserTab(201, 1, 0); // already open: nothing
    EXPECT_EQ(view->TabCount(), 3);
    view->OpenUserTab(999, 1, 0); // not in the roster: nothing
    EXPECT_EQ(view->TabCount(), 3);
    view->OpenUserTab(202, 0, 0); // closing one that is not open: nothing
    EXPECT_EQ(view->TabCount(), 3);
}

TEST_F(ForumViewTest, ClosingTheShownLastTalkShowsTheTabBeforeIt)
{
    view->OpenUserTab(201, 1, 0);
    view->OpenUserTab(202, 1, 0);
    EXPECT_EQ(view->CurrentIndex(), 3);
    view->OpenUserTab(202, 0, 0);
    EXPECT_EQ(view->TabCount(), 3);
    EXPECT_EQ(view->CurrentIndex(), 2);
    EXPECT_EQ(view->GetActiveTalkUser(), 201);
    view->CloseAllUserTabs();
    EXPECT_EQ(view->TabCount(), 2);
    EXPECT_EQ(view->CurrentIndex(), 1);
    EXPECT_EQ(view->GetActiveTalkUser(), -1);
    EXPECT_EQ(view->TalkCount(), 0u);
}

TEST_F(ForumViewTest, ChoosingATabShowsItsPage)
{
    view->OpenUserTab(201, 1, 0);
    view->ShowPage(2, false);
    view->ShowPage(0, true);
    EXPECT_EQ(view->GetActiveTalkUser(), -1);
    EXPECT_EQ(view->CurrentIndex(), 0);
    view->ShowPage(0, false);
    view->ShowPage(2, true);
    EXPECT_EQ(view->GetActiveTalkUser(), 201);
}

TEST_F(ForumViewTest, TalkLinesAndVoiceMarkTheSendersPageWhichBlinksUntilShown)
{
    view->OpenUserTab(201, 1, 0);
    view->OpenUserTab(202, 1, 0); // 202 is shown, 201 is not
    view->OnChatText(2, 201, "Member 201: hi\r\n");
    view->OnChatText(2, 203, "nobody's page\r\n");
    view->OnChatText(7, 201, "no such sub-code\r\n");
    IForumTalkPage* page = view->TalkPage(0);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HasActivity());
    EXPECT_EQ(Shown(static_cast<QPlainTextEdit*>(page->Widget())), "Member 201: hi\n");
    std::vector<int> pictures;
    for (int i = 0; i < 4; ++i) {
        view->OnBlink();
        pictures.push_back(view->TabPicture(2));
    }
    // The unseen page's picture alternates between the talk picture and the lit one.
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
    EXPECT_TRUE(pictures[0] == CForumView::PictureTalkLit || pictures[1] == CForumView::PictureTalkLit);
    EXPECT_EQ(view->TabPicture(3), CForumView::PictureTalk); // the shown one does not blink
    view->MarkTalkSpeaking(202);
    EXPECT_TRUE(view->TalkPage(1)->HasActivity());
}

TEST_F(ForumViewTest, ClassLinesGoToTheDiscussionAndSystemMessagesToTheirPane)
{
    view->OnChatText(0, 201, "Member 201: hello\r\n");
    auto* text = view->findChild<QPlainTextEdit*>(QStringLiteral("DiscussionText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Shown(text), "Member 201: hello\n");
    const std::vector<uint8_t> b = Block(kOwn, 1);
    view->AddSystemMessage(7, b.data(), b.size());
    EXPECT_NE(SystemPane().find("The teacher allow teacher to speaking ("), std::string::npos);
    // A message about a member not in the roster is dropped.
    const std::vector<uint8_t> gone = Block(999, 1);
    const std::string before = SystemPane();
    view->AddSystemMessage(7, gone.data(), gone.size());
    EXPECT_EQ(SystemPane(), before);
    view->ClearChat();
    EXPECT_TRUE(Shown(text).empty());
}

TEST_F(ForumViewTest, AMessageAboutTheOwnUserShowsWithAnEmptyRoster)
{
    env->m_userList.DeleteAll();
    const std::vector<uint8_t> b = Block(kOwn, 1);
    view->AddSystemMessage(14, b.data(), b.size());
    EXPECT_NE(SystemPane().find("The teacher start set me as speaker!"), std::string::npos);
}

} // namespace
