#pragma once

#include "platform/codec/VoiceCodec.h"

#include <cstdint>

// One encoder of each speech codec, owned by the voice window and used only by the voice sender's
// send thread.
class CVoiceEncoderSet
{
public:
    // Encodes one 480-byte frame with codec into out (room for 480 bytes): the encoded bytes, 0 when
    // the codec is no codec or its encoder failed (nothing is then sent). PCM (4) copies length bytes,
    // at most 480.
    uint32_t Encode(uint32_t codec, const uint8_t* pcm, int32_t length, uint8_t* out);
    // Starts the codec's encoder afresh, as every receiver's new decoder starts.
    void Reset(uint32_t codec);

private:
    CG723_1_Encoder m_g7231;
    CG723_24_Encoder m_g723_24;
    CG721Encoder m_g721;
    CG723_40_Encoder m_g723_40;
};
