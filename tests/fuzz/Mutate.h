#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// Small changes of the kinds that break parsers: flipped bits, boundary values, cut, grown or
// spliced data; most land in the headers, where sizes and counts live.
inline std::vector<uint8_t> Mutate(const std::vector<std::vector<uint8_t>>& seeds, std::mt19937& rng)
{
    std::vector<uint8_t> b = seeds[rng() % seeds.size()];
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        auto pos = [&]() -> size_t {
            if (b.empty())
                return 0;
            const size_t head = std::min<size_t>(b.size(), 64);
            return (rng() % 3) ? rng() % head : rng() % b.size();
        };
        switch (rng() % 8) {
        case 0:
            if (!b.empty())
                b[pos()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: {
            static const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x3B, 0x2C, 0x21, 0x40};
            if (!b.empty())
                b[pos()] = values[rng() % sizeof values];
            break;
        }
        case 2:
            if (!b.empty())
                b.resize(rng() % b.size());
            break;
        case 3: {
            const size_t at = pos();
            b.insert(b.begin() + long(std::min(at, b.size())), size_t(1 + rng() % 16), uint8_t(rng()));
            break;
        }
        case 4:
            if (b.size() > 2) {
                const size_t at = pos() % b.size();
                b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + 1 + rng() % 16)));
            }
            break;
        case 5: {
            const std::vector<uint8_t>& other = seeds[rng() % seeds.size()];
            if (!other.empty() && !b.empty()) {
                const size_t from = rng() % other.size();
                const size_t at = pos() % b.size();
                b.resize(at);
                b.insert(b.end(), other.begin() + long(from), other.end());
            }
            break;
        }
        case 6:
            if (b.size() >= 2) {
                const size_t at = pos() % (b.size() - 1);
                const uint16_t v = (rng() % 2) ? 0xFFFF : uint16_t(rng());
                b[at] = uint8_t(v);
                b[at + 1] = uint8_t(v >> 8);
            }
            break;
        default:
            for (int i = 0; i < 8 && !b.empty(); ++i)
                b[rng() % b.size()] = uint8_t(rng());
            break;
        }
    }
    return b;
}
