#include "platform/codec/VoiceCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}
#include <spandsp/telephony.h>
#include <spandsp/g726.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kG7231BitRate = 6300;
constexpr int kSampleRate = 8000;

AVCodecContext* OpenG7231(bool encoder)
{
    const AVCodec* codec =
        encoder ? avcodec_find_encoder(AV_CODEC_ID_G723_1) : avcodec_find_decoder(AV_CODEC_ID_G723_1);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    context->sample_rate = kSampleRate;
    av_channel_layout_default(&context->ch_layout, 1);
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    if (encoder)
        context->bit_rate = kG7231BitRate;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

// Samples of a decoded frame as little-endian 16-bit PCM; the rest of the 480 bytes is silence.
void CopyFrameSamples(const AVFrame* frame, uint8_t* pcm)
{
    std::memset(pcm, 0, kVoicePcmFrameBytes);
    const int samples = std::min(frame->nb_samples, kVoicePcmFrameSamples);
    if (samples <= 0 || !frame->data[0])
        return;
    if (frame->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(pcm, frame->data[0], static_cast<size_t>(samples) * 2);
    } else if (frame->format == AV_SAMPLE_FMT_S16P) {
        std::memcpy(pcm, frame->extended_data[0], static_cast<size_t>(samples) * 2);
    }
}

// The frame's mean is 3/8 of full scale away from zero: the encoder filters out every constant
// part of its input, so no frame of a stream in step has it, while a runaway drifts there first.
bool RunAway(const uint8_t* pcm)
{
    int32_t sum = 0;
    for (int i = 0; i < kVoicePcmFrameSamples; ++i)
        sum += static_cast<int16_t>(uint16_t(pcm[2 * i]) | uint16_t(pcm[2 * i + 1]) << 8);
    constexpr int32_t kFarOffZero = 12288;
    return std::abs(sum) >= kFarOffZero * kVoicePcmFrameSamples;
}

// One coder's library objects, freed with it.
struct G7231Context
{
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~G7231Context()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

} // namespace

// ---- G.723.1 ----

struct CG723_1_Encoder::State : G7231Context
{
};

CG723_1_Encoder::CG723_1_Encoder() : m_state(std::make_unique<State>())
{
    Open();
}

void CG723_1_Encoder::Open()
{
    m_state->context = OpenG7231(true);
    m_state->frame = av_frame_alloc();
    m_state->packet = av_packet_alloc();
    if (!m_state->context || !m_state->frame || !m_state->packet)
        return;
    AVFrame* f = m_state->frame;
    f->nb_samples = kVoicePcmFrameSamples;
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = kSampleRate;
    av_channel_layout_default(&f->ch_layout, 1);
    if (av_frame_get_buffer(f, 0) < 0)
        avcodec_free_context(&m_state->context);
}

void CG723_1_Encoder::Reset()
{
    // The library keeps the coder's memory inside its context: a new context is a new state.
    m_state = std::make_unique<State>();
    Open();
}

CG723_1_Encoder::~CG723_1_Encoder() = default;

bool CG723_1_Encoder::IsOpen() const
{
    return m_state->context != nullptr;
}

int CG723_1_Encoder::g723_1_encode(const uint8_t* pcm, int length, uint8_t* out)
{
    if (!IsOpen() || !pcm || !out || length != kVoicePcmFrameBytes)
        return 0;
    AVFrame* f = m_state->frame;
    if (av_frame_make_writable(f) < 0)
        return 0;
    std::memcpy(f->data[0], pcm, kVoicePcmFrameBytes);
    if (avcodec_send_frame(m_state->context, f) < 0)
        return 0;
    int written = 0;
    while (avcodec_receive_packet(m_state->context, m_state->packet) == 0) {
        // One frame in gives one packet out; a longer one would not fit the frame's place.
        if (written == 0 && m_state->packet->size > 0 && m_state->packet->size <= kFrameBytes) {
            std::memcpy(out, m_state->packet->data, static_cast<size_t>(m_state->packet->size));
            written = m_state->packet->size;
        }
        av_packet_unref(m_state->packet);
    }
    return written;
}

struct CG723_1_Decoder::State : G7231Context
{
};

CG723_1_Decoder::CG723_1_Decoder() : m_state(std::make_unique<State>())
{
    Open();
}

void CG723_1_Decoder::Open()
{
    m_state->context = OpenG7231(false);
    m_state->frame = av_frame_alloc();
    m_state->packet = av_packet_alloc();
    if (!m_state->frame || !m_state->packet)
        avcodec_free_context(&m_state->context);
}

CG723_1_Decoder::~CG723_1_Decoder() = default;

bool CG723_1_Decoder::IsOpen() const
{
    return m_state->context != nullptr;
}

int CG723_1_Decoder::g723_1_decode(const uint8_t* frame, int length, uint8_t* pcm)
{
    if (!IsOpen() || !frame || !pcm || length != CG723_1_Encoder::kFrameBytes)
        return 0;
    // A frame's first two bits give its kind; only the 6.3 kbit/s kind fills 24 bytes.
    if ((frame[0] & 0x03) != 0)
        return 0;
    // The decoder reads whole frames with padding behind them.
    uint8_t padded[CG723_1_Encoder::kFrameBytes + AV_INPUT_BUFFER_PADDING_SIZE] = {};
    std::memcpy(padded, frame, static_cast<size_t>(length));
    AVPacket* p = m_state->packet;
    p->data = padded;
    p->size = length;
    const int sent = avcodec_send_packet(m_state->context, p);
    p->data = nullptr;
    p->size = 0;
    if (sent < 0)
        return 0;
    int written = 0;
    while (avcodec_receive_frame(m_state->context, m_state->frame) == 0) {
        if (written == 0) {
            CopyFrameSamples(m_state->frame, pcm);
            written = kVoicePcmFrameBytes;
        }
        av_frame_unref(m_state->frame);
    }
    if (written != 0 && RunAway(pcm)) {
        std::memset(pcm, 0, kVoicePcmFrameBytes);
        m_state = std::make_unique<State>();
        Open();
        ++m_restarts;
    }
    return written;
}

// ---- G.726 ----

struct CG726Coder::State
{
    g726_state_t* encoder = nullptr;
    g726_state_t* decoder = nullptr;
    ~State()
    {
        if (encoder)
            g726_free(encoder);
        if (decoder)
            g726_free(decoder);
    }
};

CG726Coder::CG726Coder(int bitRate) : m_state(std::make_unique<State>())
{
    if (bitRate != 24000 && bitRate != 32000 && bitRate != 40000)
        return;
    m_state->encoder = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
    m_state->decoder = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
    // bits per sample x 240 samples / 8
    m_frameBytes = bitRate / kSampleRate * kVoicePcmFrameSamples / 8;
    m_bitRate = bitRate;
}

CG726Coder::~CG726Coder() = default;

void CG726Coder::ResetEncoder()
{
    if (!m_state->encoder)
        return;
    g726_free(m_state->encoder);
    m_state->encoder = g726_init(nullptr, m_bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
}

int CG726Coder::Encode(const uint8_t* pcm, int length, uint8_t* out)
{
    if (!m_state->encoder || !pcm || !out || length != kVoicePcmFrameBytes)
        return 0;
    int16_t samples[kVoicePcmFrameSamples];
    std::memcpy(samples, pcm, sizeof(samples));
    const int n = g726_encode(m_state->encoder, out, samples, kVoicePcmFrameSamples);
    return n == m_frameBytes ? n : 0;
}

int CG726Coder::Decode(const uint8_t* frame, int length, uint8_t* pcm)
{
    if (!m_state->decoder || !frame || !pcm || length != m_frameBytes)
        return 0;
    int16_t samples[kVoicePcmFrameSamples] = {};
    const int n = g726_decode(m_state->decoder, samples, frame, length);
    if (n != kVoicePcmFrameSamples)
        return 0;
    std::memcpy(pcm, samples, sizeof(samples));
    return kVoicePcmFrameBytes;
}

// ---- the libraries alone ----

namespace voicecodec_reference {

size_t RunG7231(const uint8_t* pcm, int frames)
{
    AVCodecContext* encoder = OpenG7231(true);
    AVCodecContext* decoder = OpenG7231(false);
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    size_t decoded = 0;
    if (encoder && decoder && in && out && packet) {
        in->nb_samples = kVoicePcmFrameSamples;
        in->format = AV_SAMPLE_FMT_S16;
        in->sample_rate = kSampleRate;
        av_channel_layout_default(&in->ch_layout, 1);
        if (av_frame_get_buffer(in, 0) == 0) {
            for (int i = 0; i < frames; ++i) {
                av_frame_make_writable(in);
                std::memcpy(in->data[0], pcm + size_t(i) * kVoicePcmFrameBytes, kVoicePcmFrameBytes);
                avcodec_send_frame(encoder, in);
                while (avcodec_receive_packet(encoder, packet) == 0) {
                    avcodec_send_packet(decoder, packet);
                    while (avcodec_receive_frame(decoder, out) == 0) {
                        decoded += static_cast<size_t>(out->nb_samples) * 2;
                        av_frame_unref(out);
                    }
                    av_packet_unref(packet);
                }
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&out);
    av_frame_free(&in);
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    return decoded;
}

size_t RunG726(int bitRate, const uint8_t* pcm, int frames)
{
    g726_state_t* encoder = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
    g726_state_t* decoder = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
    size_t decoded = 0;
    if (encoder && decoder) {
        uint8_t code[kVoicePcmFrameBytes];
        int16_t samples[kVoicePcmFrameSamples];
        for (int i = 0; i < frames; ++i) {
            const auto* frame = reinterpret_cast<const int16_t*>(pcm + size_t(i) * kVoicePcmFrameBytes);
            const int n = g726_encode(encoder, code, frame, kVoicePcmFrameSamples);
            decoded += static_cast<size_t>(g726_decode(decoder, samples, code, n)) * 2;
        }
    }
    if (encoder)
        g726_free(encoder);
    if (decoder)
        g726_free(decoder);
    return decoded;
}

struct Decoder::State : G7231Context
{
    g726_state_t* g726 = nullptr;
    int frameBytes = 0;
    ~State()
    {
        if (g726)
            g726_free(g726);
    }
};

Decoder::Decoder(int bitRate) : m_state(std::make_unique<State>())
{
    if (bitRate == 0) {
        m_state->context = OpenG7231(false);
        m_state->frame = av_frame_alloc();
        m_state->packet = av_packet_alloc();
        m_state->frameBytes = CG723_1_Encoder::kFrameBytes;
    } else {
        m_state->g726 = g726_init(nullptr, bitRate, G726_ENCODING_LINEAR, G726_PACKING_LEFT);
        m_state->frameBytes = bitRate / kSampleRate * kVoicePcmFrameSamples / 8;
    }
}

Decoder::~Decoder() = default;

size_t Decoder::Decode(const uint8_t* code, uint8_t* pcm)
{
    State& s = *m_state;
    if (s.g726) {
        int16_t samples[kVoicePcmFrameSamples];
        const int n = g726_decode(s.g726, samples, code, s.frameBytes);
        std::memcpy(pcm, samples, size_t(n) * 2);
        return size_t(n) * 2;
    }
    if (!s.context || !s.frame || !s.packet)
        return 0;
    uint8_t padded[CG723_1_Encoder::kFrameBytes + AV_INPUT_BUFFER_PADDING_SIZE] = {};
    std::memcpy(padded, code, CG723_1_Encoder::kFrameBytes);
    s.packet->data = padded;
    s.packet->size = CG723_1_Encoder::kFrameBytes;
    avcodec_send_packet(s.context, s.packet);
    s.packet->data = nullptr;
    s.packet->size = 0;
    size_t decoded = 0;
    while (avcodec_receive_frame(s.context, s.frame) == 0) {
        const size_t n = static_cast<size_t>(std::min(s.frame->nb_samples, kVoicePcmFrameSamples)) * 2;
        std::memcpy(pcm, s.frame->extended_data[0], n);
        decoded += n;
        av_frame_unref(s.frame);
    }
    return decoded;
}

} // namespace voicecodec_reference
