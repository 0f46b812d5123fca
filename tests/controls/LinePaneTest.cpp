// The bounded line pane: the lines of a turn are shown together at its end in one insertion, the pane
// keeps the last lines whatever the texts held, and nothing it was given stays behind in memory.

#include "controls/LinePane.h"

#include <QApplication>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kLines = 100;

std::string Lines(int from, int to, const char* end = "\r\n")
{
    std::string text;
    for (int i = from; i < to; ++i)
        text += "line " + std::to_string(i) + end;
    return text;
}

// What the pane shows once its lines are drawn.
std::string Shown(CLinePane& pane)
{
    pane.ShowPending();
    return pane.toPlainText().toStdString();
}

TEST(LinePaneTest, TheLinesOfATurnAreShownTogetherAtItsEnd)
{
    CLinePane pane(nullptr, kLines);
    pane.resize(400, 200);
    pane.show();
    Shown(pane);
    int changes = 0;
    QObject::connect(pane.document(), &QTextDocument::contentsChange, [&changes] { ++changes; });
    for (int i = 0; i < 3 * kLines; ++i)
        pane.AppendText(Lines(i, i + 1));
    // Nothing is laid out or drawn while the turn runs, and no more than the pane can hold waits.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(pane.toPlainText().isEmpty());
    EXPECT_EQ(pane.PendingLines(), size_t{kLines});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pane.toPlainText().toStdString(), Lines(2 * kLines, 3 * kLines, "\n"));
    EXPECT_EQ(changes, 1);
    // The view follows the last line.
    EXPECT_EQ(pane.verticalScrollBar()->value(), pane.verticalScrollBar()->maximum());
    EXPECT_GT(pane.verticalScrollBar()->maximum(), 0);
}

// Lines that keep coming wait a little after a draw, so that a flood is drawn a few times a second
// and not once for each line.
TEST(LinePaneTest, LinesThatKeepComingWaitForTheNextDraw)
{
    CLinePane pane(nullptr, kLines);
    pane.AppendText("first\r\n");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pane.toPlainText().toStdString(), "first\n");
    pane.AppendText("second\r\n");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pane.toPlainText().toStdString(), "first\n");
    QEventLoop drawn;
    QObject::connect(pane.document(), &QTextDocument::contentsChanged, &drawn, &QEventLoop::quit);
    QTimer::singleShot(5000, &drawn, &QEventLoop::quit);
    drawn.exec();
    EXPECT_EQ(pane.toPlainText().toStdString(), "first\nsecond\n");
}

// However the lines come (many in one text, one a text, a text without its break, blank lines), the
// pane ends up with the last hundred of them, each text starting a line of its own.
TEST(LinePaneTest, ThePaneKeepsTheLastLinesOfWhateverItWasGiven)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> texts;
        std::string shown;
    };
    const Case cases[] = {
        {"one text of many lines", {Lines(0, 1000)}, Lines(900, 1000, "\n")},
        {"lines over several turns", {Lines(0, 60), "", Lines(60, 150)}, Lines(50, 150, "\n")},
        {"texts without a break", {"a", "b\r\n", "c"}, "a\nb\nc\n"},
        {"blank lines", {"\r\n\r\nx\n"}, "\n\nx\n"},
        {"markup", {"<b>bold</b>\r\n"}, "<b>bold</b>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLinePane pane(nullptr, kLines);
        for (const std::string& text : c.texts) {
            pane.AppendText(text);
            if (text.empty())
                Shown(pane); // a turn ends between the texts
        }
        EXPECT_EQ(Shown(pane), c.shown);
        EXPECT_LE(pane.document()->blockCount(), kLines + 1);
    }
}

TEST(LinePaneTest, ClearingDropsWhatWaitsAndTheHistoryIsNeverKept)
{
    CLinePane pane(nullptr, kLines);
    for (int round = 0; round < 20; ++round) {
        pane.AppendText(Lines(0, 3 * kLines));
        Shown(pane);
    }
    // A removed line is gone, not kept for undoing.
    EXPECT_EQ(pane.document()->availableUndoSteps(), 0);
    pane.AppendText("waiting\r\n");
    pane.ClearLines();
    pane.AppendText("after\r\n");
    EXPECT_EQ(Shown(pane), "after\n");
    EXPECT_EQ(pane.document()->maximumBlockCount(), kLines + 1);
}

} // namespace
