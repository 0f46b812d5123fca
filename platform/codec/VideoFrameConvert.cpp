#include "platform/codec/VideoFrameConvert.h"

#include "platform/jpeg/BitmapInfo.h"

#include <cstring>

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
    sws_freeContext(m_toPicture);
}

namespace {

constexpr int kRowPadding = 64;

} // namespace

void CopyBgrBottomUpToPicture(const uint8_t* bgrBottomUp, const VideoPicture& picture)
{
    if (!bgrBottomUp || !picture.IsValid())
        return;
    CopyBgrBottomUpToBgrx(bgrBottomUp, picture.width, picture.height, picture.bits, picture.stride);
}

uint8_t* CVideoFrameConvert::PaddedRows(int width, int height, int* stride)
{
    *stride = ((width * 3 + 31) & ~31) + kRowPadding;
    m_rows.resize(size_t(*stride) * size_t(height) + kRowPadding);
    return m_rows.data();
}

void CVideoFrameConvert::CopyOut(uint8_t* out, int width, int height, int stride) const
{
    // Written in the frame's memory order.
    const size_t row = size_t(width) * 3;
    for (int m = 0; m < height; ++m)
        std::memcpy(out + size_t(m) * row, m_rows.data() + size_t(height - 1 - m) * size_t(stride), row);
}

bool CVideoFrameConvert::ToYuv420(const uint8_t* bgrBottomUp, int width, int height, AVFrame* picture)
{
    if (!bgrBottomUp || !picture || width <= 0 || height <= 0 || picture->width != width || picture->height != height)
        return false;
    m_toYuv = sws_getCachedContext(m_toYuv, width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_toYuv)
        return false;
    // The scaler reads the frame from its top row, the last in memory. Read the other way, through
    // a negative stride, it loses the prefetcher on captured frames that are not in the cache; a
    // copy that reads the frame in memory order into a padded top-down block is cheaper.
    int stride = 0;
    uint8_t* rows = PaddedRows(width, height, &stride);
    const size_t row = size_t(width) * 3;
    for (int m = 0; m < height; ++m)
        std::memcpy(rows + size_t(height - 1 - m) * size_t(stride), bgrBottomUp + size_t(m) * row, row);
    const uint8_t* src[1] = {rows};
    const int srcStride[1] = {stride};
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
    int stride = 0;
    uint8_t* dst[1] = {PaddedRows(outWidth, outHeight, &stride)};
    const int dstStride[1] = {stride};
    if (sws_scale(m_toBgr, picture->data, picture->linesize, 0, picture->height, dst, dstStride) != outHeight)
        return false;
    CopyOut(out, outWidth, outHeight, stride);
    return true;
}

bool CVideoFrameConvert::ToPicture(const AVFrame* picture, const VideoPicture& target)
{
    if (!picture || !target.IsValid() || picture->width <= 0 || picture->height <= 0)
        return false;
    m_toPicture =
        sws_getCachedContext(m_toPicture, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                             target.width, target.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_toPicture)
        return false;
    uint8_t* dst[1] = {target.bits};
    const int dstStride[1] = {target.stride};
    return sws_scale(m_toPicture, picture->data, picture->linesize, 0, picture->height, dst, dstStride) ==
           target.height;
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
    int stride = 0;
    uint8_t* dst[1] = {PaddedRows(width, height, &stride)};
    const int dstStride[1] = {stride};
    if (sws_scale(m_toBgr, src, srcStride, 0, height, dst, dstStride) != height)
        return false;
    CopyOut(out, width, height, stride);
    return true;
}

bool IsH263StandardSize(int width, int height)
{
    return (width == 128 && height == 96) || (width == 176 && height == 144) || (width == 352 && height == 288) ||
           (width == 704 && height == 576) || (width == 1408 && height == 1152);
}
