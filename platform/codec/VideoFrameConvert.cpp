#include "platform/codec/VideoFrameConvert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

CVideoFrameConvert::CVideoFrameConvert() = default;

CVideoFrameConvert::~CVideoFrameConvert()
{
    sws_freeContext(m_toYuv);
    sws_freeContext(m_toBgr);
}

bool CVideoFrameConvert::ToYuv420(const uint8_t* bgrBottomUp, int width, int height, AVFrame* picture)
{
    if (!bgrBottomUp || !picture || width <= 0 || height <= 0 || picture->width != width || picture->height != height)
        return false;
    m_toYuv = sws_getCachedContext(m_toYuv, width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_toYuv)
        return false;
    // A negative stride walks the bottom-up rows top row first.
    const int stride = width * 3;
    const uint8_t* src[1] = {bgrBottomUp + size_t(height - 1) * size_t(stride)};
    const int srcStride[1] = {-stride};
    return sws_scale(m_toYuv, src, srcStride, 0, height, picture->data, picture->linesize) == height;
}

bool CVideoFrameConvert::ToBgrBottomUp(const AVFrame* picture, uint8_t* out, int outWidth, int outHeight)
{
    if (!picture || !out || outWidth <= 0 || outHeight <= 0 || picture->width <= 0 || picture->height <= 0)
        return false;
    m_toBgr =
        sws_getCachedContext(m_toBgr, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                             outWidth, outHeight, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_toBgr)
        return false;
    const int stride = outWidth * 3;
    uint8_t* dst[1] = {out + size_t(outHeight - 1) * size_t(stride)};
    const int dstStride[1] = {-stride};
    return sws_scale(m_toBgr, picture->data, picture->linesize, 0, picture->height, dst, dstStride) == outHeight;
}

bool CVideoFrameConvert::Yuv420ToBgrBottomUp(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                                             int height, uint8_t* out)
{
    if (!y || !u || !v || !out || width <= 0 || height <= 0)
        return false;
    m_toBgr = sws_getCachedContext(m_toBgr, width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGR24,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_toBgr)
        return false;
    const uint8_t* src[3] = {y, u, v};
    const int srcStride[3] = {width, width / 2, width / 2};
    const int stride = width * 3;
    uint8_t* dst[1] = {out + size_t(height - 1) * size_t(stride)};
    const int dstStride[1] = {-stride};
    return sws_scale(m_toBgr, src, srcStride, 0, height, dst, dstStride) == height;
}

bool IsH263StandardSize(int width, int height)
{
    return (width == 128 && height == 96) || (width == 176 && height == 144) || (width == 352 && height == 288) ||
           (width == 704 && height == 576) || (width == 1408 && height == 1152);
}
