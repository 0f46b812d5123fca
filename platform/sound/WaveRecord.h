#pragma once

#include "platform/sound/SoundBackend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Records sound from one source and hands it on in buffers of exactly the length asked for: the
// device delivers pieces of any size, which are cut into whole buffers here.
class CWaveRecord
{
public:
    // code 0: one filled buffer of length bytes at data; other codes are not used. Runs on the
    // sound layer's capture thread.
    using Callback = std::function<void(uint32_t code, uint32_t length, const uint8_t* data)>;
    static constexpr uint32_t kDefaultDevice = 0xFFFFFFFF;
    static constexpr uint32_t kCodeData = 0;

    // backend: none uses the process's backend (sound::Backend()) when recording starts.
    explicit CWaveRecord(std::shared_ptr<sound::ISoundBackend> backend = nullptr);
    ~CWaveRecord();
    CWaveRecord(const CWaveRecord&) = delete;
    CWaveRecord& operator=(const CWaveRecord&) = delete;

    // Starts recording in the format of formatFlag from source number device (counted from 0 in the
    // source list; kDefaultDevice or an index past the list is the default source), bufferMs of sound
    // per callback. A recording that runs is stopped first. dsv, bufferCount and timeoutMs tune the
    // device and are not needed by the sound server. 0 on success, else a non-zero error.
    int WaveInBegin(Callback callback, uint32_t formatFlag, uint32_t device, int dsv, int bufferMs, int bufferCount,
                    int timeoutMs);
    // Stops recording; no callback runs after it returns.
    void WaveInStop();
    bool IsRecording() const;

    enum Error : int { kOk = 0, kBadFormat = 1, kNoDevice = 2, kNoCallback = 3 };

private:
    std::shared_ptr<sound::ISoundBackend> m_backend;
    mutable std::mutex m_mutex; // guards m_stream
    std::unique_ptr<sound::ICaptureStream> m_stream;
};

// Level of sound.
class CWaveBase
{
public:
    // The sample of the largest magnitude among length bytes of bits-bit PCM (8-bit samples scaled
    // to 16 bits), with its sign; 0 for no samples.
    static int16_t CalcVolume(const uint8_t* pcm, int length, int bits);
};
