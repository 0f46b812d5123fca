#pragma once

// The inputs of the fuzz targets that take a run of events: records {u8 op, u16 n, n bytes}, the
// last one cut at the input's end.
#include <algorithm>
#include <cstddef>
#include <cstdint>

struct FuzzRecord
{
    uint8_t op = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

class CFuzzRecords
{
public:
    CFuzzRecords(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Next(FuzzRecord& record)
    {
        if (m_at + 3 > m_size)
            return false;
        record.op = m_data[m_at];
        record.size = std::min<size_t>(m_data[m_at + 1] | m_data[m_at + 2] << 8, m_size - m_at - 3);
        record.data = m_data + m_at + 3;
        m_at += 3 + record.size;
        return true;
    }
    // Where the next record starts.
    size_t Offset() const { return m_at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};
