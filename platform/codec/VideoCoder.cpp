#include "platform/codec/VideoCoder.h"

#include "platform/codec/VideoFrameConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

void QuietLibraryLog()
{
    // Damaged packets from the network are expected; the library's complaints go nowhere.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Opens the codec and gives it the picture and packet it works with; false (nothing kept open by
// the caller's Close) when any step fails.
bool OpenWithBuffers(AVCodecContext* context, const AVCodec* codec, AVFrame** picture, AVPacket** packet)
{
    if (avcodec_open2(context, codec, nullptr) < 0)
        return false;
    *picture = av_frame_alloc();
    *packet = av_packet_alloc();
    return *picture && *packet;
}

} // namespace

int QScaleOfQuality(int quality)
{
    quality = std::clamp(quality, 0, 100);
    return std::clamp(2 + (100 - quality) * 29 / 100, 2, 31);
}

// ---- encoder ----

CVideoEncoderCore::CVideoEncoderCore() = default;

CVideoEncoderCore::~CVideoEncoderCore()
{
    Close();
}

bool CVideoEncoderCore::Open(const char* codecName, int width, int height, int fps, int qscale, int gop)
{
    Close();
    QuietLibraryLog();
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1))
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec)
        return false;
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return false;
    fps = std::clamp(fps, 1, 60);
    m_context->width = width;
    m_context->height = height;
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    m_context->time_base = AVRational{1, fps};
    m_context->framerate = AVRational{fps, 1};
    m_context->gop_size = std::max(1, gop);
    m_context->max_b_frames = 0;
    m_context->thread_count = 1;
    m_context->flags |= AV_CODEC_FLAG_QSCALE;
    m_qscale = std::clamp(qscale, 2, 31);
    m_context->global_quality = FF_QP2LAMBDA * m_qscale;
    if (!OpenWithBuffers(m_context, codec, &m_picture, &m_packet)) {
        Close();
        return false;
    }
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = width;
    m_picture->height = height;
    if (av_frame_get_buffer(m_picture, 0) < 0) {
        Close();
        return false;
    }
    m_convert = std::make_unique<CVideoFrameConvert>();
    m_width = width;
    m_height = height;
    m_pts = 0;
    return true;
}

void CVideoEncoderCore::Close()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
    m_convert.reset();
    m_width = m_height = 0;
}

bool CVideoEncoderCore::Encode(const uint8_t* bgrBottomUp, bool key, std::vector<uint8_t>& out)
{
    out.clear();
    if (!m_context || !bgrBottomUp)
        return false;
    if (av_frame_make_writable(m_picture) < 0 || !m_convert->ToYuv420(bgrBottomUp, m_width, m_height, m_picture))
        return false;
    m_picture->pts = m_pts++;
    m_picture->quality = FF_QP2LAMBDA * m_qscale;
    m_picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_context, m_picture) < 0)
        return false;
    bool got = false;
    while (avcodec_receive_packet(m_context, m_packet) == 0) {
        out.insert(out.end(), m_packet->data, m_packet->data + m_packet->size);
        got = true;
        av_packet_unref(m_packet);
    }
    return got && !out.empty();
}

// ---- decoder ----

CVideoDecoderCore::CVideoDecoderCore() = default;

CVideoDecoderCore::~CVideoDecoderCore()
{
    Close();
}

bool CVideoDecoderCore::Open(const char* codecName, int width, int height)
{
    Close();
    QuietLibraryLog();
    const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
    if (!codec)
        return false;
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return false;
    m_context->width = width;
    m_context->height = height;
    m_context->coded_width = width;
    m_context->coded_height = height;
    m_context->thread_count = 1;
    m_context->max_pixels = kMaxPixels;
    if (!OpenWithBuffers(m_context, codec, &m_picture, &m_packet)) {
        Close();
        return false;
    }
    m_convert = std::make_unique<CVideoFrameConvert>();
    return true;
}

void CVideoDecoderCore::Close()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
    m_convert.reset();
}

bool CVideoDecoderCore::Decode(const uint8_t* data, size_t length, uint8_t* out, int outWidth, int outHeight)
{
    if (!out)
        return false;
    return DecodeWith(data, length, [&](const AVFrame* picture) {
        return m_convert->ToBgrBottomUp(picture, out, outWidth, outHeight);
    });
}

bool CVideoDecoderCore::Decode(const uint8_t* data, size_t length, const VideoPicture& picture)
{
    if (!picture.IsValid())
        return false;
    return DecodeWith(data, length, [&](const AVFrame* decoded) { return m_convert->ToPicture(decoded, picture); });
}

bool CVideoDecoderCore::DecodeWith(const uint8_t* data, size_t length,
                                   const std::function<bool(const AVFrame*)>& convert)
{
    if (!m_context || !data || length == 0 || length > 0x7FFFFFFF)
        return false;
    m_input.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_input.data(), data, length);
    std::memset(m_input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->data = m_input.data();
    m_packet->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(m_context, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    bool shown = false;
    while (avcodec_receive_frame(m_context, m_picture) == 0) {
        // Only the last picture of the packet counts; it is scaled into the caller's buffer.
        if (int64_t(m_picture->width) * m_picture->height <= kMaxPixels)
            shown = convert(m_picture);
        av_frame_unref(m_picture);
    }
    return shown;
}
