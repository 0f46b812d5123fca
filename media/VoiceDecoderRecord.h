#pragma once

#include "platform/codec/VoiceCodec.h"

#include <cstdint>
#include <memory>

class CDSoundWnd;

// The decoder of one sender's voice stream, owned by the voice window's record list: created on
// the sender's first frame and deleted when idle.
struct VoiceDecoderRecord
{
    // Only the decoder of the record's codec exists.
    std::unique_ptr<CG723_24_Decoder> m_g723_24;
    std::unique_ptr<CG721Decoder> m_g721;
    std::unique_ptr<CG723_40_Decoder> m_g723_40;
    std::unique_ptr<CG723_1_Decoder> m_g723_1;
    uint32_t m_codec = 1;
    uint32_t m_userId = 0xFFFFFFFF;
    // Sub-code >> 4 of the voice command: 0 live, 1 to 4 the replayed lesson streams.
    uint32_t m_streamKey = 0;
    // Milliseconds of the last decoded frame; 0 marks the record idle.
    uint32_t m_lastUsed = 0;
    // The playback channel bound to the sender, or none when its frames go to the mixer.
    CDSoundWnd* m_channel = nullptr;

    // False (nothing stored) when codec is not 0 to 4.
    bool Init(uint32_t codec, uint32_t userId, uint32_t streamKey, CDSoundWnd* channel, uint32_t now);
    // Decodes one frame of size bytes into 480 bytes of pcm: 480, or 0 when the codec is not the
    // record's (the record is then marked idle) or the frame could not be decoded.
    uint32_t Decode(const uint8_t* frame, int32_t size, uint8_t* pcm, uint32_t codec, uint32_t now);
    // The 480 bytes go to the channel when there is one.
    void WriteToChannel(const uint8_t* pcm);
};
