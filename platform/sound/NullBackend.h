#pragma once

#include "platform/sound/SoundBackend.h"
#include "platform/sound/VirtualClock.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace sound {

// The null sound device: one source and one sink that keep time by a virtual clock. A recording
// stream delivers what the capture generator makes (silence unless a test sets one) at the clock's
// pace; a running playback stream is pulled at the clock's pace and what it plays goes to the tap
// (nowhere unless a test sets one). It has no mixer: every volume call fails, as on a machine
// without a sound card.
class CNullBackend : public ISoundBackend, public std::enable_shared_from_this<CNullBackend>
{
public:
    // Fills length bytes of recorded sound; streamId counts the recording streams from 1.
    using CaptureGenerator = std::function<void(int streamId, uint8_t* out, size_t length)>;
    // Sees what playback stream streamId (counted from 1) played.
    using PlaybackTap = std::function<void(int streamId, const uint8_t* data, size_t length)>;

    explicit CNullBackend(CVirtualClock::Mode mode = CVirtualClock::Mode::RealTime);
    ~CNullBackend() override;

    CVirtualClock& Clock() { return m_clock; }
    void SetCaptureGenerator(CaptureGenerator generator);
    void SetPlaybackTap(PlaybackTap tap);
    // Playback streams opened from now on keep this many bytes on their way to the ear once they
    // have pulled them, as a device with a buffer does (none unless a test sets it); a start empties
    // it.
    void SetPlaybackHold(uint32_t bytes) { m_hold.store(bytes); }

    std::string Name() const override { return "null"; }
    bool IsNull() const override { return true; }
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
    bool GetSourceVolume(const std::string&, VolumeInfo&) override { return false; }
    bool SetSourceVolume(const std::string&, uint32_t) override { return false; }
    bool GetSinkVolume(const std::string&, VolumeInfo&) override { return false; }
    bool SetSinkVolume(const std::string&, uint32_t) override { return false; }
    bool SetSinkMute(const std::string&, bool) override { return false; }
    int AddChangeListener(std::function<void()>) override { return 0; }
    void RemoveChangeListener(int) override {}

    static constexpr const char* kSourceName = "null.source";
    static constexpr const char* kSinkName = "null.sink";

private:
    friend class CNullCapture;
    friend class CNullPlayback;
    void Generate(int streamId, uint8_t* out, size_t length);
    void Tap(int streamId, const uint8_t* data, size_t length);

    CVirtualClock m_clock;
    std::mutex m_mutex; // guards the generator, the tap and the stream counters
    CaptureGenerator m_generator;
    PlaybackTap m_tap;
    int m_captureCount = 0;
    int m_playbackCount = 0;
    std::atomic<uint32_t> m_hold{0};
};

// Bytes of whole frames of format that fall in the clock interval (fromMs, toMs].
size_t BytesInInterval(const PcmFormat& format, uint64_t fromMs, uint64_t toMs);

} // namespace sound
