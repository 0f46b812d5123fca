#include "platform/sound/PulseBackend.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>

namespace sound {

namespace {

// The loop's lock, except on the loop's own thread (callbacks already hold it there).
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop), m_locked(!pa_threaded_mainloop_in_thread(loop))
    {
        if (m_locked)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock()
    {
        if (m_locked)
            pa_threaded_mainloop_unlock(m_loop);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
    bool m_locked;
};

bool SpecOf(const PcmFormat& format, pa_sample_spec& spec)
{
    if (format.bits == 16)
        spec.format = PA_SAMPLE_S16LE;
    else if (format.bits == 8)
        spec.format = PA_SAMPLE_U8;
    else
        return false;
    spec.rate = format.rate;
    spec.channels = static_cast<uint8_t>(format.channels);
    return pa_sample_spec_valid(&spec) != 0;
}

const char* SourceName(const std::string& name)
{
    return name.empty() ? "@DEFAULT_SOURCE@" : name.c_str();
}

const char* SinkName(const std::string& name)
{
    return name.empty() ? "@DEFAULT_SINK@" : name.c_str();
}

bool ContextGood(pa_context* context)
{
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

// Waits, with the loop locked, until the operation ended or the context failed.
bool WaitOperation(pa_threaded_mainloop* loop, pa_context* context, pa_operation* op)
{
    if (!op)
        return false;
    bool done = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!ContextGood(context)) {
            pa_operation_cancel(op);
            done = false;
            break;
        }
        pa_threaded_mainloop_wait(loop);
    }
    pa_operation_unref(op);
    return done;
}

} // namespace

// The state of one synchronous request, filled by its callback on the loop's thread.
struct CPulseBackend::Request
{
    pa_threaded_mainloop* loop = nullptr;
    bool ok = false;
    std::vector<DeviceInfo> devices;
    VolumeInfo volume;
    std::string defaultSource;
    std::string defaultSink;
};

namespace {

using Request = CPulseBackend::Request;

void Signal(Request* r)
{
    pa_threaded_mainloop_signal(r->loop, 0);
}

void OnSourceList(pa_context*, const pa_source_info* info, int eol, void* user)
{
    auto* r = static_cast<Request*>(user);
    if (eol == 0 && info)
        r->devices.push_back({info->name ? info->name : "", info->description ? info->description : "",
                              info->monitor_of_sink != PA_INVALID_INDEX});
    if (eol != 0)
        r->ok = eol > 0;
    Signal(r);
}

void OnSinkList(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* r = static_cast<Request*>(user);
    if (eol == 0 && info)
        r->devices.push_back({info->name ? info->name : "", info->description ? info->description : "", false});
    if (eol != 0)
        r->ok = eol > 0;
    Signal(r);
}

// The volume of a source or sink (their info records share these fields).
template <class Info> void OnVolume(pa_context*, const Info* info, int eol, void* user)
{
    auto* r = static_cast<Request*>(user);
    if (eol == 0 && info && info->volume.channels > 0) {
        r->volume.volume = info->volume.values[0];
        r->volume.channels = info->volume.channels;
        r->volume.mute = info->mute != 0;
        r->ok = true;
    }
    Signal(r);
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* user)
{
    auto* r = static_cast<Request*>(user);
    if (info) {
        r->defaultSource = info->default_source_name ? info->default_source_name : "";
        r->defaultSink = info->default_sink_name ? info->default_sink_name : "";
        r->ok = true;
    }
    Signal(r);
}

void OnSuccess(pa_context*, int success, void* user)
{
    auto* r = static_cast<Request*>(user);
    r->ok = success != 0;
    Signal(r);
}

void OnContextState(pa_context*, void* user)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

struct ConnectWait
{
    pa_threaded_mainloop* loop = nullptr;
    bool timedOut = false;
};

void OnConnectTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user)
{
    auto* wait = static_cast<ConnectWait*>(user);
    wait->timedOut = true;
    pa_threaded_mainloop_signal(wait->loop, 0);
}

void OnSubscription(pa_context*, pa_subscription_event_type_t, uint32_t, void* user)
{
    static_cast<CPulseBackend*>(user)->NotifyChanged();
}

void OnStreamState(pa_stream*, void* user)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

// Connects a new stream and waits until it is ready; false (stream left for the caller to free)
// when it failed.
bool WaitStreamReady(pa_threaded_mainloop* loop, pa_context* context, pa_stream* stream)
{
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state) || !ContextGood(context))
            return false;
        pa_threaded_mainloop_wait(loop);
    }
}

void ReleaseStream(pa_stream* stream)
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// Default buffer attributes: the server chooses every value not set.
pa_buffer_attr DefaultAttributes()
{
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    return attr;
}

// What the two kinds of stream share: the stream object, made and connected under the loop's lock,
// and released with its callbacks cleared so that none runs after the destructor.
class CPulseStream
{
public:
    explicit CPulseStream(std::shared_ptr<CPulseBackend> backend) : m_backend(std::move(backend)) {}
    ~CPulseStream() { Release(); }

protected:
    // The streams call it first in their destructors: their callbacks use their own members.
    void Release()
    {
        LoopLock lock(m_backend->Loop());
        if (m_stream)
            ReleaseStream(m_stream);
        m_stream = nullptr;
    }

    // Makes the stream, lets setup give it its data callback and connect it, and waits until it is
    // ready; false when any step failed.
    bool Connect(const char* name, const PcmFormat& format, const std::function<int(pa_stream*)>& setup)
    {
        pa_sample_spec spec{};
        if (!SpecOf(format, spec))
            return false;
        LoopLock lock(m_backend->Loop());
        if (!ContextGood(m_backend->Context()))
            return false;
        m_stream = pa_stream_new(m_backend->Context(), name, &spec, nullptr);
        if (!m_stream)
            return false;
        pa_stream_set_state_callback(m_stream, OnStreamState, m_backend->Loop());
        if (setup(m_stream) < 0)
            return false;
        return WaitStreamReady(m_backend->Loop(), m_backend->Context(), m_stream);
    }

    std::shared_ptr<CPulseBackend> m_backend;
    pa_stream* m_stream = nullptr;
};

class CPulseCapture : public ICaptureStream, private CPulseStream
{
public:
    CPulseCapture(std::shared_ptr<CPulseBackend> backend, CaptureCallback callback)
        : CPulseStream(std::move(backend)), m_callback(std::move(callback))
    {
    }
    ~CPulseCapture() override { Release(); }

    bool Open(const std::string& device, const PcmFormat& format, uint32_t fragmentBytes)
    {
        return Connect("Voice capture", format, [&](pa_stream* stream) {
            pa_stream_set_read_callback(stream, &CPulseCapture::OnRead, this);
            pa_buffer_attr attr = DefaultAttributes();
            if (fragmentBytes > 0)
                attr.fragsize = fragmentBytes;
            return pa_stream_connect_record(stream, device.empty() ? nullptr : device.c_str(), &attr,
                                            PA_STREAM_ADJUST_LATENCY);
        });
    }

private:
    static void OnRead(pa_stream* stream, size_t, void* user)
    {
        auto* self = static_cast<CPulseCapture*>(user);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0)
                return;
            if (length == 0)
                return;
            // A hole (no data for this stretch) is skipped rather than played as noise.
            if (data)
                self->m_callback(static_cast<const uint8_t*>(data), length);
            pa_stream_drop(stream);
        }
    }

    CaptureCallback m_callback;
};

class CPulsePlayback : public IPlaybackStream, private CPulseStream
{
public:
    CPulsePlayback(std::shared_ptr<CPulseBackend> backend, const PcmFormat& format, PullCallback callback,
                   PlaybackTiming timing)
        : CPulseStream(std::move(backend)), m_blockAlign(std::max<uint32_t>(1, format.BlockAlign())),
          m_callback(std::move(callback)), m_keepTime(timing == PlaybackTiming::Clock)
    {
    }
    ~CPulsePlayback() override { Release(); }

    bool Open(const std::string& device, const PcmFormat& format, uint32_t latencyBytes)
    {
        return Connect("Voice playback", format, [&](pa_stream* stream) {
            pa_stream_set_write_callback(stream, &CPulsePlayback::OnWrite, this);
            pa_buffer_attr attr = DefaultAttributes();
            if (latencyBytes > 0)
                attr.tlength = latencyBytes;
            // Without prebuffering an underrun does not stop the stream.
            if (m_keepTime)
                attr.prebuf = 0;
            const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
            return pa_stream_connect_playback(stream, device.empty() ? nullptr : device.c_str(), &attr, flags, nullptr,
                                              nullptr);
        });
    }

    bool SetRunning(bool running) override
    {
        LoopLock lock(m_backend->Loop());
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return false;
        m_running.store(running);
        // A corked stream is still asked to fill its buffer: that is silence pulled while paused, not
        // sound to come, and goes before the start.
        if (running && m_keepTime) {
            if (pa_operation* flush = pa_stream_flush(m_stream, nullptr, nullptr))
                pa_operation_unref(flush);
            m_pulledSinceStart = 0;
            m_delay.store(0);
        }
        pa_operation* op = pa_stream_cork(m_stream, running ? 0 : 1, nullptr, nullptr);
        if (!op)
            return false;
        pa_operation_unref(op);
        return true;
    }
    bool IsRunning() const override { return m_running.load(); }
    uint32_t DelayBytes() const override { return m_delay.load(); }

private:
    static void OnWrite(pa_stream* stream, size_t wanted, void* user)
    {
        auto* self = static_cast<CPulsePlayback*>(user);
        self->Fill(stream, wanted);
        self->NoteDelay(stream);
    }

    void Fill(pa_stream* stream, size_t wanted)
    {
        while (wanted >= m_blockAlign) {
            void* data = nullptr;
            size_t length = wanted;
            if (pa_stream_begin_write(stream, &data, &length) < 0 || !data)
                return;
            length -= length % m_blockAlign;
            if (length == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            m_callback(static_cast<uint8_t*>(data), length);
            if (pa_stream_write(stream, data, length, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            m_pulledSinceStart += length;
            wanted -= std::min(wanted, length);
        }
    }

    // What is still on its way to the ear once this pull is written: the stream's own buffer, which
    // the server keeps filled to its target length (less while a start has not filled it yet). The
    // sink's own latency is left out: the server's figure for it is far too large while a sink
    // settles, and a null sink's monitor hears the sound as it is mixed.
    void NoteDelay(pa_stream* stream)
    {
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
        if (!attr)
            return;
        const uint64_t held = std::min<uint64_t>(attr->tlength, m_pulledSinceStart);
        m_delay.store(static_cast<uint32_t>(held - held % m_blockAlign));
    }

    const uint32_t m_blockAlign;
    PullCallback m_callback;
    std::atomic<bool> m_running{false};
    uint64_t m_pulledSinceStart = 0; // under the loop's lock
    const bool m_keepTime;
    std::atomic<uint32_t> m_delay{0};
};

} // namespace

std::shared_ptr<CPulseBackend> CPulseBackend::Connect(uint32_t timeoutMs)
{
    std::shared_ptr<CPulseBackend> backend(new CPulseBackend());
    if (!backend->Start(timeoutMs))
        return nullptr;
    return backend;
}

bool CPulseBackend::Start(uint32_t timeoutMs)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    m_context = pa_context_new(api, "Orvanta");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, OnContextState, m_loop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return false;

    LoopLock lock(m_loop);
    ConnectWait wait;
    wait.loop = m_loop;
    pa_time_event* timer =
        pa_context_rttime_new(m_context, pa_rtclock_now() + uint64_t(timeoutMs) * 1000, OnConnectTimeout, &wait);
    bool ready = false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || wait.timedOut)
            break;
        pa_threaded_mainloop_wait(m_loop);
    }
    if (timer)
        api->time_free(timer);
    if (!ready)
        return false;
    pa_context_set_subscribe_callback(m_context, OnSubscription, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr))
        pa_operation_unref(op);
    return true;
}

CPulseBackend::~CPulseBackend()
{
    if (m_loop) {
        pa_threaded_mainloop_lock(m_loop);
        m_listeners.clear();
        if (m_context) {
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context)
        pa_context_unref(m_context);
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

bool CPulseBackend::IsConnected() const
{
    LoopLock lock(m_loop);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool CPulseBackend::Ask(const std::function<pa_operation*(Request&)>& start, Request& r)
{
    // A call from a stream callback would wait for the loop it blocks.
    if (pa_threaded_mainloop_in_thread(m_loop))
        return false;
    LoopLock lock(m_loop);
    r.loop = m_loop;
    return ContextGood(m_context) && WaitOperation(m_loop, m_context, start(r)) && r.ok;
}

std::vector<DeviceInfo> CPulseBackend::Sources()
{
    Request r;
    Ask([this](Request& q) { return pa_context_get_source_info_list(m_context, OnSourceList, &q); }, r);
    return r.ok ? r.devices : std::vector<DeviceInfo>{};
}

std::vector<DeviceInfo> CPulseBackend::Sinks()
{
    Request r;
    Ask([this](Request& q) { return pa_context_get_sink_info_list(m_context, OnSinkList, &q); }, r);
    return r.ok ? r.devices : std::vector<DeviceInfo>{};
}

std::string CPulseBackend::DefaultSource()
{
    Request r;
    Ask([this](Request& q) { return pa_context_get_server_info(m_context, OnServerInfo, &q); }, r);
    return r.defaultSource;
}

std::string CPulseBackend::DefaultSink()
{
    Request r;
    Ask([this](Request& q) { return pa_context_get_server_info(m_context, OnServerInfo, &q); }, r);
    return r.defaultSink;
}

bool CPulseBackend::SetDefaultSource(const std::string& name)
{
    Request r;
    return !name.empty() &&
           Ask([&](Request& q) { return pa_context_set_default_source(m_context, name.c_str(), OnSuccess, &q); }, r);
}

std::unique_ptr<ICaptureStream> CPulseBackend::OpenCapture(const std::string& device, const PcmFormat& format,
                                                           uint32_t fragmentBytes, CaptureCallback callback)
{
    if (!callback || pa_threaded_mainloop_in_thread(m_loop))
        return nullptr;
    auto stream = std::make_unique<CPulseCapture>(shared_from_this(), std::move(callback));
    if (!stream->Open(device, format, fragmentBytes))
        return nullptr;
    return stream;
}

std::unique_ptr<IPlaybackStream> CPulseBackend::OpenPlayback(const std::string& device, const PcmFormat& format,
                                                             uint32_t latencyBytes, PullCallback callback,
                                                             PlaybackTiming timing)
{
    if (!callback || pa_threaded_mainloop_in_thread(m_loop))
        return nullptr;
    auto stream = std::make_unique<CPulsePlayback>(shared_from_this(), format, std::move(callback), timing);
    if (!stream->Open(device, format, latencyBytes))
        return nullptr;
    return stream;
}

bool CPulseBackend::GetSourceVolume(const std::string& name, VolumeInfo& out)
{
    Request r;
    if (!Ask(
            [&](Request& q) {
                return pa_context_get_source_info_by_name(m_context, SourceName(name), OnVolume<pa_source_info>, &q);
            },
            r))
        return false;
    out = r.volume;
    return true;
}

bool CPulseBackend::SetSourceVolume(const std::string& name, uint32_t volume)
{
    VolumeInfo current;
    if (!GetSourceVolume(name, current))
        return false;
    pa_cvolume cv;
    pa_cvolume_set(&cv, current.channels, std::min<uint32_t>(volume, PA_VOLUME_MAX));
    Request r;
    return Ask(
        [&](Request& q) {
            return pa_context_set_source_volume_by_name(m_context, SourceName(name), &cv, OnSuccess, &q);
        },
        r);
}

bool CPulseBackend::GetSinkVolume(const std::string& name, VolumeInfo& out)
{
    Request r;
    if (!Ask(
            [&](Request& q) {
                return pa_context_get_sink_info_by_name(m_context, SinkName(name), OnVolume<pa_sink_info>, &q);
            },
            r))
        return false;
    out = r.volume;
    return true;
}

bool CPulseBackend::SetSinkVolume(const std::string& name, uint32_t volume)
{
    VolumeInfo current;
    if (!GetSinkVolume(name, current))
        return false;
    pa_cvolume cv;
    pa_cvolume_set(&cv, current.channels, std::min<uint32_t>(volume, PA_VOLUME_MAX));
    Request r;
    return Ask(
        [&](Request& q) { return pa_context_set_sink_volume_by_name(m_context, SinkName(name), &cv, OnSuccess, &q); },
        r);
}

bool CPulseBackend::SetSinkMute(const std::string& name, bool mute)
{
    Request r;
    return Ask(
        [&](Request& q) {
            return pa_context_set_sink_mute_by_name(m_context, SinkName(name), mute ? 1 : 0, OnSuccess, &q);
        },
        r);
}

int CPulseBackend::AddChangeListener(std::function<void()> listener)
{
    LoopLock lock(m_loop);
    const int key = m_nextListener++;
    m_listeners.emplace(key, std::move(listener));
    return key;
}

void CPulseBackend::RemoveChangeListener(int key)
{
    LoopLock lock(m_loop);
    m_listeners.erase(key);
}

void CPulseBackend::NotifyChanged()
{
    // On the loop's thread with its lock held; a listener that removes listeners is allowed.
    std::vector<std::function<void()>> listeners;
    listeners.reserve(m_listeners.size());
    for (const auto& entry : m_listeners)
        listeners.push_back(entry.second);
    for (const auto& listener : listeners)
        listener();
}

} // namespace sound
