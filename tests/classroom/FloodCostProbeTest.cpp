// What one command of a classmate's flood costs the UI thread, and what the flood leaves behind: each
// kind a student may send to another member is handed to the real dispatcher from another thread, as
// the receive thread hands it, and the UI thread's time to carry the burst out (painting included,
// the pages shown) is divided by its length. A chat line is set beside a bare text pane that gets the
// same lines one post each (the anchor: what appending one line to a text pane costs). It prints
// goal, measured and ratio and checks only what the flood leaves, never a time.

#include "tests/classroom/ClassmateFlood.h"

#include "classroom/DlgVote.h"
#include "classroom/QuizCommandRouter.h"
#include "classroom/VoteCommands.h"
#include "core/frame/DlgStatus.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidgetItem>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace classroomtest;

class FloodCostProbe : public ClassmateFloodFixture
{
protected:
    void SetUp() override
    {
        if (!std::getenv("ORVANTA_FLOOD_FIGURES"))
            GTEST_SKIP() << "figures only: set ORVANTA_FLOOD_FIGURES to run";
        ClassmateFloodFixture::SetUp();
    }
    void TearDown() override
    {
        if (frame)
            ClassmateFloodFixture::TearDown();
    }
    // What opening an event sound holds the UI thread for on a desktop.
    std::chrono::milliseconds SoundOpenCost() const override { return std::chrono::milliseconds(20); }
};

void Print(const std::string& what, double measuredUs, double anchorUs, const std::string& goal)
{
    if (anchorUs > 0)
        std::printf("%-58s %9.2f us; anchor %8.2f us; ratio %.2f (goal %s)\n", what.c_str(), measuredUs, anchorUs,
                    measuredUs / anchorUs, goal.c_str());
    else
        std::printf("%-58s %9.2f us (goal %s)\n", what.c_str(), measuredUs, goal.c_str());
}

std::vector<Command> ChatLines(size_t n, size_t from = 0)
{
    std::vector<Command> burst;
    for (size_t i = 0; i < n; ++i)
        burst.push_back(
            {ClassCommandChat, 0, Text("student2: line " + std::to_string(from + i) + " of the flood\r\n")});
    return burst;
}

// The anchor: the same lines, one post each, appended to a bare text pane of the same size.
double AnchorLineUs(size_t n, int perSecond)
{
    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setMaximumBlockCount(CDlgChat::kMaxLines + 1);
    pane.resize(800, 280);
    pane.show();
    QApplication::processEvents();
    std::atomic<size_t> done = 0;
    std::thread receive([&] {
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < n; ++i) {
            if (perSecond > 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 * i / perSecond));
            QString line = QStringLiteral("student2: line %1 of the flood").arg(i);
            QMetaObject::invokeMethod(
                &pane,
                [&pane, &done, line] {
                    pane.appendPlainText(line);
                    ++done;
                },
                Qt::QueuedConnection);
        }
    });
    const Spent spent = RunUntil([&] { return done.load() == n; });
    receive.join();
    return (perSecond ? spent.cpuMs : spent.wallMs) * 1000.0 / static_cast<double>(n);
}

TEST_F(FloodCostProbe, ChatLines)
{
    constexpr size_t kLines = 2000;
    size_t sent = 0;
    for (const int perSecond : {0, 1000}) {
        const double anchor = AnchorLineUs(kLines, perSecond);
        const std::string how = perSecond ? " at " + std::to_string(perSecond) + "/s" : " in one burst";
        for (const size_t held : {size_t{0}, size_t{1000}, size_t{10000}}) {
            frame->chat->ClearText();
            // The pane has taken that many lines, ten to a received text.
            for (size_t i = 0; i < held; i += 10) {
                std::string ten;
                for (size_t j = 0; j < 10; ++j)
                    ten += "earlier line " + std::to_string(i + j) + "\r\n";
                frame->chat->AddText(ten);
            }
            Flush();
            QPlainTextEdit* text = frame->chat->DiscussionText();
            const double us = Flood(ChatLines(kLines, sent), perSecond);
            sent += kLines;
            Print("chat line" + how + ", the pane having taken " + std::to_string(held), us, anchor, "<= 1.5");
            std::printf("    the pane then holds %d blocks, %d undo steps\n", text->document()->blockCount(),
                        text->document()->availableUndoSteps());
        }
    }
}

Bytes MessagePayload(size_t i)
{
    ByteWriter w;
    const std::string text = "message " + std::to_string(i);
    w.U32(0).Bytes(text.data(), text.size()).U8(0);
    return w.Take();
}

TEST_F(FloodCostProbe, OtherCommands)
{
    constexpr size_t kCount = 5000;
    struct Case
    {
        const char* name;
        std::function<Command(size_t)> command;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"message, the mailbox's root shown",
         [](size_t i) {
             return Command{ClassCommandMessage, 0, MessagePayload(i)};
         },
         [this] { frame->messages->ShowFolder(CDlgMessage::FolderRoot); }},
        {"message, the inbox shown",
         [](size_t i) {
             return Command{ClassCommandMessage, 0, MessagePayload(i)};
         },
         [this] { frame->messages->ShowFolder(CDlgMessage::FolderInbox); }},
        {"talk request",
         [](size_t) {
             return Command{ClassCommandPrivateTalk, 2, {1}};
         },
         {}},
        {"talk request and its withdrawal, in turn",
         [](size_t i) {
             return Command{ClassCommandPrivateTalk, 2, {uint8_t(i % 2 == 0)}};
         },
         {}},
        {"video cast failed (a system message)",
         [](size_t) {
             return Command{ClassCommandCastVideo, 2, {}};
         },
         {}},
        {"voice frame of a member without a talk page",
         [](size_t) {
             return Command{ClassCommandVoice, 0, {1, 2, 3}};
         },
         {}},
        {"voice cast to the class (closes the talk pages)",
         [](size_t i) {
             return Command{ClassCommandVoiceCast, uint16_t(i % 2), {}};
         },
         {}},
    };
    for (const Case& c : cases) {
        if (c.before)
            c.before();
        std::vector<Command> burst;
        for (size_t i = 0; i < kCount; ++i)
            burst.push_back(c.command(i));
        const int opens = sounds->opens;
        const double us = Flood(burst);
        Print(c.name, us, 0, "<= 50");
        size_t shownInvites = 0;
        for (const auto& invite : dispatcher->ChatInvites())
            shownInvites += invite.dialog && invite.dialog->HasWindow();
        std::printf("    after it: inbox %zu, invitations %zu (%zu open), sounds %d\n", frame->messages->Inbox().size(),
                    dispatcher->ChatInvites().size(), shownInvites, sounds->opens - opens);
        Flush();
    }
}

// A student answering a running vote over and over, as the teacher's vote window takes it.
TEST_F(FloodCostProbe, VoteAnswersAtTheTeacher)
{
    BeTeacher();
    CDlgVote vote(*env, {});
    CQuizCommandRouter router(*env, {&vote, nullptr, nullptr, &frame->window});
    std::vector<uint32_t> ids;
    for (const UserPtr& user : env->m_userList.Snapshot()->Users())
        ids.push_back(user->id);
    router.OnVote(ids);
    ChildOf<QPlainTextEdit>(vote.Window(), "contentEdit")->setPlainText(QStringLiteral("Which?"));
    ChildOf<QLineEdit>(vote.Window(), "choiceAEdit")->setText(QStringLiteral("one"));
    ChildOf<QLineEdit>(vote.Window(), "choiceBEdit")->setText(QStringLiteral("two"));
    AnswerBox(vote.Window(), 'A')->setChecked(true);
    vote.OnStart();
    ASSERT_TRUE(vote.IsRunning());
    constexpr int kCount = 20000;
    const Bytes answer = From(kFlooder, {0x01});
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < kCount; ++i)
        router.OnQuizCommand(kQuizSubCodeQuestion, answer);
    Flush();
    Print("vote answer, at the teacher's running vote", took.nsecsElapsed() / 1e3 / kCount, 0, "<= 50");
    std::printf("    the flooder's row: %s\n",
                vote.RowOf(kFlooder)->text(CDlgVote::ColumnStatus).toStdString().c_str());
}

// A member raising and lowering its hand over and over, as the teacher's status panel counts it.
TEST_F(FloodCostProbe, HandsUpAndDown)
{
    BeTeacher();
    CDlgStatus panel(*env);
    panel.ShowHandUpControls(true);
    panel.show();
    Flush();
    constexpr int kCount = 5000;
    for (const bool showHide : {false, true}) {
        const int opens = sounds->opens;
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < kCount; ++i) {
            panel.CountHandUp(i % 2 == 0);
            // The session handler shows the panel for a hand and hides it once none is up.
            if (showHide)
                panel.setVisible(panel.HandUpCount() != 0);
        }
        Flush();
        Print(std::string("hand raised or lowered, at the status panel") + (showHide ? ", shown and hidden" : ""),
              took.nsecsElapsed() / 1e3 / kCount, 0, "<= 50");
        std::printf("    sounds %d\n", sounds->opens - opens);
    }
}

} // namespace
