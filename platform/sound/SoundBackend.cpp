#include "platform/sound/SoundBackend.h"

#include "platform/sound/NullBackend.h"
#include "platform/sound/PulseBackend.h"

#include <QtGlobal>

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

std::string DeviceAt(const std::vector<DeviceInfo>& devices, int64_t index)
{
    if (index < 0 || index >= static_cast<int64_t>(devices.size()))
        return {};
    return devices[static_cast<size_t>(index)].name;
}

} // namespace sound
