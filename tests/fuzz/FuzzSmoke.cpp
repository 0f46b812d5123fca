// Runs each fuzz target on its seeds and on a bounded number of mutated inputs, so that builds
// without libFuzzer still drive the decoders over hostile bytes. A crash or sanitizer report fails
// the run.
//
//   fuzz_smoke [--iterations N] [--write-seeds DIR] [CORPUS_DIR]
//
// CORPUS_DIR holds bmp/, gif/ and jpeg/ folders of extra seeds; --write-seeds stores the built-in
// seeds there for the libFuzzer targets.

#include "tests/fuzz/FuzzTargets.h"
#include "tests/fuzz/Mutate.h"

#include "platform/jpeg/Jpeg.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void U16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void U32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Bmp(int width, int height, int bits, uint32_t clrUsed = 0)
{
    const int colours = bits <= 8 ? (bits == 8 && clrUsed ? int(clrUsed) : 1 << bits) : 0;
    const int stride = ((width * bits + 31) / 32) * 4;
    const uint32_t off = 54 + uint32_t(colours) * 4;
    Bytes b = {'B', 'M'};
    U32(b, off + uint32_t(stride * height));
    U32(b, 0);
    U32(b, off);
    for (uint32_t v : {40u, uint32_t(width), uint32_t(height)})
        U32(b, v);
    U16(b, 1);
    U16(b, uint32_t(bits));
    for (uint32_t v : {0u, 0u, 0u, 0u, clrUsed, 0u})
        U32(b, v);
    for (int i = 0; i < colours; ++i)
        U32(b, uint32_t(i * 0x010305));
    for (int i = 0; i < stride * height; ++i)
        b.push_back(uint8_t(i * 7));
    return b;
}

// Uncompressed GIF data: literal codes only, with a clear code before the table would grow.
Bytes GifData(int pixels, int minCode, int colours)
{
    Bytes out;
    uint32_t buffer = 0;
    int held = 0;
    const int size = minCode + 1;
    auto put = [&](int code) {
        buffer |= uint32_t(code) << held;
        held += size;
        while (held >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            held -= 8;
        }
    };
    const int clear = 1 << minCode;
    const int room = (1 << size) - (clear + 2);
    for (int i = 0; i < pixels; ++i) {
        if (i % room == 0)
            put(clear);
        put(i % colours);
    }
    put(clear + 1);
    if (held)
        out.push_back(uint8_t(buffer));
    Bytes blocks = {uint8_t(minCode)};
    for (size_t at = 0; at < out.size(); at += 255) {
        const size_t n = std::min<size_t>(255, out.size() - at);
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), out.begin() + long(at), out.begin() + long(at + n));
    }
    blocks.push_back(0);
    return blocks;
}

Bytes Gif(int frames, bool interlaced, bool transparent, int disposal, int tableBits)
{
    const int w = 12, h = 10, colours = 1 << tableBits;
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    U16(b, w);
    U16(b, h);
    b.insert(b.end(), {uint8_t(0x80 | (tableBits - 1)), 0, 0});
    for (int i = 0; i < colours * 3; ++i)
        b.push_back(uint8_t(i * 29));
    b.insert(b.end(), {0x21, 0xFE, 3, 'o', 'r', 'v', 0});
    for (int f = 0; f < frames; ++f) {
        b.insert(b.end(), {0x21, 0xF9, 4, uint8_t(disposal << 2 | (transparent ? 1 : 0)), 5, 0, 1, 0});
        const int fw = f ? 5 : w, fh = f ? 4 : h;
        b.push_back(0x2C);
        for (int v : {f * 2, f, fw, fh})
            U16(b, uint32_t(v));
        b.push_back(interlaced ? 0x40 : 0);
        const Bytes data = GifData(fw * fh, std::max(2, tableBits), colours);
        b.insert(b.end(), data.begin(), data.end());
    }
    b.push_back(0x3B);
    return b;
}

Bytes Jpeg(int width, int height, int quality)
{
    const int stride = ((width * 24 + 31) / 32) * 4;
    Bytes frame(size_t(stride) * height);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t((i * 13) ^ (i / size_t(stride)) * 5);
    Bytes out(CJpeg::MaxJpegSize(unsigned(width), unsigned(height)));
    const int n = CJpeg::RGB2Jpeg(out.data(), frame.data(), unsigned(width), unsigned(height), 1, quality, out.size());
    out.resize(size_t(std::max(n, 0)));
    return out;
}

struct Target
{
    const char* name;
    int (*run)(const uint8_t*, size_t);
    std::vector<Bytes> seeds;
};

std::vector<Target> Targets()
{
    std::vector<Target> targets = {{"bmp", FuzzBmp, {}}, {"gif", FuzzGif, {}}, {"jpeg", FuzzJpeg, {}}};
    for (int bits : {1, 4, 8, 16, 24, 32})
        targets[0].seeds.push_back(Bmp(7, 5, bits));
    targets[0].seeds.push_back(Bmp(3, 3, 8, 10));
    targets[1].seeds = {Gif(1, false, false, 0, 1), Gif(3, true, true, 2, 4), Gif(2, false, true, 1, 8),
                        Gif(4, true, false, 0, 3)};
    targets[2].seeds = {Jpeg(16, 16, 75), Jpeg(33, 7, 30), Jpeg(8, 40, 95)};
    return targets;
}

void LoadCorpus(const QString& dir, std::vector<Bytes>& seeds)
{
    const QDir d(dir);
    for (const QString& name : d.entryList(QDir::Files, QDir::Name)) {
        QFile f(d.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = f.read(1 << 20);
        seeds.emplace_back(data.begin(), data.end());
    }
}

bool WriteSeeds(const std::string& dir, const std::vector<Target>& targets)
{
    for (const Target& t : targets) {
        const QString folder = QString::fromStdString(dir) + "/" + t.name;
        if (!QDir().mkpath(folder))
            return false;
        for (size_t i = 0; i < t.seeds.size(); ++i) {
            QFile f(folder + QString("/seed%1.%2").arg(i).arg(t.name));
            if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char*>(t.seeds[i].data()),
                                                         qint64(t.seeds[i].size())) != qint64(t.seeds[i].size()))
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    long iterations = 20000;
    std::string corpus, seedsOut;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
            iterations = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc)
            seedsOut = argv[++i];
        else
            corpus = argv[i];
    }
    std::vector<Target> targets = Targets();
    if (!seedsOut.empty())
        return WriteSeeds(seedsOut, targets) ? 0 : 1;

    for (Target& t : targets) {
        if (!corpus.empty())
            LoadCorpus(QString::fromStdString(corpus) + "/" + t.name, t.seeds);
        std::mt19937 rng(0x0A7A17u + uint32_t(std::strlen(t.name)));
        for (const Bytes& s : t.seeds)
            t.run(s.data(), s.size());
        t.run(nullptr, 0);
        for (long i = 0; i < iterations; ++i) {
            const Bytes b = Mutate(t.seeds, rng);
            t.run(b.data(), b.size());
        }
        std::printf("%s: %zu seeds, %ld mutated inputs\n", t.name, t.seeds.size(), iterations);
    }
    return 0;
}
