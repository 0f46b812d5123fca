#include "media/VideoFramePacket.h"

bool PeekVideoFrame(const uint8_t* data, size_t length, VideoFrameInfo* info)
{
    ByteReader r(data, length);
    VideoFrameInfo f;
    f.codec = r.U8();
    f.width = r.U16();
    f.height = r.U16();
    if (!r.Ok())
        return false;
    f.payload = data + kVideoFrameHeaderSize;
    f.payloadLength = length - kVideoFrameHeaderSize;
    if (info)
        *info = f;
    return true;
}

std::optional<VideoFrameInfo> ParseVideoFrame(const uint8_t* data, size_t length)
{
    VideoFrameInfo f;
    if (!PeekVideoFrame(data, length, &f))
        return std::nullopt;
    if (f.codec > 5 || f.width < kVideoMinWidth || f.width > kVideoMaxWidth || f.height < kVideoMinHeight ||
        f.height > kVideoMaxHeight || length <= kVideoFrameHeaderSize || length > kVideoMaxPacket)
        return std::nullopt;
    return f;
}

void WriteVideoFrameHeader(ByteWriter& w, uint8_t codec, uint16_t width, uint16_t height)
{
    w.U8(codec).U16(width).U16(height);
}

void WriteVideoWatchRequest(ByteWriter& w, const VideoWatchRequest& q)
{
    w.U16(q.width).U16(q.height).U8(q.codec).U8(q.fps).U8(q.quality).U32(q.address).U16(q.port);
}

std::optional<VideoWatchRequest> ReadVideoWatchRequest(const uint8_t* data, size_t length)
{
    ByteReader r(data, length);
    VideoWatchRequest q;
    q.width = r.U16();
    q.height = r.U16();
    q.codec = r.U8();
    q.fps = r.U8();
    q.quality = r.U8();
    q.address = r.U32();
    q.port = r.U16();
    if (!r.Ok())
        return std::nullopt;
    return q;
}
