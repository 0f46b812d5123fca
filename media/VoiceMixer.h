#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CWavePlay;

// The software mixer for speakers that have no playback channel of their own. Each speaker with a
// slot keeps one pending frame; when a speaker's next frame finds its last one still pending, the
// pending frames are summed into one mix, which goes to the wave-out player. Sums saturate at the
// 16-bit limits instead of wrapping. The local user id (0, replayed lesson voice) has a frame of its
// own that needs no slot.
//
// Not locked itself: the voice window's lock guards it.
class CVoiceMixer
{
public:
    static constexpr uint32_t kFrameBytes = 480;
    using Frame = std::array<uint8_t, kFrameBytes>;
    // Receives each mix (the wave-out player's WaveOutReceive, or a test's sink).
    using Output = std::function<void(const uint8_t* mix, uint32_t length)>;

    CVoiceMixer();
    ~CVoiceMixer();

    void SetOutput(Output output) { m_output = std::move(output); }
    // The player the mix goes to while no other output is set.
    CWavePlay* Player() const { return m_player.get(); }
    void SetPlayer(std::unique_ptr<CWavePlay> player);
    std::unique_ptr<CWavePlay> TakePlayer();

    // The id's slot index, made (not pending) when missing.
    int AddSlot(uint32_t userId);
    void RemoveSlot(uint32_t userId);
    bool HasSlot(uint32_t userId) const;
    void Clear();

    // Stores one frame of the user (a speaker with a slot, or the local id); a speaker without a
    // slot is dropped. True when a mix was put out first.
    bool Put(uint32_t userId, uint32_t length, const uint8_t* frame);

    uint32_t LocalUserId() const { return m_localUserId; }
    uint32_t Count() const { return m_count; }

private:
    struct Slot
    {
        bool pending = false;
        uint32_t userId = 0;
        Frame frame{};
    };
    void OutputMix();

    std::unique_ptr<CWavePlay> m_player;
    Output m_output;
    std::vector<std::unique_ptr<Slot>> m_slots;
    bool m_localPending = false;
    Frame m_localFrame{};
    uint32_t m_localUserId = 0;
    Frame m_mix{};
    uint32_t m_frameBytes = kFrameBytes;
    uint32_t m_count = 0;
};

// Adds b to the 16-bit little-endian samples of a, held at the 16-bit limits.
void MixSaturating(uint8_t* a, const uint8_t* b, uint32_t bytes);
