#pragma once

#include "core/services/MediaServices.h"
#include "media/DSoundWnd.h"
#include "media/VoiceDecoderRecord.h"
#include "media/VoiceEncoderSet.h"
#include "media/VoiceMixer.h"
#include "platform/framework/MessageTarget.h"
#include "platform/framework/WorkerThread.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;

// The voice window: plays every voice packet that reaches the client. It owns the encoders of the
// voice sender, one decoder record per sender and stream, a fixed array of playback channels handed
// out one per speaker, the software mixer for speakers that find no free channel, the pump thread
// that keeps the playing channels fed with silence, and the 3-second check that drops silent
// senders.
//
// Threads: packets are decoded on the receive thread (and the lesson player's reader thread); the
// pump runs on its own thread; creation, the idle check and destruction on the UI thread. The voice
// lock guards the records, the channel bindings, the mixer and every write into a channel; nothing
// holding it waits for another thread.
class CVoiceWnd : public IVoiceWnd, public CMessageTarget
{
public:
    struct Settings
    {
        int32_t maxChannels = 8;          // `MaxVocChannel`
        uint32_t playFrames = 40;         // `VocPlayBuf`
        uint32_t formatFlag = 0x10000000; // `WaveFormat`
        int32_t playDevice = 0;           // `WavePlayDevice`: 0 the default device, k the k-th
        bool runPump = true;              // tests step the pump themselves
    };
    static constexpr UINT kTimerIdleCheck = 1;
    static constexpr UINT kIdleCheckMs = 3000;
    // A sender silent this long loses its record (and its channel).
    static constexpr uint32_t kIdleMs = 3001;
    static constexpr uint32_t kPumpPeriodMs = 10;
    static constexpr uint32_t kPumpLowWater = 961;
    static constexpr uint32_t kPumpSilence = 960;

    // What one received packet gave: its frames were decoded and the level of the last one.
    struct PacketResult
    {
        bool accepted = false;     // the packet passed its checks
        int decoded = 0;           // frames that produced sound
        int16_t level = 0;         // of the last decoded frame; 0 when none was
        int32_t channelNumber = 0; // the channel the sender's frames went to; 0 for the mixer
    };

    explicit CVoiceWnd(std::shared_ptr<sound::ISoundBackend> backend = nullptr);
    ~CVoiceWnd() override;

    // ---- IVoiceWnd ----
    // Makes the hidden window "VocWnd" under parent and opens with the environment's settings.
    bool Create(QWidget* parent) override;
    bool HasWindow() const override;
    void SetHardwareMixing(int mode) override;
    uint32_t GetMaxQueuedBytes() override;
    uint32_t GetMinQueuedBytes() override;
    void StopAllChannels() override;
    void DropAllDecoders() override;

    // What window creation does, without a window: the idle timer, the playback device, the
    // channels and the pump. False when already open.
    bool Open(const Settings& settings);
    // What window destruction does: the pump stops, the records go, every channel is released.
    void Close();
    // Moves every channel and the mixer's player to the playback device of the `WavePlayDevice`
    // number playDevice (0 the default device); speakers keep their channels. The window made by
    // Create follows the setting so, looking at it with its 3-second timer. False when nothing moved.
    bool SetPlayDevice(int32_t playDevice);
    // The device the channels play on; empty for the default one.
    std::string PlayDevice() const;
    bool IsOpen() const { return m_open.load(); }

    uint32_t Encode(uint32_t codec, const uint8_t* pcm, int32_t length, uint8_t* out);
    // The encoders, used by the voice sender's send thread only.
    CVoiceEncoderSet* Encoders() { return &m_encoders; }
    // Decodes one frame of a sender's stream and plays it; the PCM bytes produced (480 or 0).
    uint32_t DecodeVoiceFrame(uint32_t codec, const uint8_t* frame, int32_t size, uint8_t* pcm, uint32_t userId,
                              int32_t* channelNumber, uint32_t streamKey);
    // The decoding step of a received voice payload (after the sender id) from sender; a payload that
    // fails its checks plays nothing. Never waits.
    PacketResult OnVoicePacket(const uint8_t* data, size_t length, uint32_t sender, uint32_t subCode);

    // The 3-second check: records silent for more than 3 seconds go, and their channels are freed.
    void OnIdleCheck();
    // One round of the pump: each playing channel with less than 961 bytes queued gets 960 bytes of
    // silence.
    void PumpOnce();

    // ---- what tests and the benchmarks look at ----
    void SetClock(std::function<uint32_t()> clock);
    size_t ChannelCount() const { return m_channels.size(); }
    CDSoundWnd* Channel(size_t index) const;
    size_t RecordCount();
    // Runs fn under the voice lock.
    void WithLock(const std::function<void(CVoiceMixer& mixer)>& fn);
    int HardwareMixing() const { return m_hardwareMixing.load(); }

protected:
    void OnTimer(UINT id) override;

private:
    uint32_t Now() const;
    void PumpThread();
    std::string DeviceOf(int32_t playDevice);
    // count channels and a player on device, with the settings of Open; opened without the lock.
    std::vector<std::unique_ptr<CDSoundWnd>> OpenStreams(size_t count, const std::string& device,
                                                         std::unique_ptr<CWavePlay>& player);

    CVoiceEncoderSet m_encoders;
    std::vector<std::unique_ptr<VoiceDecoderRecord>> m_records; // under m_lock
    std::atomic<int> m_hardwareMixing{1};
    mutable std::mutex m_lock;
    CVoiceMixer m_mixer;                                 // under m_lock
    std::vector<std::unique_ptr<CDSoundWnd>> m_channels; // made by Open; swaps and bindings under m_lock
    CWorkerThread m_pump;
    std::atomic<bool> m_pumpStop{false};
    std::atomic<bool> m_open{false};
    std::shared_ptr<sound::ISoundBackend> m_backend;
    Settings m_settings;       // of Open
    std::string m_device;      // the channels' device, under m_lock
    bool m_followsEnv = false; // made by Create: follows the environment's playback setting
    std::function<uint32_t()> m_clock;
    QPointer<QWidget> m_window;
};
