#pragma once

#include "core/services/MediaServices.h"
#include "platform/framework/MessageTarget.h"
#include "platform/sound/SoundBackend.h"

#include <cstdint>
#include <memory>
#include <string>

// The recording and playback volumes behind the panes' sliders, over the sound server's source and
// sink volumes. Levels run from 0 to 0xFFFF (full volume); a line without a usable volume reports
// 0xFFFFFFFF. Changes made elsewhere (the desktop's mixer) reach the registered callback on the UI
// thread; of each class only the newest object is told.
using CMixerVolume = IMixerVolume;

// The level of the server's volume word (kVolumeNorm is full volume), and back.
uint32_t MixerLevelOfVolume(uint32_t volume);
uint32_t VolumeOfMixerLevel(uint32_t level);

// Component types of the recording lines: a microphone, or the monitor of a playback device.
constexpr uint32_t kComponentMicrophone = 0x1003;
constexpr uint32_t kComponentWaveOut = 0x1008;

// What the two lines share: the availability, the level range, the level in the server's volume and
// the change notification.
class CMixerLine : public CMessageTarget, public IMixerVolume
{
public:
    ~CMixerLine() override;

    uint8_t IsAvailable() const override { return m_mixerAvailable && m_lineAdopted && m_volumeUsable ? 1 : 0; }
    uint32_t GetStepCount() const override;
    uint32_t GetMinimum() const override;
    uint32_t GetMaximum() const override;
    uint32_t GetLevel() const override;
    // A level outside the range does nothing.
    void SetLevel(uint32_t level) override;
    void SetNotifySink(NotifySink sink, uintptr_t user) override;

protected:
    explicit CMixerLine(std::shared_ptr<sound::ISoundBackend> backend);
    // The line's volume on the server.
    virtual bool ReadVolume(sound::VolumeInfo& out) const = 0;
    virtual bool WriteVolume(uint32_t volume) = 0;
    // This object is its class's notified one.
    virtual bool IsNotified() const = 0;
    // The line is adopted: the range is set and the server's changes are listened to.
    void Adopt(uint32_t channels);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;

    std::shared_ptr<sound::ISoundBackend> m_backend;
    bool m_mixerAvailable = false;
    bool m_lineAdopted = false;
    bool m_volumeUsable = false;
    uint32_t m_channels = 0;

private:
    uint32_t m_minimum = 0;
    uint32_t m_maximum = 0;
    uint32_t m_steps = 0;
    NotifySink m_sink = nullptr;
    uintptr_t m_user = 0;
    uint32_t m_lastLevel = kNoLevel;
    int m_listener = 0;
};

// The volume of one recording source ("source line" i of the server's source list).
class CInputXxxVolume : public CMixerLine
{
public:
    explicit CInputXxxVolume(uint32_t sourceIndex, std::shared_ptr<sound::ISoundBackend> backend = nullptr);
    ~CInputXxxVolume() override;

    // Adopts source index of the list; false when there is no such source.
    bool SelectSourceLine(uint32_t index);
    // The lines of the recording side in the server's order, each with its name and component type;
    // false without a sound server or a callback.
    static bool EnumerateSourceLines(const IMediaServices::SourceLineCallback& callback, uintptr_t user,
                                     std::shared_ptr<sound::ISoundBackend> backend = nullptr);

    // Makes this source the one recorded from (the server's default source).
    int Enable() override;
    int Disable() override;

    const std::string& SourceName() const { return m_sourceName; }
    int32_t MicrophoneIndex() const { return m_microphoneIndex; }

protected:
    bool ReadVolume(sound::VolumeInfo& out) const override;
    bool WriteVolume(uint32_t volume) override;
    bool IsNotified() const override;

private:
    std::string m_sourceName;
    uint32_t m_sourceIndex = 0;
    int32_t m_microphoneIndex = -1;
};

// The volume and mute of the playback device.
class CWaveOutputVolume : public CMixerLine
{
public:
    explicit CWaveOutputVolume(std::shared_ptr<sound::ISoundBackend> backend = nullptr);
    ~CWaveOutputVolume() override;

    // Unmutes the output.
    int Enable() override;
    // Mutes the output.
    int Disable() override;

protected:
    bool ReadVolume(sound::VolumeInfo& out) const override;
    bool WriteVolume(uint32_t volume) override;
    bool IsNotified() const override;
};
