// End to end: the test classroom server in process and three clients (network object, session
// handler, feature-command dispatcher and a real whiteboard canvas each). The teacher draws; the
// students' boards hold the same shapes on the same page.

#include "tests/board/BoardE2EClient.h"
#include "tests/board/BoardTestUtil.h"
#include "tests/e2e/E2EServerConfig.h"

#include "board/DrawText.h"
#include "platform/desktop/MessageBox.h"
#include "testserver/TestServer.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace board_e2e;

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

TEST_F(WhiteboardE2ETest, MemberWhoEntersAnotherClassroomFindsItsBoardEmpty)
{
    Client& teacher = Entered("teacher", "t-pass");
    Client& student = Entered("student", "s-pass");
    ASSERT_TRUE(WaitUntil([&] { return student.Env().m_userList.FindUser(kTeacher) != nullptr; }, kWaitMs));
    teacher.Board().m_tool = ID_DRAW_LINE;
    Drag(teacher.canvas.get(), {40, 50}, {240, 150});
    ASSERT_TRUE(WaitUntil([&] { return student.Board().ShapeCount() == 1; }, kWaitMs));

    ASSERT_TRUE(student.Move(2));
    EXPECT_EQ(student.Board().ShapeCount(), 0u);
    // Leaving clears only the own board: the teacher's page stays as drawn.
    EXPECT_EQ(teacher.Board().ShapeCount(), 1u);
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
