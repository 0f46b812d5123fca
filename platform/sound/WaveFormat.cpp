#include "platform/sound/WaveFormat.h"

#include <array>

namespace {

struct FlagFormat
{
    uint32_t flag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
};

// The multimedia capability flags, then the client's own voice format.
constexpr std::array<FlagFormat, 13> kFlagFormats{{
    {0x1, 1, 11025, 8},
    {0x2, 2, 11025, 8},
    {0x4, 1, 11025, 16},
    {0x8, 2, 11025, 16},
    {0x10, 1, 22050, 8},
    {0x20, 2, 22050, 8},
    {0x40, 1, 22050, 16},
    {0x80, 2, 22050, 16},
    {0x100, 1, 44100, 8},
    {0x200, 2, 44100, 8},
    {0x400, 1, 44100, 16},
    {0x800, 2, 44100, 16},
    {kWaveFormatVoice, 1, 8000, 16},
}};

} // namespace

bool WaveFormatFromFlag(uint32_t flag, WAVEFORMATEX* out)
{
    if (!out)
        return false;
    out->wFormatTag = WAVE_FORMAT_PCM;
    for (const FlagFormat& f : kFlagFormats) {
        if (f.flag != flag)
            continue;
        out->nChannels = f.channels;
        out->nSamplesPerSec = f.rate;
        out->wBitsPerSample = f.bits;
        out->nBlockAlign = static_cast<uint16_t>(f.channels * f.bits / 8);
        out->nAvgBytesPerSec = f.rate * out->nBlockAlign;
        return true;
    }
    return false;
}

bool PcmFormatOf(const WAVEFORMATEX& format, sound::PcmFormat& out)
{
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nSamplesPerSec == 0 ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
        return false;
    out.rate = format.nSamplesPerSec;
    out.channels = format.nChannels;
    out.bits = format.wBitsPerSample;
    return true;
}
