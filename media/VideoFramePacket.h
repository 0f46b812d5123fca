#pragma once

#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The video frame on the wire and the requests of the watch exchange.
//
// VideoFramePacket, behind the group header {0x01230000, viewer group, own id, 0x01040200, own id}:
//   u8 codec, u16 width, u16 height, then the codec's payload.
// VideoWatchRequest, behind a user header with 0x01340E01:
//   u16 width, u16 height, u8 codec, u8 fps, u8 quality, u32 IPv4, u16 port.

enum VideoCodec : uint8_t {
    VideoCodecH263 = 0,
    VideoCodecMp42 = 1,
    VideoCodecJpeg = 5,
};

constexpr uint32_t kCmdVideoFrame = 0x01040200;
constexpr uint32_t kCmdVideoCastStarted = 0x01340801;
constexpr uint32_t kCmdVideoCastStopped = 0x01340800;
constexpr uint32_t kCmdWatchVideoStop = 0x01340E00;
constexpr uint32_t kCmdWatchVideoRequest = 0x01340E01;
constexpr uint32_t kCmdWatchVideoRefused = 0x01340E02;
constexpr uint32_t kCmdWatchVideoPaused = 0x01340E03;
constexpr uint32_t kCmdAllowCastVideo = 0x01240F01;
constexpr uint32_t kCmdStopCastVideo = 0x01240F00;

constexpr size_t kVideoFrameHeaderSize = 5;
constexpr size_t kVideoWatchRequestSize = 13;

// What a receiver takes: codec 0 to 5, 160 <= width <= 640, 90 <= height <= 480, a payload of at
// least one byte and at most 1,024,000 bytes in all.
constexpr int kVideoMinWidth = 160;
constexpr int kVideoMaxWidth = 640;
constexpr int kVideoMinHeight = 90;
constexpr int kVideoMaxHeight = 480;
constexpr size_t kVideoMaxPacket = 1024000;

struct VideoFrameInfo
{
    uint8_t codec = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

// Reads the frame header and checks it before any buffer is sized from it; none when the packet
// fails a check.
std::optional<VideoFrameInfo> ParseVideoFrame(const uint8_t* data, size_t length);
// The frame header alone (codec, width, height) without the checks, for counting.
bool PeekVideoFrame(const uint8_t* data, size_t length, VideoFrameInfo* info);
void WriteVideoFrameHeader(ByteWriter& w, uint8_t codec, uint16_t width, uint16_t height);

struct VideoWatchRequest
{
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t codec = 0;
    uint8_t fps = 0;
    uint8_t quality = 0;
    uint32_t address = 0; // network order
    uint16_t port = 0;
};

void WriteVideoWatchRequest(ByteWriter& w, const VideoWatchRequest& request);
std::optional<VideoWatchRequest> ReadVideoWatchRequest(const uint8_t* data, size_t length);
