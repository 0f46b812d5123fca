// Bytes per frame and encode time of the screen broadcast on a scripted desktop sequence (typing
// in an editor, scrolling a page, moving a window), beside libvncserver's Tight and ZRLE encoders
// on the same changed rectangles, the anchor that VNC-based classroom tools ship. Our side runs the
// block codec at 24 bits (lossless, like the two VNC encodings) and at the default quality (16
// bits). Goal: fewer bytes per frame than Tight at no more CPU time.

#include "media/ScreenSender.h"
#include "tests/capture/FakeScreenDevice.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#ifdef ORVANTA_HAVE_VNC
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rfb/rfb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kFrames = 30;

const char kText[] = "The quick brown fox jumps over the lazy dog while the class takes notes; ";

QImage Desktop()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, kHeight);
    g.setColorAt(0, QColor(40, 80, 140));
    g.setColorAt(1, QColor(20, 40, 70));
    p.fillRect(image.rect(), g);
    p.fillRect(QRect(0, kHeight - 32, kWidth, 32), QColor(30, 30, 40));
    return image;
}

void Editor(QPainter& p, const QRect& r, const QString& text, int scroll)
{
    p.fillRect(r.adjusted(-2, -24, 2, 2), QColor(200, 200, 210));
    p.fillRect(r, Qt::white);
    p.setClipRect(r);
    p.setPen(Qt::black);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(14);
    p.setFont(f);
    const int perLine = 80;
    for (int line = 0; line * perLine < text.size(); ++line)
        p.drawText(r.left() + 6, r.top() + 18 + line * 18 - scroll, text.mid(line * perLine, perLine));
    p.setClipping(false);
}

std::vector<QImage> Sequence(int scenario)
{
    std::vector<QImage> frames;
    QString page;
    for (int i = 0; i < 60; ++i)
        page += QString::fromLatin1(kText);
    for (int f = 0; f < kFrames; ++f) {
        QImage image = Desktop();
        QPainter p(&image);
        switch (scenario) {
        case 0: // typing: three characters a frame
            Editor(p, QRect(100, 100, 800, 560), page.left(600 + f * 3), 0);
            break;
        case 1: // scrolling a page by 18 pixels a frame
            Editor(p, QRect(100, 100, 800, 560), page, f * 18);
            break;
        default: // moving a window over the desktop
            Editor(p, QRect(60 + f * 12, 80 + f * 8, 300, 200), page.left(900), 0);
            break;
        }
        frames.push_back(image);
    }
    return frames;
}

// The changed blocks of a payload, as the receiver reads them.
std::vector<QRect> BlocksOf(const uint8_t* payload, size_t length)
{
    std::vector<QRect> out;
    ByteReader r(payload, length);
    r.U8();
    const BitmapInfoHeader h = ReadBitmapHeader(r);
    if (h.biBitCount != 24)
        r.Skip(size_t(std::max(0, CGetMotionScreen::PaletteColorCount(h))) * 4);
    const int n = r.U8();
    for (int i = 0; i < n && r.Ok(); ++i) {
        const int x = r.U16(), y = r.U16(), w = r.U16(), hh = r.U16();
        const uint32_t len = r.U32();
        r.Skip(len);
        out.emplace_back(x, y, w, hh);
    }
    return out;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Encoded
{
    std::vector<std::vector<QRect>> rects; // per frame
    double bytes = 0;
    double seconds = 0;
};

Encoded Ours(const std::vector<QImage>& frames, int quality)
{
    auto device = std::make_shared<FakeScreenDevice>(QSize(kWidth, kHeight));
    CScreenSender sender(device, ORVANTA_BUILD_DIR "/bin/");
    ScreenCastSettings s;
    s.blockByBlock = 1;
    sender.SetSettings(s);
    int depth = 0, percentage = 0;
    CScreenSender::QualityFormat(quality, 0, depth, percentage);
    sender.SetFormat(depth, percentage);
    sender.StartGetScreen();
    std::vector<uint8_t> out(CScreenSender::kFrameBufferSize);
    Encoded e;
    device->SetImage(Desktop());
    sender.CaptureFrame(out.data(), out.size(), 1);
    for (const QImage& frame : frames) {
        device->SetImage(frame);
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t n = sender.CaptureFrame(out.data(), out.size(), 0);
        e.seconds += Seconds(std::chrono::steady_clock::now() - t0);
        e.bytes += n;
        e.rects.push_back(BlocksOf(out.data(), n));
    }
    return e;
}

#ifdef ORVANTA_HAVE_VNC
// One libvncserver client on a loopback TCP link whose far end only counts the bytes.
class VncEncoder
{
public:
    VncEncoder()
    {
        rfbLogEnable(0);
        int argc = 0;
        m_screen = rfbGetScreen(&argc, nullptr, kWidth, kHeight, 8, 3, 4);
        m_screen->serverFormat.redShift = 16;
        m_screen->serverFormat.greenShift = 8;
        m_screen->serverFormat.blueShift = 0;
        m_frame.assign(size_t(kWidth) * kHeight, 0);
        m_screen->frameBuffer = reinterpret_cast<char*>(m_frame.data());
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_far = socket(AF_INET, SOCK_STREAM, 0);
        connect(m_far, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int near = accept(listener, nullptr, nullptr);
        close(listener);
        m_reader = std::thread([this] {
            char buf[65536];
            ssize_t n;
            while ((n = read(m_far, buf, sizeof buf)) > 0)
                m_received += size_t(n);
        });
        m_client = rfbNewClient(m_screen, near);
        m_client->format = m_screen->serverFormat;
        rfbSetTranslateFunction(m_client);
        m_client->tightCompressLevel = 1; // Tight's fast level, beside our fast codec level
        m_client->tightQualityLevel = -1; // no JPEG: lossless, as ZRLE and our 24-bit blocks
    }
    ~VncEncoder()
    {
        shutdown(m_client->sock, SHUT_RDWR);
        shutdown(m_far, SHUT_RDWR);
        m_reader.join();
        close(m_far);
    }

    Encoded Run(const std::vector<QImage>& frames, const Encoded& changes, bool tight)
    {
        Encoded e;
        for (size_t f = 0; f < frames.size(); ++f) {
            const QImage& frame = frames[f];
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(m_frame.data() + size_t(y) * kWidth, frame.constScanLine(y), size_t(kWidth) * 4);
            const size_t before = Received();
            const auto t0 = std::chrono::steady_clock::now();
            for (const QRect& r : changes.rects[f]) {
                if (tight)
                    rfbSendRectEncodingTight(m_client, r.x(), r.y(), r.width(), r.height());
                else
                    rfbSendRectEncodingZRLE(m_client, r.x(), r.y(), r.width(), r.height());
            }
            rfbSendUpdateBuf(m_client);
            e.seconds += Seconds(std::chrono::steady_clock::now() - t0);
            // Every byte of the frame has reached the far end before the next frame.
            while (Received() == before && !changes.rects[f].empty())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            e.bytes += double(Received() - before);
        }
        return e;
    }

private:
    size_t Received() const { return m_received.load(); }

    rfbScreenInfoPtr m_screen = nullptr;
    rfbClientPtr m_client = nullptr;
    std::vector<uint32_t> m_frame;
    int m_far = -1;
    std::thread m_reader;
    std::atomic<size_t> m_received{0};
};
#endif

const char* kScenarios[] = {"typing", "scrolling", "moving a window"};

void BM_ScreenSequence(benchmark::State& state)
{
    const int scenario = int(state.range(0));
    const std::vector<QImage> frames = Sequence(scenario);
    Encoded lossless, lossy;
    for (auto _ : state) {
        lossless = Ours(frames, 80);
        lossy = Ours(frames, 50);
    }
    state.SetLabel(kScenarios[scenario]);
    const double n = kFrames;
    state.counters["ours24_bytes"] = lossless.bytes / n;
    state.counters["ours24_us"] = lossless.seconds / n * 1e6;
    state.counters["ours16_bytes"] = lossy.bytes / n;
    state.counters["ours16_us"] = lossy.seconds / n * 1e6;
#ifdef ORVANTA_HAVE_VNC
    VncEncoder vnc;
    const Encoded tight = vnc.Run(frames, lossless, true);
    const Encoded zrle = vnc.Run(frames, lossless, false);
    state.counters["tight_bytes"] = tight.bytes / n;
    state.counters["tight_us"] = tight.seconds / n * 1e6;
    state.counters["zrle_bytes"] = zrle.bytes / n;
    state.counters["zrle_us"] = zrle.seconds / n * 1e6;
    state.counters["bytes_vs_tight"] = tight.bytes > 0 ? lossless.bytes / tight.bytes : 0;
    state.counters["time_vs_tight"] = tight.seconds > 0 ? lossless.seconds / tight.seconds : 0;
#endif
}

BENCHMARK(BM_ScreenSequence)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
