// The "Recording course......" status window under a real window manager (openbox on a private
// Xvfb of 1600 x 1000): it opens wholly on the screen with its Stop button reachable, slides up to
// a strip at the screen's top while the pointer is elsewhere, and comes back whole when the pointer
// touches that strip. Its place is read by another X client, as a user would see it.

#include "board/CourseRecorder.h"
#include "board/DlgRecording.h"
#include "tests/common/ChildTest.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XvfbServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Xlib's macros clash with Qt's names: its headers go last.
#include "tests/common/WindowManager.h"
#include "tests/common/XWindows.h"

namespace {

constexpr char kChildVariable[] = "ORV_RECORDING_WINDOW_CHILD";
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

// The child: a running recording and its status window on the X server, until stdin closes.
TEST(RecordingWindowChild, ShowsTheStatusWindow)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs as the child of RecordingWindowUnderWindowManager";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CCourseRecorder recorder;
    ASSERT_TRUE(recorder.Start(dir.filePath(QStringLiteral("lesson.vmc")).toStdString()));
    // The main window it belongs to, as large as the screen leaves room for.
    QWidget frame;
    frame.setWindowTitle(QStringLiteral("Orvanta"));
    frame.resize(1200, 800);
    frame.show();
    QCoreApplication::processEvents();
    CDlgRecording status;
    ASSERT_TRUE(status.Create(&frame, recorder, {}));
    QCoreApplication::processEvents();
    const auto* stop = status.Window()->findChild<QPushButton*>(QStringLiteral("stopButton"));
    ASSERT_NE(stop, nullptr);
    const QRect button(stop->mapTo(status.Window(), QPoint(0, 0)), stop->size());
    std::printf("window %llu\n", static_cast<unsigned long long>(status.Window()->winId()));
    std::printf("stop %d %d %d %d\n", button.x(), button.y(), button.width(), button.height());
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 10) <= 0)
            continue;
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1)
            break;
    }
    status.DestroyWindow();
    recorder.Stop();
}

// The window manager's frame around a client.
QRect FrameOnScreen(Display* display, Window window)
{
    return xwindows::ViewableArea(display, xwindows::TopLevelOf(display, window));
}

TEST(RecordingWindowUnderWindowManager, OpensOnScreenSlidesToAStripAndComesBackWhole)
{
    CXvfbServer server({std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"});
    if (!server.Ok())
        GTEST_SKIP() << "Xvfb could not be started";
    Display* display = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(display, nullptr);
    CWindowManager manager(server.Name());
    ASSERT_TRUE(manager.Ok()) << "openbox did not start";
    // The pointer well away from where the window opens.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, kScreenWidth / 2, kScreenHeight / 2);
    XSync(display, False);

    CChildTest child(server.Name(), kChildVariable, "RecordingWindowChild.ShowsTheStatusWindow");
    ASSERT_TRUE(child.Started());
    const std::string windowLine = child.ReadLine("window ");
    const Window window = windowLine.empty() ? Window(0) : Window(std::stoull(windowLine.substr(7)));
    QRect stop;
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(child.ReadLine("stop ").c_str(), "stop %d %d %d %d", &x, &y, &w, &h) == 4)
        stop = QRect(x, y, w, h);
    child.ReadLine("ready");
    ASSERT_NE(window, Window(0)) << "the child showed no window";
    ASSERT_FALSE(stop.isEmpty());
    const QRect screen(0, 0, kScreenWidth, kScreenHeight);

    // Opened: frame and all on the screen at the top, the Stop button wholly visible.
    ASSERT_TRUE(LookUntil([&] { return !xwindows::ViewableArea(display, window).isEmpty(); }));
    ASSERT_TRUE(LookUntil([&] { return FrameOnScreen(display, window) != xwindows::ViewableArea(display, window); }))
        << "openbox gave the window no frame";
    const QRect opened = xwindows::ViewableArea(display, window);
    const QRect openedFrame = FrameOnScreen(display, window);
    EXPECT_TRUE(screen.contains(openedFrame)) << openedFrame.x() << "," << openedFrame.y();
    EXPECT_EQ(openedFrame.top(), 0);
    EXPECT_EQ(openedFrame.left(), 200);
    EXPECT_TRUE(screen.contains(stop.translated(opened.topLeft())));

    // With the pointer elsewhere it slides up until a strip of its client area is left on the screen.
    ASSERT_TRUE(LookUntil([&] { return xwindows::ViewableArea(display, window).top() < 0; })) << "it never slid away";
    const QRect hidden = xwindows::ViewableArea(display, window);
    EXPECT_EQ(hidden.bottom() + 1, 4) << "the strip left on the screen";
    EXPECT_EQ(hidden.left(), opened.left());

    // The pointer on that strip brings it back whole.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, hidden.center().x(), 2);
    XSync(display, False);
    ASSERT_TRUE(LookUntil([&] { return xwindows::ViewableArea(display, window).top() >= 0; })) << "it never came back";
    EXPECT_EQ(FrameOnScreen(display, window).top(), 0);
    EXPECT_TRUE(screen.contains(stop.translated(xwindows::ViewableArea(display, window).topLeft())));

    child.Finish();
    XCloseDisplay(display);
}

} // namespace
