#pragma once

#include "platform/sound/SoundBackend.h"

#include <cstdint>

// The wave format record of the sound interfaces, and the capability flags that name the formats.
struct WAVEFORMATEX
{
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The voice format: 8000 samples per second, 16 bits, mono.
constexpr uint32_t kWaveFormatVoice = 0x10000000;

// Sets the tag to PCM and fills the rest from a capability flag; for any other flag only the tag
// is set and the result is false.
bool WaveFormatFromFlag(uint32_t flag, WAVEFORMATEX* out);

// The sound layer's format of a PCM record; false when the record is not one it can play.
bool PcmFormatOf(const WAVEFORMATEX& format, sound::PcmFormat& out);
