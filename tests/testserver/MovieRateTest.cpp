// The rate the server casts a program stream at, from its pack headers.
#include "core/wire/NetMoviePacket.h"
#include "testserver/NetMovieCaster.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An MPEG-1 pack header at the system clock reference scr with the mux rate mux (units of 50 B/s).
void PutPack(std::vector<uint8_t>& out, size_t at, uint64_t scr, uint32_t mux)
{
    const uint8_t pack[12] = {0x00,
                              0x00,
                              0x01,
                              0xBA,
                              uint8_t(0x21 | ((scr >> 30) & 7) << 1),
                              uint8_t(scr >> 22),
                              uint8_t(((scr >> 15) & 0x7F) << 1 | 1),
                              uint8_t(scr >> 7),
                              uint8_t((scr & 0x7F) << 1 | 1),
                              uint8_t(0x80 | ((mux >> 15) & 0x7F)),
                              uint8_t(mux >> 7),
                              uint8_t((mux & 0x7F) << 1 | 1)};
    std::copy(std::begin(pack), std::end(pack), out.begin() + static_cast<long>(at));
}

TEST(MovieRate, ClocksThatGiveNoRateFallBackToTheMuxRate)
{
    struct Case
    {
        const char* what;
        uint64_t firstScr, lastScr;
        uint32_t expected;
    } cases[] = {
        {"ten seconds between the packs", 0, 900000, 100},
        {"the clock runs backwards", 900000, 0, 3000 * 50},
        {"hours between a few bytes", 0, (uint64_t{1} << 33) - 1, 3000 * 50},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(1012, 0);
        PutPack(data, 0, c.firstScr, 3000);
        PutPack(data, 1000, c.lastScr, 3000);
        EXPECT_EQ(CNetMovieCaster::StreamRate(data, NetMovieKindProgramStream), c.expected) << c.what;
    }
}

} // namespace
