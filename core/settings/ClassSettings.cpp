#include "core/settings/ClassSettings.h"

#include <climits>
#include <cstdio>
#include <cstring>

std::array<SpeedPreset, kSpeedPresetCount> DefaultSpeedPresets()
{
    // Video codec, width, height, video quality, fps, kbps; voice codec; screen codec, quality,
    // fps, kbps. The last row's 786 kbps is the value the presets have always carried.
    static constexpr int32_t kRows[kSpeedPresetCount][11] = {
        {1, 160, 120, 35, 1, 64, 0, 0, 25, 1, 64},     {1, 160, 120, 40, 2, 64, 0, 0, 25, 1, 64},
        {1, 176, 144, 40, 3, 128, 1, 0, 25, 2, 128},   {1, 176, 144, 70, 15, 256, 1, 0, 45, 4, 256},
        {1, 320, 240, 70, 20, 384, 1, 0, 45, 5, 384},  {1, 320, 240, 80, 25, 512, 1, 0, 45, 6, 512},
        {1, 320, 240, 100, 25, 786, 1, 0, 60, 8, 786},
    };
    std::array<SpeedPreset, kSpeedPresetCount> presets;
    for (int i = 0; i < kSpeedPresetCount; ++i) {
        const int32_t* r = kRows[i];
        SpeedPreset& p = presets[static_cast<size_t>(i)];
        p.VideoCompressionStyle = r[0];
        p.VideoWidth = r[1];
        p.VideoHeight = r[2];
        p.VideoQuality = r[3];
        p.VideoFPS = r[4];
        p.VideoBandWidth = r[5];
        p.VoiceCompressStyle = r[6];
        p.ImageCompressionStyle = r[7];
        p.ImageQuality = r[8];
        p.ImageFPS = r[9];
        p.ScrBandWidth = r[10];
    }
    presets[0].label = "<56K";
    return presets;
}

std::optional<SettingsBlock> SettingsBlock::Read(const uint8_t* data, size_t len)
{
    ByteReader r(data, len);
    SettingsBlock b;
    b.VideoCompressionStyle = r.U8();
    b.VideoWidth = r.U16();
    b.VideoHeight = r.U16();
    b.VideoQuality = r.U8();
    b.VideoFPS = r.U8();
    b.VideoBandWidth = r.U16();
    b.VoiceCompressStyle = r.U8();
    b.ImageCompressionStyle = r.U8();
    b.ImageQuality = r.U8();
    b.ImageFPS = r.U8();
    b.ScrBandWidth = r.U16();
    if (!r.Ok())
        return std::nullopt;
    return b;
}

bool SettingsBlock::InRange() const
{
    return VideoCompressionStyle <= 1 && VideoWidth >= 160 && VideoWidth <= 640 && VideoHeight >= 120 &&
           VideoHeight <= 480 && VideoQuality >= 1 && VideoQuality <= 100 && VideoFPS >= 1 && VideoFPS <= 30 &&
           VoiceCompressStyle <= 4 && ImageCompressionStyle <= 1 && ImageQuality >= 1 && ImageQuality <= 100 &&
           ImageFPS >= 1 && ImageFPS <= 25;
}

void SettingsBlock::Write(ByteWriter& w) const
{
    w.U8(VideoCompressionStyle)
        .U16(VideoWidth)
        .U16(VideoHeight)
        .U8(VideoQuality)
        .U8(VideoFPS)
        .U16(VideoBandWidth)
        .U8(VoiceCompressStyle)
        .U8(ImageCompressionStyle)
        .U8(ImageQuality)
        .U8(ImageFPS)
        .U16(ScrBandWidth);
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One "%d" conversion: blanks, an optional sign, digits. Saturates instead of overflowing.
bool ReadDecimal(const char*& p, const char* end, int32_t& out)
{
    while (p < end && IsBlank(*p))
        ++p;
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    if (q >= end || *q < '0' || *q > '9')
        return false;
    long long v = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        if (v <= static_cast<long long>(INT_MAX) + 1)
            v = v * 10 + (*q - '0');
        ++q;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    out = static_cast<int32_t>(v);
    p = q;
    return true;
}

} // namespace

std::optional<ClassParams> ClassParams::Parse(const uint8_t* text)
{
    if (!text)
        return std::nullopt;
    // The copy ends at the 250th byte whatever the sender put there.
    char buf[kClassParamsSize];
    std::memcpy(buf, text, kClassParamsSize);
    buf[kClassParamsSize - 1] = '\0';
    size_t len = std::strlen(buf);
    if (len == 0)
        return std::nullopt;
    ClassParams params;
    const char* p = buf;
    const char* end = buf + len;
    while (params.count < 9 && ReadDecimal(p, end, params.values[static_cast<size_t>(params.count)]))
        ++params.count;
    return params;
}

int ClassParams::Format(uint8_t* out) const
{
    char buf[kClassParamsSize] = {};
    std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d", values[0], values[1], values[2], values[3], values[4],
                  values[5], values[6], values[7], values[8]);
    std::memcpy(out, buf, kClassParamsSize);
    return static_cast<int>(kClassParamsSize);
}
