// Runs one fuzz target on its seeds and on a bounded number of mutated inputs, so that builds
// without libFuzzer still drive the decoder over hostile bytes. A crash or sanitizer report fails
// the run.
//
//   fuzzsmoke_NAME [--iterations N] [CORPUS_DIR]

#include "tests/fuzz/Mutate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A target that needs set-up (an application object) defines it, as libFuzzer expects.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv)
{
    long iterations = 20000;
    std::string corpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
            iterations = std::strtol(argv[++i], nullptr, 10);
        else
            corpus = argv[i];
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::vector<uint8_t>> seeds;
    std::error_code ec;
    if (!corpus.empty()) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(corpus, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty())
        seeds.emplace_back();

    for (const auto& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::mt19937 rng(0x0A7A17u);
    for (long i = 0; i < iterations; ++i) {
        const std::vector<uint8_t> b = Mutate(seeds, rng);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::printf("%zu seeds, %ld mutated inputs\n", seeds.size(), iterations);
    return 0;
}
