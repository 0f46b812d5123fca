#include "media/VoicePacket.h"

std::optional<VoicePacketView> ReadVoicePacket(const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    VoicePacketView v;
    v.codec = r.U8();
    v.count = r.U8();
    v.frameSize = r.U16();
    if (!r.Ok())
        return std::nullopt;
    if (v.codec >= VoiceCodecCount || v.count > kMaxVoiceFramesPerPacket ||
        v.frameSize != VoiceCodecFrameBytes(v.codec))
        return std::nullopt;
    if (!r.Has(static_cast<size_t>(v.count) * v.frameSize))
        return std::nullopt;
    v.frames = r.Current();
    return v;
}

void WriteVoicePayload(ByteWriter& w, uint8_t codec, uint8_t count, uint16_t frameSize, const uint8_t* frames)
{
    w.U8(codec).U8(count).U16(frameSize);
    w.Bytes(frames, static_cast<size_t>(count) * frameSize);
}
