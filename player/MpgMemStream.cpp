#include "player/MpgMemStream.h"

#include "player/MpgStreamPlayer.h"

#include <algorithm>
#include <thread>

CMpgMemStream::CMpgMemStream(CMpgStreamPlayer* player, uint32_t pacingRate)
    : m_player(player), m_pacingRate(pacingRate), m_start(std::chrono::steady_clock::now())
{
}

uint32_t CMpgMemStream::ElapsedMs() const
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
}

HRESULT CMpgMemStream::SetPointer(int64_t position)
{
    std::lock_guard lk(m_lock);
    if (position < 0 || position > kTotalLength)
        return S_FALSE;
    m_position = position;
    return S_OK;
}

HRESULT CMpgMemStream::Read(uint8_t* buffer, int32_t length, int, int32_t* bytesRead)
{
    std::lock_guard lk(m_lock);
    if (bytesRead)
        *bytesRead = 0;
    if (!buffer || length < 0)
        return E_INVALIDARG;
    int64_t n = std::min<int64_t>(length, kTotalLength - m_position);
    if (n < 0)
        n = 0;
    if (m_pacingRate != 0 && m_pacingRate != kUnpaced) {
        const uint64_t due =
            (static_cast<uint64_t>(static_cast<uint32_t>(m_position)) + static_cast<uint64_t>(n)) / m_pacingRate;
        const uint64_t now = ElapsedMs();
        if (due > now)
            std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
    }
    const uint32_t delivered =
        PlayerStreamReadCallback(buffer, static_cast<uint32_t>(n), static_cast<uint32_t>(m_position), m_player);
    // Only what was delivered counts: a read that found no data is not reported as complete.
    m_position += delivered;
    if (bytesRead)
        *bytesRead = static_cast<int32_t>(delivered);
    return S_OK;
}

int64_t CMpgMemStream::Size(int64_t* available)
{
    if (available) {
        // Unpaced, everything counts as there; paced, what the rate has let through so far.
        if (m_pacingRate == kUnpaced || m_pacingRate == 0)
            *available = kTotalLength;
        else
            *available = std::min<int64_t>(static_cast<int64_t>(ElapsedMs()) * m_pacingRate, kTotalLength);
    }
    return kTotalLength;
}

uint32_t PlayerStreamReadCallback(uint8_t* buffer, uint32_t length, uint32_t position, CMpgStreamPlayer* player)
{
    if (!player)
        return 0;
    unsigned long n = length;
    player->GetMpegStream(buffer, n, position);
    return static_cast<uint32_t>(n);
}
