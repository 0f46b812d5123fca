// The screen engine's block codec: zstd at its fastest standard level. Both calls are bounded by
// the caller's destination size, so a block from the wire can never be expanded past its buffer.

#include <zstd.h>

#include <cstddef>

#define ZULCMP_EXPORT extern "C" __attribute__((visibility("default")))

// Compresses length bytes of source into destination (capacity bytes); the compressed length, or
// 0 when it does not fit or the arguments are unusable.
ZULCMP_EXPORT int MemEncode(void* destination, int capacity, const void* source, int length)
{
    if (!destination || !source || capacity <= 0 || length <= 0)
        return 0;
    const size_t n = ZSTD_compress(destination, size_t(capacity), source, size_t(length), 1);
    if (ZSTD_isError(n) || n > size_t(capacity))
        return 0;
    return int(n);
}

// Expands length bytes of source into destination (capacity bytes); the expanded length, or -1 for
// data that is not one whole block of ours or would not fit.
ZULCMP_EXPORT int MemDecode(void* destination, int capacity, const void* source, int length)
{
    if (!destination || !source || capacity <= 0 || length <= 0)
        return -1;
    const unsigned long long size = ZSTD_getFrameContentSize(source, size_t(length));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (unsigned long long)capacity)
        return -1;
    const size_t n = ZSTD_decompress(destination, size_t(capacity), source, size_t(length));
    if (ZSTD_isError(n))
        return -1;
    return int(n);
}
