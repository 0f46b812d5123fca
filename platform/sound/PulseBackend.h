#pragma once

#include "platform/sound/SoundBackend.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace sound {

// The sound server backend on the PulseAudio client API (PipeWire serves it too). One context on
// one threaded main loop; every stream callback and change listener runs on that loop's thread.
// The synchronous calls (lists, volumes) wait for the server's answer and must not be made from a
// stream callback.
class CPulseBackend : public ISoundBackend, public std::enable_shared_from_this<CPulseBackend>
{
public:
    // Connects to the server named by the environment (PULSE_SERVER, or the user's default); null
    // when none answers within timeoutMs. Never starts a server.
    static std::shared_ptr<CPulseBackend> Connect(uint32_t timeoutMs);
    ~CPulseBackend() override;

    std::string Name() const override { return "pulse"; }
    bool IsNull() const override { return false; }
    // The context is still connected (a server that went away leaves every stream silent).
    bool IsConnected() const;

    std::vector<DeviceInfo> Sources() override;
    std::vector<DeviceInfo> Sinks() override;
    std::string DefaultSource() override;
    std::string DefaultSink() override;
    bool SetDefaultSource(const std::string& name) override;
    std::unique_ptr<ICaptureStream> OpenCapture(const std::string& device, const PcmFormat& format,
                                                uint32_t fragmentBytes, CaptureCallback callback) override;
    std::unique_ptr<IPlaybackStream> OpenPlayback(const std::string& device, const PcmFormat& format,
                                                  uint32_t latencyBytes, PullCallback callback,
                                                  PlaybackTiming timing) override;
    bool GetSourceVolume(const std::string& name, VolumeInfo& out) override;
    bool SetSourceVolume(const std::string& name, uint32_t volume) override;
    bool GetSinkVolume(const std::string& name, VolumeInfo& out) override;
    bool SetSinkVolume(const std::string& name, uint32_t volume) override;
    bool SetSinkMute(const std::string& name, bool mute) override;
    int AddChangeListener(std::function<void()> listener) override;
    void RemoveChangeListener(int key) override;

    // Used by the streams and the operations (they live on the loop's thread or hold its lock).
    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_context* Context() const { return m_context; }
    void NotifyChanged();

    struct Request;

private:
    CPulseBackend() = default;
    bool Start(uint32_t timeoutMs);
    // Starts an operation on the loop and waits for its answer; false when the context is down, the
    // call comes from the loop's own thread, or the answer was not a success.
    bool Ask(const std::function<pa_operation*(Request&)>& start, Request& r);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::map<int, std::function<void()>> m_listeners; // under the loop's lock
    int m_nextListener = 1;
};

} // namespace sound
