#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Little-endian, packed wire records are written and read field by field through these two classes,
// never by casting structs. The reader never reads past its end: once a read fails, every later
// read fails too and Ok() stays false, so a parser checks once at the end.

// Length of the longest prefix of text that is at most maxBytes long and ends on a UTF-8 boundary.
inline size_t Utf8PrefixLength(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    size_t n = maxBytes;
    // Step back over continuation bytes so a multi-byte character is never cut in two.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

class ByteWriter
{
public:
    ByteWriter() = default;
    explicit ByteWriter(size_t reserve) { m_buf.reserve(reserve); }

    ByteWriter& U8(uint8_t v)
    {
        m_buf.push_back(v);
        return *this;
    }
    ByteWriter& U16(uint16_t v)
    {
        m_buf.push_back(static_cast<uint8_t>(v));
        m_buf.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    ByteWriter& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    ByteWriter& U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            m_buf.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteWriter& Bytes(const void* data, size_t len)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_buf.insert(m_buf.end(), p, p + len);
        return *this;
    }
    ByteWriter& Bytes(std::span<const uint8_t> data) { return Bytes(data.data(), data.size()); }
    ByteWriter& Zeros(size_t len)
    {
        m_buf.insert(m_buf.end(), len, 0);
        return *this;
    }
    // Fixed-width text field: at most width-1 bytes of text, cut on a character boundary, zero-filled.
    ByteWriter& FixedText(std::string_view text, size_t width)
    {
        if (width == 0)
            return *this;
        size_t n = Utf8PrefixLength(text.substr(0, text.find('\0')), width - 1);
        Bytes(text.data(), n);
        return Zeros(width - n);
    }
    // Variable text: u16 byte count, then the bytes.
    ByteWriter& Text16(std::string_view text)
    {
        size_t n = Utf8PrefixLength(text, 0xFFFF);
        U16(static_cast<uint16_t>(n));
        return Bytes(text.data(), n);
    }
    // Overwrites a u32 already written at offset (for counts known only at the end).
    void PatchU32(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4 && offset + i < m_buf.size(); ++i)
            m_buf[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    size_t Size() const { return m_buf.size(); }
    const std::vector<uint8_t>& Buffer() const { return m_buf; }
    std::vector<uint8_t> Take() { return std::move(m_buf); }

private:
    std::vector<uint8_t> m_buf;
};

class ByteReader
{
public:
    ByteReader(const void* data, size_t len) : m_p(static_cast<const uint8_t*>(data)), m_len(data ? len : 0) {}
    explicit ByteReader(std::span<const uint8_t> data) : ByteReader(data.data(), data.size()) {}

    bool Ok() const { return m_ok; }
    size_t Offset() const { return m_off; }
    size_t Remaining() const { return m_ok ? m_len - m_off : 0; }
    const uint8_t* Current() const { return m_p + m_off; }

    bool Has(size_t n)
    {
        if (!m_ok || m_len - m_off < n) {
            m_ok = false;
            return false;
        }
        return true;
    }
    uint8_t U8()
    {
        if (!Has(1))
            return 0;
        return m_p[m_off++];
    }
    uint16_t U16()
    {
        if (!Has(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(m_p[m_off] | (m_p[m_off + 1] << 8));
        m_off += 2;
        return v;
    }
    uint32_t U32()
    {
        if (!Has(4))
            return 0;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | m_p[m_off + i];
        m_off += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64()
    {
        if (!Has(8))
            return 0;
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | m_p[m_off + i];
        m_off += 8;
        return v;
    }
    bool Bytes(void* out, size_t n)
    {
        if (!Has(n))
            return false;
        std::memcpy(out, m_p + m_off, n);
        m_off += n;
        return true;
    }
    std::span<const uint8_t> Span(size_t n)
    {
        if (!Has(n))
            return {};
        std::span<const uint8_t> s(m_p + m_off, n);
        m_off += n;
        return s;
    }
    bool Skip(size_t n)
    {
        if (!Has(n))
            return false;
        m_off += n;
        return true;
    }
    // Fixed-width text field: the bytes up to the first NUL within the width.
    std::string FixedText(size_t width)
    {
        if (!Has(width))
            return {};
        const char* s = reinterpret_cast<const char*>(m_p + m_off);
        size_t n = 0;
        while (n < width && s[n] != '\0')
            ++n;
        m_off += width;
        return std::string(s, n);
    }
    std::string Text16()
    {
        uint16_t n = U16();
        if (!Has(n))
            return {};
        std::string s(reinterpret_cast<const char*>(m_p + m_off), n);
        m_off += n;
        return s;
    }

private:
    const uint8_t* m_p;
    size_t m_len;
    size_t m_off = 0;
    bool m_ok = true;
};

// Records of a fixed wire size, read one at offset into a buffer (offset advances on success), or count of
// them from a reader. A count that the bytes left cannot hold is refused before anything is allocated, so a
// lying count neither allocates nor yields a partial list.
template <typename Record, typename ParseOne>
bool ParseFixedRecordAt(const uint8_t* data, size_t len, size_t& offset, size_t wireSize, ParseOne parse, Record& out)
{
    if (!data || offset > len)
        return false;
    ByteReader reader(data + offset, len - offset);
    if (!parse(reader, out))
        return false;
    offset += wireSize;
    return true;
}

template <typename Record, typename ParseOne>
bool ParseFixedRecords(ByteReader& reader, uint32_t count, size_t wireSize, ParseOne parse, std::vector<Record>& out)
{
    if (!reader.Has(static_cast<size_t>(count) * wireSize))
        return false;
    std::vector<Record> records(count);
    for (auto& rec : records)
        if (!parse(reader, rec))
            return false;
    out = std::move(records);
    return true;
}
