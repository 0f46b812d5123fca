#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;
struct SwsContext;

// A picture the decoders write straight into: top-down rows of 32-bit pixels, bytes blue, green,
// red, 255 (QImage::Format_RGB32 on a little-endian machine), stride bytes apart. The scaler writes
// whole machine words, so each row has kRowSlack bytes of room past its width x 4.
struct VideoPicture
{
    static constexpr int kRowSlack = 64;

    uint8_t* bits = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;

    bool IsValid() const { return bits && width > 0 && height > 0 && stride >= width * 4 + kRowSlack; }
    // The stride a picture of this width needs.
    static int StrideFor(int width) { return ((width * 4 + 63) & ~63) + kRowSlack; }
};

// A bottom-up 24-bit frame of the picture's size into the picture.
void CopyBgrBottomUpToPicture(const uint8_t* bgrBottomUp, const VideoPicture& picture);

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
    // A decoded picture of any size, scaled to the target's size, straight into it.
    bool ToPicture(const AVFrame* picture, const VideoPicture& target);
    // Planar 4:2:0 planes (tightly packed) to a bottom-up frame of the same size.
    bool Yuv420ToBgrBottomUp(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height, uint8_t* out);

private:
    // The scaler reads and writes whole machine words past a row's end; it works on these padded
    // top-down copies, never on the caller's exact-size bottom-up frames.
    uint8_t* PaddedRows(int width, int height, int* stride);
    void CopyOut(uint8_t* out, int width, int height, int stride) const;

    SwsContext* m_toYuv = nullptr;
    SwsContext* m_toBgr = nullptr;
    SwsContext* m_toPicture = nullptr;
    std::vector<uint8_t> m_rows;
};

// Frame sizes the baseline H.263 encoder takes; other sizes need H.263+.
bool IsH263StandardSize(int width, int height);
