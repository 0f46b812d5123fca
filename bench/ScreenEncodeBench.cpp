// Bytes per frame and encoding CPU time of the screen broadcast on a scripted desktop sequence
// (typing in an editor, scrolling a page, moving a window), beside libvncserver's encoders, the
// anchor that VNC-based classroom tools ship, run as a VNC server runs them: the server compares
// each new screen with its framebuffer in 32 x 32 tiles, marks the changed ones and sends the
// marked region in one framebuffer update (LastRect, cursor shape kept out of the picture), here
// to a local stream socket whose far end only counts the bytes. Both sides take one copy of the
// screen per frame (our screen device's grab, the server's snapshot), both find their own changes,
// and each side's time is the CPU time of the thread that does the work.
//
// Two comparisons:
// - lossless: our block codec at 24 bits against Tight without JPEG (its lossless mode, zlib
//   level 1 beside our fast codec level); ZRLE, also lossless, is printed beside them.
// - lossy: our default quality (16-bit blocks) against Tight with JPEG at the quality whose
//   pictures are as close to the screen as ours (the lowest TurboJPEG quality, 4:4:4 as Tight's
//   default, whose PSNR over the changed areas reaches our blocks' PSNR; Tight sends its
//   few-colour rectangles losslessly besides, so its pictures are at least as good as ours).
// Goal: fewer bytes per frame than Tight at no more CPU time, in both comparisons.

#include "bench/ProcessStat.h"
#include "media/ScreenSender.h"
#include "tests/capture/FakeScreenDevice.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <vector>

#ifdef ORVANTA_HAVE_VNC
#include <fcntl.h>
#include <linux/sockios.h>
#include <rfb/rfb.h>
// The region header has no C++ linkage of its own.
extern "C" {
#include <rfb/rfbregion.h>
}
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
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

struct Encoded
{
    std::vector<std::vector<QRect>> rects; // per frame
    double bytes = 0;
    double seconds = 0;
    double psnr = 0; // of the receiver's picture over the changed areas
};

// Squared error of the picture against the screen over r, and the samples counted.
void AddError(const QImage& picture, const QImage& screen, const QRect& r, double& error, double& samples)
{
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* a = reinterpret_cast<const uint8_t*>(picture.constScanLine(y));
        const auto* b = reinterpret_cast<const uint8_t*>(screen.constScanLine(y));
        for (int x = r.left() * 4; x < (r.right() + 1) * 4; ++x) {
            if ((x & 3) == 3)
                continue;
            const double d = double(a[x]) - double(b[x]);
            error += d * d;
        }
    }
    samples += double(r.width()) * r.height() * 3;
}

double Psnr(double error, double samples)
{
    return error > 0 ? 10.0 * std::log10(255.0 * 255.0 * samples / error) : 99.0;
}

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
    QImage receiver(kWidth, kHeight, QImage::Format_RGB32);
    receiver.fill(Qt::black);
    device->SetImage(Desktop());
    CScreenSender::DecodeFrame(receiver, out.data(), sender.CaptureFrame(out.data(), out.size(), 1));
    double error = 0, samples = 0;
    for (const QImage& frame : frames) {
        device->SetImage(frame);
        const double t0 = procstat::ThreadCpuSeconds();
        const uint32_t n = sender.CaptureFrame(out.data(), out.size(), 0);
        e.seconds += procstat::ThreadCpuSeconds() - t0;
        e.bytes += n;
        e.rects.push_back(BlocksOf(out.data(), n));
        if (n > 0)
            CScreenSender::DecodeFrame(receiver, out.data(), n);
        for (const QRect& r : e.rects.back())
            AddError(receiver, frame, r, error, samples);
    }
    e.psnr = Psnr(error, samples);
    return e;
}

// PSNR of TurboJPEG at quality over the given areas of the frames.
double JpegPsnr(const std::vector<QImage>& frames, const Encoded& areas, int quality)
{
    tjhandle compressor = tjInitCompress();
    tjhandle decompressor = tjInitDecompress();
    double error = 0, samples = 0;
    std::vector<uint8_t> pixels;
    for (size_t f = 0; f < frames.size(); ++f) {
        const QImage& frame = frames[f];
        for (const QRect& r : areas.rects[f]) {
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            const auto* source = frame.constBits() + size_t(r.top()) * size_t(frame.bytesPerLine()) + r.left() * 4;
            tjCompress2(compressor, source, r.width(), int(frame.bytesPerLine()), r.height(), TJPF_BGRX, &jpeg, &size,
                        TJSAMP_444, quality, 0);
            pixels.assign(size_t(r.width()) * r.height() * 4, 0);
            tjDecompress2(decompressor, jpeg, size, pixels.data(), r.width(), r.width() * 4, r.height(), TJPF_BGRX, 0);
            tjFree(jpeg);
            const QImage decoded(pixels.data(), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32);
            const QImage original = frame.copy(r);
            AddError(decoded, original, QRect(0, 0, r.width(), r.height()), error, samples);
        }
    }
    tjDestroy(compressor);
    tjDestroy(decompressor);
    return Psnr(error, samples);
}

// The lowest JPEG quality whose pictures are as close to the screen as psnr.
int MatchingJpegQuality(const std::vector<QImage>& frames, const Encoded& areas, double psnr)
{
    int low = 1, high = 100;
    while (low < high) {
        const int q = (low + high) / 2;
        if (JpegPsnr(frames, areas, q) >= psnr)
            high = q;
        else
            low = q + 1;
    }
    return low;
}

#ifdef ORVANTA_HAVE_VNC
// A libvncserver screen with one client on a local stream socket, driven as a VNC server drives it;
// the far end of the link is drained after each frame, outside the timed work.
class VncServer
{
public:
    static constexpr int kTile = 32;

    // encoding: rfbEncodingTight or rfbEncodingZRLE; jpegQuality -1 for lossless Tight.
    VncServer(int encoding, int jpegQuality)
    {
        rfbLogEnable(0);
        int argc = 0;
        m_screen = rfbGetScreen(&argc, nullptr, kWidth, kHeight, 8, 3, 4);
        m_screen->serverFormat.redShift = 16;
        m_screen->serverFormat.greenShift = 8;
        m_screen->serverFormat.blueShift = 0;
        m_frame.assign(size_t(kWidth) * kHeight, 0);
        m_snapshot.assign(size_t(kWidth) * kHeight, 0);
        m_screen->frameBuffer = reinterpret_cast<char*>(m_frame.data());
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        // Room for any frame: the server never waits for the far end within a frame.
        const int room = 8 << 20;
        for (int fd : pair) {
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        }
        m_far = pair[1];
        fcntl(m_far, F_SETFL, fcntl(m_far, F_GETFL) | O_NONBLOCK);
        m_client = rfbNewClient(m_screen, pair[0]);
        m_client->format = m_screen->serverFormat;
        rfbSetTranslateFunction(m_client);
        // What a current viewer asks for.
        m_client->preferredEncoding = encoding;
        m_client->enableLastRectEncoding = TRUE;
        m_client->enableCursorShapeUpdates = TRUE;
        m_client->cursorWasChanged = FALSE;
        m_client->tightCompressLevel = 1;
        m_client->turboQualityLevel = jpegQuality;
        m_client->turboSubsampLevel = 0; // Tight's default, 4:4:4
        Drain();
    }
    ~VncServer()
    {
        rfbCloseClient(m_client);
        rfbClientConnectionGone(m_client);
        close(m_far);
        m_screen->frameBuffer = nullptr;
        rfbScreenCleanup(m_screen);
    }

    Encoded Run(const QImage& start, const std::vector<QImage>& frames)
    {
        Update(start);
        Drain();
        Encoded e;
        for (const QImage& frame : frames) {
            const double t0 = procstat::ThreadCpuSeconds();
            Update(frame);
            e.seconds += procstat::ThreadCpuSeconds() - t0;
            e.bytes += double(Drain());
        }
        return e;
    }

private:
    // One grab of the screen into the snapshot, the tiles that differ from the framebuffer copied
    // into it and marked (runs of a tile row as one rectangle), and the update of the marked region.
    void Update(const QImage& screen)
    {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(m_snapshot.data() + size_t(y) * kWidth, screen.constScanLine(y), size_t(kWidth) * 4);
        for (int ty = 0; ty < kHeight; ty += kTile) {
            const int th = std::min(kTile, kHeight - ty);
            int runStart = -1;
            for (int tx = 0; tx <= kWidth; tx += kTile) {
                const bool changed = tx < kWidth && TileDiffers(tx, ty, std::min(kTile, kWidth - tx), th);
                if (changed) {
                    CopyTile(tx, ty, std::min(kTile, kWidth - tx), th);
                    if (runStart < 0)
                        runStart = tx;
                } else if (runStart >= 0) {
                    rfbMarkRectAsModified(m_screen, runStart, ty, std::min(tx, kWidth), ty + th);
                    runStart = -1;
                }
            }
        }
        sraRegionPtr all = sraRgnCreateRect(0, 0, kWidth, kHeight);
        sraRgnOr(m_client->requestedRegion, all);
        sraRgnDestroy(all);
        rfbSendFramebufferUpdate(m_client, m_client->modifiedRegion);
    }
    bool TileDiffers(int x, int y, int w, int h) const
    {
        for (int row = y; row < y + h; ++row)
            if (std::memcmp(m_snapshot.data() + size_t(row) * kWidth + x, m_frame.data() + size_t(row) * kWidth + x,
                            size_t(w) * 4) != 0)
                return true;
        return false;
    }
    void CopyTile(int x, int y, int w, int h)
    {
        for (int row = y; row < y + h; ++row)
            std::memcpy(m_frame.data() + size_t(row) * kWidth + x, m_snapshot.data() + size_t(row) * kWidth + x,
                        size_t(w) * 4);
    }
    // Reads what the server wrote until nothing is left in flight.
    size_t Drain()
    {
        size_t total = 0;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(m_far, buffer, sizeof buffer);
            if (n > 0) {
                total += size_t(n);
                continue;
            }
            int queued = 0;
            ioctl(m_client->sock, SIOCOUTQ, &queued);
            if (queued == 0)
                return total;
            std::this_thread::yield();
        }
    }

    rfbScreenInfoPtr m_screen = nullptr;
    rfbClientPtr m_client = nullptr;
    std::vector<uint32_t> m_frame;
    std::vector<uint32_t> m_snapshot;
    int m_far = -1;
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
    state.SetLabel(std::string(kScenarios[scenario]) + "; goal: *_vs_tight* below 1 for bytes, at most 1 for time");
    const double n = kFrames;
    state.counters["ours24_bytes"] = lossless.bytes / n;
    state.counters["ours24_us"] = lossless.seconds / n * 1e6;
    state.counters["ours16_bytes"] = lossy.bytes / n;
    state.counters["ours16_us"] = lossy.seconds / n * 1e6;
    state.counters["ours16_psnr"] = lossy.psnr;
#ifdef ORVANTA_HAVE_VNC
    const Encoded tight = VncServer(rfbEncodingTight, -1).Run(Desktop(), frames);
    const Encoded zrle = VncServer(rfbEncodingZRLE, -1).Run(Desktop(), frames);
    const int quality = MatchingJpegQuality(frames, lossy, lossy.psnr);
    const Encoded jpeg = VncServer(rfbEncodingTight, quality).Run(Desktop(), frames);
    state.counters["tight_bytes"] = tight.bytes / n;
    state.counters["tight_us"] = tight.seconds / n * 1e6;
    state.counters["zrle_bytes"] = zrle.bytes / n;
    state.counters["zrle_us"] = zrle.seconds / n * 1e6;
    state.counters["bytes_vs_tight"] = tight.bytes > 0 ? lossless.bytes / tight.bytes : 0;
    state.counters["time_vs_tight"] = tight.seconds > 0 ? lossless.seconds / tight.seconds : 0;
    state.counters["tightjpeg_quality"] = quality;
    state.counters["tightjpeg_bytes"] = jpeg.bytes / n;
    state.counters["tightjpeg_us"] = jpeg.seconds / n * 1e6;
    state.counters["bytes16_vs_tightjpeg"] = jpeg.bytes > 0 ? lossy.bytes / jpeg.bytes : 0;
    state.counters["time16_vs_tightjpeg"] = jpeg.seconds > 0 ? lossy.seconds / jpeg.seconds : 0;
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
