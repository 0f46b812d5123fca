#include "media/DSoundWnd.h"

#include <algorithm>
#include <cstdlib>

namespace {
// How far the device may run ahead of the play cursor.
constexpr uint32_t kDeviceLatencyMs = 10;
} // namespace

CDSoundWnd::CDSoundWnd(uint32_t playFrames, std::shared_ptr<sound::ISoundBackend> backend)
    : m_backend(std::move(backend)), m_frames(playFrames)
{
}

CDSoundWnd::~CDSoundWnd()
{
    Release();
}

bool CDSoundWnd::Init(uint32_t formatFlag, const std::string& device)
{
    m_frameSize = kFrameBytes;
    m_bufferBytes = m_frames * m_frameSize;
    m_queueLimit = kQueueLimit;
    Release();
    if (!m_backend)
        m_backend = sound::Backend();
    m_bufferSize = m_bufferBytes;
    m_format = WAVEFORMATEX{};
    WaveFormatFromFlag(formatFlag, &m_format);
    sound::PcmFormat pcm;
    if (!PcmFormatOf(m_format, pcm) || m_bufferSize == 0 || m_bufferSize % pcm.BlockAlign() != 0) {
        m_bufferSize = 0;
        return false;
    }
    m_device = device;
    m_buffer =
        CSoundBuffer::Create(m_backend, device, pcm, m_bufferSize, pcm.BytesPerSecond() * kDeviceLatencyMs / 1000);
    if (!m_buffer) {
        m_bufferSize = 0;
        return false;
    }
    m_formatFlag = formatFlag;
    SetPrimaryFormat(&m_format);
    Reset();
    return true;
}

bool CDSoundWnd::Play()
{
    if (!m_buffer)
        return false;
    if (m_state == kStatePlaying)
        return true;
    if (!m_buffer->Play())
        return false;
    m_state = kStatePlaying;
    return true;
}

bool CDSoundWnd::Stop()
{
    if (!m_buffer)
        return false;
    if (m_state == kStateStopped)
        return true;
    if (!m_buffer->Stop())
        return false;
    m_state = kStateStopped;
    return true;
}

uint32_t CDSoundWnd::QueuedAt(uint32_t play) const
{
    return play < m_writeOffset ? m_writeOffset - play : m_bufferSize - (play - m_writeOffset);
}

uint32_t CDSoundWnd::Write(const void* data, uint32_t length)
{
    if (!m_buffer || length == 0 || m_state != kStatePlaying || !data)
        return 0;
    const uint32_t play = m_buffer->GetPlayPosition();
    const uint32_t queued = QueuedAt(play);
    if (queued > m_queueLimit)
        return 0;
    if (length > m_bufferSize)
        return 0;
    // A cursor standing on the write offset has played everything written: nothing is lost there.
    const uint32_t unplayed = play == m_writeOffset ? 0 : queued;
    if (unplayed + length > m_bufferSize) {
        const uint32_t missing = unplayed + length - m_bufferSize;
        // Whole frames of the oldest sound go, so what stays begins on a frame.
        m_buffer->AdvancePlayPosition((missing + m_frameSize - 1) / m_frameSize * m_frameSize);
    }
    uint32_t first = 0;
    uint32_t second = 0;
    m_buffer->Write(m_writeOffset, data, length, &first, &second);
    m_writeOffset = (m_writeOffset + first + second) % m_bufferSize;
    return first + second;
}

uint32_t CDSoundWnd::GetQueuedBytes()
{
    if (!m_buffer)
        return 0;
    return QueuedAt(m_buffer->GetPlayPosition()) & ~1u;
}

uint32_t CDSoundWnd::GetFreeBytes()
{
    if (!m_buffer)
        return 0;
    const uint32_t play = m_buffer->GetPlayPosition();
    const uint32_t free = play < m_writeOffset ? m_bufferSize - (m_writeOffset - play) : play - m_writeOffset;
    return free & ~1u;
}

uint32_t CDSoundWnd::GetBufferBytes()
{
    return m_buffer ? m_bufferSize : 0;
}

bool CDSoundWnd::WriteSilence(uint32_t length)
{
    if (!m_buffer)
        return false;
    length = std::min(length, m_bufferSize);
    m_buffer->Fill(m_writeOffset, length, m_buffer->Format().SilenceByte());
    m_writeOffset = (m_writeOffset + length) % m_bufferSize;
    return true;
}

bool CDSoundWnd::FillSilence()
{
    if (!m_buffer)
        return false;
    m_buffer->FillAll(m_buffer->Format().SilenceByte());
    Rewind();
    return true;
}

bool CDSoundWnd::IsSilent()
{
    return m_buffer && m_buffer->AllEqual(m_buffer->Format().SilenceByte());
}

void CDSoundWnd::Rewind()
{
    if (m_buffer)
        m_buffer->SetPlayPosition(0);
    m_writeOffset = m_bufferSize > 0 ? kRewindWriteOffset % m_bufferSize : 0;
}

void CDSoundWnd::Reset()
{
    Stop();
    FillSilence();
    Rewind();
}

void CDSoundWnd::Release()
{
    Stop();
    m_buffer.reset();
    m_state = kStateStopped;
    m_bufferSize = 0;
    m_writeOffset = 0;
}

bool CDSoundWnd::SetPrimaryFormat(const WAVEFORMATEX* format)
{
    // The sound server mixes every stream itself; the device's own format is only remembered.
    if (!m_buffer || !format)
        return false;
    m_primaryFormat = *format;
    return true;
}

bool CDSoundWnd::GetPrimaryFormat(WAVEFORMATEX* format)
{
    if (!m_buffer || !format)
        return false;
    *format = m_primaryFormat;
    return true;
}

bool CDSoundWnd::SetFormat(const WAVEFORMATEX* format)
{
    if (!m_buffer || !format)
        return false;
    sound::PcmFormat pcm;
    if (!PcmFormatOf(*format, pcm) || m_bufferSize % pcm.BlockAlign() != 0)
        return false;
    if (pcm == m_buffer->Format())
        return true;
    // A new format needs a new stream; the buffer starts again silent and stopped.
    const bool playing = m_state == kStatePlaying;
    Stop();
    std::unique_ptr<CSoundBuffer> buffer =
        CSoundBuffer::Create(m_backend, m_device, pcm, m_bufferSize, pcm.BytesPerSecond() * kDeviceLatencyMs / 1000);
    if (!buffer)
        return false;
    m_buffer = std::move(buffer);
    m_format = *format;
    Rewind();
    if (playing)
        Play();
    return true;
}

bool CDSoundWnd::GetFormat(WAVEFORMATEX* format)
{
    if (!m_buffer || !format)
        return false;
    *format = m_format;
    return true;
}

void CDSoundWnd::SetVolume(int32_t level, int32_t maximum)
{
    if (!m_buffer || maximum == 0)
        return;
    m_buffer->SetVolume(static_cast<int32_t>(int64_t(level) * -10000 / maximum));
}

void CDSoundWnd::SetPan(int32_t pan)
{
    if (m_buffer)
        m_buffer->SetPan(pan);
}

void CDSoundWnd::SetPanPosition(int32_t position, int32_t width)
{
    int32_t pan = 0;
    if (std::abs(position - width / 2) > width / 4)
        pan = position < width / 2 ? -10000 : 10000;
    SetPan(pan);
}

int32_t CDSoundWnd::GetVolume() const
{
    return m_buffer ? m_buffer->GetVolume() : 0;
}

int32_t CDSoundWnd::GetPanValue() const
{
    return m_buffer ? m_buffer->GetPan() : 0;
}
