#include "media/VoiceEncoderSet.h"

#include "media/VoicePacket.h"

#include <algorithm>
#include <cstring>

uint32_t CVoiceEncoderSet::Encode(uint32_t codec, const uint8_t* pcm, int32_t length, uint8_t* out)
{
    if (!pcm || !out || length <= 0)
        return 0;
    int n = 0;
    switch (codec) {
    case VoiceCodecG7231:
        n = m_g7231.g723_1_encode(pcm, length, out);
        break;
    case VoiceCodecG723_24:
        n = m_g723_24.g723_24_encode(pcm, length, out);
        break;
    case VoiceCodecG721:
        n = m_g721.g721_encode(pcm, length, out);
        break;
    case VoiceCodecG723_40:
        n = m_g723_40.g723_40_encode(pcm, length, out);
        break;
    case VoiceCodecPcm:
        n = std::min<int32_t>(length, kVoiceFrameBytes);
        std::memcpy(out, pcm, static_cast<size_t>(n));
        break;
    default:
        return 0;
    }
    // Only a frame of the codec's own size goes out; anything else is a failed encode.
    if (codec != VoiceCodecPcm && static_cast<uint32_t>(n) != VoiceCodecFrameBytes(codec))
        return 0;
    return static_cast<uint32_t>(n);
}

void CVoiceEncoderSet::Reset(uint32_t codec)
{
    switch (codec) {
    case VoiceCodecG7231:
        m_g7231.Reset();
        break;
    case VoiceCodecG723_24:
        m_g723_24.Reset();
        break;
    case VoiceCodecG721:
        m_g721.Reset();
        break;
    case VoiceCodecG723_40:
        m_g723_40.Reset();
        break;
    default:
        break;
    }
}
