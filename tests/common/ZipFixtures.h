#pragma once

// Archives the tests make with libzip itself (nothing checked), hostile ones among them: runs of
// zeros that deflate a thousand to one, and an archive whose last entry is damaged.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zipfixture {

struct Entry
{
    std::string name;
    std::vector<uint8_t> content;
    bool stored = false; // kept as it is instead of deflated
};

inline std::vector<uint8_t> Text(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Bytes that deflate poorly, the same for the same seed.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed = 1)
{
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

inline bool Write(const std::filesystem::path& path, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const Entry& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    return zip_close(za) == 0;
}

inline std::vector<uint8_t> Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Flips bytes inside the data of the archive's last entry (just before its central directory).
inline bool DamageLastEntry(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes = Read(path);
    if (bytes.size() < 22)
        return false;
    const uint8_t* eocd = bytes.data() + bytes.size() - 22;
    const uint32_t directory = eocd[16] | eocd[17] << 8 | eocd[18] << 16 | uint32_t(eocd[19]) << 24;
    if (directory < 600 || directory > bytes.size())
        return false;
    for (uint32_t i = directory - 500; i < directory - 100; ++i)
        bytes[i] ^= 0x5A;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Every file and folder below root, as paths relative to it, sorted.
inline std::vector<std::string> Listing(const std::filesystem::path& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.push_back(std::filesystem::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace zipfixture
