#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The block codec library, loaded by name. Without it (or without either entry point) nothing is
// encoded and nothing decoded; the screen engine then sends raw blocks.
class CBlockCodec
{
public:
    // The library's file name in the program folder.
    static constexpr char kLibraryName[] = "ZuLCmp.so";

    CBlockCodec() = default;
    ~CBlockCodec();
    CBlockCodec(const CBlockCodec&) = delete;
    CBlockCodec& operator=(const CBlockCodec&) = delete;

    // Loads folder + kLibraryName (folder ends with '/'); true when both entry points were found.
    bool Load(const std::string& folder);
    void Unload();
    bool IsLoaded() const { return m_encode && m_decode; }

    // The encoded length written to destination (capacity bytes), 0 when it did not fit or there
    // is no codec.
    size_t Encode(uint8_t* destination, size_t capacity, const uint8_t* source, size_t length) const;
    // The decoded length, or -1 when the data is broken, would exceed capacity, or there is no codec.
    int64_t Decode(uint8_t* destination, size_t capacity, const uint8_t* source, size_t length) const;

private:
    using Entry = int (*)(void*, int, const void*, int);
    void* m_library = nullptr; // QLibrary
    Entry m_encode = nullptr;
    Entry m_decode = nullptr;
};
