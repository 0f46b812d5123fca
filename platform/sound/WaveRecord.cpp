#include "platform/sound/WaveRecord.h"

#include "platform/sound/WaveFormat.h"

#include <cstdlib>
#include <cstring>
#include <vector>

CWaveRecord::CWaveRecord(std::shared_ptr<sound::ISoundBackend> backend) : m_backend(std::move(backend)) {}

CWaveRecord::~CWaveRecord()
{
    WaveInStop();
}

int CWaveRecord::WaveInBegin(Callback callback, uint32_t formatFlag, uint32_t device, int, int bufferMs, int, int)
{
    if (!callback)
        return kNoCallback;
    WAVEFORMATEX wave;
    sound::PcmFormat format;
    if (!WaveFormatFromFlag(formatFlag, &wave) || !PcmFormatOf(wave, format) || bufferMs <= 0)
        return kBadFormat;
    WaveInStop();

    const std::shared_ptr<sound::ISoundBackend> backend = m_backend ? m_backend : sound::Backend();
    const std::string source = device == kDefaultDevice
                                   ? std::string()
                                   : sound::DeviceAt(backend->Sources(), static_cast<int64_t>(device), "recording");
    const uint32_t bufferBytes =
        format.BytesPerSecond() * static_cast<uint32_t>(bufferMs) / 1000 / format.BlockAlign() * format.BlockAlign();
    if (bufferBytes == 0)
        return kBadFormat;

    // The device's pieces are gathered into whole buffers; the state is the stream's own.
    auto pending = std::make_shared<std::vector<uint8_t>>();
    pending->reserve(bufferBytes * 2);
    auto cut = [callback = std::move(callback), pending, bufferBytes](const uint8_t* data, size_t length) {
        pending->insert(pending->end(), data, data + length);
        size_t used = 0;
        while (pending->size() - used >= bufferBytes) {
            callback(kCodeData, bufferBytes, pending->data() + used);
            used += bufferBytes;
        }
        if (used > 0)
            pending->erase(pending->begin(), pending->begin() + static_cast<std::ptrdiff_t>(used));
    };
    std::unique_ptr<sound::ICaptureStream> stream =
        sound::OpenCaptureOrDefault(*backend, source, format, bufferBytes, std::move(cut));
    if (!stream)
        return kNoDevice;
    std::unique_ptr<sound::ICaptureStream> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_stream);
        m_stream = std::move(stream);
    }
    return kOk;
}

void CWaveRecord::WaveInStop()
{
    std::unique_ptr<sound::ICaptureStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = std::move(m_stream);
    }
    // Destroyed outside the lock: the stream waits for a callback that may be running.
    stream.reset();
}

bool CWaveRecord::IsRecording() const
{
    std::lock_guard lock(m_mutex);
    return m_stream != nullptr;
}

int16_t CWaveBase::CalcVolume(const uint8_t* pcm, int length, int bits)
{
    if (!pcm || length <= 0)
        return 0;
    int peak = 0;
    if (bits == 8) {
        for (int i = 0; i < length; ++i) {
            const int v = (int(pcm[i]) - 128) * 256;
            if (std::abs(v) > std::abs(peak))
                peak = v;
        }
    } else {
        for (int i = 0; i + 1 < length; i += 2) {
            const int v = static_cast<int16_t>(uint16_t(pcm[i]) | uint16_t(pcm[i + 1]) << 8);
            if (std::abs(v) > std::abs(peak))
                peak = v;
        }
    }
    return static_cast<int16_t>(peak);
}
