#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The sound layer's device interface: recording and playback streams, the source and sink lists,
// volumes, mute and change notifications. Two backends implement it: the sound server (PulseAudio
// client API, which PipeWire serves too) and a null device driven by a virtual clock, chosen when no
// server answers so that the client always starts. Everything above this header (the recorder, the
// player, the looping buffers and the mixer lines) is written once against this interface.

namespace sound {

// Linear PCM, interleaved, little-endian; 8 bits unsigned or 16 bits signed.
struct PcmFormat
{
    uint32_t rate = 8000;
    uint16_t channels = 1;
    uint16_t bits = 16;

    uint32_t BlockAlign() const { return channels * (bits / 8u); }
    uint32_t BytesPerSecond() const { return rate * BlockAlign(); }
    // The byte of silence: 0x80 for 8-bit samples, else 0.
    uint8_t SilenceByte() const { return bits == 8 ? 0x80 : 0x00; }
    bool operator==(const PcmFormat&) const = default;
};

// One recording source or playback sink, in the server's list order.
struct DeviceInfo
{
    std::string name;        // the server's name of the device
    std::string description; // what a user reads
    bool monitor = false;    // a source that records what a sink plays
};

// Volume of one device: 0 is silence, kVolumeNorm full volume (values above amplify).
constexpr uint32_t kVolumeNorm = 0x10000;

struct VolumeInfo
{
    uint32_t volume = 0; // of the first channel
    uint32_t channels = 0;
    bool mute = false;
};

// A running recording stream; destroying it stops it, and no callback runs after the destructor
// returns.
class ICaptureStream
{
public:
    virtual ~ICaptureStream() = default;
};

// Receives recorded bytes in pieces of any size (whole samples), on the backend's own thread.
using CaptureCallback = std::function<void(const uint8_t* data, size_t length)>;

// A playback stream that pulls its sound: the backend asks for bytes as the device consumes them,
// on the backend's own thread. Created paused.
class IPlaybackStream
{
public:
    virtual ~IPlaybackStream() = default;
    // Starts (true) or pauses (false) pulling.
    virtual bool SetRunning(bool running) = 0;
    virtual bool IsRunning() const = 0;
    // Bytes pulled that the device has not played yet (its own buffer of sound on the way to the
    // ear), as of the last pull; any thread.
    virtual uint32_t DelayBytes() const { return 0; }
};

// Fills exactly length bytes of out.
using PullCallback = std::function<void(uint8_t* out, size_t length)>;

// How a playback stream meets an underrun. Queue waits for sound again, so nothing pulled is lost
// (a player of queued frames). Clock plays on as a sound card does: what it missed is skipped, so
// later sound is not delayed, and a start drops what it pulled while paused, so the first sound
// heard is the first pulled after the start (a looping buffer whose cursor follows the clock).
enum class PlaybackTiming { Queue, Clock };

class ISoundBackend
{
public:
    virtual ~ISoundBackend() = default;

    // "pulse" or "null".
    virtual std::string Name() const = 0;
    virtual bool IsNull() const = 0;

    virtual std::vector<DeviceInfo> Sources() = 0;
    virtual std::vector<DeviceInfo> Sinks() = 0;
    // Names of the devices used when none is named; empty when unknown.
    virtual std::string DefaultSource() = 0;
    virtual std::string DefaultSink() = 0;
    virtual bool SetDefaultSource(const std::string& name) = 0;

    // device: a name from Sources()/Sinks(), empty for the default one. fragmentBytes is how much
    // the device should gather before a capture callback, latencyBytes how far a playback stream
    // may run ahead of the ear; both are wishes. Null when the stream cannot be made.
    virtual std::unique_ptr<ICaptureStream> OpenCapture(const std::string& device, const PcmFormat& format,
                                                        uint32_t fragmentBytes, CaptureCallback callback) = 0;
    virtual std::unique_ptr<IPlaybackStream> OpenPlayback(const std::string& device, const PcmFormat& format,
                                                          uint32_t latencyBytes, PullCallback callback,
                                                          PlaybackTiming timing) = 0;

    // Volumes and mute by device name; false when the device or its volume cannot be read or set.
    virtual bool GetSourceVolume(const std::string& name, VolumeInfo& out) = 0;
    virtual bool SetSourceVolume(const std::string& name, uint32_t volume) = 0;
    virtual bool GetSinkVolume(const std::string& name, VolumeInfo& out) = 0;
    virtual bool SetSinkVolume(const std::string& name, uint32_t volume) = 0;
    virtual bool SetSinkMute(const std::string& name, bool mute) = 0;

    // Called on the backend's thread whenever a source, sink or the server's defaults change.
    // Returns a key for RemoveChangeListener; the listener never runs after that call returns.
    virtual int AddChangeListener(std::function<void()> listener) = 0;
    virtual void RemoveChangeListener(int key) = 0;
};

// The process's backend: the sound server when one answers, otherwise the null device (said once in
// the log). The environment variable ORVANTA_SOUND set to "null" asks for the null device.
std::shared_ptr<ISoundBackend> Backend();
// Replaces the process's backend (tests); null goes back to choosing on the next Backend() call.
void SetBackend(std::shared_ptr<ISoundBackend> backend);

// The name of devices[index]; the default device (empty) for a negative index, and for one past the
// end: the device chosen has gone, which the log says (kind names the list, "playback" or
// "recording").
std::string DeviceAt(const std::vector<DeviceInfo>& devices, int64_t index, const char* kind);

// What a user reads for each device, in list order: its description, with its name after it when
// another device has the same description (two null sinks are both "Null Output").
std::vector<std::string> DeviceNames(const std::vector<DeviceInfo>& devices);
// The devices a user can choose besides the default one, as DeviceNames gives them: the sound
// server's sinks or sources; none on the null device, whose one device is the default.
std::vector<std::string> ChoosablePlaybackDevices(ISoundBackend& backend);
std::vector<std::string> ChoosableRecordingDevices(ISoundBackend& backend);

// Open a stream on device, or on the default device, with a line in the log, when the named one
// cannot be opened (it went after it was listed).
std::unique_ptr<ICaptureStream> OpenCaptureOrDefault(ISoundBackend& backend, const std::string& device,
                                                     const PcmFormat& format, uint32_t fragmentBytes,
                                                     const CaptureCallback& callback);
std::unique_ptr<IPlaybackStream> OpenPlaybackOrDefault(ISoundBackend& backend, const std::string& device,
                                                       const PcmFormat& format, uint32_t latencyBytes,
                                                       const PullCallback& callback, PlaybackTiming timing);

} // namespace sound
