#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;
struct SwsContext;

// Conversions between the bottom-up 24-bit frames (blue, green, red) of the video path and the
// planar 4:2:0 pictures of the encoders and decoders, on libswscale. One object per thread of use;
// it keeps its scaler between calls of the same sizes.
class CVideoFrameConvert
{
public:
    CVideoFrameConvert();
    ~CVideoFrameConvert();
    CVideoFrameConvert(const CVideoFrameConvert&) = delete;
    CVideoFrameConvert& operator=(const CVideoFrameConvert&) = delete;

    // A bottom-up frame of width x height into the planes of picture (same size, 4:2:0).
    bool ToYuv420(const uint8_t* bgrBottomUp, int width, int height, AVFrame* picture);
    // A decoded picture of any size, scaled to outWidth x outHeight, into out (outWidth x outHeight x 3
    // bytes, bottom-up). Never writes more than that.
    bool ToBgrBottomUp(const AVFrame* picture, uint8_t* out, int outWidth, int outHeight);
    // Planar 4:2:0 planes (tightly packed) to a bottom-up frame of the same size.
    bool Yuv420ToBgrBottomUp(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, uint8_t* out);

private:
    // The scaler reads and writes whole machine words past a row's end; it works on these padded
    // top-down copies, never on the caller's exact-size bottom-up frames.
    uint8_t* PaddedRows(int width, int height, int* stride);
    void CopyOut(uint8_t* out, int width, int height, int stride) const;

    SwsContext* m_toYuv = nullptr;
    SwsContext* m_toBgr = nullptr;
    std::vector<uint8_t> m_rows;
};

// Frame sizes the baseline H.263 encoder takes; other sizes need H.263+.
bool IsH263StandardSize(int width, int height);
