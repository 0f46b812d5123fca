#include "platform/codec/VfwCodec.h"

#include "platform/codec/VideoFrameConvert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::array<Mp42HeaderSlot, 5> kSlots = {
    {{160, 120, 0, 226}, {176, 144, 226, 278}, {320, 240, 504, 831}, {352, 288, 1335, 1095}, {640, 480, 2430, 3306}}};

constexpr uint16_t kBestQualityValue = 46960;

} // namespace

uint16_t Mp42QualityValue(int q)
{
    if (q < 10)
        return 0;
    if (q >= 100)
        return 46960;
    static constexpr uint16_t kValues[9] = {22784, 26880, 29376, 30976, 33472, 34272, 35872, 40768, 42864};
    return kValues[q / 10 - 1];
}

int Mp42QScale(uint16_t value)
{
    // The compressor's quality word rises with quality; the encoder's qscale falls from 31 to 2.
    const int scaled = (int(value) * 29 + kBestQualityValue / 2) / kBestQualityValue;
    return std::clamp(31 - scaled, 2, 31);
}

const std::array<Mp42HeaderSlot, 5>& Mp42HeaderSlots()
{
    return kSlots;
}

bool FindMp42HeaderSlot(int width, Mp42HeaderSlot* slot)
{
    for (const Mp42HeaderSlot& s : kSlots) {
        if (s.width == width) {
            if (slot)
                *slot = s;
            return true;
        }
    }
    return false;
}

// ---- compressor ----

bool CVfwCompressor::Open(uint32_t fourcc, uint32_t width, uint32_t height, uint32_t keyInterval, int quality)
{
    Close();
    m_counter = 0;
    m_header.clear();
    m_compressedOnce = false;
    m_keyInterval = std::max<uint32_t>(1, keyInterval);
    if (fourcc != kFourCCMP42 || width == 0 || height == 0 || width > 2048 || height > 2048)
        return false;
    m_qualityValue = Mp42QualityValue(quality);
    if (!m_core.Open("msmpeg4v2", int(width), int(height), 25, Mp42QScale(m_qualityValue), int(m_keyInterval)))
        return false;
    m_width = width;
    m_height = height;
    m_black.assign(size_t(width) * size_t(height) * 3, 0);
    return true;
}

size_t CVfwCompressor::MaxPacketSize() const
{
    return size_t(m_width) * size_t(m_height) * 3 + 1024;
}

int CVfwCompressor::Compress(const uint8_t* rgb, uint8_t* out, size_t capacity)
{
    if (!m_core.IsOpen() || !rgb || !out || capacity < 2)
        return 0;
    // A stream starts with a black frame.
    const uint8_t* input = m_compressedOnce ? rgb : m_black.data();
    const bool key = (m_counter % m_keyInterval) == 0;
    ++m_counter;
    if (!m_core.Encode(input, key, m_coded) || m_coded.size() + 1 > capacity)
        return 0;
    std::memcpy(out + 1, m_coded.data(), m_coded.size());
    const int length = static_cast<int>(m_coded.size() + 1);
    m_compressedOnce = true;
    if (m_sendHeader && m_header.empty()) {
        out[0] = 0;
        m_header.assign(out, out + length);
    } else {
        out[0] = static_cast<uint8_t>(std::min<uint32_t>(m_counter, 255));
    }
    return length;
}

int CVfwCompressor::GetStreamHeader(uint8_t* out, size_t capacity) const
{
    if (m_header.empty() || !out || capacity < m_header.size())
        return 0;
    std::memcpy(out, m_header.data(), m_header.size());
    return static_cast<int>(m_header.size());
}

bool CVfwCompressor::Close()
{
    if (!m_core.IsOpen())
        return true;
    m_core.Close();
    m_header.clear();
    return true;
}

// ---- decompressor ----

bool CVfwDecompressor::Open(uint32_t fourcc, uint32_t width, uint32_t height)
{
    Close();
    if (fourcc != kFourCCMP42 || width == 0 || height == 0 || width > 2048 || height > 2048)
        return false;
    if (!m_core.Open("msmpeg4v2", int(width), int(height)))
        return false;
    m_width = width;
    m_height = height;
    m_headerSeen = false;
    return true;
}

size_t CVfwDecompressor::LoadStreamHeader(int width, uint8_t* buffer, size_t capacity) const
{
    Mp42HeaderSlot slot;
    if (!FindMp42HeaderSlot(width, &slot) || !buffer || capacity < slot.length)
        return 0;
    const std::string path = m_programDir + "mpg4head.dat";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::memset(buffer, 0, slot.length);
        return slot.length;
    }
    size_t n = 0;
    if (std::fseek(file, long(slot.offset), SEEK_SET) == 0)
        n = std::fread(buffer, 1, slot.length, file);
    std::fclose(file);
    return n;
}

bool CVfwDecompressor::PrepareInput(const uint8_t*& data, int& length, uint32_t width, uint32_t height)
{
    if (length <= 0 || !data || !m_core.IsOpen())
        return false;
    if (!m_headerSeen) {
        if (m_sendHeader) {
            // Wait for the next header packet of the stream.
            if (data[0] != 0)
                return false;
        } else {
            // The file's header for this width primes the decoder; the frame itself is not decoded.
            m_headerBuffer.resize(size_t(width) * size_t(height) + 1);
            const size_t n = LoadStreamHeader(int(width), m_headerBuffer.data(), m_headerBuffer.size());
            if (n == 0)
                m_headerBuffer.assign(1, 0);
            m_headerBuffer[0] = 0;
            data = m_headerBuffer.data();
            length = static_cast<int>(std::max<size_t>(n, 1));
        }
    } else if (data[0] == 0) {
        return false; // a repeated header is not decoded again
    }
    if (width != m_width || height != m_height) {
        if (width == 0 || height == 0 || width > 2048 || height > 2048 ||
            !m_core.Open("msmpeg4v2", int(width), int(height)))
            return false;
        m_width = width;
        m_height = height;
    }
    return true;
}

bool CVfwDecompressor::Decoded(const uint8_t* data, bool ok)
{
    const uint8_t sequence = data[0];
    if (sequence == 0)
        m_headerSeen = true;
    return ok && sequence != 0;
}

int CVfwDecompressor::Decompress(const uint8_t* data, int length, uint32_t width, uint32_t height, uint8_t* rgbOut,
                                 uint32_t outWidth, uint32_t outHeight)
{
    if (!rgbOut || outWidth == 0 || outHeight == 0 || outWidth > 2048 || outHeight > 2048 ||
        !PrepareInput(data, length, width, height))
        return 0;
    const size_t outBytes = size_t(outWidth) * size_t(outHeight) * 3;
    m_rgb.resize(outBytes);
    const bool ok =
        length > 1 && m_core.Decode(data + 1, size_t(length - 1), m_rgb.data(), int(outWidth), int(outHeight));
    if (!Decoded(data, ok))
        return 0;
    std::memcpy(rgbOut, m_rgb.data(), outBytes);
    return static_cast<int>(outBytes);
}

bool CVfwDecompressor::DecompressToPicture(const uint8_t* data, int length, uint32_t width, uint32_t height,
                                           const VideoPicture& picture)
{
    if (!picture.IsValid() || picture.width > 2048 || picture.height > 2048 ||
        !PrepareInput(data, length, width, height))
        return false;
    const bool ok = length > 1 && m_core.Decode(data + 1, size_t(length - 1), picture);
    return Decoded(data, ok);
}

bool CVfwDecompressor::Close()
{
    if (!m_core.IsOpen())
        return false;
    m_core.Close();
    m_rgb.clear();
    m_rgb.shrink_to_fit();
    return true;
}
