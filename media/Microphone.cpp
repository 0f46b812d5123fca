#include "media/Microphone.h"

CMicrophone::CMicrophone(FrameCallback callback, std::shared_ptr<sound::ISoundBackend> backend)
    : m_recorder(std::move(backend)), m_callback(std::move(callback))
{
}

CMicrophone::~CMicrophone()
{
    m_recorder.WaveInStop();
}

void CMicrophone::SetCallback(FrameCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_callback = std::move(callback);
}

void CMicrophone::OnFrame(uint32_t code, uint32_t length, const uint8_t* data)
{
    FrameCallback callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
    }
    if (callback)
        callback(code, length, data);
}

int CMicrophone::WaveInBegin(uint32_t formatFlag, uint32_t device, int dsv, int bufferMs, int bufferCount,
                             int timeoutMs)
{
    const Parameters wanted{formatFlag, device, dsv, bufferMs, bufferCount, timeoutMs};
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_holds;
        // The newest request decides the device: a feature that changed it restarts its own talk.
        start = m_holds == 1 || !(wanted == m_running) || !m_recorder.IsRecording();
        m_running = wanted;
    }
    if (!start)
        return CWaveRecord::kOk;
    return m_recorder.WaveInBegin(
        [this](uint32_t code, uint32_t length, const uint8_t* data) { OnFrame(code, length, data); }, formatFlag,
        device, dsv, bufferMs, bufferCount, timeoutMs);
}

void CMicrophone::WaveInStop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_holds == 0)
            return;
        if (--m_holds > 0)
            return;
    }
    m_recorder.WaveInStop();
}

bool CMicrophone::IsRecording() const
{
    return m_recorder.IsRecording();
}

int CMicrophone::Holds() const
{
    std::lock_guard lock(m_mutex);
    return m_holds;
}
