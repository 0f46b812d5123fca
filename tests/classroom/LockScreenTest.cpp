// The lock screen: a black topmost window on every screen with "Screen locked!" in yellow across the
// middle, made once and reused until it is destroyed; on a real X server, a window that another
// client unmaps is mapped again at once, while the lock's own hiding stays.

#include "classroom/DlgLockScreen.h"
#include "tests/common/XvfbServer.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros clash with Qt's names: its header goes last.
#include <X11/Xlib.h>

namespace {

constexpr char kChildVariable[] = "ORV_LOCK_SCREEN_CHILD";

TEST(LockScreen, CoversEveryScreenAndIsMadeOnce)
{
    CDlgLockScreen lock;
    EXPECT_FALSE(lock.HasWindow());
    ASSERT_TRUE(lock.Create());
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(lock.Windows().size(), size_t(screens.size()));
    for (size_t i = 0; i < lock.Windows().size(); ++i) {
        const CLockScreenWnd& window = *lock.Windows()[i];
        EXPECT_EQ(window.geometry(), screens[int(i)]->geometry());
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    }
    const CLockScreenWnd* first = lock.Windows().front().get();
    ASSERT_TRUE(lock.Create());
    EXPECT_EQ(lock.Windows().front().get(), first);

    lock.Hide();
    EXPECT_TRUE(lock.HasWindow());
    EXPECT_FALSE(first->isVisible());
    lock.DestroyWindow();
    EXPECT_FALSE(lock.HasWindow());
}

TEST(LockScreen, IsBlackWithTheYellowTextInTheMiddleBand)
{
    CDlgLockScreen lock;
    ASSERT_TRUE(lock.Create());
    CLockScreenWnd& window = *lock.Windows().front();
    const QImage picture = window.grab().toImage();
    const QRect band = CLockScreenWnd::TextBand(window.size());
    EXPECT_EQ(band.height(), 42);
    EXPECT_EQ(band.top(), window.height() / 2 - 21);
    int yellow = 0;
    int other = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            const QColor c = picture.pixelColor(x, y);
            const bool black = c.red() < 16 && c.green() < 16 && c.blue() < 16;
            const bool inBand = band.contains(x, y);
            if (!inBand && !black)
                ++other;
            if (inBand && c.red() > 128 && c.green() > 128 && c.blue() < 64)
                ++yellow;
        }
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(yellow, 20);
}

// ---- on a real X server ----

// Only as the child of the test below: a client of the X server that shows the lock screen, names
// its windows, and hides it on the line "hide"; the end of its input ends it.
TEST(LockScreenChild, ShowsTheLockScreenOnTheServer)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs as the child of LockScreenUnderX";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CDlgLockScreen lock;
    ASSERT_TRUE(lock.Create());
    QCoreApplication::processEvents();
    for (const auto& window : lock.Windows())
        std::printf("window %llu\n", static_cast<unsigned long long>(window->winId()));
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 10) <= 0)
            continue;
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1)
            break;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "hide") {
            lock.Hide();
            QCoreApplication::processEvents();
            std::printf("hidden\n");
            std::fflush(stdout);
        }
        line.clear();
    }
}

// What one X client sees of another's window.
class CWindowWatch
{
public:
    CWindowWatch(Display* display, Window window) : m_display(display), m_window(window)
    {
        XSelectInput(m_display, m_window, StructureNotifyMask);
        XSync(m_display, False);
    }
    // Waits for an event of that type about the window; false when none came in time.
    bool WaitFor(int type, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(m_display) > 0) {
                XEvent event{};
                XNextEvent(m_display, &event);
                if (event.type == type && event.xany.window == m_window)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int MapState()
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, m_window, &attributes))
            return -1;
        return attributes.map_state;
    }

private:
    Display* m_display;
    Window m_window;
};

TEST(LockScreenUnderX, AWindowUnmappedByAnotherClientIsMappedAgain)
{
    CXvfbServer server;
    if (!server.Ok())
        GTEST_SKIP() << "Xvfb could not be started";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.Name()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LockScreenChild.ShowsTheLockScreenOnTheServer")});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Generous: the child starts a whole application.
    auto readLine = [&child](const char* until) {
        std::vector<std::string> lines;
        while (child.state() == QProcess::Running || child.canReadLine()) {
            if (!child.canReadLine() && !child.waitForReadyRead(60000))
                break;
            while (child.canReadLine()) {
                const std::string line = child.readLine().trimmed().toStdString();
                lines.push_back(line);
                if (line == until)
                    return lines;
            }
        }
        ADD_FAILURE() << "the child never said " << until;
        return lines;
    };
    std::vector<Window> windows;
    for (const std::string& line : readLine("ready"))
        if (line.rfind("window ", 0) == 0)
            windows.push_back(Window(std::stoull(line.substr(7))));
    ASSERT_FALSE(windows.empty());

    Display* other = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(other, nullptr);
    for (Window window : windows) {
        CWindowWatch watch(other, window);
        for (int i = 0; i < 100 && watch.MapState() != IsViewable; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(watch.MapState(), IsViewable);
        XUnmapWindow(other, window);
        XSync(other, False);
        EXPECT_TRUE(watch.WaitFor(UnmapNotify, 5000));
        EXPECT_TRUE(watch.WaitFor(MapNotify, 10000)) << "the lock window stayed unmapped";
        EXPECT_EQ(watch.MapState(), IsViewable);
    }

    // The lock's own hiding is not undone.
    CWindowWatch watch(other, windows.front());
    child.write("hide\n");
    readLine("hidden");
    EXPECT_TRUE(watch.WaitFor(UnmapNotify, 5000));
    EXPECT_FALSE(watch.WaitFor(MapNotify, 500));
    EXPECT_EQ(watch.MapState(), IsUnmapped);
    XCloseDisplay(other);

    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

} // namespace
