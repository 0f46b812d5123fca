#pragma once

#include "player/MpgStreamBase.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

class CMpgStreamPlayer;

// The stream the player's source filter reads: a file of 2^32 - 1 bytes whose every read is handed
// to the player, which answers it from its head area or its ring. The lock covers a whole read.
class CMpgMemStream : public CMpgStreamBase
{
public:
    static constexpr int64_t kTotalLength = 4294967295LL;
    static constexpr uint32_t kUnpaced = 0xFFFFFFFFu;

    // pacingRate in bytes per millisecond; kUnpaced never sleeps.
    CMpgMemStream(CMpgStreamPlayer* player, uint32_t pacingRate = kUnpaced);

    HRESULT SetPointer(int64_t position) override;
    HRESULT Read(uint8_t* buffer, int32_t length, int aligned, int32_t* bytesRead) override;
    int64_t Size(int64_t* available) override;
    long Alignment() override { return 1; }
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }
    void Interrupt(bool on) override { m_interrupted.store(on); }
    bool IsInterrupted() const { return m_interrupted.load(); }

    int64_t Position() const { return m_position; }

private:
    uint32_t ElapsedMs() const;

    // Recursive: completing a request takes it around SetPointer and Read, which take it again.
    std::recursive_mutex m_lock;
    CMpgStreamPlayer* m_player;
    int64_t m_position = 0;
    uint32_t m_pacingRate;
    std::chrono::steady_clock::time_point m_start;
    std::atomic<bool> m_interrupted{false};
};

// Hands one read of the stream to the player (nothing without one); answers the bytes delivered.
uint32_t PlayerStreamReadCallback(uint8_t* buffer, uint32_t length, uint32_t position, CMpgStreamPlayer* player);
