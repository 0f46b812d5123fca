#pragma once

#include "platform/codec/VideoCoder.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// The H.263 video coder (codec 0). The encoder takes every captured frame, keeps the configured
// frame rate by itself (frames that come too early are dropped) and queues one coded packet per
// encoded frame for the send thread. Baseline H.263 where the frame size allows it, H.263+ for the
// other sizes; one key frame a second.
class CH263Encoder
{
public:
    static constexpr size_t kMaxQueued = 8;

    CH263Encoder() = default;
    ~CH263Encoder() { End(); }

    bool Start(int fps, int quality, int width, int height);
    // Any thread: encodes the frame when it is due; false when it was skipped or failed.
    bool Put(const uint8_t* bgrBottomUp);
    // Waits up to waitMs for the next packet; false when none came (or after End).
    bool Get(std::vector<uint8_t>& packet, uint32_t waitMs);
    void End();
    bool IsStarted() const;
    // Wakes a Get that waits, without a packet.
    void Wake();

private:
    using Clock = std::chrono::steady_clock;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_ready;
    CVideoEncoderCore m_core;
    std::deque<std::vector<uint8_t>> m_packets;
    Clock::time_point m_next{};
    Clock::duration m_interval{};
    bool m_woken = false;
};

// The H.263 decoder of one play window. Payloads are handed in as they arrive (receive thread) and
// decoded one per call of Get (decode thread).
class CH263Decoder
{
public:
    static constexpr size_t kMaxQueued = 64;

    CH263Decoder() = default;
    ~CH263Decoder() { End(); }

    bool Start();
    void Put(const uint8_t* data, size_t length);
    // Decodes the oldest payload into rgb (width x height x 3 bytes, bottom-up); true when a frame
    // of that size was written.
    bool Get(uint8_t* rgb, int width, int height);
    // The same straight into a window's picture, scaled to its size.
    bool Get(const VideoPicture& picture);
    // Forgets the queued payloads and the stream state.
    void Reset();
    void End();
    bool IsStarted() const;
    size_t Queued() const;

private:
    // The oldest payload; false when none waits.
    bool TakePayload(std::vector<uint8_t>& payload);

    mutable std::mutex m_queueMutex; // guards m_queue and m_started
    std::deque<std::vector<uint8_t>> m_queue;
    bool m_started = false;
    std::mutex m_decodeMutex; // guards m_core
    CVideoDecoderCore m_core;
};
