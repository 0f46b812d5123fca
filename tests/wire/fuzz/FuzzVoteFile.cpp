// Hostile vote files: refused or read, and what is read is written back to the same fields.
#include "core/wire/VoteFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoteFile file;
    if (!DecodeVoteFile(std::span(data, size), file))
        return 0;
    if (file.content.size() >= kVoteContentWidth)
        std::abort();
    VoteFile again;
    if (!DecodeVoteFile(EncodeVoteFile(file), again) || again.content != file.content ||
        again.choices != file.choices || again.mask != file.mask)
        std::abort();
    return 0;
}
