// End to end: the test classroom server in process and three clients (network object, session
// handler, feature-command dispatcher and a real whiteboard canvas each). The teacher draws; the
// students' boards hold the same shapes on the same page.

#include "tests/board/BoardTestUtil.h"
#include "tests/e2e/E2EClient.h"
#include "tests/core/ScreenFakes.h"
#include "tests/e2e/E2EServerConfig.h"

#include "board/DrawCanvasWnd.h"
#include "board/DrawText.h"
#include "core/ClassCommandDispatcher.h"
#include "platform/framework/MessageBox.h"
#include "testserver/TestServer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kStudent2 = 202;
using e2e::kWaitMs;

// The work area as the dispatcher reaches it: the client's canvas.
class CanvasView : public CFakeLumivarentaView
{
public:
    IDrawCanvasWnd* Canvas() override { return canvas; }
    CDrawCanvasWnd* canvas = nullptr;
};

// A net movie window that has none.
// The class control of a member that only draws: nothing of it is used here.
class NoClassControl : public IClassControl
{
public:
    void ApplyMasterMode() override {}
    void ApplyFreeSpeakMode() override {}
    void OnKickedOut(uint32_t) override {}
    void OnAssistantPowers(uint32_t) override {}
    void OnAssistantPowerRequest(uint32_t) override {}
    void StopStudentScreenCast(int) override {}
    void OnSpeakerChanged(uint8_t) override {}
};

class NoNetMovie : public IDlgNetMovie
{
public:
    bool HasWindow() const override { return false; }
    void OnNetMovieCommand(const uint8_t*, size_t) override {}
    void SetPacketSize(int) override {}
    void StopAndClose() override {}
    bool Create(QWidget*) override { return false; }
    void ShowWindow(bool) override {}
    void DestroyWindow() override {}
};

// What the dispatcher needs of a main frame: the work pane and the session link.
class DispatchFrame : public IClassCommandFrame
{
public:
    DispatchFrame(CNetLinkWnd& link) : m_link(link) {}
    void SetWorkMode(WorkMode mode) override { modes.push_back(mode); }
    bool IsDisplayVisible(WorkDisplay display) const override { return display == WorkDisplay::Whiteboard; }
    IForumView* ForumView() override { return nullptr; }
    ILumivarentaView* MainView() override { return &view; }
    IAVView* AVView() override { return nullptr; }
    IDlgMessage* MessageDialog() override { return nullptr; }
    void SetPaneButtonCheck(CommandPane, UINT, bool) override {}
    void SetToolBarButtonState(UINT, uint32_t) override {}
    bool IsOwnVideoShown() const override { return false; }
    void SlideStatusPanel(int) override {}
    IDlgCastScreen* CastScreen() override { return &m_cast; }
    IDlgNetMovie& NetMovie() override { return m_movie; }
    IDlgAudition* Audition() override { return nullptr; }
    IDlgChatRequest& ChatRequest() override { return m_chatRequest; }
    bool HasWindow(FrameDialog) const override { return false; }
    bool IsWindowVisible(FrameDialog) const override { return false; }
    void ShowDialogWindow(FrameDialog, bool) override {}
    void DestroyDialogWindow(FrameDialog) override {}
    bool CreateNetMovieWindow() override { return false; }
    bool ShowChatInvite(IDlgChatInvite&) override { return false; }
    QWidget* MainWindow() override { return nullptr; }
    QWidget* FullScreenDisplay() override { return nullptr; }
    void PostFrameMessage(UINT, WPARAM, LPARAM) override {}
    void StartHook() override {}
    void StopHook() override {}
    void RunAsTeacher(int) override {}
    void SendSession(std::span<const uint8_t> bytes) override
    {
        m_link.m_sessionLink.Send(bytes.data(), int(bytes.size()), 1);
    }
    void SetUserFlag(uint32_t userId, uint32_t mask, uint8_t set) override { m_link.SetUserFlag(userId, mask, set); }
    IClassControl& ClassControl() override { return m_control; }

    CanvasView view;
    std::vector<WorkMode> modes;

private:
    CNetLinkWnd& m_link;
    CTestDlgCastScreen m_cast;
    NoNetMovie m_movie;
    CNullDlgChatRequest m_chatRequest;
    NoClassControl m_control;
};

// A client of the session suites with a real whiteboard canvas, and the feature commands going
// through the real dispatcher to it.
struct Client
{
    Client(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password)
        : base(std::make_unique<e2e::Client>(programDir, port, login, password))
    {
        base->env->WBColor = 0xFFFFFF;
        canvas = std::make_unique<CDrawCanvasWnd>(*base->env, base->link);
        canvas->resize(700, 500);
        canvas->show();
        dispatchFrame = std::make_unique<DispatchFrame>(base->link);
        dispatchFrame->view.canvas = canvas.get();
        dispatcher = std::make_unique<CClassCommandDispatcher>(*dispatchFrame, *base->env);
        base->frame.onClassCommand = [this](WPARAM wParam, const PacketInfo& info) {
            dispatcher->OnClassCommand(wParam, info);
        };
    }

    ~Client()
    {
        // No packet reaches the dispatcher once it starts to go.
        base->link.UnregisterFrame();
        dispatcher.reset();
        dispatchFrame.reset();
        canvas.reset();
        base.reset();
    }

    bool Enter() { return base->Enter(1); }
    CDrawBoard& Board() { return canvas->Board(); }
    CClientEnv& Env() { return *base->env; }

    std::unique_ptr<e2e::Client> base;
    std::unique_ptr<CDrawCanvasWnd> canvas;
    std::unique_ptr<DispatchFrame> dispatchFrame;
    std::unique_ptr<CClassCommandDispatcher> dispatcher;
};

void Mouse(QWidget* w, QEvent::Type type, QPoint at)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void Drag(QWidget* w, QPoint from, QPoint to)
{
    Mouse(w, QEvent::MouseButtonPress, from);
    Mouse(w, QEvent::MouseMove, (from + to) / 2);
    Mouse(w, QEvent::MouseMove, to);
    Mouse(w, QEvent::MouseButtonRelease, to);
}

// The shape of a board with these keys, or none.
CDrawObj* Find(CDrawBoard& board, uint32_t key1, uint32_t key2)
{
    const int i = board.FindObject(key1, key2);
    return i < 0 ? nullptr : &board.Shape(size_t(i));
}

class WhiteboardE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        StartServer("orv-wb-e2e", E2EServerConfig());
    }

    void TearDown() override
    {
        clients.clear();
        StopServer();
    }

    Client& Entered(const std::string& login, const std::string& password)
    {
        const std::string dir = scratch->path + "/" + login + "/";
        clients.push_back(std::make_unique<Client>(dir, server->Port(), login, password));
        Client& c = *clients.back();
        EXPECT_TRUE(c.Enter()) << login;
        return c;
    }

    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(WhiteboardE2ETest, StudentBoardHoldsTheTeachersLineAndTextOnTheSamePage)
{
    Client& teacher = Entered("teacher", "t-pass");
    Client& student = Entered("student", "s-pass");
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_userList.FindUser(kTeacher) != nullptr; }, kWaitMs));

    // A line on page 0.
    teacher.Board().m_tool = ID_DRAW_LINE;
    Drag(teacher.canvas.get(), {40, 50}, {240, 150});
    ASSERT_TRUE(WaitUntil([&] { return Find(student.Board(), kTeacher, 0) != nullptr; }, kWaitMs));
    CDrawObj* line = Find(student.Board(), kTeacher, 0);
    EXPECT_EQ(line->Type(), kShapeLine);
    EXPECT_EQ(line->m_boardId, 0u);
    EXPECT_EQ(line->Point(0), QPoint(40, 50));
    EXPECT_EQ(line->Point(1), QPoint(240, 150));

    // A text on page 2: typed in place, sent when a press lands elsewhere.
    teacher.canvas->SelectBoard(2);
    teacher.Board().m_tool = ID_DRAW_TEXT;
    Mouse(teacher.canvas.get(), QEvent::MouseButtonPress, {300, 200});
    Mouse(teacher.canvas.get(), QEvent::MouseButtonRelease, {300, 200});
    auto* edit = teacher.canvas->findChild<QPlainTextEdit*>(QStringLiteral("DrawTextEdit"));
    ASSERT_NE(edit, nullptr);
    edit->insertPlainText(QStringLiteral("Good morning"));
    teacher.Board().m_tool = ID_DRAW_OBJECT;
    Mouse(teacher.canvas.get(), QEvent::MouseButtonPress, {600, 450});
    Mouse(teacher.canvas.get(), QEvent::MouseButtonRelease, {600, 450});

    ASSERT_TRUE(WaitUntil([&] { return Find(student.Board(), kTeacher, 1) != nullptr; }, kWaitMs));
    auto* text = static_cast<CDrawText*>(Find(student.Board(), kTeacher, 1));
    EXPECT_EQ(text->Type(), kShapeText);
    EXPECT_EQ(text->Text(), "Good morning");
    EXPECT_EQ(text->m_boardId, 2u);
    EXPECT_EQ(text->Point(0), QPoint(300, 200));
    // The student followed the drawer to page 2, where the text shows.
    ASSERT_TRUE(WaitUntil([&] { return student.canvas->GetPage() == 2; }, kWaitMs));
    // Both boards hold the same shapes.
    EXPECT_EQ(student.Board().ShapeCount(), teacher.Board().ShapeCount());
    EXPECT_EQ(Find(student.Board(), kTeacher, 1)->m_points, Find(teacher.Board(), kTeacher, 1)->m_points);
}

TEST_F(WhiteboardE2ETest, MemberWithoutTheWhiteboardRightChangesNoBoard)
{
    Client& teacher = Entered("teacher", "t-pass");
    Client& student = Entered("student", "s-pass");
    Client& student2 = Entered("student2", "s2-pass");
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_userList.FindUser(kStudent2) != nullptr; }, kWaitMs));

    teacher.Board().m_tool = ID_DRAW_RECT;
    Drag(teacher.canvas.get(), {40, 50}, {140, 150});
    ASSERT_TRUE(
        WaitUntil([&] { return student.Board().ShapeCount() == 1 && student2.Board().ShapeCount() == 1; }, kWaitMs));

    // The teacher takes student 2's whiteboard right; every roster learns it from the server.
    teacher.base->link.SetUserFlag(kStudent2, UserFlagNoDrawing, 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const UserPtr s2 = student.Env().m_userList.FindUser(kStudent2);
            const UserPtr t2 = teacher.Env().m_userList.FindUser(kStudent2);
            return s2 && t2 && (s2->flags & UserFlagNoDrawing) && (t2->flags & UserFlagNoDrawing) &&
                   (student2.Env().OwnFlags() & UserFlagNoDrawing);
        },
        kWaitMs));
    EXPECT_FALSE(student2.canvas->CanDraw());

    // A clear of every page sent anyway (as a modified client would) is dropped by the others.
    const std::vector<uint8_t> clear = Concat(Header(0, 0, 0, kOpClear), {1});
    student2.canvas->SendWhiteboardBytes(clear.data(), clear.size());
    // Then a line of the teacher's, which arrives after the clear.
    teacher.Board().m_tool = ID_DRAW_LINE;
    Drag(teacher.canvas.get(), {10, 10}, {20, 20});
    ASSERT_TRUE(WaitUntil([&] { return student.Board().ShapeCount() == 2; }, kWaitMs));
    EXPECT_EQ(teacher.Board().ShapeCount(), 2u);
    EXPECT_EQ(Find(student.Board(), kTeacher, 0)->Type(), kShapeRect);
}

} // namespace
