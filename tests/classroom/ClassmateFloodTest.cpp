// A classmate's flood through the real dispatcher and windows, handed over by a receive thread: what
// each kind of command leaves behind once the flood is carried out (the pane's last lines, one
// invitation, the newest messages, a few sounds). No time is checked.

#include "tests/classroom/ClassmateFlood.h"

#include "classroom/ChatPackets.h"

#include <QTextDocument>
#include <QTreeWidget>

#include <string>

namespace {

using namespace classroomtest;

class ClassmateFloodTest : public ClassmateFloodFixture
{
protected:
    size_t OpenInvitations() const
    {
        size_t n = 0;
        for (const auto& invite : dispatcher->ChatInvites())
            n += invite.dialog && invite.dialog->HasWindow();
        return n;
    }
    static Command TalkRequest(uint8_t ask) { return {ClassCommandPrivateTalk, 2, {ask}}; }
};

// Lines as long as a receiver shows them, without their line breaks, as a classmate's own program may
// send them: the pane ends with the flood's last lines, each a line of its own, and keeps no more.
TEST_F(ClassmateFloodTest, AChatFloodLeavesThePaneWithItsLastLines)
{
    constexpr size_t kLines = 5000;
    std::vector<Command> burst;
    for (size_t i = 0; i < kLines; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(kMaxShownLineBytes, 'x');
        burst.push_back({ClassCommandChat, 0, Text(line)});
    }
    Flood(burst);
    QTextDocument* document = frame->chat->DiscussionText()->document();
    ASSERT_EQ(document->blockCount(), CDlgChat::kMaxLines + 1);
    EXPECT_EQ(document->availableUndoSteps(), 0);
    // The line after the burst is the last; the 99 before it are the flood's last.
    for (int i = 0; i < CDlgChat::kMaxLines - 1; ++i) {
        const QString shown = document->findBlockByNumber(i).text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("line %1 ").arg(kLines - (CDlgChat::kMaxLines - 1) + i))) << i;
        EXPECT_EQ(shown.size(), static_cast<qsizetype>(kMaxShownLineBytes));
    }
}

// A member asking over and over has one invitation, which rings once; asking and withdrawing in turn
// ends as the last word says, with a few windows and rings on the way.
TEST_F(ClassmateFloodTest, TalkRequestsLeaveOneInvitationAtMost)
{
    Flood(std::vector<Command>(1000, TalkRequest(1)));
    EXPECT_EQ(dispatcher->ChatInvites().size(), 1u);
    EXPECT_EQ(OpenInvitations(), 1u);
    EXPECT_EQ(sounds->opens, 1);

    std::vector<Command> inTurn;
    for (int i = 0; i < 1000; ++i)
        inTurn.push_back(TalkRequest(i % 2 == 0 ? 0 : 1));
    inTurn.push_back(TalkRequest(0));
    Flood(inTurn);
    EXPECT_EQ(OpenInvitations(), 0u);
    EXPECT_LE(sounds->opens, 3);

    inTurn.back() = TalkRequest(1);
    Flood(inTurn);
    const std::chrono::steady_clock::time_point waited =
        std::chrono::steady_clock::now() + 4 * CClassCommandDispatcher::kReaskGap;
    while (OpenInvitations() == 0 && std::chrono::steady_clock::now() < waited)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(OpenInvitations(), 1u);
    EXPECT_EQ(dispatcher->ChatInvites().size(), 1u);
    EXPECT_EQ(dispatcher->ChatInvites()[0].requester, kFlooder);
}

// A flood of messages leaves the newest in the inbox, within its bounds, and rings once at once.
TEST_F(ClassmateFloodTest, AMessageFloodLeavesTheNewestInTheInbox)
{
    frame->messages->ShowFolder(CDlgMessage::FolderInbox);
    constexpr size_t kMessages = 3 * CDlgMessage::kMaxInbox;
    std::vector<Command> burst;
    for (size_t i = 0; i < kMessages; ++i) {
        ByteWriter w;
        const std::string text = "message " + std::to_string(i);
        w.U32(0).Bytes(text.data(), text.size()).U8(0);
        burst.push_back({ClassCommandMessage, 0, w.Take()});
    }
    Flood(burst);
    ASSERT_EQ(frame->messages->Inbox().size(), CDlgMessage::kMaxInbox);
    EXPECT_EQ(frame->messages->Inbox().front()->content, "message " + std::to_string(kMessages - 1));
    EXPECT_EQ(frame->messages->List()->topLevelItemCount(), static_cast<int>(CDlgMessage::kMaxInbox));
    EXPECT_TRUE(frame->messages->IsUnread());
    EXPECT_GE(sounds->opens, 1);
}

} // namespace
