#include "platform/sound/SoundBackend.h"

#include "platform/sound/NullBackend.h"
#include "platform/sound/PulseBackend.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sound {

namespace {

constexpr uint32_t kConnectTimeoutMs = 2000;

std::mutex s_mutex; // guards s_backend and s_told
std::shared_ptr<ISoundBackend> s_backend;
bool s_told = false;

std::shared_ptr<ISoundBackend> Choose()
{
    const char* wanted = std::getenv("ORVANTA_SOUND");
    if (wanted && std::strcmp(wanted, "null") == 0) {
        if (!s_told)
            qInfo("sound: the null device was asked for; the client runs silent");
        s_told = true;
        return std::make_shared<CNullBackend>();
    }
    if (std::shared_ptr<CPulseBackend> pulse = CPulseBackend::Connect(kConnectTimeoutMs))
        return pulse;
    if (!s_told)
        qInfo("sound: no sound server answered; the null device is used and the client runs silent");
    s_told = true;
    return std::make_shared<CNullBackend>();
}

} // namespace

std::shared_ptr<ISoundBackend> Backend()
{
    std::lock_guard lock(s_mutex);
    if (!s_backend)
        s_backend = Choose();
    return s_backend;
}

void SetBackend(std::shared_ptr<ISoundBackend> backend)
{
    std::shared_ptr<ISoundBackend> old;
    {
        std::lock_guard lock(s_mutex);
        old = std::move(s_backend);
        s_backend = std::move(backend);
    }
    // The old backend goes outside the lock: its loop thread may be finishing a callback.
}

std::string DeviceAt(const std::vector<DeviceInfo>& devices, int64_t index, const char* kind)
{
    if (index < 0)
        return {};
    if (index >= static_cast<int64_t>(devices.size())) {
        qInfo("sound: %s device %lld is not there (%zu listed); the default device is used", kind,
              static_cast<long long>(index + 1), devices.size());
        return {};
    }
    return devices[static_cast<size_t>(index)].name;
}

std::vector<std::string> DeviceNames(const std::vector<DeviceInfo>& devices)
{
    std::vector<std::string> names;
    for (const DeviceInfo& d : devices) {
        const auto same = std::count_if(devices.begin(), devices.end(),
                                        [&d](const DeviceInfo& o) { return o.description == d.description; });
        if (d.description.empty())
            names.push_back(d.name);
        else if (same > 1)
            names.push_back(d.description + " (" + d.name + ")");
        else
            names.push_back(d.description);
    }
    return names;
}

std::vector<std::string> ChoosablePlaybackDevices(ISoundBackend& backend)
{
    return backend.IsNull() ? std::vector<std::string>{} : DeviceNames(backend.Sinks());
}

std::vector<std::string> ChoosableRecordingDevices(ISoundBackend& backend)
{
    return backend.IsNull() ? std::vector<std::string>{} : DeviceNames(backend.Sources());
}

std::unique_ptr<ICaptureStream> OpenCaptureOrDefault(ISoundBackend& backend, const std::string& device,
                                                     const PcmFormat& format, uint32_t fragmentBytes,
                                                     const CaptureCallback& callback)
{
    if (std::unique_ptr<ICaptureStream> stream = backend.OpenCapture(device, format, fragmentBytes, callback))
        return stream;
    if (device.empty())
        return nullptr;
    qInfo("sound: recording device \"%s\" cannot be opened; the default device records", device.c_str());
    return backend.OpenCapture({}, format, fragmentBytes, callback);
}

std::unique_ptr<IPlaybackStream> OpenPlaybackOrDefault(ISoundBackend& backend, const std::string& device,
                                                       const PcmFormat& format, uint32_t latencyBytes,
                                                       const PullCallback& callback, PlaybackTiming timing)
{
    if (std::unique_ptr<IPlaybackStream> stream = backend.OpenPlayback(device, format, latencyBytes, callback, timing))
        return stream;
    if (device.empty())
        return nullptr;
    qInfo("sound: playback device \"%s\" cannot be opened; the default device plays", device.c_str());
    return backend.OpenPlayback({}, format, latencyBytes, callback, timing);
}

} // namespace sound
