#pragma once

#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// The voice format and the voice packet. Voice is 16-bit mono PCM at 8000 samples per second cut
// into 480-byte frames (30 ms); each frame is compressed on its own by the codec of
// `VoiceCompressStyle` and carried behind a group header (or a short header for a peer-to-peer talk)
// with the command word 0x01140300.

constexpr uint32_t kCmdVoiceFrames = 0x01140300;
constexpr int kVoiceFrameBytes = 480;
constexpr int kVoiceBytesPerSecond = 16000;
// Receivers take at most this many frames in one packet.
constexpr int kMaxVoiceFramesPerPacket = 10;
constexpr size_t kVoicePacketHeadBytes = 4;

enum VoiceCodec : uint32_t {
    VoiceCodecG7231 = 0,   // G.723.1, 24 bytes a frame
    VoiceCodecG723_24 = 1, // G.726 at 24 kbit/s, 90 bytes
    VoiceCodecG721 = 2,    // G.726 at 32 kbit/s, 120 bytes
    VoiceCodecG723_40 = 3, // G.726 at 40 kbit/s, 150 bytes
    VoiceCodecPcm = 4,     // the frame unchanged, 480 bytes
    VoiceCodecCount = 5,
};

// Encoded bytes of one frame in codec; 0 for a value that is no codec.
constexpr uint32_t VoiceCodecFrameBytes(uint32_t codec)
{
    switch (codec) {
    case VoiceCodecG7231:
        return 24;
    case VoiceCodecG723_24:
        return 90;
    case VoiceCodecG721:
        return 120;
    case VoiceCodecG723_40:
        return 150;
    case VoiceCodecPcm:
        return kVoiceFrameBytes;
    default:
        return 0;
    }
}

// A received voice payload after its checks: the frames lie within the packet.
struct VoicePacketView
{
    uint8_t codec = 0;
    uint8_t count = 0;
    uint16_t frameSize = 0;
    const uint8_t* frames = nullptr;

    const uint8_t* Frame(int i) const { return frames + static_cast<size_t>(i) * frameSize; }
};

// Reads a voice payload (codec u8, frame count u8, frame size u16, the frames). None unless the
// codec is one of the five, the count is 0 to 10, the size is the codec's, and all the frames are
// inside length.
std::optional<VoicePacketView> ReadVoicePacket(const uint8_t* data, size_t length);

// Writes a voice payload of count frames of frameSize bytes each.
void WriteVoicePayload(ByteWriter& w, uint8_t codec, uint8_t count, uint16_t frameSize, const uint8_t* frames);
