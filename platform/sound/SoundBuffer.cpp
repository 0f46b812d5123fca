#include "platform/sound/SoundBuffer.h"

#include "platform/sound/WaveFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kPlayLatencyMs = 30;

int32_t GainOf(int32_t hundredthsDb)
{
    if (hundredthsDb >= 0)
        return 32768;
    if (hundredthsDb <= -10000)
        return 0;
    return static_cast<int32_t>(std::lround(32768.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

void ApplyGain(uint8_t* data, size_t length, int bits, int32_t gain)
{
    if (gain >= 32768)
        return;
    if (bits == 16) {
        for (size_t i = 0; i + 1 < length; i += 2) {
            const int16_t v = static_cast<int16_t>(uint16_t(data[i]) | uint16_t(data[i + 1]) << 8);
            const auto scaled = static_cast<int16_t>((int32_t(v) * gain) >> 15);
            data[i] = static_cast<uint8_t>(scaled & 0xFF);
            data[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(scaled) >> 8) & 0xFF);
        }
    } else {
        for (size_t i = 0; i < length; ++i)
            data[i] = static_cast<uint8_t>(128 + (((int32_t(data[i]) - 128) * gain) >> 15));
    }
}

} // namespace

// ---- CSoundBuffer ----

CSoundBuffer::CSoundBuffer(const sound::PcmFormat& format, uint32_t bytes) : m_format(format), m_data(bytes)
{
    std::fill(m_data.begin(), m_data.end(), m_format.SilenceByte());
}

std::unique_ptr<CSoundBuffer> CSoundBuffer::Create(std::shared_ptr<sound::ISoundBackend> backend,
                                                   const std::string& device, const sound::PcmFormat& format,
                                                   uint32_t bytes, uint32_t latencyBytes)
{
    if (!backend || format.BlockAlign() == 0 || bytes == 0 || bytes % format.BlockAlign() != 0)
        return nullptr;
    std::unique_ptr<CSoundBuffer> buffer(new CSoundBuffer(format, bytes));
    CSoundBuffer* self = buffer.get();
    // The cursor follows the clock, as a sound card's does.
    buffer->m_stream = sound::OpenPlaybackOrDefault(
        *backend, device, format, latencyBytes, [self](uint8_t* out, size_t length) { self->Pull(out, length); },
        sound::PlaybackTiming::Clock);
    if (!buffer->m_stream)
        return nullptr;
    return buffer;
}

CSoundBuffer::~CSoundBuffer()
{
    // No pull runs once the stream is gone.
    m_stream.reset();
}

bool CSoundBuffer::Play()
{
    if (m_playing.load())
        return true;
    m_playing.store(true);
    if (!m_stream->SetRunning(true)) {
        m_playing.store(false);
        return false;
    }
    return true;
}

bool CSoundBuffer::Stop()
{
    if (!m_playing.load())
        return true;
    m_playing.store(false);
    m_stream->SetRunning(false);
    return true;
}

uint32_t CSoundBuffer::Held() const
{
    // A stopped buffer's device holds nothing that will play: a start drops it. Never a whole loop;
    // in whole frames of the format.
    if (!m_playing.load() || !m_stream)
        return 0;
    const uint32_t held = std::min(m_stream->DelayBytes(), Size() / 2);
    return held - held % m_format.BlockAlign();
}

uint32_t CSoundBuffer::GetPlayPosition() const
{
    const uint32_t held = Held();
    std::lock_guard lock(m_mutex);
    return (m_play + Size() - held) % Size();
}

void CSoundBuffer::SetPlayPosition(uint32_t position)
{
    const uint32_t held = Held();
    std::lock_guard lock(m_mutex);
    position = Size() ? position % Size() : 0;
    position -= position % m_format.BlockAlign();
    m_play = (position + held) % Size();
}

void CSoundBuffer::AdvancePlayPosition(uint32_t bytes)
{
    std::lock_guard lock(m_mutex);
    bytes -= bytes % m_format.BlockAlign();
    m_play = static_cast<uint32_t>((uint64_t(m_play) + bytes) % Size());
}

void CSoundBuffer::Write(uint32_t offset, const void* data, uint32_t length, uint32_t* part1, uint32_t* part2)
{
    const uint32_t size = Size();
    length = std::min(length, size);
    offset %= size;
    const uint32_t first = std::min(length, size - offset);
    const uint32_t second = length - first;
    {
        std::lock_guard lock(m_mutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::memcpy(m_data.data() + offset, bytes, first);
        if (second > 0)
            std::memcpy(m_data.data(), bytes + first, second);
    }
    if (part1)
        *part1 = first;
    if (part2)
        *part2 = second;
}

void CSoundBuffer::Fill(uint32_t offset, uint32_t length, uint8_t value)
{
    const uint32_t size = Size();
    length = std::min(length, size);
    offset %= size;
    const uint32_t first = std::min(length, size - offset);
    std::lock_guard lock(m_mutex);
    std::memset(m_data.data() + offset, value, first);
    if (length > first)
        std::memset(m_data.data(), value, length - first);
}

void CSoundBuffer::FillAll(uint8_t value)
{
    std::lock_guard lock(m_mutex);
    std::fill(m_data.begin(), m_data.end(), value);
}

bool CSoundBuffer::AllEqual(uint8_t value) const
{
    std::lock_guard lock(m_mutex);
    return std::all_of(m_data.begin(), m_data.end(), [value](uint8_t b) { return b == value; });
}

void CSoundBuffer::SetVolume(int32_t hundredthsDb)
{
    m_volume.store(hundredthsDb);
    m_gainQ15.store(GainOf(hundredthsDb));
}

void CSoundBuffer::Pull(uint8_t* out, size_t length)
{
    if (!m_playing.load()) {
        std::memset(out, m_format.SilenceByte(), length);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        const size_t size = m_data.size();
        size_t done = 0;
        while (done < length) {
            const size_t n = std::min(length - done, size - m_play);
            std::memcpy(out + done, m_data.data() + m_play, n);
            done += n;
            m_play = static_cast<uint32_t>((m_play + n) % size);
        }
    }
    ApplyGain(out, length, m_format.bits, m_gainQ15.load());
}

// ---- CWavePlay ----

CWavePlay::CWavePlay(std::shared_ptr<sound::ISoundBackend> backend) : m_backend(std::move(backend)) {}

CWavePlay::~CWavePlay()
{
    Close();
}

bool CWavePlay::Open(uint32_t formatFlag, const std::string& device)
{
    WAVEFORMATEX wave;
    sound::PcmFormat format;
    if (!WaveFormatFromFlag(formatFlag, &wave) || !PcmFormatOf(wave, format))
        return false;
    Close();
    {
        std::lock_guard lock(m_mutex);
        m_silence = format.SilenceByte();
        m_capacity = format.BytesPerSecond();
        m_fifo.assign(m_capacity, m_silence);
        m_head = 0;
        m_count = 0;
    }
    const std::shared_ptr<sound::ISoundBackend> backend = m_backend ? m_backend : sound::Backend();
    std::unique_ptr<sound::IPlaybackStream> stream = sound::OpenPlaybackOrDefault(
        *backend, device, format, format.BytesPerSecond() * kPlayLatencyMs / 1000,
        [this](uint8_t* out, size_t length) { Pull(out, length); }, sound::PlaybackTiming::Queue);
    if (!stream || !stream->SetRunning(true))
        return false;
    std::lock_guard lock(m_streamMutex);
    m_stream = std::move(stream);
    return true;
}

void CWavePlay::Close()
{
    std::unique_ptr<sound::IPlaybackStream> stream;
    {
        std::lock_guard lock(m_streamMutex);
        stream = std::move(m_stream);
    }
    stream.reset();
}

bool CWavePlay::IsOpen() const
{
    std::lock_guard lock(m_streamMutex);
    return m_stream != nullptr;
}

int CWavePlay::WaveOutReceive(long length, const char* pcm)
{
    if (length <= 0 || !pcm)
        return 0;
    if (!IsOpen() && !Open(kWaveFormatVoice))
        return 0;
    std::lock_guard lock(m_mutex);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm);
    size_t n = static_cast<size_t>(length);
    if (n > m_capacity) {
        bytes += n - m_capacity;
        n = m_capacity;
    }
    // A full FIFO gives up its oldest sound, never the newest.
    if (m_count + n > m_capacity) {
        const size_t drop = m_count + n - m_capacity;
        m_head = (m_head + drop) % m_capacity;
        m_count -= drop;
    }
    size_t tail = (m_head + m_count) % m_capacity;
    for (size_t i = 0; i < n; ++i) {
        m_fifo[tail] = bytes[i];
        tail = tail + 1 == m_capacity ? 0 : tail + 1;
    }
    m_count += n;
    return static_cast<int>(n);
}

size_t CWavePlay::QueuedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void CWavePlay::Pull(uint8_t* out, size_t length)
{
    std::lock_guard lock(m_mutex);
    const size_t n = std::min(length, m_count);
    for (size_t i = 0; i < n; ++i) {
        out[i] = m_fifo[m_head];
        m_head = m_head + 1 == m_capacity ? 0 : m_head + 1;
    }
    m_count -= n;
    if (n < length)
        std::memset(out + n, m_silence, length - n);
}
