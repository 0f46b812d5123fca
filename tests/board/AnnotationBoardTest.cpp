#include "board/BoardCanvas.h"
#include "board/BoardEdit.h"
#include "board/BoardRecord.h"
#include "board/BoardWnd.h"
#include "board/DlgBoardTools.h"
#include "core/frame/SkinPalette.h"
#include "core/settings/Language.h"
#include "tests/board/TextEditTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using Record = std::vector<uint8_t>;

// The broadcaster's board over a known screen picture, with every record it emits.
class AnnotationBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        m_screen = QImage(size, QImage::Format_RGB32);
        m_screen.fill(QColor(30, 60, 90));
        for (int y = 0; y < size.height(); y += 16)
            for (int x = 0; x < size.width(); ++x)
                m_screen.setPixel(x, y, qRgb(x % 256, y % 256, 128));
        CBoardWnd::SetScreenSnapshotForTests(&m_screen);
        ASSERT_TRUE(
            m_board.Create(nullptr, 1, 0, [this](const uint8_t* r, size_t n) { m_records.emplace_back(r, r + n); }));
        // A viewer starts from the same picture.
        m_viewer.SetBackground(m_screen, m_screen.width(), m_screen.height());
    }
    void TearDown() override { CBoardWnd::SetScreenSnapshotForTests(nullptr); }

    void Mouse(QEvent::Type type, QPoint at)
    {
        QMouseEvent e(type, QPointF(at), QPointF(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_board, &e);
    }
    void Drag(QPoint from, QPoint to, int moves = 4)
    {
        Mouse(QEvent::MouseButtonPress, from);
        for (int i = 1; i <= moves; ++i)
            Mouse(QEvent::MouseMove, from + (to - from) * i / moves);
        Mouse(QEvent::MouseButtonRelease, to);
    }
    void Tool(int id) { m_board.Tools()->OnCommand(id); }
    // Every record so far replayed on the viewer.
    void Replay()
    {
        for (const Record& r : m_records)
            m_viewer.PlayRecord(nullptr, r.data(), r.size());
        m_records.clear();
    }
    static int Differences(const QImage& a, const QImage& b)
    {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return n;
    }
    void TypeAndCommit(const QString& text)
    {
        ASSERT_NE(m_board.Edit(), nullptr);
        m_board.Edit()->insertPlainText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(m_board.Edit(), &enter);
    }

    QImage m_screen;
    CBoardWnd m_board;
    CBoardCanvas m_viewer;
    std::vector<Record> m_records;
};

TEST_F(AnnotationBoardTest, ViewersPixelsEqualTheCastersAfterEveryTool)
{
    struct Step
    {
        int command;
        QPoint from, to;
    };
    const Step steps[] = {
        {33200, {20, 20}, {200, 150}},   // pencil
        {33201, {30, 200}, {300, 40}},   // line
        {33206, {50, 50}, {150, 120}},   // rectangle
        {33207, {160, 50}, {260, 130}},  // round rectangle
        {33208, {270, 60}, {380, 140}},  // ellipse
        {33209, {20, 250}, {90, 300}},   // filled rectangle
        {33210, {100, 250}, {180, 310}}, // filled round rectangle
        {33211, {190, 250}, {260, 320}}, // filled ellipse
        {33205, {400, 300}, {300, 200}}, // arrow, right to left
        {33202, {60, 60}, {140, 100}},   // eraser
    };
    for (const Step& s : steps) {
        Tool(s.command);
        Drag(s.from, s.to);
    }
    Tool(33243); // dash
    Tool(33201);
    Drag({10, 400}, {500, 420});
    Tool(33242); // width 5
    Tool(33232); // navy
    Drag({10, 430}, {500, 450});
    Tool(33203); // filler inside the rectangle's outline
    Drag({70, 70}, {75, 75});
    Tool(33204); // text
    Drag({300, 200}, {300, 200}, 0);
    TypeAndCommit(QStringLiteral("Hello, class"));
    m_board.OnCommand(ID_ANNOTATION_UNDO);
    Replay();
    EXPECT_EQ(Differences(m_viewer.CanvasImage(), m_board.Canvas().CanvasImage()), 0);
    EXPECT_GT(Differences(m_viewer.CanvasImage(), m_screen), 1000);
    EXPECT_EQ(Differences(m_board.Canvas().WindowImage(), m_board.Canvas().CanvasImage()), 0);
}

TEST_F(AnnotationBoardTest, PencilStrokeIsSentInRecordsOfAHundredPoints)
{
    Mouse(QEvent::MouseButtonPress, {10, 10});
    for (int i = 1; i <= 75; ++i) {
        Mouse(QEvent::MouseMove, {10 + i * 3, 10 + i});
        if (i == 49) {
            EXPECT_TRUE(m_records.empty());
        }
        if (i == 50) {
            ASSERT_EQ(m_records.size(), 1u);
        }
    }
    Mouse(QEvent::MouseButtonRelease, {240, 90});
    ASSERT_EQ(m_records.size(), 2u);
    EXPECT_EQ(m_records[0].size(), 77u + 8u * 100u);
    EXPECT_EQ(m_records[1].size(), 77u + 8u * 52u);
    EXPECT_EQ(m_records[0][0], BoardToolPencil);
    const auto first = BoardDrawRecord::Parse(m_records[0].data(), m_records[0].size());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->points.front(), QPoint(10, 10));
    EXPECT_EQ(first->head.width, 2);
    EXPECT_EQ(first->head.penColour, 0x0000FFu);
    // A click without a move still sends its (empty) stroke.
    m_records.clear();
    Mouse(QEvent::MouseButtonPress, {5, 5});
    Mouse(QEvent::MouseButtonRelease, {5, 5});
    ASSERT_EQ(m_records.size(), 1u);
    EXPECT_EQ(m_records[0].size(), 77u + 16u);
}

TEST_F(AnnotationBoardTest, TextEditOpensAtTheReleaseAndCommitsOneRecord)
{
    Tool(33204);
    Mouse(QEvent::MouseButtonPress, {300, 200});
    EXPECT_EQ(m_board.Edit(), nullptr) << "no edit before the release";
    Mouse(QEvent::MouseButtonRelease, {300, 200});
    ASSERT_NE(m_board.Edit(), nullptr);
    EXPECT_EQ(m_board.Edit()->geometry().topLeft(), QPoint(300, 200));
    EXPECT_TRUE(m_records.empty());
    m_board.Edit()->insertPlainText(QStringLiteral("Look here"));
    const int width = QFontMetrics(m_board.Edit()->font()).horizontalAdvance(QStringLiteral("Look here"));
    // A click elsewhere only commits the text.
    Mouse(QEvent::MouseButtonPress, {600, 400});
    Mouse(QEvent::MouseButtonRelease, {600, 400});
    ASSERT_EQ(m_records.size(), 1u);
    const auto rec = BoardDrawRecord::Parse(m_records[0].data(), m_records[0].size());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->head.tool, BoardToolText);
    EXPECT_EQ(rec->text, "Look here");
    // The box fitted to the text, whatever room the edit took to show it: its width plus a line
    // height (14) across, 1.2 line heights down.
    EXPECT_EQ(rec->points[0], QPoint(300, 200));
    EXPECT_EQ(rec->points[1], QPoint(300 + width + 14 - 1, 200 + 16 - 1));
    EXPECT_EQ(m_records[0].size(), 91u + 9u);
    EXPECT_EQ(m_board.Canvas().GetState().typing, 0);
    EXPECT_EQ(m_board.Canvas().GetState().tool, BoardToolText);
}

// Typing with the text tool shows every character in the edit as it is typed: no scroll bar takes
// its room, no line wraps, and the edit shows each line whole, from its first pixel to the cursor
// after its last character, scrolled nowhere. Ctrl+Enter starts a new line.
TEST_F(AnnotationBoardTest, TheTextEditShowsEveryCharacterAsItIsTyped)
{
    const QString texts[] = {QStringLiteral("abc"), QStringLiteral("The quick brown fox"),
                             QStringLiteral("The quick brown fox\njumps over the lazy dog\nWWW"),
                             QStringLiteral("gjpqy|\u00c9\u00c5")};
    Tool(33204);
    int y = 100;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        Mouse(QEvent::MouseButtonPress, {200, y});
        Mouse(QEvent::MouseButtonRelease, {200, y});
        y += 150;
        CBoardEdit* edit = m_board.Edit();
        ASSERT_NE(edit, nullptr);
        for (const QChar c : text) {
            const bool enter = c == QLatin1Char('\n');
            QKeyEvent key(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_unknown,
                          enter ? Qt::ControlModifier : Qt::NoModifier, enter ? QString() : QString(c));
            QApplication::sendEvent(edit, &key);
            ExpectEveryLineShows(*edit);
        }
        EXPECT_EQ(edit->toPlainText(), text);
        // Committed, the whole text goes to the viewers.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        ASSERT_FALSE(m_records.empty());
        const auto rec = BoardDrawRecord::Parse(m_records.back().data(), m_records.back().size());
        ASSERT_TRUE(rec);
        EXPECT_EQ(QString::fromStdString(rec->text), text);
    }
}

TEST_F(AnnotationBoardTest, UndoAfterEachKindOfStep)
{
    const QImage start = m_board.Canvas().CanvasImage();
    Tool(33206);
    Drag({40, 40}, {120, 100});
    m_board.OnCommand(ID_ANNOTATION_UNDO);
    EXPECT_EQ(Differences(m_board.Canvas().CanvasImage(), start), 0) << "undo removes the rectangle";

    Tool(33200);
    Mouse(QEvent::MouseButtonPress, {10, 300});
    for (int x : {50, 100, 150})
        Mouse(QEvent::MouseMove, {x, 300});
    Mouse(QEvent::MouseButtonRelease, {200, 300});
    const QImage stroke = m_board.Canvas().CanvasImage();
    m_board.OnCommand(ID_ANNOTATION_UNDO);
    const int removed = Differences(m_board.Canvas().CanvasImage(), stroke);
    EXPECT_GT(removed, 0);
    EXPECT_LT(removed, Differences(stroke, start)) << "only the final segment goes";

    // A callout and its text: undo takes the text only.
    m_board.Canvas().GetState().tool = BoardToolCallout;
    Drag({400, 300}, {450, 200});
    const QImage callout = m_board.Canvas().CanvasImage();
    TypeAndCommit(QStringLiteral("Note"));
    EXPECT_GT(Differences(m_board.Canvas().CanvasImage(), callout), 0);
    m_board.OnCommand(ID_ANNOTATION_UNDO);
    EXPECT_EQ(Differences(m_board.Canvas().CanvasImage(), callout), 0);
}

TEST_F(AnnotationBoardTest, FillerFillsOnceAtTheReleaseAtThePressPoint)
{
    Tool(33206);
    Drag({100, 100}, {200, 180});
    const QImage outline = m_board.Canvas().CanvasImage();
    Tool(33203);
    Mouse(QEvent::MouseButtonPress, {150, 140});
    Mouse(QEvent::MouseMove, {500, 500});
    EXPECT_EQ(Differences(m_board.Canvas().CanvasImage(), outline), 0) << "nothing while the mouse moves";
    Mouse(QEvent::MouseButtonRelease, {500, 500});
    EXPECT_EQ(m_board.Canvas().CanvasImage().pixel(150, 140), qRgb(255, 0, 0));
    EXPECT_NE(m_board.Canvas().CanvasImage().pixel(500, 500), qRgb(255, 0, 0));
}

TEST_F(AnnotationBoardTest, EraserRestoresASquareOfTheBackgroundOnTheViewerToo)
{
    Tool(33209); // a filled rectangle over the screen
    Drag({0, 0}, {300, 300});
    Tool(33202);
    Mouse(QEvent::MouseButtonPress, {150, 150});
    Mouse(QEvent::MouseMove, {150, 150});
    Mouse(QEvent::MouseButtonRelease, {150, 150});
    Replay();
    for (const QImage* image : {&m_board.Canvas().CanvasImage(), &m_viewer.CanvasImage()}) {
        EXPECT_EQ(image->pixel(140, 140), m_screen.pixel(140, 140));
        EXPECT_EQ(image->pixel(160, 160), m_screen.pixel(160, 160));
        EXPECT_EQ(image->pixel(138, 150), qRgb(255, 0, 0)) << "outside the 20 x 20 square";
    }
}

TEST_F(AnnotationBoardTest, PanelWidthsDashAndBlackboard)
{
    CDlgBoardTools& tools = *m_board.Tools();
    const CBoardCanvas::State& s = m_board.Canvas().GetState();
    Tool(33242);
    EXPECT_EQ(s.width, 5);
    Tool(33243);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.penStyle, 1);
    EXPECT_TRUE(tools.IsChecked(33240));
    EXPECT_TRUE(tools.IsChecked(33243));
    Tool(33241);
    EXPECT_EQ(s.width, 2);
    EXPECT_EQ(s.penStyle, 0);
    EXPECT_FALSE(tools.IsChecked(33243));
    Tool(33183);
    ASSERT_EQ(m_records.size(), 1u);
    EXPECT_EQ(m_records[0], Record{BoardRecordBlackboard});
    EXPECT_EQ(s.tool, BoardToolPencil);
    EXPECT_EQ(s.penColour, 0xFFFFFFu);
    EXPECT_EQ(s.brushColour, 0xFFFFFFu);
    EXPECT_TRUE(tools.IsChecked(33200));
    EXPECT_TRUE(tools.IsChecked(33221));
    EXPECT_EQ(m_board.Canvas().CanvasImage().pixel(10, 10), qRgb(0, 0, 0));
    // The panel sits in the bottom-right corner, 25 pixels above the edge.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(tools.frameGeometry().right(), screen.width() - 1);
    EXPECT_EQ(tools.frameGeometry().bottom(), screen.height() - 25 - 1);
}

TEST_F(AnnotationBoardTest, ClosingThePanelClosesTheBoardWithRecordTwentySix)
{
    m_board.Tools()->close();
    for (int i = 0; i < 500 && m_records.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(m_records.empty());
    EXPECT_EQ(m_records.back(), Record{BoardRecordClosed});
    EXPECT_FALSE(m_board.HasWindow());
    EXPECT_FALSE(m_board.Canvas().HasImages());
}

// With the English language file chosen, the board's caption and its tool panel's read in English.
TEST(AnnotationBoardTexts, CaptionsComeThroughTheLanguageLookup)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a QApplication";
    ASSERT_FALSE(SetLanguageFile(ORVANTA_BUILD_DIR "/bin/Language/English.ini").empty());
    QImage screen(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    screen.fill(Qt::gray);
    CBoardWnd::SetScreenSnapshotForTests(&screen);
    {
        CBoardWnd board;
        ASSERT_TRUE(board.Create(nullptr, 1, 0, [](const uint8_t*, size_t) {}));
        EXPECT_EQ(board.windowTitle(), QStringLiteral("Whiteboard"));
        ASSERT_NE(board.Tools(), nullptr);
        EXPECT_EQ(board.Tools()->windowTitle(), QStringLiteral("Drawing tools"));
    }
    CBoardWnd::SetScreenSnapshotForTests(nullptr);
    SetLanguageFile("");
}

// Under a dark skin the panel's tool glyphs are drawn in its light button-text colour, not black.
TEST(AnnotationBoardTexts, ToolGlyphsTakeThePanelsTextColour)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a QApplication";
    QPalette dark(QColor(52, 71, 94), QColor(38, 54, 74));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    ApplySkinPalette(dark);
    QImage screen(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    screen.fill(Qt::gray);
    CBoardWnd::SetScreenSnapshotForTests(&screen);
    int lightest = -1;
    {
        CBoardWnd board;
        ASSERT_TRUE(board.Create(nullptr, 1, 0, [](const uint8_t*, size_t) {}));
        ASSERT_NE(board.Tools(), nullptr);
        board.Tools()->show();
        for (QAction* action : board.Tools()->findChildren<QAction*>())
            if (action->text() == QStringLiteral("Pencil")) {
                const QImage glyph = action->icon().pixmap(16, 15).toImage();
                for (int y = 0; y < glyph.height(); ++y)
                    for (int x = 0; x < glyph.width(); ++x)
                        if (qAlpha(glyph.pixel(x, y)) > 200)
                            lightest = std::max(lightest, QColor(glyph.pixel(x, y)).lightness());
            }
    }
    CBoardWnd::SetScreenSnapshotForTests(nullptr);
    ApplySkinPalette(std::nullopt);
    EXPECT_GT(lightest, 180) << "the pencil glyph is dark on the dark panel";
}

// ---- the viewer's replay ----

class ViewerReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_screen = QImage(320, 240, QImage::Format_RGB32);
        m_screen.fill(QColor(0, 128, 0));
        m_viewer.SetBackground(m_screen, 320, 240);
    }
    Record Shape(int tool, std::vector<QPoint> points, const std::string& text = {})
    {
        BoardRecordHead h;
        h.tool = uint8_t(tool);
        h.penColour = 0x00FFFF;
        return BuildShapeRecord(h, points, text);
    }
    void Play(const Record& r) { m_viewer.PlayRecord(nullptr, r.data(), r.size()); }

    QImage m_screen;
    CBoardCanvas m_viewer;
};

TEST_F(ViewerReplayTest, LocalToolsAreTheSameAfterAReplay)
{
    CBoardCanvas::State& s = m_viewer.GetState();
    s.tool = BoardToolEllipse;
    s.penColour = 0x123456;
    s.width = 5;
    s.font.faceName = "Serif";
    Play(Shape(BoardToolRectangle, {{10, 10}, {50, 50}}));
    Play(Record{BoardRecordBlackboard});
    EXPECT_EQ(s.tool, BoardToolEllipse);
    EXPECT_EQ(s.penColour, 0x123456u);
    EXPECT_EQ(s.width, 5);
    EXPECT_EQ(s.font.faceName, "Serif");
}

TEST_F(ViewerReplayTest, RecordsZeroAndTwentyFourChangeNothingRefreshWipesUndoBringsBack)
{
    Play(Shape(BoardToolFilledRect, {{10, 10}, {100, 100}}));
    Play(Shape(BoardToolFilledEllipse, {{150, 10}, {250, 100}}));
    const QImage drawn = m_viewer.CanvasImage();
    Play(Record{BoardRecordNothing});
    Play(Record{BoardRecordAllowStudents, 1, 0, 0, 0});
    EXPECT_EQ(m_viewer.CanvasImage(), drawn);
    Play(Record{BoardRecordRefresh});
    EXPECT_EQ(m_viewer.CanvasImage(), m_screen);
    Play(Record{BoardRecordUndo});
    // The undo image was taken before the second shape.
    EXPECT_EQ(m_viewer.CanvasImage().pixel(50, 50), qRgb(255, 255, 0));
    EXPECT_EQ(m_viewer.CanvasImage().pixel(200, 50), m_screen.pixel(200, 50));
}

TEST_F(ViewerReplayTest, CalloutWedgeOnTopWhenTheTipIsAbove)
{
    BoardRecordHead h;
    h.tool = BoardToolCallout;
    h.penColour = 0x000000;
    h.brushColour = 0xFFFFFF;
    Play(BuildShapeRecord(h, {{100, 20}, {50, 80}, {200, 150}}));
    const QImage& c = m_viewer.CanvasImage();
    EXPECT_EQ(c.pixel(125, 115), qRgb(255, 255, 255)) << "inside the box";
    EXPECT_EQ(c.pixel(120, 70), qRgb(255, 255, 255)) << "inside the wedge above the box";
    EXPECT_EQ(c.pixel(125, 160), m_screen.pixel(125, 160)) << "nothing below";
}

TEST_F(ViewerReplayTest, MalformedRecordsAreIgnored)
{
    BoardRecordHead h;
    Record hugeCount = BuildStrokeRecord(h, {{1, 1}, {50, 50}});
    hugeCount[73] = hugeCount[74] = hugeCount[75] = hugeCount[76] = 0xFF;
    Record shortCount = BuildStrokeRecord(h, {{1, 1}, {50, 50}});
    shortCount.pop_back();
    Record noTerminator = Shape(BoardToolText, {{1, 1}, {100, 40}}, "abc");
    noTerminator.pop_back();
    Record wrongPoints = Shape(BoardToolRectangle, {{1, 1}, {100, 40}, {3, 3}});
    const Record cases[] = {hugeCount, shortCount, noTerminator, wrongPoints, Record(40, BoardToolLine)};
    for (const Record& r : cases) {
        Play(r);
        EXPECT_EQ(m_viewer.CanvasImage(), m_screen);
    }
    // A face name without its terminator is cut, not read past.
    Record face = Shape(BoardToolText, {{1, 1}, {100, 40}}, "x");
    std::fill(face.begin() + 11 + 28, face.begin() + 11 + 60, 'A');
    const auto parsed = BoardDrawRecord::Parse(face.data(), face.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->head.font.faceName.size(), 31u);
}

TEST_F(ViewerReplayTest, AfterTheBoardClosedDrawingRecordsDrawNothing)
{
    QImage dc = m_screen.copy();
    Play(Shape(BoardToolFilledRect, {{10, 10}, {100, 100}}));
    m_viewer.PlayRecord(&dc, Record{BoardRecordClosed}.data(), 1);
    EXPECT_EQ(dc, m_screen) << "the window gets the background back";
    EXPECT_FALSE(m_viewer.HasImages());
    Play(Shape(BoardToolFilledRect, {{10, 10}, {100, 100}}));
    EXPECT_FALSE(m_viewer.HasImages());
}

} // namespace
