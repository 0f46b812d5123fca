#pragma once

#include <cstdint>
#include <memory>

// The receiver's assembler of a net movie's head from its pieces: a piece of index offset / size
// is stored when it lies inside the buffer; the head is complete once every piece of the first
// 98,304 bytes has come.
class CNetMovieSource
{
public:
    static constexpr uint32_t kHeadSize = 0x18000;
    static constexpr uint32_t kSpare = 3000;
    static constexpr uint32_t kMapEntries = 256;
    static constexpr uint32_t kDefaultPieceSize = 1536;
    // The smallest piece size whose pieces of the head fit the map.
    static constexpr uint32_t kMinPieceSize = kHeadSize / kMapEntries;

    CNetMovieSource();
    virtual ~CNetMovieSource();
    CNetMovieSource(const CNetMovieSource&) = delete;
    CNetMovieSource& operator=(const CNetMovieSource&) = delete;

    // A size below 384 cannot describe the head in 256 entries: it is raised to 384.
    void SetPacketSize(uint32_t size);
    uint32_t PacketSize() const { return m_pieceSize; }
    // False when the piece was dropped (outside the map or the buffer).
    bool StoreHeadPiece(uint32_t offset, const uint8_t* bytes, uint32_t length);
    bool IsHeadComplete() const;
    void ClearHeadMap();
    uint8_t* GetHead() { return m_head.get(); }
    const uint8_t* GetHead() const { return m_head.get(); }

private:
    uint32_t m_pieceSize = kDefaultPieceSize;
    std::unique_ptr<uint8_t[]> m_head;
    uint8_t m_map[kMapEntries] = {};
};
