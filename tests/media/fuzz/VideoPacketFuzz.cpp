// The received-video path under hostile bytes: a video frame packet is checked as the play
// window checks it, then handed to the decoder of its codec with an output buffer sized from the
// packet; nothing may be written past that buffer.

#include "media/VideoFramePacket.h"
#include "platform/codec/H263Coder.h"
#include "platform/codec/VfwCodec.h"
#include "platform/jpeg/Jpeg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

void CheckGuard(const std::vector<uint8_t>& buffer, size_t used)
{
    for (size_t i = used; i < buffer.size(); ++i)
        if (buffer[i] != kGuard)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<VideoFrameInfo> info = ParseVideoFrame(data, size);
    if (!info)
        return 0;
    const size_t frame = size_t(info->width) * info->height * 3;
    std::vector<uint8_t> rgb(frame + CJpeg::kDecodeSlack + kGuardBytes, kGuard);
    switch (info->codec) {
    case VideoCodecH263: {
        CH263Decoder decoder;
        decoder.Start();
        decoder.Put(info->payload, info->payloadLength);
        decoder.Get(rgb.data(), info->width, info->height);
        CheckGuard(rgb, frame);
        break;
    }
    case VideoCodecMp42: {
        for (bool header : {false, true}) {
            CVfwDecompressor decompressor;
            decompressor.SetSendHeader(header);
            decompressor.SetProgramDir("/nonexistent/");
            if (!decompressor.Open(kFourCCMP42, info->width, info->height))
                break;
            // Twice: the first packet may only prime the decoder.
            for (int i = 0; i < 2; ++i)
                decompressor.Decompress(info->payload, int(info->payloadLength), info->width, info->height, rgb.data(),
                                        info->width, info->height);
            CheckGuard(rgb, frame);
        }
        break;
    }
    case VideoCodecJpeg: {
        BitmapInfoHeader header;
        header.biWidth = info->width;
        header.biHeight = info->height;
        header.biBitCount = 24;
        CJpeg::Jpeg2RGB(info->payload, int(info->payloadLength), &header, rgb.data());
        CheckGuard(rgb, frame + CJpeg::kDecodeSlack);
        break;
    }
    default:
        break;
    }
    return 0;
}
