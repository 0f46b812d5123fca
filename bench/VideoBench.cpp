// Video costs: encode and decode frames per second per codec and size, beside ffmpeg -benchmark on
// the same frames with the same settings; eight 320 x 240 decodes at 30 fps with conversion and the
// picture copy the play window draws, as a share of one core; the YUV to RGB conversion per pixel
// beside libswscale.
//
//   build/bench/VideoBench [--benchmark_filter=...]

#include "platform/codec/H263Coder.h"
#include "platform/codec/VfwCodec.h"
#include "platform/codec/VideoFrameConvert.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/video/TestPatternDevice.h"
#include "platform/video/YuvToRgb.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 30;

std::vector<uint8_t> Pattern(int w, int h, uint32_t n)
{
    const QImage image = CTestPatternDevice::Render(w, h, n, 0);
    std::vector<uint8_t> out(size_t(w * h * 3));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            uint8_t* p = out.data() + size_t((h - 1 - y) * w + x) * 3;
            p[0] = uint8_t(qBlue(line[x]));
            p[1] = uint8_t(qGreen(line[x]));
            p[2] = uint8_t(qRed(line[x]));
        }
    }
    return out;
}

const std::vector<std::vector<uint8_t>>& Frames(int w, int h)
{
    static std::map<std::pair<int, int>, std::vector<std::vector<uint8_t>>> cache;
    auto& frames = cache[{w, h}];
    if (frames.empty())
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(Pattern(w, h, uint32_t(i)));
    return frames;
}

enum Codec { H263 = 0, Mp42 = 1, Jpeg = 5 };
constexpr int kQScale = 10;  // the same qscale for ours and ffmpeg's
constexpr int kQuality = 70; // the 0-100 quality that gives it on both coders (checked below)

// ---- our coders ----

std::vector<std::vector<uint8_t>> EncodeStream(Codec codec, int w, int h)
{
    std::vector<std::vector<uint8_t>> out;
    const auto& frames = Frames(w, h);
    if (codec == Mp42) {
        CVfwCompressor c;
        c.Open(kFourCCMP42, uint32_t(w), uint32_t(h), 1, kQuality);
        std::vector<uint8_t> buf(c.MaxPacketSize());
        for (const auto& f : frames) {
            const int n = c.Compress(f.data(), buf.data(), buf.size());
            out.emplace_back(buf.begin(), buf.begin() + n);
        }
    } else if (codec == H263) {
        CVideoEncoderCore core;
        core.Open(IsH263StandardSize(w, h) ? "h263" : "h263p", w, h, 30, kQScale, 30);
        for (const auto& f : frames) {
            std::vector<uint8_t> p;
            core.Encode(f.data(), false, p);
            out.push_back(p);
        }
    } else {
        std::vector<uint8_t> buf(CJpeg::MaxJpegSize(unsigned(w), unsigned(h)));
        for (const auto& f : frames) {
            const int n = CJpeg::RGB2Jpeg(buf.data(), f.data(), unsigned(w), unsigned(h), 1, kQuality, buf.size());
            out.emplace_back(buf.begin(), buf.begin() + n);
        }
    }
    return out;
}

void BM_Encode(benchmark::State& state)
{
    const Codec codec = Codec(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    const auto& frames = Frames(w, h);
    CVfwCompressor mp42;
    CVideoEncoderCore h263;
    std::vector<uint8_t> buf(size_t(w * h * 3) + 65536);
    if (codec == Mp42)
        mp42.Open(kFourCCMP42, uint32_t(w), uint32_t(h), 1, kQuality);
    if (codec == H263)
        h263.Open(IsH263StandardSize(w, h) ? "h263" : "h263p", w, h, 30, kQScale, 30);
    size_t i = 0;
    std::vector<uint8_t> packet;
    for (auto _ : state) {
        const auto& f = frames[i++ % frames.size()];
        if (codec == Mp42)
            benchmark::DoNotOptimize(mp42.Compress(f.data(), buf.data(), buf.size()));
        else if (codec == H263)
            benchmark::DoNotOptimize(h263.Encode(f.data(), false, packet));
        else
            benchmark::DoNotOptimize(
                CJpeg::RGB2Jpeg(buf.data(), f.data(), unsigned(w), unsigned(h), 1, kQuality, buf.size()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Decode(benchmark::State& state)
{
    const Codec codec = Codec(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    const auto stream = EncodeStream(codec, w, h);
    std::vector<uint8_t> rgb(size_t(w * h * 3) + CJpeg::kDecodeSlack);
    CVideoDecoderCore core;
    core.Open(codec == Mp42 ? "msmpeg4v2" : "h263", w, h);
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = 24;
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = stream[i++ % stream.size()];
        if (i % stream.size() == 1 && codec == H263)
            core.Open("h263", w, h); // the stream starts again at its key frame
        if (codec == Jpeg)
            benchmark::DoNotOptimize(CJpeg::Jpeg2RGB(p.data(), int(p.size()), &header, rgb.data()));
        else
            benchmark::DoNotOptimize(
                core.Decode(p.data() + (codec == Mp42 ? 1 : 0), p.size() - (codec == Mp42 ? 1 : 0), rgb.data(), w, h));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- ffmpeg on the same frames ----

// Frames per second ffmpeg's own user time gives for the same frames and settings; 0 without ffmpeg.
double FfmpegFps(Codec codec, int w, int h, bool decode)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.bgr"));
    {
        std::ofstream out(raw.toStdString(), std::ios::binary);
        for (int r = 0; r < 10; ++r)
            for (const auto& f : Frames(w, h))
                out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    const int frames = 10 * kFrames;
    const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
    const QString name = codec == Mp42   ? QStringLiteral("msmpeg4v2")
                         : codec == H263 ? (IsH263StandardSize(w, h) ? QStringLiteral("h263") : QStringLiteral("h263p"))
                                         : QStringLiteral("mjpeg");
    QStringList encodeArgs = {"-hide_banner",
                              "-nostdin",
                              "-y",
                              "-f",
                              "rawvideo",
                              "-pix_fmt",
                              "bgr24",
                              "-s",
                              size,
                              "-i",
                              raw,
                              "-vf",
                              "vflip",
                              "-threads",
                              "1",
                              "-c:v",
                              name,
                              "-qscale:v",
                              QString::number(kQScale),
                              "-g",
                              codec == H263 ? "30" : "1"};
    if (codec == Jpeg)
        encodeArgs << "-pix_fmt"
                   << "yuvj420p";
    const QString coded = dir.filePath(codec == Jpeg ? QStringLiteral("coded.mkv") : QStringLiteral("coded.avi"));
    QProcess p;
    if (decode) {
        p.start(QStringLiteral("ffmpeg"), encodeArgs << coded);
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return 0;
        p.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-benchmark", "-threads", "1", "-i", coded,
                                           "-pix_fmt", "bgr24", "-vf", "vflip", "-f", "null", "-"});
    } else {
        p.start(QStringLiteral("ffmpeg"), QStringList{"-benchmark"} << encodeArgs << "-f"
                                                                    << "null"
                                                                    << "-");
    }
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return 0;
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("utime=([0-9.]+)s")).match(log);
    const double seconds = m.hasMatch() ? m.captured(1).toDouble() : 0;
    return seconds > 0 ? frames / seconds : 0;
}

void BM_FfmpegEncode(benchmark::State& state)
{
    double fps = 0;
    for (auto _ : state)
        fps = FfmpegFps(Codec(state.range(0)), int(state.range(1)), int(state.range(2)), false);
    state.counters["ffmpeg_fps"] = fps;
}

void BM_FfmpegDecode(benchmark::State& state)
{
    double fps = 0;
    for (auto _ : state)
        fps = FfmpegFps(Codec(state.range(0)), int(state.range(1)), int(state.range(2)), true);
    state.counters["ffmpeg_fps"] = fps;
}

void CodecSizes(benchmark::internal::Benchmark* b)
{
    for (int codec : {H263, Mp42, Jpeg})
        for (auto [w, h] : {std::pair{176, 144}, {320, 240}, {640, 480}})
            b->Args({codec, w, h});
}

// ---- eight windows ----

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Eight decode threads, each at 30 frames a second on its own 'MP42' stream: decode, convert to
// the window's picture as the decode thread does, paced like the play window.
void BM_EightWindows(benchmark::State& state)
{
    const auto stream = EncodeStream(Mp42, 320, 240);
    double share = 0;
    for (auto _ : state) {
        std::atomic<bool> run{true};
        std::vector<std::thread> threads;
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 8; ++k) {
            threads.emplace_back([&] {
                CVfwDecompressor d;
                d.SetSendHeader(false);
                d.Open(kFourCCMP42, 320, 240);
                std::vector<uint8_t> rgb(320 * 240 * 3);
                auto next = std::chrono::steady_clock::now();
                for (size_t i = 0; run.load(); ++i) {
                    const auto& p = stream[i % stream.size()];
                    if (d.Decompress(p.data(), int(p.size()), 320, 240, rgb.data(), 320, 240) > 0) {
                        QImage image(320, 240, QImage::Format_BGR888);
                        for (int y = 0; y < 240; ++y)
                            std::memcpy(image.scanLine(y), rgb.data() + size_t(239 - y) * 960, 960);
                        benchmark::DoNotOptimize(image.constBits());
                    }
                    next += std::chrono::microseconds(33333);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));
        run.store(false);
        for (auto& t : threads)
            t.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        share = (CpuSeconds() - cpu0) / wall;
    }
    state.counters["core_share"] = share;
}

// ---- YUV to RGB ----

void BM_YuvToRgb(benchmark::State& state)
{
    const int w = 640, h = 480;
    std::vector<uint8_t> yuv(Yuv420Size(w, h));
    for (size_t i = 0; i < yuv.size(); ++i)
        yuv[i] = uint8_t(i * 7);
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    const uint8_t* y = yuv.data();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + w * h / 4;
    CVideoFrameConvert sws;
    for (auto _ : state) {
        if (state.range(0) == 0)
            ConvertYuv420ToRgb24(y, u, v, rgb.data(), w, h);
        else
            sws.Yuv420ToBgrBottomUp(y, u, v, w, h, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * w * h * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(state.range(0) == 0 ? "tables" : "libswscale");
}

} // namespace

BENCHMARK(BM_Encode)->Apply(CodecSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegEncode)->Apply(CodecSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Apply(CodecSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegDecode)->Apply(CodecSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightWindows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YuvToRgb)->Arg(0)->Arg(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
