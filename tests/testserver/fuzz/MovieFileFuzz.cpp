// The movie file the test server casts, under hostile bytes: the input's first byte picks the kind
// (program stream, video-CD sectors, MP3), the rest is the file, repeated up to the head's size as
// a cast needs. Its data stream, its rate, and the head pieces the caster sends, read back as a
// receiver reads them.
#include "core/wire/NetMoviePacket.h"
#include "testserver/NetMovieCaster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char* const kNames[] = {"m.mpg", "m.DAT", "m.mp3"};
    static const char kExtensions[3][kNetMovieExtensionSize] = {".mpg", ".dat", ".mp3"};
    const uint8_t kind = CNetMovieCaster::KindOf(kNames[data[0] % 3]);
    if (kind > NetMovieKindMp3)
        std::abort();
    std::vector<uint8_t> file(data + 1, data + size);
    // The rate of the file as it came (the scan is bounded; repeated bytes add nothing to it).
    if (CNetMovieCaster::StreamRate(CNetMovieCaster::DataStream(file, kind), kind) == 0)
        std::abort();
    const bool whole = (data[0] & 0xC0) == 0xC0;
    if (whole) {
        file.resize(kNetMovieHeadSize + 2352);
        for (size_t at = size - 1; at < file.size(); at *= 2)
            std::copy_n(file.begin(), std::min(at, file.size() - at), file.begin() + long(at));
    }
    const std::vector<uint8_t> stream = CNetMovieCaster::DataStream(file, kind);
    if (stream.size() > file.size())
        std::abort();
    if (stream.size() < kNetMovieHeadSize)
        return 0;
    // The head pieces at the piece size the input's second byte picks, as the caster cuts them.
    const uint32_t pieceSize = 384 + uint32_t(data[1]) * 200;
    uint32_t covered = 0;
    for (uint32_t offset = 0; offset < kNetMovieHeadSize; offset += pieceSize) {
        const uint32_t n = std::min(pieceSize, kNetMovieHeadSize - offset);
        const std::vector<uint8_t> packet = NetMoviePacket::HeadPiece(offset, kind, uint32_t(stream.size()), offset,
                                                                      kExtensions[kind], {stream.data() + offset, n});
        const auto read = NetMoviePacket::Read(packet.data(), packet.size());
        if (!read || read->op != NetMovieOpHeadPiece || read->offset != offset || read->kind != kind ||
            read->bytes.size() != n || std::memcmp(read->bytes.data(), stream.data() + offset, n) != 0)
            std::abort();
        covered += n;
    }
    if (covered != kNetMovieHeadSize)
        std::abort();
    return 0;
}
