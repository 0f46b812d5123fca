// The canvas, the tools panel and the work-area view offscreen, driven by synthetic mouse input.

#include "tests/board/BoardTestUtil.h"
#include "tests/board/TextEditTestUtil.h"

#include "board/DrawCanvasWnd.h"
#include "board/DrawText.h"
#include "board/DrawToolDlg.h"
#include "board/LumivarentaView.h"
#include "board/WhiteboardRights.h"
#include "controls/ColourPicker.h"
#include "controls/HScrollHideWnd.h"
#include "controls/ImageComboBox.h"
#include "core/frame/MainFrame.h"
#include "core/frame/ToolBarView.h"
#include "core/services/FrameServices.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kOwnId = 101;
constexpr uint32_t kStudentId = 201;

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void Drag(QWidget* w, QPoint from, QPoint to)
{
    Mouse(w, QEvent::MouseButtonPress, from);
    for (int i = 1; i <= 4; ++i)
        Mouse(w, QEvent::MouseMove, from + (to - from) * i / 4);
    Mouse(w, QEvent::MouseButtonRelease, to);
}

// A teacher in classroom 1 with a canvas whose packets are kept.
class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveWidgets())
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = std::filesystem::current_path();
        m_env = std::make_unique<CClientEnv>(m_dir.path().toStdString());
        m_env->m_self.id = kOwnId;
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_classroom.id = 1;
        m_env->WBColor = 0xFFFFFF;
        m_env->SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom | UserFlagSpeaker);
        m_canvas = std::make_unique<CDrawCanvasWnd>(*m_env, m_link);
        m_canvas->SetPacketSink([this](const std::vector<uint8_t>& p) { packets.push_back(p); });
        m_canvas->resize(600, 400);
        m_canvas->show();
    }

    void TearDown() override
    {
        m_canvas.reset();
        m_env.reset();
        // The environment moved into its program folder, which goes with the test.
        std::error_code ec;
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd, ec);
    }

    // The whiteboard message of a sent packet (behind its 20-byte header).
    std::vector<uint8_t> Message(size_t i) const { return {packets[i].begin() + 20, packets[i].end()}; }

    QTemporaryDir m_dir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CClientEnv> m_env;
    CNetLinkWnd m_link;
    std::unique_ptr<CDrawCanvasWnd> m_canvas;
    std::vector<std::vector<uint8_t>> packets;
};

TEST_F(CanvasTest, MouseDrawsASentAndShownStroke)
{
    Drag(m_canvas.get(), {50, 60}, {150, 160});
    ASSERT_EQ(packets.size(), 1u);
    // A group header to the whole class with the whiteboard's inner word, then the message.
    EXPECT_EQ(LoadU32(packets[0].data()), 0x01230000u);
    EXPECT_EQ(LoadU32(packets[0].data() + 4), 0xFFFFFFFDu);
    EXPECT_EQ(LoadU32(packets[0].data() + 12), 0x01140100u);
    const std::vector<uint8_t> m = Message(0);
    EXPECT_EQ(LoadU32(m.data() + 4), kOwnId);
    EXPECT_EQ(LoadU32(m.data() + 12), kShapePencil);
    EXPECT_EQ(LoadU32(m.data() + 16 + 6), 6u); // press, four moves, release
    // The stroke is on the window's picture: dark pixels along the diagonal.
    EXPECT_LT(m_canvas->Screen().pixelColor(100, 110).lightness(), 100);
    EXPECT_EQ(m_canvas->Board().BackBitmap().pixelColor(100, 110), m_canvas->Screen().pixelColor(100, 110));
}

TEST_F(CanvasTest, ScrolledWindowMapsTheMouseToThePage)
{
    ASSERT_FALSE(m_canvas->VerticalBar()->isHidden());
    m_canvas->ScrollToPosition(QPoint(30, 100));
    EXPECT_EQ(m_canvas->GetDeviceScrollPosition(), QPoint(30, 100));
    Drag(m_canvas.get(), {10, 10}, {40, 40});
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(LoadU32(Message(0).data() + 16 + 10), PackPoint(40, 110));
    // Stretched, the page fills the window and needs no bars.
    m_canvas->SetStretch(1);
    EXPECT_TRUE(m_canvas->VerticalBar()->isHidden());
    EXPECT_EQ(m_canvas->DeviceToLogical(QPoint(300, 200)), QPoint(512, 384));
    m_canvas->SetStretch(0);
    EXPECT_EQ(m_canvas->TotalLogicalSize(), QSize(1024, 768));
}

TEST_F(CanvasTest, NoDrawingWithoutTheRightButMovesStillWork)
{
    struct Case
    {
        const char* what;
        uint32_t classroom;
        uint32_t role;
        uint32_t flags;
        uint32_t master;
        bool draws;
    } cases[] = {
        {"before entering a classroom", kNoClassroomId, UserRoleTeacher, 0, 0, false},
        {"classroom 0, a classroom like any other", 0, UserRoleTeacher, 0, 0, true},
        {"student under master control", 1, UserRoleStudent, 0, 1, false},
        {"whiteboard withdrawn", 1, UserRoleStudent, UserFlagNoDrawing, 0, false},
        {"speaker under master control", 1, UserRoleStudent, UserFlagSpeaker | UserFlagNoDrawing, 1, true},
        {"plain student", 1, UserRoleStudent, 0, 0, true},
        {"assistant under master control", 1, UserRoleAssistant, 0, 1, true},
    };
    for (const Case& c : cases) {
        packets.clear();
        m_env->m_classroom.id = c.classroom;
        m_env->m_self.role = c.role;
        m_env->SetOwnFlags(c.flags);
        m_env->m_masterMode = c.master;
        EXPECT_EQ(m_canvas->CanDraw(), c.draws) << c.what;
        Drag(m_canvas.get(), {20, 20}, {60, 60});
        EXPECT_EQ(packets.size(), c.draws ? 1u : 0u) << c.what;
        Mouse(m_canvas.get(), QEvent::MouseMove, {70, 70});
    }
}

TEST_F(CanvasTest, WithdrawingTheRightFinishesTheRectangleAtTheCursor)
{
    m_canvas->Board().m_tool = ID_DRAW_RECT;
    Mouse(m_canvas.get(), QEvent::MouseButtonPress, {20, 20});
    Mouse(m_canvas.get(), QEvent::MouseMove, {80, 90});
    ASSERT_TRUE(packets.empty());
    QCursor::setPos(m_canvas->mapToGlobal(QPoint(100, 110)));
    m_canvas->SetDrawAllowed(0);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(LoadU32(Message(0).data() + 12), kShapeRect);
}

TEST_F(CanvasTest, ReceivedMessagesApplyOnTheUiThreadInOrderAndFollowThePage)
{
    std::vector<uint32_t> shown;
    m_canvas->SetPageSelector([&](uint32_t page) {
        shown.push_back(page);
        m_canvas->SelectBoard(page);
    });
    m_env->SetOwnFlags(0); // not the speaker: follows the drawer
    const std::vector<uint8_t> line = Concat(Header(3, 5, 1, kShapeLine), LineBody(0, 0, 2, {{1, 1}, {9, 9}}));
    const std::vector<uint8_t> moved = Concat(Header(3, 5, 1, kShapeLine), LineBody(0, 0, 2, {{4, 4}, {9, 9}}));
    // From another thread, as the receive path calls it.
    std::thread receiver([&] {
        m_canvas->OnWhiteboardData(line.data(), line.size(), 0);
        m_canvas->OnWhiteboardData(moved.data(), moved.size(), 0);
    });
    receiver.join();
    EXPECT_EQ(m_canvas->Board().ShapeCount(), 0u); // nothing before the UI thread runs
    ASSERT_TRUE(WaitUntil(
        [&] { return m_canvas->Board().ShapeCount() == 1 && m_canvas->Board().Shape(0).Point(0) == QPoint(4, 4); }));
    EXPECT_EQ(m_canvas->Board().Shape(0).Point(0), QPoint(4, 4));
    // A replay moves the view to its page once; the second message is then on the shown page.
    EXPECT_EQ(shown, (std::vector<uint32_t>{3}));
    EXPECT_EQ(m_canvas->GetPage(), 3u);
}

// A burst from the receive path, new shapes heaped over one another, some moved and deleted again:
// once the window's queue has run, its picture is the whole page rebuilt.
TEST_F(CanvasTest, ABurstOfReceivedShapesEndsAsTheWholePageRebuilt)
{
    std::vector<std::vector<uint8_t>> burst;
    for (uint32_t i = 0; i < 300; ++i) {
        const int x = int(i % 30) * 30;
        const int y = int(i / 30) * 70;
        burst.push_back(Concat(Header(0, 5, i, i % 2 ? kShapeRect : kShapeEllipse),
                               ClosedBody(0x101010 * (i % 7), 0, uint8_t(1 + i % 5), 0x2080F0 + i,
                                          uint8_t(i % 3 ? kFillSolid : kFillHatchCross), {{x, y}, {x + 80, y + 120}})));
        if (i % 9 == 4)
            burst.push_back(Concat(Header(0, 5, i - 3, kShapeLine), LineBody(0, 0, 6, {{x, 700}, {x + 300, 0}})));
        if (i % 11 == 6) {
            ByteWriter w;
            w.Bytes(Header(0, 0, 0, kOpDelete)).U32(1).U32(5).U32(i - 5);
            burst.push_back(w.Take());
        }
    }
    std::thread receiver([&] {
        for (const std::vector<uint8_t>& m : burst)
            m_canvas->OnWhiteboardData(m.data(), m.size(), 0);
    });
    receiver.join();
    CDrawBoard& board = m_canvas->Board();
    ASSERT_TRUE(WaitUntil(
        [&] { return board.FindObject(5, 299) >= 0 && DifferentPixels(m_canvas->Screen(), board.BackBitmap()) == 0; }));
    const QImage back = board.BackBitmap().copy();
    FakeDC rebuilt;
    board.Recreate(&rebuilt);
    EXPECT_EQ(DifferentPixels(back, board.BackBitmap()), 0);
    EXPECT_EQ(DifferentPixels(m_canvas->Screen(), rebuilt.surface), 0);
}

TEST_F(CanvasTest, ReceivedMessagesOnlyFromMembersWhoMayDraw)
{
    UserRecord student;
    student.id = kStudentId;
    student.role = UserRoleStudent;
    student.flags = UserFlagNoDrawing;
    m_env->m_userList.AddUser(student);
    const std::vector<uint8_t> clear = [] {
        ByteWriter w;
        w.Bytes(Header(0, 0, 0, kOpClear)).U8(1);
        return w.Take();
    }();
    Drag(m_canvas.get(), {20, 20}, {60, 60});
    ASSERT_EQ(m_canvas->Board().ShapeCount(), 1u);
    m_canvas->OnWhiteboardData(clear.data(), clear.size(), kStudentId);
    m_canvas->OnWhiteboardData(clear.data(), clear.size(), 999); // not in the roster
    QCoreApplication::processEvents();
    EXPECT_EQ(m_canvas->Board().ShapeCount(), 1u);
    // Given the right back, the same student's clear is applied.
    student.flags = 0;
    m_env->m_userList.RemoveUser(kStudentId);
    m_env->m_userList.AddUser(student);
    m_canvas->OnWhiteboardData(clear.data(), clear.size(), kStudentId);
    ASSERT_TRUE(WaitUntil([&] { return m_canvas->Board().ShapeCount() == 0; }));
}

TEST_F(CanvasTest, RefreshAndClearSendOnlyForTheSpeaker)
{
    Drag(m_canvas.get(), {20, 20}, {60, 60});
    packets.clear();
    m_canvas->SendMessage(WM_COMMAND, ID_BOARD_REFRESH, 0);
    EXPECT_EQ(m_canvas->Board().ShapeCount(), 0u);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Message(0), Concat(Header(0, 0, 0, kOpClear), {0}));
    m_canvas->ClearAll();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Message(1), Concat(Header(0, 0, 0, kOpClear), {1}));
    m_canvas->SelectBoard(4);
    m_canvas->SendSelectBoard();
    EXPECT_EQ(Message(2), Header(4, 0, 0, kOpShowPage));
    // A member who is not the speaker clears only the own board.
    packets.clear();
    m_env->SetOwnFlags(0);
    m_canvas->SendMessage(WM_COMMAND, ID_BOARD_REFRESH, 0);
    m_canvas->ClearAll();
    m_canvas->SendSelectBoard();
    EXPECT_TRUE(packets.empty());
}

TEST_F(CanvasTest, AnotherClassroomStartsWithEmptyPagesTheSameOneKeepsThem)
{
    // Each entry in turn, and whether the pages drawn before it are still there after it. Classroom 0
    // is a classroom like any other: leaving it for another clears the pages too.
    const std::pair<uint32_t, bool> entries[] = {{0, true},  {0, true}, {1, false}, {1, true},
                                                 {2, false}, {2, true}, {0, false}, {1, false}};
    for (const auto& [classroom, kept] : entries) {
        Drag(m_canvas.get(), {20, 20}, {60, 60});
        const std::vector<uint8_t> other =
            Concat(Header(3, kStudentId, 5, kShapeLine), LineBody(0, 0, 2, {{1, 1}, {9, 9}}));
        m_canvas->Board().ApplyMessage(nullptr, other.data(), other.size(), kStudentId);
        const size_t before = m_canvas->Board().ShapeCount();
        packets.clear();
        m_env->m_classroom.id = classroom;
        m_canvas->OnClassroomEntered(classroom);
        EXPECT_EQ(m_canvas->Board().ShapeCount(), kept ? before : 0u) << "classroom " << classroom;
        // Nothing of it reaches the class just entered, even from its speaker.
        EXPECT_TRUE(packets.empty());
    }
    // The window shows the empty page.
    m_env->m_classroom.id = 2;
    m_canvas->OnClassroomEntered(2);
    m_canvas->repaint();
    EXPECT_EQ(m_canvas->Screen().pixelColor(40, 40), QColor(Qt::white));
}

TEST_F(CanvasTest, PastePlacesAtTheRightClickThenAtTheOrigin)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    Mouse(m_canvas.get(), QEvent::MouseButtonPress, {300, 200}, Qt::RightButton);
    Mouse(m_canvas.get(), QEvent::MouseButtonRelease, {300, 200}, Qt::RightButton);
    EXPECT_EQ(m_canvas->PastePosition(), QPoint(300, 200));
    std::unique_ptr<QMenu> menu = m_canvas->BuildContextMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    m_canvas->OnPaste();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(LoadU32(Message(0).data() + 12), kShapeText);
    EXPECT_EQ(m_canvas->Board().Shape(0).Point(0), QPoint(300, 200));
    m_canvas->OnPaste();
    EXPECT_EQ(m_canvas->Board().Shape(1).Point(0), QPoint(0, 0));
    // A picture on the clipboard is limited by the paste settings.
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    m_env->PasteBmpLimit = 1;
    m_env->PasteBmpScale = 1;
    m_env->SizePasteBmp = QSize(320, 240);
    m_canvas->OnPaste();
    ASSERT_EQ(m_canvas->Board().ShapeCount(), 3u);
    EXPECT_EQ(m_canvas->Board().Shape(2).Point(1), QPoint(320, 240));
    // Nothing to paste: the menu's Paste is disabled.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    EXPECT_FALSE(m_canvas->BuildContextMenu()->actions()[0]->isEnabled());
}

TEST_F(CanvasTest, TextIsTypedInPlaceAndSentWhenAPressLandsElsewhere)
{
    m_canvas->Board().m_tool = ID_DRAW_TEXT;
    Mouse(m_canvas.get(), QEvent::MouseButtonPress, {100, 100});
    Mouse(m_canvas.get(), QEvent::MouseButtonRelease, {100, 100});
    auto* edit = m_canvas->findChild<QPlainTextEdit*>(QStringLiteral("DrawTextEdit"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry().topLeft(), QPoint(100, 100));
    edit->insertPlainText(QStringLiteral("Hi"));
    const int oneLine = edit->height();
    edit->insertPlainText(QStringLiteral("\nthere"));
    EXPECT_GT(edit->height(), oneLine);
    EXPECT_TRUE(packets.empty());
    Mouse(m_canvas.get(), QEvent::MouseButtonPress, {500, 300});
    Mouse(m_canvas.get(), QEvent::MouseButtonRelease, {500, 300});
    ASSERT_GE(packets.size(), 1u);
    const std::vector<uint8_t> m = Message(0);
    EXPECT_EQ(LoadU32(m.data() + 12), kShapeText);
    // The box is fitted to the text, whatever room the edit's frame took: 16.8 + 16.8 + 1 high.
    const CDrawObj& text = m_canvas->Board().Shape(0);
    EXPECT_EQ(text.Point(0), QPoint(100, 100));
    EXPECT_EQ(text.Point(1).y(), 100 + 34);
    const std::string tail(m.end() - 10, m.end() - 1);
    EXPECT_EQ(tail, "Hi\r\nthere");
    EXPECT_EQ(m.back(), 0);
}

// Typing with the text tool shows every character in the edit as it is typed: no scroll bar takes
// its room, no line wraps, and the edit shows each line whole from its first pixel to the cursor after
// its last character, scrolled nowhere.
TEST_F(CanvasTest, TheTextEditShowsEveryCharacterAsItIsTyped)
{
    const QString texts[] = {QStringLiteral("abc"), QStringLiteral("The quick brown fox"),
                             QStringLiteral("The quick brown fox\njumps over the lazy dog\nWWW")};
    int y = 60;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        m_canvas->Board().m_tool = ID_DRAW_TEXT;
        Mouse(m_canvas.get(), QEvent::MouseButtonPress, {80, y});
        Mouse(m_canvas.get(), QEvent::MouseButtonRelease, {80, y});
        y += 120;
        // The edits of the texts before are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* edit = m_canvas->findChild<QPlainTextEdit*>(QStringLiteral("DrawTextEdit"));
        ASSERT_NE(edit, nullptr);
        for (const QChar c : text) {
            const bool enter = c == QLatin1Char('\n');
            QKeyEvent key(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                          enter ? QStringLiteral("\r") : QString(c));
            QCoreApplication::sendEvent(edit, &key);
            ExpectEveryLineShows(*edit);
        }
        EXPECT_EQ(edit->toPlainText(), text);
    }
}

TEST_F(CanvasTest, InsertedPictureKeepsItsSizeAndBadFilesFail)
{
    QImage image(500, 400, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString path = m_dir.path() + "/picture.jpg";
    ASSERT_TRUE(image.save(path, "JPG"));
    m_env->PasteBmpLimit = 1;
    m_env->SizePasteBmp = QSize(100, 100);
    ASSERT_TRUE(m_canvas->InsertImageFile(path.toStdString()));
    ASSERT_EQ(m_canvas->Board().ShapeCount(), 1u);
    EXPECT_EQ(m_canvas->Board().Shape(0).Point(1), QPoint(500, 400));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_FALSE(m_canvas->InsertImageFile((m_dir.path() + "/picture.tif").toStdString()));
    EXPECT_FALSE(m_canvas->InsertImageFile((m_dir.path() + "/missing.bmp").toStdString()));
}

// ---- the tools panel ----

class ToolsTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        if (IsSkipped())
            return;
        m_parent = std::make_unique<CViewStandIn>();
        ASSERT_TRUE(m_canvas->CreateToolsDialog(m_parent.get()));
        tools = m_canvas->ToolsDialog();
        ASSERT_NE(tools, nullptr);
    }
    void TearDown() override
    {
        m_canvas.reset();
        m_parent.reset();
        CanvasTest::TearDown();
    }

    // The panel's parent: hears the commands sent on.
    class CViewStandIn : public QWidget, public CMessageTarget
    {
    public:
        std::vector<UINT> commands;

    protected:
        bool OnCommand(UINT id) override
        {
            commands.push_back(id);
            return true;
        }
    };

    std::unique_ptr<CViewStandIn> m_parent;
    CDrawToolDlg* tools = nullptr;
};

TEST_F(ToolsTest, InitialSelectionsAndItems)
{
    EXPECT_EQ(tools->WidthCombo()->count(), 5);
    EXPECT_EQ(tools->PenStyleCombo()->count(), 5);
    EXPECT_EQ(tools->FillCombo()->count(), 8);
    EXPECT_EQ(tools->ToolCombo()->count(), 8);
    EXPECT_EQ(tools->ToolCombo()->currentIndex(), 1);
    EXPECT_EQ(tools->PenColour()->GetColour(), 0u);
    EXPECT_EQ(tools->FillColour()->GetColour(), 0xFF0000u);
    ASSERT_NE(tools->ToolAction(ID_DRAW_OBJECT), nullptr);
    EXPECT_FALSE(tools->ToolAction(ID_DRAW_OBJECT)->isChecked());
    EXPECT_EQ(tools->ToolBar()->actions().size(), 5);
}

TEST_F(ToolsTest, WidePensAreSolidAndStyledPensThin)
{
    CDrawBoard& board = m_canvas->Board();
    tools->OnPenStyleChanged(2); // dash
    EXPECT_EQ(board.m_style.penStyle, kPenDash);
    EXPECT_EQ(board.m_style.width, 1u);
    tools->OnWidthChanged(2); // 5
    EXPECT_EQ(board.m_style.width, 5u);
    EXPECT_EQ(board.m_style.penStyle, kPenSolid);
    EXPECT_EQ(tools->PenStyleCombo()->currentIndex(), 0);
    tools->OnPenStyleChanged(1); // dot
    EXPECT_EQ(board.m_style.width, 1u);
    EXPECT_EQ(tools->WidthCombo()->currentIndex(), 0);
    tools->OnFillChanged(4);
    EXPECT_EQ(board.m_style.fillStyle, kFillHatchDiagCross);
}

TEST_F(ToolsTest, StyleChangesRestyleAndSendTheShapeInHand)
{
    m_canvas->Board().m_tool = ID_DRAW_RECT;
    Drag(m_canvas.get(), {20, 20}, {80, 80});
    packets.clear();
    tools->SendMessage(WM_COLOURPICKED, 0x0000FF, CDrawToolDlg::IDC_PEN_COLOUR);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(m_canvas->Board().Current()->m_penColour, 0x0000FFu);
    // The same colour again sends nothing.
    tools->SendMessage(WM_COLOURPICKED, 0x0000FF, CDrawToolDlg::IDC_PEN_COLOUR);
    EXPECT_EQ(packets.size(), 1u);
    tools->SendMessage(WM_COLOURPICKED, 0x00FF00, CDrawToolDlg::IDC_FILL_COLOUR);
    EXPECT_EQ(packets.size(), 2u);
    EXPECT_EQ(m_canvas->Board().m_style.fillColour, 0x00FF00u);
}

TEST_F(ToolsTest, ObjectButtonTogglesBackToTheComboTool)
{
    CDrawBoard& board = m_canvas->Board();
    tools->ToolCombo()->setCurrentIndex(3); // rectangle, as the user picks it
    tools->OnToolChanged(3);
    EXPECT_EQ(board.m_tool, ID_DRAW_RECT);
    tools->ToolAction(ID_DRAW_OBJECT)->trigger();
    EXPECT_EQ(board.m_tool, ID_DRAW_OBJECT);
    EXPECT_TRUE(tools->ToolAction(ID_DRAW_OBJECT)->isChecked());
    tools->ToolAction(ID_DRAW_OBJECT)->trigger();
    EXPECT_EQ(board.m_tool, ID_DRAW_RECT);
    EXPECT_FALSE(tools->ToolAction(ID_DRAW_OBJECT)->isChecked());
    // Choosing a tool in the combo ends the selection mode.
    tools->ToolAction(ID_DRAW_OBJECT)->trigger();
    tools->OnToolChanged(0);
    EXPECT_EQ(board.m_tool, ID_DRAW_DELETE);
    EXPECT_FALSE(tools->ToolAction(ID_DRAW_OBJECT)->isChecked());
}

TEST_F(ToolsTest, CommandsGoToTheViewOnlyWhileTheUserMayDraw)
{
    for (UINT id : {ID_BOARD_REFRESH, ID_EDIT_PASTE, ID_FILE_OPEN})
        tools->ToolAction(id)->trigger();
    EXPECT_EQ(m_parent->commands, (std::vector<UINT>{ID_BOARD_REFRESH, ID_EDIT_PASTE, ID_FILE_OPEN}));
    m_parent->commands.clear();
    m_env->m_self.role = UserRoleStudent;
    m_env->SetOwnFlags(0);
    m_env->m_masterMode = 1;
    for (UINT id : {ID_BOARD_REFRESH, ID_EDIT_PASTE, ID_FILE_OPEN, ID_BOARD_FONT})
        tools->ToolAction(id)->trigger();
    EXPECT_TRUE(m_parent->commands.empty());
    EXPECT_EQ(tools->ToolTipText(ID_BOARD_REFRESH), QStringLiteral("Refresh----Adminstrator mode,can not draw"));
    m_env->m_masterMode = 0;
    EXPECT_EQ(tools->ToolTipText(ID_DRAW_OBJECT), QStringLiteral("Object"));
}

TEST_F(ToolsTest, FontDialogSetsTheBoardFont)
{
    CScopedMessageBoxScript script;
    script->SetDialogHandler([](QDialog& dialog) {
        if (auto* fonts = qobject_cast<QFontDialog*>(&dialog)) {
            QFont font(QStringLiteral("Sans Serif"));
            font.setPointSize(15);
            font.setItalic(true);
            fonts->setCurrentFont(font);
        }
        return int(QDialog::Accepted);
    });
    m_canvas->Board().m_tool = ID_DRAW_TEXT;
    Drag(m_canvas.get(), {20, 20}, {20, 20});
    packets.clear();
    tools->ToolAction(ID_BOARD_FONT)->trigger();
    ASSERT_EQ(script->Count(), 1u);
    EXPECT_EQ(script->Last().text, "BoardFontDialog");
    // 15 points are 20 pixels; the font goes to the text in hand, which is sent.
    EXPECT_EQ(m_canvas->Board().m_style.font.lfHeight, -20);
    EXPECT_EQ(m_canvas->Board().m_style.font.lfItalic, 1);
    EXPECT_EQ(static_cast<CDrawText*>(m_canvas->Board().Current())->Font().lfHeight, -20);
    EXPECT_EQ(packets.size(), 1u);
}

TEST_F(ToolsTest, AutoHideCollapsesOnlyWithTheSetting)
{
    tools->setGeometry(0, 300, 500, tools->FullHeight());
    QCursor::setPos(QPoint(5000, 5000));
    tools->CheckAutoHide();
    EXPECT_FALSE(tools->IsCollapsed());
    m_env->AutoHideTools = 1;
    tools->CheckAutoHide();
    ASSERT_TRUE(tools->IsCollapsed());
    EXPECT_EQ(tools->height(), 2);
    EXPECT_EQ(tools->geometry().bottom(), 300 + tools->FullHeight() - 1);
    Mouse(tools, QEvent::MouseMove, {10, 1}, Qt::NoButton);
    EXPECT_FALSE(tools->IsCollapsed());
    EXPECT_EQ(tools->height(), tools->FullHeight());
}

// ---- the work-area view ----

class ViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveWidgets())
            GTEST_SKIP() << "needs a QApplication";
        m_oldCwd = std::filesystem::current_path();
        m_env = std::make_unique<CClientEnv>(m_dir.path().toStdString());
        m_env->m_self.id = kOwnId;
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_classroom.id = 1;
        m_env->SetOwnFlags(UserFlagSpeaker);
        // The frame's button bar, as the frame gives the view one.
        RegisterWorkAreaBarMaker(&ToolBarViewMaker());
        view = std::make_unique<CLumivarentaView>(*m_env, m_link);
        view->DrawCanvas()->SetPacketSink([this](const std::vector<uint8_t>& p) { packets.push_back(p); });
        view->resize(800, 600);
        view->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        view.reset();
        m_env.reset();
        std::error_code ec;
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd, ec);
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CClientEnv> m_env;
    CNetLinkWnd m_link;
    std::unique_ptr<CLumivarentaView> view;
    std::vector<std::vector<uint8_t>> packets;
};

TEST_F(ViewTest, SixteenTabsShowTheirPagesAndTheSpeakerTellsTheClass)
{
    QTabBar* tabs = view->PageTabs();
    ASSERT_EQ(tabs->count(), 16);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("1"));
    EXPECT_EQ(tabs->tabText(15), QStringLiteral("16"));
    tabs->setCurrentIndex(4);
    EXPECT_EQ(view->DrawCanvas()->GetPage(), 4u);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(packets[0].begin() + 20, packets[0].end()), Header(4, 0, 0, kOpShowPage));
    // A page shown for a received message is not announced.
    view->SelectPage(7);
    EXPECT_EQ(tabs->currentIndex(), 7);
    EXPECT_EQ(view->DrawCanvas()->GetPage(), 7u);
    EXPECT_EQ(packets.size(), 1u);
}

// A board without a window that shows each page a message names as the message comes.
struct FollowingEachBoard
{
    struct Owner : FakeOwner
    {
        void OnBoardChanged(uint32_t page) override
        {
            FakeOwner::OnBoardChanged(page);
            board->SelectPage(page);
        }
        CDrawBoard* board = nullptr;
    };

    FollowingEachBoard()
    {
        owner.board = &board;
        board.Init(&owner, kOwnId, {}, &env);
    }

    Owner owner;
    FakeBoardEnv env;
    CDrawBoard board;
};

// A burst from the receive path in which another member's shape keeps changing pages among new
// shapes on both pages: once the queue has run, the board and the view's page tab are where following
// each message leads, the page was made once for the burst, and the window shows what a whole
// rebuild shows.
TEST_F(ViewTest, ABurstOfPageSwitchesFromTheReceivePathIsShownOnce)
{
    constexpr uint32_t kDrawer = 5;
    UserRecord drawer;
    drawer.id = kDrawer;
    drawer.role = UserRoleStudent;
    m_env->m_userList.AddUser(drawer);
    m_env->SetOwnFlags(0); // not the speaker: follows the drawer
    m_env->WBColor = 0xFFFFFF;
    CDrawCanvasWnd& canvas = *view->DrawCanvas();
    CDrawBoard& board = canvas.Board();
    FollowingEachBoard each;
    const auto deliver = [&](const std::vector<std::vector<uint8_t>>& burst) {
        std::thread receiver([&] {
            for (const std::vector<uint8_t>& m : burst)
                canvas.OnWhiteboardData(m.data(), m.size(), kDrawer);
        });
        receiver.join();
        for (const std::vector<uint8_t>& m : burst)
            each.board.ApplyMessage(nullptr, m.data(), m.size(), kDrawer);
    };
    const auto shape = [](uint32_t page, uint32_t key, int x, int y, uint32_t i) {
        return Concat(Header(page, kDrawer, key, i % 2 ? kShapeRect : kShapeEllipse),
                      ClosedBody(0x101010 * (i % 7), 0, uint8_t(1 + i % 5), 0x2080F0 + i,
                                 uint8_t(i % 3 ? kFillSolid : kFillHatchCross), {{x, y}, {x + 80, y + 120}}));
    };

    std::vector<std::vector<uint8_t>> heap;
    for (uint32_t i = 0; i < 300; ++i)
        heap.push_back(shape(0, i, int(i % 30) * 30, int(i / 30) * 70, i));
    deliver(heap);
    ASSERT_TRUE(WaitUntil([&] {
        return board.FindObject(kDrawer, 299) >= 0 && DifferentPixels(canvas.Screen(), board.BackBitmap()) == 0;
    }));

    for (const uint32_t endPage : {1u, 0u}) {
        SCOPED_TRACE(endPage);
        std::vector<std::vector<uint8_t>> burst;
        const uint32_t firstKey = 1000 + endPage * 1000;
        for (uint32_t i = 0; i < 150; ++i) {
            burst.push_back(shape(i % 3 == 0 ? 1 : 0, firstKey + i, int(i % 12) * 80, int(i % 9) * 80, i));
            // Last, the wandering shape: on endPage after the final message.
            burst.push_back(shape((i + endPage + 1) % 2, 5000, 100 + int(i) * 4, 200, i));
        }
        const uint64_t rebuilds = board.PageRebuilds();
        deliver(burst);
        ASSERT_TRUE(WaitUntil([&] {
            return board.FindObject(kDrawer, firstKey + 149) >= 0 && board.PageRebuilds() > rebuilds &&
                   DifferentPixels(canvas.Screen(), board.BackBitmap()) == 0;
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(board.PageRebuilds() - rebuilds, 1u);
        EXPECT_EQ(board.GetPage(), endPage);
        EXPECT_EQ(each.board.GetPage(), endPage);
        EXPECT_EQ(view->PageTabs()->currentIndex(), int(endPage));
        ASSERT_EQ(board.ShapeCount(), each.board.ShapeCount());
        for (size_t i = 0; i < board.ShapeCount(); ++i)
            EXPECT_TRUE(board.Shape(i).m_boardId == each.board.Shape(i).m_boardId &&
                        board.Shape(i).m_points == each.board.Shape(i).m_points)
                << "shape " << i;
        EXPECT_EQ(DifferentPixels(canvas.Screen(), each.board.BackBitmap()), 0);
        const QImage back = board.BackBitmap().copy();
        const QImage shown = canvas.Screen().copy();
        FakeDC rebuilt;
        board.Recreate(&rebuilt);
        EXPECT_EQ(DifferentPixels(back, board.BackBitmap()), 0);
        EXPECT_EQ(DifferentPixels(shown, rebuilt.surface), 0);
    }
    // Showing a page that another member chose is no choice of this one: the class is not told.
    EXPECT_TRUE(packets.empty());
}

TEST_F(ViewTest, LayoutPutsTheToolsUnderTheBoard)
{
    CDrawToolDlg* tools = view->DrawCanvas()->ToolsDialog();
    ASSERT_NE(tools, nullptr);
    const int bar = view->ButtonBar()->height();
    EXPECT_EQ(view->ButtonBar()->geometry(), QRect(0, 0, 800, bar));
    EXPECT_EQ(tools->geometry().bottom(), 599);
    EXPECT_EQ(view->PageTabArea()->geometry(), QRect(0, bar - 2, 800, 600 - (bar - 2) - tools->FullHeight()));
    EXPECT_EQ(view->WebHolder()->geometry(), QRect(0, bar - 2, 800, 600 - (bar - 2)));
    // The frame gives the canvas its height and a scroll bar more, hiding the horizontal bar.
    CHScrollHideWnd* frame = view->BoardFrame();
    EXPECT_EQ(view->DrawCanvas()->height(), frame->height() + 17 + 2);
}

TEST_F(ViewTest, OpenRoutesByExtensionAndReportsFailure)
{
    CScopedMessageBoxScript boxes;
    // A name ending in upper-case VGP is a drawing; a name that only contains .vgp is a picture.
    const std::string drawing = m_dir.path().toStdString() + "/Lesson.VGP";
    {
        ByteWriter w;
        w.U32(0x1979A315u).U32(0).U32(0).U32(PackPoint(100, 100)).U32(1);
        w.Bytes(Concat({}, [] {
            ByteWriter item;
            const std::vector<uint8_t> body = LineBody(0, 0, 2, {{0, 0}, {50, 50}});
            item.U32(kShapeLine).U32(uint32_t(body.size())).Bytes(body);
            return item.Take();
        }()));
        std::ofstream(drawing, std::ios::binary)
            .write(reinterpret_cast<const char*>(w.Buffer().data()), std::streamsize(w.Size()));
    }
    view->SetFileChooser([&] { return drawing; });
    view->RouteCommand(ID_FILE_OPEN);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(LoadU32(packets[0].data() + 20 + 12), kShapeGroup);
    EXPECT_EQ(boxes->Count(), 0u);
    view->SetFileChooser([&] { return m_dir.path().toStdString() + "/not.vgp.bmp"; });
    view->RouteCommand(ID_FILE_OPEN);
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "Failed to open the file!");
    EXPECT_EQ(boxes->Last().caption, "Error");
}

TEST_F(ViewTest, RefreshAsksFirst)
{
    CScopedMessageBoxScript boxes;
    view->DrawCanvas()->Board().AddText(nullptr, "x", 1, 1);
    boxes->QueueAnswer(IDNO);
    view->RouteCommand(ID_BOARD_REFRESH);
    EXPECT_EQ(boxes->Last().text, "Refresh ths white board?");
    EXPECT_EQ(view->DrawCanvas()->Board().ShapeCount(), 1u);
    boxes->QueueAnswer(IDYES);
    view->RouteCommand(ID_BOARD_REFRESH);
    EXPECT_EQ(view->DrawCanvas()->Board().ShapeCount(), 0u);
}

TEST_F(ViewTest, DisplaysShowAndHide)
{
    view->ShowPageTabs(false);
    view->DrawCanvas()->ShowWithTools(0);
    view->ShowPageView(true);
    EXPECT_TRUE(view->PageTabArea()->isHidden());
    EXPECT_TRUE(view->DrawCanvas()->ToolsDialog()->isHidden());
    EXPECT_FALSE(view->WebHolder()->isHidden());
    view->ShowScreenView(true);
    EXPECT_FALSE(view->ScreenView()->isHidden());
    EXPECT_EQ(g_pToolBarView, view->ButtonBar());
    view.reset();
    EXPECT_EQ(g_pToolBarView, nullptr);
}

} // namespace

namespace {

// Who a received whiteboard message may come from, by the receiver's roster.
TEST(WhiteboardRights, SendersByRoleFlagsAndMode)
{
    QTemporaryDir dir;
    const std::filesystem::path cwd = std::filesystem::current_path();
    {
        CClientEnv env(dir.path().toStdString());
        struct Case
        {
            const char* what;
            uint32_t role;
            uint32_t flags;
            uint32_t master;
            bool allowed;
        } cases[] = {
            {"teacher", UserRoleTeacher, 0, 1, true},
            {"assistant, drawing withdrawn", UserRoleAssistant, UserFlagNoDrawing, 1, true},
            {"student", UserRoleStudent, 0, 0, true},
            {"student, drawing withdrawn", UserRoleStudent, UserFlagNoDrawing, 0, false},
            {"student in master mode", UserRoleStudent, 0, 1, false},
            {"speaker in master mode, drawing withdrawn", UserRoleStudent, UserFlagSpeaker | UserFlagNoDrawing, 1,
             true},
        };
        uint32_t id = 300;
        for (const Case& c : cases) {
            UserRecord u;
            u.id = ++id;
            u.role = c.role;
            u.flags = c.flags;
            env.m_userList.AddUser(u);
            env.m_masterMode = c.master;
            EXPECT_EQ(SenderMayDrawOnWhiteboard(env, id), c.allowed) << c.what;
        }
        EXPECT_FALSE(SenderMayDrawOnWhiteboard(env, 9999)); // not in the roster
        EXPECT_TRUE(SenderMayDrawOnWhiteboard(env, 0));     // a replayed lesson
    }
    std::error_code ec;
    std::filesystem::current_path(cwd, ec);
}

} // namespace
