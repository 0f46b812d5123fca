#include "platform/codec/H263Coder.h"

#include "platform/codec/VideoFrameConvert.h"

#include <algorithm>

bool CH263Encoder::Start(int fps, int quality, int width, int height)
{
    std::lock_guard lk(m_mutex);
    fps = std::clamp(fps, 1, 60);
    const char* codec = IsH263StandardSize(width, height) ? "h263" : "h263p";
    if (!m_core.Open(codec, width, height, fps, QScaleOfQuality(quality), fps))
        return false;
    m_interval = std::chrono::microseconds(1000000 / fps);
    m_next = Clock::now();
    m_packets.clear();
    m_woken = false;
    return true;
}

bool CH263Encoder::Put(const uint8_t* bgrBottomUp)
{
    std::lock_guard lk(m_mutex);
    if (!m_core.IsOpen())
        return false;
    const auto now = Clock::now();
    if (now < m_next)
        return false;
    // A late frame does not earn a burst of frames afterwards.
    m_next = std::max(m_next + m_interval, now - m_interval);
    std::vector<uint8_t> packet;
    if (!m_core.Encode(bgrBottomUp, false, packet))
        return false;
    if (m_packets.size() >= kMaxQueued)
        m_packets.pop_front();
    m_packets.push_back(std::move(packet));
    m_ready.notify_one();
    return true;
}

bool CH263Encoder::Get(std::vector<uint8_t>& packet, uint32_t waitMs)
{
    std::unique_lock lk(m_mutex);
    m_ready.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return !m_packets.empty() || m_woken; });
    m_woken = false;
    if (m_packets.empty())
        return false;
    packet = std::move(m_packets.front());
    m_packets.pop_front();
    return true;
}

void CH263Encoder::Wake()
{
    std::lock_guard lk(m_mutex);
    m_woken = true;
    m_ready.notify_all();
}

void CH263Encoder::End()
{
    std::lock_guard lk(m_mutex);
    m_core.Close();
    m_packets.clear();
    m_woken = true;
    m_ready.notify_all();
}

bool CH263Encoder::IsStarted() const
{
    std::lock_guard lk(m_mutex);
    return m_core.IsOpen();
}

bool CH263Decoder::Start()
{
    std::lock_guard dk(m_decodeMutex);
    std::lock_guard lk(m_queueMutex);
    m_queue.clear();
    // The size comes from each stream; 176 x 144 is only the first guess.
    m_started = m_core.Open("h263", 176, 144);
    return m_started;
}

void CH263Decoder::Put(const uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return;
    std::lock_guard lk(m_queueMutex);
    if (!m_started)
        return;
    if (m_queue.size() >= kMaxQueued)
        m_queue.pop_front();
    m_queue.emplace_back(data, data + length);
}

bool CH263Decoder::TakePayload(std::vector<uint8_t>& payload)
{
    std::lock_guard lk(m_queueMutex);
    if (m_queue.empty())
        return false;
    payload = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

bool CH263Decoder::Get(uint8_t* rgb, int width, int height)
{
    std::vector<uint8_t> payload;
    if (!TakePayload(payload))
        return false;
    std::lock_guard dk(m_decodeMutex);
    return m_core.Decode(payload.data(), payload.size(), rgb, width, height);
}

bool CH263Decoder::Get(const VideoPicture& picture)
{
    std::vector<uint8_t> payload;
    if (!TakePayload(payload))
        return false;
    std::lock_guard dk(m_decodeMutex);
    return m_core.Decode(payload.data(), payload.size(), picture);
}

void CH263Decoder::Reset()
{
    {
        std::lock_guard lk(m_queueMutex);
        m_queue.clear();
    }
    std::lock_guard dk(m_decodeMutex);
    if (m_core.IsOpen())
        m_core.Open("h263", 176, 144);
}

void CH263Decoder::End()
{
    std::lock_guard dk(m_decodeMutex);
    std::lock_guard lk(m_queueMutex);
    m_queue.clear();
    m_started = false;
    m_core.Close();
}

bool CH263Decoder::IsStarted() const
{
    std::lock_guard lk(m_queueMutex);
    return m_started;
}

size_t CH263Decoder::Queued() const
{
    std::lock_guard lk(m_queueMutex);
    return m_queue.size();
}
