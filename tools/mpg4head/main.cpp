// Writes "mpg4head.dat": for each frame width of the settings list, the stream header packet a
// sender stores at the start of an 'MP42' stream (a black key frame behind sequence byte 0),
// zero-padded to its slot, the slots laid end to end.
//
//   orv_mpg4head OUTPUT

#include "platform/codec/VfwCodec.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> file(kMp42HeaderFileSize, 0);
    for (const Mp42HeaderSlot& slot : Mp42HeaderSlots()) {
        CVfwCompressor compressor;
        compressor.SetSendHeader(true);
        if (!compressor.Open(kFourCCMP42, uint32_t(slot.width), uint32_t(slot.height), 1, 50)) {
            std::fprintf(stderr, "mpg4head: no MPEG-4 v2 encoder for %dx%d\n", slot.width, slot.height);
            return 1;
        }
        std::vector<uint8_t> frame(size_t(slot.width) * size_t(slot.height) * 3, 0);
        std::vector<uint8_t> packet(compressor.MaxPacketSize());
        const int n = compressor.Compress(frame.data(), packet.data(), packet.size());
        if (n <= 0 || size_t(n) > slot.length || packet[0] != 0) {
            std::fprintf(stderr, "mpg4head: the %dx%d header (%d bytes) does not fit its %zu bytes\n", slot.width,
                         slot.height, n, slot.length);
            return 1;
        }
        std::copy(packet.begin(), packet.begin() + n, file.begin() + long(slot.offset));
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
        std::fprintf(stderr, "mpg4head: cannot write %s\n", argv[1]);
        if (out)
            std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
