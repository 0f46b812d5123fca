// libFuzzer entry; ORVANTA_FUZZ_TARGET names the decoder this executable fuzzes.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ORVANTA_FUZZ_TARGET(data, size);
}
