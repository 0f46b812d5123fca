#include "media/VoiceDecoderRecord.h"

#include "media/DSoundWnd.h"
#include "media/VoicePacket.h"

#include <algorithm>
#include <cstring>

namespace {
// A clock reading of 0 would mark the record idle at once.
uint32_t Stamp(uint32_t now)
{
    return now == 0 ? 1 : now;
}
} // namespace

bool VoiceDecoderRecord::Init(uint32_t codec, uint32_t userId, uint32_t streamKey, CDSoundWnd* channel, uint32_t now)
{
    if (codec >= VoiceCodecCount)
        return false;
    m_codec = codec;
    m_userId = userId;
    m_streamKey = streamKey;
    m_channel = channel;
    m_lastUsed = Stamp(now);
    switch (codec) {
    case VoiceCodecG7231:
        m_g723_1 = std::make_unique<CG723_1_Decoder>();
        break;
    case VoiceCodecG723_24:
        m_g723_24 = std::make_unique<CG723_24_Decoder>();
        break;
    case VoiceCodecG721:
        m_g721 = std::make_unique<CG721Decoder>();
        break;
    case VoiceCodecG723_40:
        m_g723_40 = std::make_unique<CG723_40_Decoder>();
        break;
    default:
        break;
    }
    return true;
}

uint32_t VoiceDecoderRecord::Decode(const uint8_t* frame, int32_t size, uint8_t* pcm, uint32_t codec, uint32_t now)
{
    if (codec != m_codec) {
        m_lastUsed = 0;
        return 0;
    }
    m_lastUsed = Stamp(now);
    int n = 0;
    switch (codec) {
    case VoiceCodecG7231:
        n = m_g723_1 ? m_g723_1->g723_1_decode(frame, size, pcm) : 0;
        break;
    case VoiceCodecG723_24:
        n = m_g723_24 ? m_g723_24->g723_24_decode(frame, size, pcm) : 0;
        break;
    case VoiceCodecG721:
        n = m_g721 ? m_g721->g721_decode(frame, size, pcm) : 0;
        break;
    case VoiceCodecG723_40:
        n = m_g723_40 ? m_g723_40->g723_40_decode(frame, size, pcm) : 0;
        break;
    case VoiceCodecPcm: {
        const int32_t copied = std::clamp<int32_t>(size, 0, kVoiceFrameBytes);
        std::memcpy(pcm, frame, static_cast<size_t>(copied));
        std::memset(pcm + copied, 0, static_cast<size_t>(kVoiceFrameBytes - copied));
        n = kVoiceFrameBytes;
        break;
    }
    default:
        break;
    }
    return n == kVoiceFrameBytes ? kVoiceFrameBytes : 0;
}

void VoiceDecoderRecord::WriteToChannel(const uint8_t* pcm)
{
    if (m_channel)
        m_channel->Write(pcm, kVoiceFrameBytes);
}
