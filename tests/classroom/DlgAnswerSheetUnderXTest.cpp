// The quiz's answer sheet stays on top of the other windows; a question asked meanwhile by another
// window of the program (the student's exit question, asked by the main frame) must still be seen:
// on a real X server with a window manager, the box is what shows where it stands, above the sheet.

#include "tests/classroom/ClassroomFixture.h"
#include "tests/common/ChildTest.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XvfbServer.h"

#include "classroom/DlgAnswerSheet.h"
#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

// Xlib's macros clash with Qt's names: its headers go last.
#include <X11/Xlib.h>

#include "tests/common/WindowManager.h"
#include "tests/common/XWindows.h"

namespace {

using namespace classroomtest;

constexpr char kChildVariable[] = "ORV_ANSWER_SHEET_CHILD";
constexpr char kExitQuestion[] = "Would you like to exit the system?";

class AnswerSheetChild : public ClassroomFixture
{
};

// Only as the child of the test below: the main frame with the answer sheet open over it asks the
// exit question for real, says "asked BOX SHEET" (their window ids) once the box shows, answers No
// on the line "answer", and says "answered N".
TEST_F(AnswerSheetChild, AsksTheExitQuestionOverTheSheet)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs as the child of DlgAnswerSheetUnderX";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SetMessageBoxScript(nullptr);
    frame.setWindowTitle(QStringLiteral("Orvanta"));
    frame.resize(700, 500);
    frame.show();
    CDlgAnswerSheet sheet(*env, Sender());
    sheet.SetManualTicks(true);
    sheet.SetOpener([](const std::string&) { return true; });
    ASSERT_TRUE(sheet.Create(&frame));
    sheet.Show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) {
            input.setEnabled(false);
            return;
        }
        if (c != '\n') {
            line += c;
            return;
        }
        if (line == "answer")
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::No)->click();
        line.clear();
    });
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        std::printf("asked %llu %llu\n", static_cast<unsigned long long>(box->winId()),
                    static_cast<unsigned long long>(sheet.Window()->winId()));
        std::fflush(stdout);
        look.stop();
    });
    look.start(20);
    const int answer = ShowMessageBox(&frame, kExitQuestion, "Information", MB_YESNO | MB_ICONQUESTION);
    std::printf("answered %d\n", answer);
    std::fflush(stdout);
    sheet.DestroyWindow();
}

TEST(DlgAnswerSheetUnderX, TheExitQuestionShowsAboveTheSheet)
{
    CXvfbServer server({"1024x768x24"});
    if (!server.Ok())
        GTEST_SKIP() << "Xvfb could not be started";
    CWindowManager manager(server.Name());
    if (!manager.Ok())
        GTEST_SKIP() << "openbox could not be started";
    CChildTest child(server.Name(), kChildVariable, "AnswerSheetChild.AsksTheExitQuestionOverTheSheet");
    ASSERT_TRUE(child.Started());
    std::istringstream asked(child.ReadLine("asked"));
    std::string word;
    unsigned long long boxId = 0;
    unsigned long long sheetId = 0;
    asked >> word >> boxId >> sheetId;
    ASSERT_NE(boxId, 0u);
    ASSERT_NE(sheetId, 0u);

    Display* display = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(display, nullptr);
    using namespace xwindows;
    // Looked up each time: the window manager may put its frame around a window only later.
    const auto box = [&] { return TopLevelOf(display, Window(boxId)); };
    const auto sheet = [&] { return TopLevelOf(display, Window(sheetId)); };
    // Both managed and shown, where the sheet would hide the box.
    ASSERT_TRUE(LookUntil(
        [&] { return !ViewableArea(display, box()).isEmpty() && !ViewableArea(display, sheet()).isEmpty(); }));
    ASSERT_TRUE(LookUntil([&] { return ViewableArea(display, box()).intersects(ViewableArea(display, sheet())); }))
        << "the sheet and the box do not overlap: nothing to see";
    EXPECT_TRUE(LookUntil([&] {
        const Window top = box();
        return TopmostViewable(display, ViewableArea(display, top).center()) == top;
    })) << "the question is hidden under the answer sheet";
    XCloseDisplay(display);

    child.WriteLine("answer");
    EXPECT_EQ(child.ReadLine("answered"), "answered " + std::to_string(IDNO));
    child.Finish();
}

} // namespace
