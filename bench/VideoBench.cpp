// Video costs against their anchors, on the same frames with the same settings:
//   - encode and decode, frames per second per codec and size. H.263 and 'MP42' are set beside
//     libavcodec called in process the way the ffmpeg program calls it (the bottom-up frames read
//     through a negative stride, as its vflip filter does; one thread), and beside the ffmpeg
//     program itself with its start-up taken out (two runs of different lengths, the difference of
//     their user times). JPEG is set beside TurboJPEG alone, the library ours drives.
//   - eight play windows, each fed its own 320 x 240 'MP42' stream at 30 frames a second, decoding
//     and painting as in the client on an X server of the benchmark's own, as a share of one core;
//     rounds of the same decodes alone, paced alike, take turns with ours; medians of the rounds.
//   - the YUV to RGB conversion per pixel beside libswscale.
// A table at the end prints each goal, our figure and the anchors'.
//
//   build/bench/VideoBench [--benchmark_filter=...]

#include "bench/Median.h"
#include "bench/ProcessStat.h"
#include "media/VideoFramePacket.h"
#include "media/VideoPlayWnd.h"
#include "platform/codec/H263Coder.h"
#include "platform/codec/VfwCodec.h"
#include "platform/codec/VideoFrameConvert.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/video/TestPatternDevice.h"
#include "platform/video/YuvToRgb.h"
#include "tests/common/XvfbServer.h"
#include "tests/media/FakeVideoHost.h"

// The anchors: FFmpeg's libraries and TurboJPEG, called as their own programs call them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <dirent.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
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

// The captured frames, bottom-up, each in memory of exactly its size as the capture queues it.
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
constexpr int kH263QScale = 10;
constexpr int kQuality = 70;
// What 'MP42' at kQuality asks of its encoder; the anchors get the same.
int Mp42QScaleOfQuality()
{
    return Mp42QScale(Mp42QualityValue(kQuality));
}
int QScaleOf(Codec codec)
{
    return codec == Mp42 ? Mp42QScaleOfQuality() : kH263QScale;
}
int GopOf(Codec codec)
{
    return codec == H263 ? 30 : 1; // 'MP42' sends key frames only
}
const char* LibraryCodec(Codec codec, int w, int h)
{
    return codec == Mp42 ? "msmpeg4v2" : IsH263StandardSize(w, h) ? "h263" : "h263p";
}

// ---- results, printed at the end ----

struct Figures
{
    double ours = 0;
    double inProcess = 0;
    double program = 0;
};
std::map<std::tuple<bool, int, int, int>, Figures> g_codecFigures; // decode?, codec, w, h
double g_eightOurs = -1;
double g_eightAnchor = -1;
double g_eightPaced = -1;
double g_eightPainted = 0;
double g_eightPictures = 0;
double g_eightXServer = -1;
double g_eightFlushes = 0;
double g_eightPacedBeside = -1;
size_t g_eightRounds = 0;
int g_xServerPid = -1;
std::string g_platform;

// The id of this process's child of that command name, -1 when there is none.
int ChildNamed(const std::string& name)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return -1;
    int found = -1;
    while (dirent* e = readdir(proc)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0 || procstat::ParentOf(pid) != getpid())
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

Figures& FiguresOf(bool decode, Codec codec, int w, int h)
{
    return g_codecFigures[{decode, int(codec), w, h}];
}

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
        core.Open(LibraryCodec(codec, w, h), w, h, 30, kH263QScale, GopOf(codec));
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

// ---- the anchors in process ----

// A frame as the ffmpeg program holds it: its buffer padded as libavutil pads, the rows read upwards
// from the top one (vflip).
struct PaddedFrame
{
    std::vector<uint8_t> bytes;
    const uint8_t* top = nullptr;
    int stride = 0;
};

std::vector<PaddedFrame> PaddedFrames(int w, int h)
{
    std::vector<PaddedFrame> out;
    for (const auto& f : Frames(w, h)) {
        PaddedFrame p;
        p.bytes.assign(f.size() + 256, 0);
        std::memcpy(p.bytes.data(), f.data(), f.size());
        p.top = p.bytes.data() + size_t(h - 1) * size_t(w) * 3;
        p.stride = -w * 3;
        out.push_back(std::move(p));
    }
    return out;
}

// libavcodec's encoder on the settings ours uses, fed as the ffmpeg program feeds it.
class CAnchorEncoder
{
public:
    CAnchorEncoder(Codec codec, int w, int h) : m_w(w), m_h(h), m_qscale(QScaleOf(codec))
    {
        const AVCodec* c = avcodec_find_encoder_by_name(LibraryCodec(codec, w, h));
        m_context = avcodec_alloc_context3(c);
        m_context->width = w;
        m_context->height = h;
        m_context->pix_fmt = AV_PIX_FMT_YUV420P;
        m_context->time_base = AVRational{1, 30};
        m_context->framerate = AVRational{30, 1};
        m_context->gop_size = GopOf(codec);
        m_context->max_b_frames = 0;
        m_context->thread_count = 1;
        m_context->flags |= AV_CODEC_FLAG_QSCALE;
        m_context->global_quality = FF_QP2LAMBDA * m_qscale;
        avcodec_open2(m_context, c, nullptr);
        m_frame = av_frame_alloc();
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = w;
        m_frame->height = h;
        av_frame_get_buffer(m_frame, 0);
        m_packet = av_packet_alloc();
        m_sws =
            sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    }
    ~CAnchorEncoder()
    {
        sws_freeContext(m_sws);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    size_t Encode(const PaddedFrame& f)
    {
        av_frame_make_writable(m_frame);
        const uint8_t* src[1] = {f.top};
        const int stride[1] = {f.stride};
        sws_scale(m_sws, src, stride, 0, m_h, m_frame->data, m_frame->linesize);
        m_frame->pts = m_pts++;
        m_frame->quality = FF_QP2LAMBDA * m_qscale;
        avcodec_send_frame(m_context, m_frame);
        size_t bytes = 0;
        while (avcodec_receive_packet(m_context, m_packet) == 0) {
            bytes += size_t(m_packet->size);
            av_packet_unref(m_packet);
        }
        return bytes;
    }

private:
    int m_w, m_h, m_qscale;
    int64_t m_pts = 0;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
};

// libavcodec's decoder, each picture converted to a bottom-up 24-bit frame (or, for a window, to
// 32-bit pixels) as the ffmpeg program converts it.
class CAnchorDecoder
{
public:
    CAnchorDecoder(Codec codec, int w, int h, bool bgrx = false) : m_w(w), m_h(h), m_bgrx(bgrx)
    {
        const AVCodec* c = avcodec_find_decoder_by_name(LibraryCodec(codec, w, h));
        m_context = avcodec_alloc_context3(c);
        m_context->width = w;
        m_context->height = h;
        m_context->thread_count = 1;
        avcodec_open2(m_context, c, nullptr);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_out.assign(size_t(w) * size_t(h) * (bgrx ? 4 : 3) + 256, 0);
    }
    ~CAnchorDecoder()
    {
        sws_freeContext(m_sws);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool Decode(const std::vector<uint8_t>& padded, size_t length)
    {
        m_packet->data = const_cast<uint8_t*>(padded.data());
        m_packet->size = int(length);
        avcodec_send_packet(m_context, m_packet);
        bool got = false;
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format), m_w,
                                         m_h, m_bgrx ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr);
            if (m_bgrx) {
                uint8_t* dst[1] = {m_out.data()};
                const int stride[1] = {m_w * 4};
                sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, stride);
            } else {
                // vflip: the picture's rows read upwards, written top-down into the bottom-up frame.
                const uint8_t* src[3] = {m_frame->data[0] + (m_frame->height - 1) * m_frame->linesize[0],
                                         m_frame->data[1] + (m_frame->height / 2 - 1) * m_frame->linesize[1],
                                         m_frame->data[2] + (m_frame->height / 2 - 1) * m_frame->linesize[2]};
                const int srcStride[3] = {-m_frame->linesize[0], -m_frame->linesize[1], -m_frame->linesize[2]};
                uint8_t* dst[1] = {m_out.data()};
                const int stride[1] = {m_w * 3};
                sws_scale(m_sws, src, srcStride, 0, m_frame->height, dst, stride);
            }
            av_frame_unref(m_frame);
            got = true;
        }
        return got;
    }
    void Restart() { avcodec_flush_buffers(m_context); }

private:
    int m_w, m_h;
    bool m_bgrx;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<uint8_t> m_out;
};

// The coded stream as libavcodec takes it: the 'MP42' sequence byte off, zero padding after.
std::vector<std::pair<std::vector<uint8_t>, size_t>> LibraryPackets(Codec codec, int w, int h)
{
    std::vector<std::pair<std::vector<uint8_t>, size_t>> out;
    for (const auto& p : EncodeStream(codec, w, h)) {
        const size_t skip = codec == Mp42 ? 1 : 0;
        std::vector<uint8_t> padded(p.begin() + long(skip), p.end());
        const size_t length = padded.size();
        padded.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        out.emplace_back(std::move(padded), length);
    }
    return out;
}

// Runs ours and the anchor in turn, a whole pass over the frames each, timed by this thread's CPU
// clock: a loaded machine weighs on both alike, and each side finds the caches as it left them.
void SideBySide(benchmark::State& state, Figures& figures, const std::function<void(size_t)>& ours,
                const std::function<void(size_t)>& anchor)
{
    double oursCpu = 0;
    double anchorCpu = 0;
    size_t frames = 0;
    for (auto _ : state) {
        const double t0 = procstat::ThreadCpuSeconds();
        for (size_t i = 0; i < kFrames; ++i)
            ours(frames + i);
        const double t1 = procstat::ThreadCpuSeconds();
        for (size_t i = 0; i < kFrames; ++i)
            anchor(frames + i);
        const double t2 = procstat::ThreadCpuSeconds();
        oursCpu += t1 - t0;
        anchorCpu += t2 - t1;
        frames += kFrames;
    }
    figures.ours = oursCpu > 0 ? double(frames) / oursCpu : 0;
    figures.inProcess = anchorCpu > 0 ? double(frames) / anchorCpu : 0;
    state.counters["ours_fps"] = figures.ours;
    state.counters["anchor_fps"] = figures.inProcess;
    state.counters["ours_per_anchor"] = figures.inProcess > 0 ? figures.ours / figures.inProcess : 0;
}

void BM_Encode(benchmark::State& state)
{
    const Codec codec = Codec(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    const auto& frames = Frames(w, h);
    std::vector<uint8_t> buf(size_t(w * h * 3) + 65536);
    std::vector<uint8_t> packet;
    CVfwCompressor mp42;
    CVideoEncoderCore h263;
    std::unique_ptr<CAnchorEncoder> anchor;
    std::vector<PaddedFrame> padded;
    tjhandle tj = nullptr;
    std::vector<uint8_t> jpeg(tjBufSize(w, h, TJSAMP_420));
    if (codec == Mp42)
        mp42.Open(kFourCCMP42, uint32_t(w), uint32_t(h), 1, kQuality);
    if (codec == H263)
        h263.Open(LibraryCodec(codec, w, h), w, h, 30, kH263QScale, GopOf(codec));
    if (codec == Jpeg) {
        tj = tjInitCompress();
    } else {
        anchor = std::make_unique<CAnchorEncoder>(codec, w, h);
        padded = PaddedFrames(w, h);
    }
    SideBySide(
        state, FiguresOf(false, codec, w, h),
        [&](size_t i) {
            const auto& f = frames[i % frames.size()];
            if (codec == Mp42)
                benchmark::DoNotOptimize(mp42.Compress(f.data(), buf.data(), buf.size()));
            else if (codec == H263)
                benchmark::DoNotOptimize(h263.Encode(f.data(), false, packet));
            else
                benchmark::DoNotOptimize(
                    CJpeg::RGB2Jpeg(buf.data(), f.data(), unsigned(w), unsigned(h), 1, kQuality, buf.size()));
        },
        [&](size_t i) {
            if (anchor) {
                benchmark::DoNotOptimize(anchor->Encode(padded[i % padded.size()]));
                return;
            }
            unsigned char* out = jpeg.data();
            unsigned long size = 0;
            const auto& f = frames[i % frames.size()];
            benchmark::DoNotOptimize(tjCompress2(tj, f.data(), w, w * 3, h, TJPF_BGR, &out, &size, TJSAMP_420, kQuality,
                                                 TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC));
        });
    if (tj)
        tjDestroy(tj);
    state.SetLabel(codec == Jpeg ? "beside TurboJPEG" : "beside libavcodec");
}

void BM_Decode(benchmark::State& state)
{
    const Codec codec = Codec(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    const auto stream = EncodeStream(codec, w, h);
    std::vector<uint8_t> rgb(size_t(w * h * 3) + CJpeg::kDecodeSlack);
    CVideoDecoderCore core;
    core.Open(LibraryCodec(codec, w, h), w, h);
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = 24;
    std::unique_ptr<CAnchorDecoder> anchor;
    decltype(LibraryPackets(codec, w, h)) packets;
    tjhandle tj = nullptr;
    std::vector<uint8_t> anchorRgb(size_t(w * h * 3));
    if (codec == Jpeg) {
        tj = tjInitDecompress();
    } else {
        anchor = std::make_unique<CAnchorDecoder>(codec, w, h);
        packets = LibraryPackets(codec, w, h);
    }
    SideBySide(
        state, FiguresOf(true, codec, w, h),
        [&](size_t i) {
            const auto& p = stream[i % stream.size()];
            if (i % stream.size() == 0 && codec == H263)
                core.Open(LibraryCodec(codec, w, h), w, h); // the stream starts again at its key frame
            if (codec == Jpeg)
                benchmark::DoNotOptimize(CJpeg::Jpeg2RGB(p.data(), int(p.size()), &header, rgb.data()));
            else
                benchmark::DoNotOptimize(core.Decode(p.data() + (codec == Mp42 ? 1 : 0),
                                                     p.size() - (codec == Mp42 ? 1 : 0), rgb.data(), w, h));
        },
        [&](size_t i) {
            if (anchor) {
                const auto& p = packets[i % packets.size()];
                if (i % packets.size() == 0 && codec == H263)
                    anchor->Restart();
                benchmark::DoNotOptimize(anchor->Decode(p.first, p.second));
                return;
            }
            const auto& p = stream[i % stream.size()];
            benchmark::DoNotOptimize(tjDecompress2(tj, p.data(), static_cast<unsigned long>(p.size()), anchorRgb.data(),
                                                   w, w * 3, h, TJPF_BGR, TJFLAG_LIMITSCANS | TJFLAG_BOTTOMUP));
        });
    if (tj)
        tjDestroy(tj);
    state.SetLabel(codec == Jpeg ? "beside TurboJPEG" : "beside libavcodec");
}

// ---- the ffmpeg program on the same frames ----

// User seconds of one ffmpeg run, as its -benchmark reports them; negative when it failed.
double FfmpegUserSeconds(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-benchmark"} << args);
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        return -1;
    const QString log = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("utime=([0-9.]+)s")).match(log);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Frames per second of the ffmpeg program with its start-up taken out: runs over the frames
// repeated 4 and 40 times, the difference of their user times for the difference of their frames.
double FfmpegFps(Codec codec, int w, int h, bool decode)
{
    QTemporaryDir dir;
    const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
    const QString name = QString::fromLatin1(LibraryCodec(codec, w, h));
    double seconds[2] = {0, 0};
    const int repeats[2] = {4, 40};
    for (int run = 0; run < 2; ++run) {
        const QString raw = dir.filePath(QStringLiteral("frames%1.bgr").arg(run));
        {
            std::ofstream out(raw.toStdString(), std::ios::binary);
            for (int r = 0; r < repeats[run]; ++r)
                for (const auto& f : Frames(w, h))
                    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        }
        const QStringList encode = {"-f",        "rawvideo",
                                    "-pix_fmt",  "bgr24",
                                    "-s",        size,
                                    "-i",        raw,
                                    "-vf",       "vflip",
                                    "-threads",  "1",
                                    "-c:v",      name,
                                    "-qscale:v", QString::number(QScaleOf(codec)),
                                    "-g",        QString::number(GopOf(codec))};
        if (decode) {
            const QString coded = dir.filePath(QStringLiteral("coded%1.avi").arg(run));
            QProcess p;
            p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-y"} << encode << coded);
            if (!p.waitForFinished(180000) || p.exitCode() != 0)
                return 0;
            seconds[run] = FfmpegUserSeconds(
                {"-threads", "1", "-i", coded, "-pix_fmt", "bgr24", "-vf", "vflip", "-f", "null", "-"});
        } else {
            seconds[run] = FfmpegUserSeconds(QStringList(encode) << "-f"
                                                                 << "null"
                                                                 << "-");
        }
        if (seconds[run] < 0)
            return 0;
    }
    const double frames = double((repeats[1] - repeats[0]) * kFrames);
    return seconds[1] > seconds[0] ? frames / (seconds[1] - seconds[0]) : 0;
}

void BM_FfmpegEncode(benchmark::State& state)
{
    const Codec codec = Codec(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    double fps = 0;
    for (auto _ : state)
        fps = FfmpegFps(codec, w, h, false);
    FiguresOf(false, codec, w, h).program = fps;
    state.counters["ffmpeg_fps"] = fps;
}

void BM_FfmpegDecode(benchmark::State& state)
{
    const Codec codec = Codec(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    double fps = 0;
    for (auto _ : state)
        fps = FfmpegFps(codec, w, h, true);
    FiguresOf(true, codec, w, h).program = fps;
    state.counters["ffmpeg_fps"] = fps;
}

void CodecSizes(benchmark::internal::Benchmark* b)
{
    for (int codec : {H263, Mp42, Jpeg})
        for (auto [w, h] : {std::pair{176, 144}, {320, 240}, {640, 480}})
            b->Args({codec, w, h});
}

void LibavcodecSizes(benchmark::internal::Benchmark* b)
{
    for (int codec : {H263, Mp42})
        for (auto [w, h] : {std::pair{176, 144}, {320, 240}, {640, 480}})
            b->Args({codec, w, h});
}

// ---- eight windows ----

constexpr int kWindows = 8;
constexpr int kWindowFps = 30;
constexpr int kWindowSeconds = 4;
constexpr int kLeadInSeconds = 2;

// Counts the paints of the window it watches.
class CPaintCounter : public QObject
{
public:
    std::atomic<int> paints{0};
    // Of the top-level window: each paints its dirty windows and puts the result on the screen.
    std::atomic<int> updates{0};

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        else if (event->type() == QEvent::UpdateRequest)
            ++updates;
        return false;
    }
};

double PacedDecodesShare(const std::vector<std::pair<std::vector<uint8_t>, size_t>>& packets);

// Eight play windows in one top-level window, each watching a member whose 320 x 240 'MP42' stream
// arrives at 30 frames a second (the receive thread's PutFrame); their decode threads decode and
// hand pictures over, the UI thread paints them. The share of one core the whole process spends.
void BM_EightWindowsPainted(benchmark::State& state)
{
    FakeVideoHost host;
    std::vector<std::vector<uint8_t>> packets;
    for (const auto& p : EncodeStream(Mp42, 320, 240)) {
        ByteWriter w;
        WriteVideoFrameHeader(w, VideoCodecMp42, 320, 240);
        w.Bytes(p.data(), p.size());
        packets.push_back(w.Take());
    }
    QWidget frame;
    auto* grid = new QGridLayout(&frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    std::vector<CVideoPlayWnd*> windows;
    CPaintCounter counter;
    for (int k = 0; k < kWindows; ++k) {
        auto* window = new CVideoPlayWnd(&frame);
        window->setFixedSize(330, 250);
        window->installEventFilter(&counter);
        grid->addWidget(window, k / 4, k % 4);
        windows.push_back(window);
    }
    frame.installEventFilter(&counter);
    frame.show();
    for (size_t k = 0; k < windows.size(); ++k) {
        windows[k]->Create();
        windows[k]->SetPlaying(true, uint32_t(301 + k));
    }
    QCoreApplication::processEvents();

    const auto libraryPackets = LibraryPackets(Mp42, 320, 240);
    std::vector<double> shares, paced, xServer, painted, flushes, pictures;
    for (auto _ : state) {
        // Each round starts watching again, as after a pause: the pace is taken from its own frames.
        for (size_t k = 0; k < windows.size(); ++k)
            windows[k]->RequestWatch(uint32_t(301 + k), false);
        std::atomic<bool> run{true};
        // The receive thread: each member's next frame every 1/30 s.
        std::thread receive([&] {
            auto next = std::chrono::steady_clock::now();
            for (size_t i = 0; run.load(); ++i) {
                for (size_t k = 0; k < windows.size(); ++k) {
                    const auto& p = packets[(i + k * 3) % packets.size()];
                    windows[k]->PutFrame(p.data(), int(p.size()), uint32_t(301 + k));
                }
                next += std::chrono::microseconds(1000000 / kWindowFps);
                std::this_thread::sleep_until(next);
            }
        });
        // Unmeasured: the windows find the streams' pace.
        {
            QEventLoop lead;
            QTimer::singleShot(kLeadInSeconds * 1000, &lead, &QEventLoop::quit);
            lead.exec();
        }
        counter.paints = 0;
        counter.updates = 0;
        uint32_t shown0 = 0;
        for (CVideoPlayWnd* window : windows)
            shown0 += window->ShownCount();
        const double cpu0 = procstat::ProcessCpuSeconds();
        const double x0 = g_xServerPid > 0 ? procstat::CpuSeconds(g_xServerPid) : 0;
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(kWindowSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        run.store(false);
        receive.join();
        const double seconds = double(wall.elapsed()) / 1000.0;
        shares.push_back((procstat::ProcessCpuSeconds() - cpu0) / seconds);
        if (g_xServerPid > 0)
            xServer.push_back((procstat::CpuSeconds(g_xServerPid) - x0) / seconds);
        painted.push_back(counter.paints.load() / seconds);
        flushes.push_back(counter.updates.load() / seconds);
        uint32_t shown1 = 0;
        for (CVideoPlayWnd* window : windows)
            shown1 += window->ShownCount();
        pictures.push_back((shown1 - shown0) / seconds);
        // The anchor's round between ours: the same decodes paced alone, on a machine as busy.
        paced.push_back(PacedDecodesShare(libraryPackets));
    }
    for (CVideoPlayWnd* window : windows)
        window->Destroy();
    g_eightOurs = Median(shares);
    g_eightPacedBeside = Median(paced);
    g_eightXServer = xServer.empty() ? -1 : Median(xServer);
    g_eightPainted = Median(painted);
    g_eightFlushes = Median(flushes);
    g_eightPictures = Median(pictures);
    g_eightRounds = shares.size();
    state.counters["core_share"] = g_eightOurs;
    state.counters["paced_decodes_share"] = g_eightPacedBeside;
    state.counters["paints_per_s"] = g_eightPainted;
    state.counters["screen_updates_per_s"] = g_eightFlushes;
    state.counters["pictures_per_s"] = g_eightPictures;
}

// The same decodes in process, straight to 32-bit pixels as a player would show them: eight
// decoders in turn, one frame each, as the eight windows decode; the share of one core that costs
// at 30 frames a second each.
void BM_EightWindowsAnchor(benchmark::State& state)
{
    const auto packets = LibraryPackets(Mp42, 320, 240);
    std::vector<std::unique_ptr<CAnchorDecoder>> decoders;
    for (int k = 0; k < kWindows; ++k)
        decoders.push_back(std::make_unique<CAnchorDecoder>(Mp42, 320, 240, true));
    size_t i = 0;
    const double cpu0 = procstat::ThreadCpuSeconds();
    for (auto _ : state) {
        for (size_t k = 0; k < decoders.size(); ++k) {
            const auto& p = packets[(i + k * 3) % packets.size()];
            benchmark::DoNotOptimize(decoders[k]->Decode(p.first, p.second));
        }
        ++i;
    }
    const double perFrame = (procstat::ThreadCpuSeconds() - cpu0) / double(state.iterations() * kWindows);
    g_eightAnchor = perFrame * kWindows * kWindowFps;
    state.counters["core_share"] = g_eightAnchor;
}

// The same eight streams decoded alone, each on a thread of its own paced at 30 frames a second as
// a play window paces its decodes, nothing shown: what the decodes cost at the windows' pace.
// One round of the eight streams decoded alone, each on a thread of its own paced at 30 frames a
// second, the decoders made before the round: the share of one core.
double PacedDecodesShare(const std::vector<std::pair<std::vector<uint8_t>, size_t>>& packets)
{
    std::vector<std::unique_ptr<CAnchorDecoder>> decoders;
    for (int k = 0; k < kWindows; ++k)
        decoders.push_back(std::make_unique<CAnchorDecoder>(Mp42, 320, 240, true));
    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    const double cpu0 = procstat::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kWindows; ++k)
        threads.emplace_back([&, k] {
            auto next = std::chrono::steady_clock::now();
            for (size_t i = 0; run.load(); ++i) {
                const auto& p = packets[(i + size_t(k) * 3) % packets.size()];
                benchmark::DoNotOptimize(decoders[size_t(k)]->Decode(p.first, p.second));
                next += std::chrono::microseconds(1000000 / kWindowFps);
                std::this_thread::sleep_until(next);
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
    run.store(false);
    for (auto& t : threads)
        t.join();
    return (procstat::ProcessCpuSeconds() - cpu0) /
           std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EightPacedDecodes(benchmark::State& state)
{
    const auto packets = LibraryPackets(Mp42, 320, 240);
    double share = 0;
    for (auto _ : state)
        share = PacedDecodesShare(packets);
    g_eightPaced = share;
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

// ---- the table ----

const char* CodecName(int codec)
{
    return codec == H263 ? "H.263" : codec == Mp42 ? "MP42" : "JPEG";
}

void PrintTable()
{
    if (!g_codecFigures.empty()) {
        std::printf("\n%-7s %-6s %-8s %10s %12s %12s %9s  %s\n", "", "codec", "size", "ours fps", "in-process",
                    "ffmpeg prog", "ours/in", "goal");
        for (const auto& [key, f] : g_codecFigures) {
            const auto [decode, codec, w, h] = key;
            const double anchor = f.inProcess > 0 ? f.inProcess : f.program;
            const bool goal = !decode && w == 320 && h == 240 && codec != Jpeg;
            std::printf("%-7s %-6s %4dx%-3d %10.0f %12.0f %12s %9.2f  %s\n", decode ? "decode" : "encode",
                        CodecName(codec), w, h, f.ours, f.inProcess,
                        f.program > 0 ? QByteArray::number(f.program, 'f', 0).constData() : "-",
                        anchor > 0 ? f.ours / anchor : 0.0,
                        goal            ? ">= 0.90 of the anchor"
                        : codec == Jpeg ? "(anchor: TurboJPEG alone)"
                                        : "");
        }
    }
    if (g_eightOurs >= 0) {
        std::printf("\neight 320x240 windows at 30 fps on %s, decoded and painted, median of %zu rounds: %.1f %% of a "
                    "core (%.0f of %.0f pictures a second painted); goal <= 15 %%%s; the same decodes alone paced as "
                    "the windows pace them, in rounds between ours: %.1f %% (so %.1f %% is ours beyond the decodes); "
                    "in a row: %.1f %%\n",
                    g_platform.c_str(), g_eightRounds, g_eightOurs * 100, g_eightPainted, g_eightPictures,
                    g_eightOurs <= 0.15 ? "" : "  ABOVE GOAL", g_eightPacedBeside * 100,
                    (g_eightOurs - g_eightPacedBeside) * 100, g_eightAnchor >= 0 ? g_eightAnchor * 100 : 0.0);
        if (g_eightXServer >= 0)
            std::printf("the benchmark's X server meanwhile (not ours, not in the goal): %.1f %% of a core; the "
                        "top-level window put on the screen %.0f times a second\n",
                        g_eightXServer * 100, g_eightFlushes);
    }
}

} // namespace

BENCHMARK(BM_Encode)->Apply(CodecSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegEncode)->Apply(LibavcodecSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Apply(CodecSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegDecode)->Apply(LibavcodecSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightWindowsAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EightPacedDecodes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EightWindowsPainted)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_YuvToRgb)->Arg(0)->Arg(1);

int main(int argc, char** argv)
{
    // The windows paint on an X server of the benchmark's own, as on a user's screen; a platform
    // asked for (QT_QPA_PLATFORM) is taken as it stands.
    std::unique_ptr<CXvfbServer> display;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        display = std::make_unique<CXvfbServer>(std::vector<std::string>{"1400x600x24"});
        if (display->Ok()) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            g_xServerPid = ChildNamed("Xvfb");
        } else {
            std::fprintf(stderr, "no Xvfb: the windows paint off screen\n");
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    g_platform = qgetenv("QT_QPA_PLATFORM").toStdString();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
