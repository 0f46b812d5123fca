#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class CVideoFrameConvert;
struct VideoPicture;

// One libavcodec video encoder fed with bottom-up 24-bit frames: every frame gives one packet.
class CVideoEncoderCore
{
public:
    CVideoEncoderCore();
    ~CVideoEncoderCore();
    CVideoEncoderCore(const CVideoEncoderCore&) = delete;
    CVideoEncoderCore& operator=(const CVideoEncoderCore&) = delete;

    // codec: "h263", "h263p" or "msmpeg4v2"; qscale 2 (best) to 31; gop 1 makes every frame a key frame.
    bool Open(const char* codec, int width, int height, int fps, int qscale, int gop);
    void Close();
    bool IsOpen() const { return m_context != nullptr; }
    // Encodes one frame; key forces a key frame. False when the encoder gave no packet.
    bool Encode(const uint8_t* bgrBottomUp, bool key, std::vector<uint8_t>& out);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::unique_ptr<CVideoFrameConvert> m_convert;
    int64_t m_pts = 0;
    int m_width = 0;
    int m_height = 0;
    int m_qscale = 10;
};

// One libavcodec video decoder; each play window owns its own, so one stream never disturbs another.
class CVideoDecoderCore
{
public:
    // Largest picture a stream may announce (pixels); bigger ones are refused before allocation.
    static constexpr int64_t kMaxPixels = 704 * 576;

    CVideoDecoderCore();
    ~CVideoDecoderCore();
    CVideoDecoderCore(const CVideoDecoderCore&) = delete;
    CVideoDecoderCore& operator=(const CVideoDecoderCore&) = delete;

    // width/height: the size the stream is expected at (needed by codecs that do not carry it).
    bool Open(const char* codec, int width, int height);
    void Close();
    bool IsOpen() const { return m_context != nullptr; }
    // Decodes one packet; when a picture comes out it is scaled to outWidth x outHeight into out,
    // which holds outWidth x outHeight x 3 bytes. False when no picture came out.
    bool Decode(const uint8_t* data, size_t length, uint8_t* out, int outWidth, int outHeight);
    // The same into a window's picture, scaled to its size.
    bool Decode(const uint8_t* data, size_t length, const VideoPicture& picture);

private:
    // Decodes the packet and hands each picture that comes out to convert; true when the last one
    // converted.
    bool DecodeWith(const uint8_t* data, size_t length, const std::function<bool(const AVFrame*)>& convert);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<uint8_t> m_input; // the packet with the decoder's zeroed padding
    std::unique_ptr<CVideoFrameConvert> m_convert;
};

// qscale of a 0-100 quality (100 best).
int QScaleOfQuality(int quality);
