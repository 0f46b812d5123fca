#include "core/wire/Protocol.h"
#include "media/ScreenSender.h"
#include "media/ScreenWnd.h"
#include "platform/capture/ScreenDevice.h"
#include "platform/net/ConnectSocket.h"
#include "platform/net/MultiCastSocket.h"
#include "platform/net/NetEngine.h"
#include "tests/capture/FakeScreenDevice.h"
#include "tests/common/XvfbServer.h"
#include "tests/screencast/ScreenLinkTransport.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/ServerConfig.h"
#include "testserver/TestServer.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How far a viewer's picture is from the screen: the share of pixels off by more than tolerance.
double OffShare(const QImage& view, const QImage& screen, int tolerance)
{
    int off = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb a = view.pixel(x, y), b = screen.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            off += d > tolerance ? 1 : 0;
        }
    return double(off) / (screen.width() * screen.height());
}

QImage ScreenNow(IScreenDevice& device)
{
    ScreenFrame frame;
    if (!device.Grab(QRect(QPoint(0, 0), device.ScreenSize()), frame))
        return {};
    return QImage(frame.Data(), frame.width, frame.height, frame.Stride(), QImage::Format_RGB32).copy();
}

class ScreenCastE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        if (!m_xvfb.Ok())
            GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(net::Startup());
        ServerConfig config;
        std::string error;
        ASSERT_TRUE(config.Load(std::string(ORVANTA_BUILD_DIR) + "/bin/classroom.ini", &error)) << error;
        config.port = 0;
        m_server = std::make_unique<CTestServer>(config);
        ASSERT_TRUE(m_server->Start(&error)) << error;
        ASSERT_TRUE(m_teacher.Connect(m_server->Port()));
        ASSERT_EQ(m_teacher.Login("teacher", "teacher"), 0);
        ASSERT_TRUE(m_teacher.Enter(1));
        const char* logins[2][2] = {{"student", "student"}, {"student2", "student2"}};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(m_students[i].Connect(m_server->Port()));
            ASSERT_EQ(m_students[i].Login(logins[i][0], logins[i][1]), 0);
            ASSERT_TRUE(m_students[i].Enter(1));
            m_views[i] = std::make_unique<CScreenWnd>(nullptr);
        }
        m_dpy = XOpenDisplay(nullptr);
        ASSERT_NE(m_dpy, nullptr);
    }
    void TearDown() override
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
        if (m_server)
            m_server->Stop();
    }

    void Paint(int x, int y, int w, int h, unsigned long colour)
    {
        XSetWindowAttributes a{};
        a.background_pixel = colour;
        a.override_redirect = True;
        Window win = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapRaised(m_dpy, win);
        XSync(m_dpy, False);
    }

    // The sender casts as the teacher over screen links of its own, block by block.
    void LinkTheTeacher(CScreenSender& sender)
    {
        sender.SetTransport(std::make_shared<CScreenLinkTransport>());
        ScreenCastSettings s;
        s.ownId = m_teacher.Id();
        s.receiveProtocol = 0;
        s.serverHost = "127.0.0.1";
        s.serverPort = m_server->Port();
        s.blockByBlock = 1;
        sender.SetSettings(s);
        // The cast window announces the screen view on the session link before the screen links
        // open; the server takes screen links only for an announced screen view.
        ASSERT_TRUE(m_teacher.Send(Routed(0x01230000, kGroupWholeClass, m_teacher.Id(), 0x01340A01)));
        m_teacher.Sync();
    }

    // Feeds every frame a student has received into its view; true once both views are within
    // tolerance of the screen.
    bool Converge(IScreenDevice& device, int tolerance)
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 2; ++i) {
                while (std::optional<ServerPeer::Packet> p = m_students[i].Receive(50)) {
                    if (p->size() > 20 && LoadU32(p->data() + 12) == kCmdScreenFrame) {
                        EXPECT_EQ(LoadU32(p->data() + 16), uint32_t(m_teacher.Id())) << "stamped by the server";
                        m_views[i]->OnScreenFrame(p->data() + 20, p->size() - 20);
                        ++m_frames[i];
                    }
                }
            }
            const QImage screen = ScreenNow(device);
            bool all = !screen.isNull();
            for (int i = 0; i < 2 && all; ++i)
                all = m_views[i]->ScreenSize() == screen.size() &&
                      OffShare(m_views[i]->ScreenImage(), screen, tolerance) < 0.01;
            if (all)
                return true;
        }
        return false;
    }

    CXvfbServer m_xvfb{{"640x480x24"}};
    std::unique_ptr<CTestServer> m_server;
    ServerPeer m_teacher;
    ServerPeer m_students[2];
    std::unique_ptr<CScreenWnd> m_views[2];
    int m_frames[2] = {};
    Display* m_dpy = nullptr;
};

TEST_F(ScreenCastE2ETest, StudentsViewsConvergeToTheTeachersScreen)
{
    Paint(0, 0, 640, 480, 0x204060);
    Paint(40, 30, 200, 120, 0xE0A020);
    Paint(300, 200, 150, 150, 0x10C040);
    auto device = std::shared_ptr<IScreenDevice>(CreateX11ScreenDevice());
    struct Run
    {
        int style;
        int quality;
        int tolerance;
    };
    // JPEG at quality 50, then the block codec at 24 bits (lossless).
    for (const Run& run : {Run{kScreenStyleJpeg, 50, 40}, Run{kScreenStyleBlockCodec, 80, 0}}) {
        CScreenSender sender(device, std::string(ORVANTA_BUILD_DIR) + "/bin/");
        LinkTheTeacher(sender);
        ASSERT_TRUE(
            sender.StartScreenCast(ScreenTargetGroup, kGroupWholeClass, run.style, run.quality, 100, 0, {}, 0, 0));
        EXPECT_TRUE(Converge(*device, run.tolerance)) << "style " << run.style;
        // Something new on the screen reaches them too.
        Paint(100, 300, 80, 60, 0xF0F0F0);
        EXPECT_TRUE(Converge(*device, run.tolerance)) << "style " << run.style;
        sender.StopScreenCast();
    }
    EXPECT_GT(m_frames[0], 0);
    EXPECT_GT(m_frames[1], 0);
}

// A program cast of a window that never takes the keyboard (a clock, say), while another window is
// the active one: under a window manager the program's window is shown whole, and that is what the
// class sees, in the window's own size.
TEST_F(ScreenCastE2ETest, AProgramWindowThatIsNotTheActiveOneStillReachesTheClass)
{
    // The window manager, on this test's display; it goes with the test.
    const pid_t wm = fork();
    if (wm == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(wm, 0);
    struct Reap
    {
        pid_t pid;
        ~Reap()
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } reap{wm};
    const Atom check = XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const auto hasProperty = [&](Window w, Atom name) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool has = XGetWindowProperty(m_dpy, w, name, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                            &after, &data) == Success &&
                         count > 0;
        if (data)
            XFree(data);
        return has;
    };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!hasProperty(DefaultRootWindow(m_dpy), check) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    if (!hasProperty(DefaultRootWindow(m_dpy), check))
        GTEST_SKIP() << "no window manager (openbox) could be started";

    // The program: a managed window that refuses the input focus, as xclock does.
    const auto makeWindow = [&](int x, int y, unsigned long colour, bool takesFocus) {
        XSetWindowAttributes a{};
        a.background_pixel = colour;
        Window w = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), x, y, 200, 150, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel, &a);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = takesFocus ? True : False;
        XSetWMHints(m_dpy, w, &hints);
        XStoreName(m_dpy, w, takesFocus ? "other" : "program");
        // Where the test puts it, apart from the other window: the window manager keeps that place.
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = x;
        size.y = y;
        size.width = 200;
        size.height = 150;
        XSetWMNormalHints(m_dpy, w, &size);
        XMapRaised(m_dpy, w);
        XSync(m_dpy, False);
        return w;
    };
    const Window program = makeWindow(40, 40, 0xC03020, false);
    const Window other = makeWindow(360, 280, 0x2040F0, true);

    auto device = std::shared_ptr<IScreenDevice>(CreateX11ScreenDevice());
    std::string error;
    ASSERT_TRUE(device->Open(error)) << error;
    QRect programRect;
    // Managed: the window manager has put both in frames of their own.
    const auto framed = [&](Window w) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        const bool ok = XQueryTree(m_dpy, w, &root, &parent, &children, &n) && parent != root;
        if (children)
            XFree(children);
        return ok;
    };
    // A window mapped while the window manager was still starting is mapped again until it is taken.
    const auto managed = std::chrono::steady_clock::now() + 30s;
    while (!(framed(program) && framed(other)) && std::chrono::steady_clock::now() < managed) {
        std::this_thread::sleep_for(500ms);
        for (Window w : {program, other})
            if (!framed(w)) {
                XUnmapWindow(m_dpy, w);
                XMapRaised(m_dpy, w);
                XSync(m_dpy, False);
            }
    }
    ASSERT_TRUE(framed(program) && framed(other)) << "the window manager did not take the windows; it "
                                                  << (waitpid(wm, nullptr, WNOHANG) == 0 ? "runs" : "ended");
    ASSERT_TRUE(device->WindowRect(program, programRect));
    // The other window is the active one, as the user left it.
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = other;
    activate.xclient.message_type = XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False);
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = 2;
    const auto active = std::chrono::steady_clock::now() + 30s;
    while (device->ForegroundWindow() != ScreenWindow(other) && std::chrono::steady_clock::now() < active) {
        XSendEvent(m_dpy, DefaultRootWindow(m_dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &activate);
        XSync(m_dpy, False);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(device->ForegroundWindow(), ScreenWindow(other)) << "the other window did not become the active one";

    CScreenSender sender(device, std::string(ORVANTA_BUILD_DIR) + "/bin/");
    LinkTheTeacher(sender);
    ASSERT_TRUE(sender.StartScreenCast(ScreenTargetGroup, kGroupWholeClass, kScreenStyleBlockCodec, 80, 100, 2, {},
                                       ScreenWindow(program), 0));
    // Both students come to show the program's window, in its size, in its colour.
    const auto end = std::chrono::steady_clock::now() + 30s;
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 2; ++i)
            while (std::optional<ServerPeer::Packet> p = m_students[i].Receive(50))
                if (p->size() > 20 && LoadU32(p->data() + 12) == kCmdScreenFrame)
                    m_views[i]->OnScreenFrame(p->data() + 20, p->size() - 20);
        shown = true;
        for (int i = 0; i < 2 && shown; ++i) {
            const QImage& image = m_views[i]->ScreenImage();
            shown = m_views[i]->ScreenSize() == programRect.size() &&
                    image.pixel(programRect.width() / 2, programRect.height() / 2) == qRgb(0xC0, 0x30, 0x20);
        }
    }
    sender.StopScreenCast();
    EXPECT_TRUE(shown) << "the class does not see the program";
}

// ---- multicast, inside a network namespace of its own ----

TEST(ScreenMulticast, OneStreamReachesEveryReceiverOfTheGroup)
{
    if (!std::getenv("ORVANTA_IN_NETNS")) {
        // Run this test again inside a private network namespace with multicast routed on loopback.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string cmd =
            "ORVANTA_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && ip route add 224.0.0.0/4 dev lo "
            "&& exec \"" +
            self + "\" --gtest_filter=ScreenMulticast.*' > /dev/null 2>&1";
        const int probe = std::system("unshare -n true > /dev/null 2>&1");
        if (probe != 0)
            GTEST_SKIP() << "no network namespace can be made here";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return;
    }
    ASSERT_TRUE(net::Startup());
    const uint32_t group = 0x014DFFEF; // 239.255.77.1
    const uint16_t port = 12345;
    struct Receiver
    {
        CMultiCastSocket socket;
        std::mutex mutex;
        QImage image;
        std::atomic<int> frames{0};
    };
    std::array<Receiver, 3> receivers;
    for (Receiver& r : receivers) {
        r.image = QImage(256, 128, QImage::Format_RGB32);
        r.image.fill(Qt::black);
        ASSERT_TRUE(r.socket.Create(
            [&r](const uint8_t* d, int32_t n, CNetSocket*) {
                if (n > 20 && LoadU32(d + 12) == kCmdScreenFrame) {
                    std::lock_guard lock(r.mutex);
                    CScreenSender::DecodeFrame(r.image, d + 20, size_t(n) - 20);
                    ++r.frames;
                }
            },
            group, port, "127.0.0.1"));
    }
    class MulticastTransport : public IScreenTransport
    {
    public:
        MulticastTransport(uint32_t group, uint16_t port) : m_port(port)
        {
            m_socket.SetLoopback(true);
            m_socket.Create([](const uint8_t*, int32_t, CNetSocket*) {}, group, uint16_t(port + 1), "127.0.0.1");
            m_group = group;
        }
        bool ConnectLink(int, const std::string&, uint16_t) override { return false; }
        bool IsLinkConnected(int) override { return false; }
        void SendOnLink(int, const uint8_t*, size_t) override {}
        void CloseLink(int) override {}
        void SendUdp(uint32_t, uint32_t, const uint8_t*, size_t, int) override {}
        void SendMulticast(const uint8_t* data, size_t length) override { m_socket.Send(m_port, data, int(length)); }

    private:
        CMultiCastSocket m_socket;
        uint32_t m_group = 0;
        uint16_t m_port;
    };
    auto device = std::make_shared<FakeScreenDevice>(QSize(256, 128));
    device->Fill(QRect(0, 0, 256, 128), QColor(10, 100, 200));
    device->Fill(QRect(30, 20, 60, 40), QColor(250, 20, 20));
    CScreenSender sender(device, std::string(ORVANTA_BUILD_DIR) + "/bin/");
    sender.SetTransport(std::make_shared<MulticastTransport>(group, port));
    ScreenCastSettings s;
    s.ownId = 101;
    s.receiveProtocol = 2;
    s.multicast = true;
    s.blockByBlock = 1;
    sender.SetSettings(s);
    ASSERT_TRUE(
        sender.StartScreenCast(ScreenTargetGroup, kGroupWholeClass, kScreenStyleBlockCodec, 80, 100, 0, {}, 0, 0));
    const QImage want = device->Image();
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        all = true;
        for (Receiver& r : receivers) {
            std::lock_guard lock(r.mutex);
            all = all && r.image.copy(0, 0, 256, 128) == want;
        }
    }
    sender.StopScreenCast();
    EXPECT_TRUE(all);
    for (Receiver& r : receivers)
        EXPECT_GT(r.frames.load(), 0);
}

} // namespace
