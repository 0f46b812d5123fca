#include "player/MpgRingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

int CMpgRingBuffer::SetCapacity(int32_t capacity)
{
    std::lock_guard lk(m_lock);
    m_data.reset();
    m_capacity = 0;
    m_write = m_read = m_fill = 0;
    if (capacity <= 0)
        return 0;
    m_data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]());
    if (!m_data)
        return 0;
    m_capacity = capacity;
    return 1;
}

int CMpgRingBuffer::Write(const uint8_t* data, int32_t length)
{
    std::unique_lock lk(m_lock);
    if (!m_data || !data || length <= 0 || length > m_capacity - m_fill)
        return 0;
    if (m_write + length > m_capacity) {
        const int32_t first = m_capacity - m_write;
        std::memcpy(m_data.get() + m_write, data, static_cast<size_t>(first));
        std::memcpy(m_data.get(), data + first, static_cast<size_t>(length - first));
        m_write = length - first;
    } else {
        std::memcpy(m_data.get() + m_write, data, static_cast<size_t>(length));
        m_write += length;
    }
    m_fill += length;
    lk.unlock();
    m_written.notify_all();
    return 1;
}

bool CMpgRingBuffer::WaitForFill(int32_t length, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(m_lock);
    return m_written.wait_for(lk, timeout, [&] { return m_data && m_fill >= length; });
}

int32_t CMpgRingBuffer::Read(uint8_t* buffer, int32_t length)
{
    std::lock_guard lk(m_lock);
    if (!m_data || !buffer || length <= 0 || m_fill < length)
        return 0;
    // A write that ended exactly at the end leaves its offset there; reading starts again at 0.
    if (m_read >= m_capacity)
        m_read = 0;
    const int32_t first = std::min(length, m_capacity - m_read);
    std::memcpy(buffer, m_data.get() + m_read, static_cast<size_t>(first));
    if (first < length) {
        std::memcpy(buffer + first, m_data.get(), static_cast<size_t>(length - first));
        m_read = length - first;
    } else {
        m_read += first;
    }
    m_fill -= length;
    return length;
}

void CMpgRingBuffer::Reset()
{
    std::lock_guard lk(m_lock);
    m_write = m_read = m_fill = 0;
    if (m_data)
        std::memset(m_data.get(), 0, static_cast<size_t>(m_capacity));
}

bool CMpgRingBuffer::IsEmpty() const
{
    std::lock_guard lk(m_lock);
    return m_fill == 0;
}

int32_t CMpgRingBuffer::Capacity() const
{
    std::lock_guard lk(m_lock);
    return m_capacity;
}

int32_t CMpgRingBuffer::Fill() const
{
    std::lock_guard lk(m_lock);
    return m_fill;
}

int32_t CMpgRingBuffer::WriteOffset() const
{
    std::lock_guard lk(m_lock);
    return m_write;
}

int32_t CMpgRingBuffer::ReadOffset() const
{
    std::lock_guard lk(m_lock);
    return m_read;
}

bool CMpgRingBuffer::BlockIsZero() const
{
    std::lock_guard lk(m_lock);
    return !m_data || std::all_of(m_data.get(), m_data.get() + m_capacity, [](uint8_t b) { return b == 0; });
}
