// The net movie commands a client receives: each input is a run of packets, each a u16 length and
// its bytes, read and fed to a head assembler as the receiving rules do.
#include "core/wire/NetMoviePacket.h"
#include "media/NetMovieSource.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CNetMovieSource source;
    size_t at = 0;
    if (size >= 2) {
        source.SetPacketSize(data[0] | data[1] << 8 | 0u);
        at = 2;
    }
    while (at + 2 <= size) {
        const size_t n = data[at] | data[at + 1] << 8;
        at += 2;
        const size_t take = n < size - at ? n : size - at;
        if (auto p = NetMoviePacket::Read(data + at, take)) {
            if (p->op == NetMovieOpHeadPiece) {
                source.StoreHeadPiece(p->offset, p->bytes.data(), static_cast<uint32_t>(p->bytes.size()));
                (void)source.IsHeadComplete();
            }
        }
        at += take;
    }
    return 0;
}
