// Capture, changed-block search and JPEG encoding of a 1024 x 768 screen (our CaptureFrame), with
// 10 % and with 100 % of the screen changed between captures, beside the floor of the same work:
// XShmGetImage into one of two shared-memory images taken in turn, a comparison of every row of
// the two images where they lie (as our search must, to find every change), and TurboJPEG of the
// changed area alone, straight from shared memory. Runs on a private Xvfb; prints ours, the floor
// and their ratio (goal: at most 1.3).

#include "media/ScreenSender.h"
#include "platform/capture/ScreenDevice.h"
#include "tests/common/XvfbServer.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

CXvfbServer g_display({"1024x768x24"});

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Two desktop-like pictures: text lines on panels, so that JPEG has edges to work on.
std::vector<uint32_t> Desktop(int seed)
{
    std::vector<uint32_t> p(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool text = (y / 6) % 3 == 0 && ((x * 7 + y * 3 + seed * 13) / 5) % 4 != 0;
            const uint32_t panel = ((x / 128 + y / 96 + seed) % 2) ? 0xE8E8F0 : 0xC0D0E0;
            p[size_t(y) * kWidth + x] = text ? 0x202030u + uint32_t(seed * 0x101010 % 0x404040) : panel;
        }
    return p;
}

class ScreenPainter
{
public:
    ScreenPainter()
    {
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy)
            return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        m_window = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &a);
        XMapRaised(m_dpy, m_window);
        m_gc = XCreateGC(m_dpy, m_window, 0, nullptr);
        for (int i = 0; i < 2; ++i)
            m_pictures[i] = Desktop(i);
    }
    ~ScreenPainter()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    bool Ok() const { return m_dpy != nullptr; }
    // Paints picture i over the share of the screen (a band of full width from the top).
    QRect Paint(int i, double share)
    {
        const int h = std::max(1, int(kHeight * share));
        XImage* image = XCreateImage(m_dpy, DefaultVisual(m_dpy, 0), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(m_pictures[i % 2].data()), kWidth, unsigned(h), 32, 0);
        XPutImage(m_dpy, m_window, m_gc, image, 0, 0, 0, 0, kWidth, unsigned(h));
        image->data = nullptr;
        XDestroyImage(image);
        XSync(m_dpy, False);
        return QRect(0, 0, kWidth, h);
    }

private:
    Display* m_dpy = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    std::vector<uint32_t> m_pictures[2];
};

// The floor's capture: two shared-memory images of the whole screen on a connection of its own,
// filled in turn.
class ShmPair
{
public:
    ShmPair()
    {
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy || !XShmQueryExtension(m_dpy))
            return;
        for (int i = 0; i < 2; ++i) {
            Segment& s = m_segments[i];
            s.image = XShmCreateImage(m_dpy, DefaultVisual(m_dpy, 0), unsigned(DefaultDepth(m_dpy, 0)), ZPixmap,
                                      nullptr, &s.info, kWidth, kHeight);
            if (!s.image)
                return;
            s.info.shmid = shmget(IPC_PRIVATE, size_t(s.image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
            s.info.shmaddr = s.image->data = static_cast<char*>(shmat(s.info.shmid, nullptr, 0));
            s.info.readOnly = False;
            XShmAttach(m_dpy, &s.info);
            XSync(m_dpy, False);
            shmctl(s.info.shmid, IPC_RMID, nullptr);
        }
        m_ok = true;
    }
    ~ShmPair()
    {
        for (Segment& s : m_segments)
            if (s.image) {
                XShmDetach(m_dpy, &s.info);
                shmdt(s.info.shmaddr);
                s.image->data = nullptr;
                XDestroyImage(s.image);
            }
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    bool Ok() const { return m_ok; }
    // Captures the screen into image i.
    bool Grab(int i)
    {
        return XShmGetImage(m_dpy, DefaultRootWindow(m_dpy), m_segments[i].image, 0, 0, AllPlanes) != 0;
    }
    const uint8_t* Data(int i) const { return reinterpret_cast<const uint8_t*>(m_segments[i].image->data); }
    int Stride(int i) const { return m_segments[i].image->bytes_per_line; }

private:
    struct Segment
    {
        XImage* image = nullptr;
        XShmSegmentInfo info{};
    };
    Display* m_dpy = nullptr;
    Segment m_segments[2];
    bool m_ok = false;
};

// Frames sent nowhere: the benchmark measures what a frame costs before it leaves.
class CNullTransport : public IScreenTransport
{
public:
    bool ConnectLink(int, const std::string&, uint16_t) override { return false; }
    bool IsLinkConnected(int) override { return false; }
    void SendOnLink(int, const uint8_t*, size_t) override {}
    void CloseLink(int) override {}
    void SendUdp(uint32_t, uint32_t, const uint8_t*, size_t, int) override {}
    void SendMulticast(const uint8_t*, size_t) override {}
};

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_CaptureAgainstFloor(benchmark::State& state)
{
    const double share = double(state.range(0)) / 100.0;
    ScreenPainter painter;
    if (!g_display.Ok() || !painter.Ok()) {
        state.SkipWithError("no X display");
        return;
    }
    painter.Paint(0, 1.0);
    painter.Paint(1, 1.0);
    auto device = std::shared_ptr<IScreenDevice>(CreateX11ScreenDevice());
    CScreenSender sender(device, ORVANTA_BUILD_DIR "/bin/");
    ScreenCastSettings settings;
    settings.receiveProtocol = 1; // no links: nothing is sent while the start stores the style
    sender.SetSettings(settings);
    sender.SetTransport(std::make_shared<CNullTransport>());
    sender.SetFormat(4, 50);
    sender.StartGetScreen();
    std::vector<uint8_t> out(CScreenSender::kFrameBufferSize);
    // The cast's style and quality are what a start stores; a stopped start leaves them set.
    sender.StartScreenCast(ScreenTargetGroup, 0xFFFFFFFD, 1, 50, 100, 0, {}, 0, 0);
    sender.StopScreenCast();
    sender.StartGetScreen();
    if (sender.CaptureFrame(out.data(), out.size(), 1) == 0) {
        state.SkipWithError(("the screen cannot be captured: " + sender.LastError()).c_str());
        return;
    }

    ShmPair floorCapture;
    if (!floorCapture.Ok() || !floorCapture.Grab(0)) {
        state.SkipWithError("no shared memory for the floor");
        return;
    }
    tjhandle tj = tjInitCompress();
    int current = 0;
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    double ours = 0, floor = 0;
    int i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // Each side sees a change from its previous capture to this one.
        ++i;
        painter.Paint(i % 2, share);
        auto t0 = std::chrono::steady_clock::now();
        bytes += sender.CaptureFrame(out.data(), out.size(), 0);
        ours += Seconds(std::chrono::steady_clock::now() - t0);

        painter.Paint((i + 1) % 2, share);
        t0 = std::chrono::steady_clock::now();
        current = 1 - current;
        floorCapture.Grab(current);
        const uint8_t* now = floorCapture.Data(current);
        const uint8_t* before = floorCapture.Data(1 - current);
        const size_t stride = size_t(floorCapture.Stride(current));
        int changedRows = 0;
        for (int y = 0; y < kHeight; ++y)
            changedRows += std::memcmp(now + size_t(y) * stride, before + size_t(y) * stride, size_t(kWidth) * 4) != 0;
        benchmark::DoNotOptimize(changedRows);
        const int h = std::max(1, int(kHeight * share));
        tjCompress2(tj, now, kWidth, int(stride), h, TJPF_BGRX, &jpeg, &jpegSize, TJSAMP_420, 50, 0);
        floor += Seconds(std::chrono::steady_clock::now() - t0);
    }
    tjFree(jpeg);
    tjDestroy(tj);
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000.0;
    state.counters["floor_ms"] = floor / n * 1000.0;
    state.counters["ratio"] = floor > 0 ? ours / floor : 0;
    state.counters["bytes_per_frame"] = double(bytes) / n;
    state.SetLabel("goal: ratio <= 1.3");
}

BENCHMARK(BM_CaptureAgainstFloor)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
