#include "platform/sound/NullBackend.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace sound {

size_t BytesInInterval(const PcmFormat& format, uint64_t fromMs, uint64_t toMs)
{
    // Counted in whole frames from the clock's origin, so no fraction is lost between ticks.
    const uint64_t framesTo = toMs * format.rate / 1000;
    const uint64_t framesFrom = fromMs * format.rate / 1000;
    return static_cast<size_t>((framesTo - framesFrom) * format.BlockAlign());
}

class CNullCapture : public ICaptureStream
{
public:
    CNullCapture(std::shared_ptr<CNullBackend> backend, int id, const PcmFormat& format, CaptureCallback callback)
        : m_backend(std::move(backend)), m_id(id), m_format(format), m_callback(std::move(callback))
    {
        m_key = m_backend->Clock().AddListener([this](uint64_t from, uint64_t to) { OnTick(from, to); });
    }
    ~CNullCapture() override { m_backend->Clock().RemoveListener(m_key); }

private:
    void OnTick(uint64_t from, uint64_t to)
    {
        const size_t n = BytesInInterval(m_format, from, to);
        if (n == 0)
            return;
        m_buffer.resize(n);
        std::memset(m_buffer.data(), m_format.SilenceByte(), n);
        m_backend->Generate(m_id, m_buffer.data(), n);
        m_callback(m_buffer.data(), n);
    }

    std::shared_ptr<CNullBackend> m_backend;
    const int m_id;
    const PcmFormat m_format;
    CaptureCallback m_callback;
    std::vector<uint8_t> m_buffer; // clock thread only
    int m_key = 0;
};

class CNullPlayback : public IPlaybackStream
{
public:
    CNullPlayback(std::shared_ptr<CNullBackend> backend, int id, const PcmFormat& format, PullCallback callback,
                  uint32_t hold)
        : m_backend(std::move(backend)), m_id(id), m_format(format), m_callback(std::move(callback)), m_hold(hold)
    {
        m_key = m_backend->Clock().AddListener([this](uint64_t from, uint64_t to) { OnTick(from, to); });
    }
    ~CNullPlayback() override { m_backend->Clock().RemoveListener(m_key); }

    bool SetRunning(bool running) override
    {
        if (running)
            m_pulled.store(0);
        m_running.store(running);
        return true;
    }
    bool IsRunning() const override { return m_running.load(); }
    uint32_t DelayBytes() const override { return static_cast<uint32_t>(std::min<uint64_t>(m_hold, m_pulled.load())); }

private:
    void OnTick(uint64_t from, uint64_t to)
    {
        if (!m_running.load())
            return;
        const size_t n = BytesInInterval(m_format, from, to);
        if (n == 0)
            return;
        m_buffer.resize(n);
        m_callback(m_buffer.data(), n);
        m_pulled.fetch_add(n);
        m_backend->Tap(m_id, m_buffer.data(), n);
    }

    std::shared_ptr<CNullBackend> m_backend;
    const int m_id;
    const PcmFormat m_format;
    PullCallback m_callback;
    const uint32_t m_hold;
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_pulled{0}; // since the last start
    std::vector<uint8_t> m_buffer;     // clock thread only
    int m_key = 0;
};

CNullBackend::CNullBackend(CVirtualClock::Mode mode) : m_clock(mode) {}

CNullBackend::~CNullBackend() = default;

void CNullBackend::SetCaptureGenerator(CaptureGenerator generator)
{
    std::lock_guard lock(m_mutex);
    m_generator = std::move(generator);
}

void CNullBackend::SetPlaybackTap(PlaybackTap tap)
{
    std::lock_guard lock(m_mutex);
    m_tap = std::move(tap);
}

void CNullBackend::Generate(int streamId, uint8_t* out, size_t length)
{
    CaptureGenerator generator;
    {
        std::lock_guard lock(m_mutex);
        generator = m_generator;
    }
    if (generator)
        generator(streamId, out, length);
}

void CNullBackend::Tap(int streamId, const uint8_t* data, size_t length)
{
    PlaybackTap tap;
    {
        std::lock_guard lock(m_mutex);
        tap = m_tap;
    }
    if (tap)
        tap(streamId, data, length);
}

std::vector<DeviceInfo> CNullBackend::Sources()
{
    return {{kSourceName, "Null microphone", false}};
}

std::vector<DeviceInfo> CNullBackend::Sinks()
{
    return {{kSinkName, "Null output", false}};
}

std::string CNullBackend::DefaultSource()
{
    return kSourceName;
}

std::string CNullBackend::DefaultSink()
{
    return kSinkName;
}

bool CNullBackend::SetDefaultSource(const std::string& name)
{
    return name == kSourceName;
}

std::unique_ptr<ICaptureStream> CNullBackend::OpenCapture(const std::string& device, const PcmFormat& format, uint32_t,
                                                          CaptureCallback callback)
{
    if ((!device.empty() && device != kSourceName) || format.BlockAlign() == 0 || !callback)
        return nullptr;
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_captureCount;
    }
    return std::make_unique<CNullCapture>(shared_from_this(), id, format, std::move(callback));
}

std::unique_ptr<IPlaybackStream> CNullBackend::OpenPlayback(const std::string& device, const PcmFormat& format,
                                                            uint32_t, PullCallback callback, PlaybackTiming)
{
    if ((!device.empty() && device != kSinkName) || format.BlockAlign() == 0 || !callback)
        return nullptr;
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_playbackCount;
    }
    return std::make_unique<CNullPlayback>(shared_from_this(), id, format, std::move(callback), m_hold.load());
}

} // namespace sound
