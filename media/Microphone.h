#pragma once

#include "core/services/MediaServices.h"
#include "platform/sound/WaveRecord.h"

#include <functional>
#include <memory>
#include <mutex>

// The client's one wave recorder, shared by the voice features: each feature's WaveInBegin takes a
// hold on it and its WaveInStop gives that hold back; capture runs from the first hold to the last,
// so ending one feature never silences another. Every frame goes to the voice callback.
class CMicrophone : public IWaveRecord
{
public:
    using FrameCallback = CWaveRecord::Callback;

    // callback: the voice callback (OnWaveIn); backend: none uses the process's sound backend.
    explicit CMicrophone(FrameCallback callback = nullptr, std::shared_ptr<sound::ISoundBackend> backend = nullptr);
    ~CMicrophone() override;

    void SetCallback(FrameCallback callback);

    int WaveInBegin(uint32_t formatFlag, uint32_t device, int dsv, int bufferMs, int bufferCount,
                    int timeoutMs) override;
    void WaveInStop() override;
    bool IsRecording() const override;
    int Holds() const;

private:
    struct Parameters
    {
        uint32_t formatFlag = 0;
        uint32_t device = 0;
        int dsv = 0;
        int bufferMs = 0;
        int bufferCount = 0;
        int timeoutMs = 0;
        bool operator==(const Parameters&) const = default;
    };
    void OnFrame(uint32_t code, uint32_t length, const uint8_t* data);

    CWaveRecord m_recorder;
    mutable std::mutex m_mutex; // guards the holds, the parameters and the callback
    int m_holds = 0;
    Parameters m_running;
    FrameCallback m_callback;
};
