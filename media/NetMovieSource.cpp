#include "media/NetMovieSource.h"

#include <algorithm>
#include <cstring>

CNetMovieSource::CNetMovieSource() : m_head(std::make_unique<uint8_t[]>(kHeadSize + kSpare)) {}

CNetMovieSource::~CNetMovieSource() = default;

void CNetMovieSource::SetPacketSize(uint32_t size)
{
    m_pieceSize = size < kMinPieceSize ? kMinPieceSize : size;
}

bool CNetMovieSource::StoreHeadPiece(uint32_t offset, const uint8_t* bytes, uint32_t length)
{
    if (!bytes && length > 0)
        return false;
    const uint32_t index = offset / m_pieceSize;
    // 64-bit sums: an offset near 2^32 must not wrap back into the buffer.
    if (index >= kMapEntries || uint64_t(offset) + length > uint64_t(kHeadSize) + kSpare)
        return false;
    if (length > 0)
        std::memcpy(m_head.get() + offset, bytes, length);
    // Only a piece that covers its whole slot (or runs to the end of the head) counts as received.
    const uint64_t slotEnd = std::min<uint64_t>(uint64_t(index + 1) * m_pieceSize, kHeadSize);
    if (offset == uint64_t(index) * m_pieceSize && uint64_t(offset) + length >= slotEnd)
        m_map[index] = 1;
    return true;
}

bool CNetMovieSource::IsHeadComplete() const
{
    const uint32_t pieces = kHeadSize / m_pieceSize;
    for (uint32_t i = 0; i < pieces && i < kMapEntries; ++i)
        if (!m_map[i])
            return false;
    return true;
}

void CNetMovieSource::ClearHeadMap()
{
    std::memset(m_map, 0, sizeof m_map);
}
