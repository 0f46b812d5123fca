#pragma once

#include "platform/sound/SoundBackend.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/sound/WaveFormat.h"

#include <cstdint>
#include <memory>
#include <string>

// One voice playback channel: a looping buffer into which decoded 480-byte voice frames are
// written a little ahead of the play cursor, which the sound device moves on as it plays. The voice
// window owns one channel per simultaneous speaker and tops every playing channel up with silence,
// so the loop never plays old sound again.
//
// Not locked itself: the voice window's lock serialises the receive thread's writes, the pump's
// top-ups and the queue reads.
class CDSoundWnd
{
public:
    static constexpr uint32_t kStateStopped = 0;
    static constexpr uint32_t kStatePlaying = 2;
    static constexpr uint32_t kFrameBytes = 480;
    // Where the writer stands behind a rewound cursor: about 65 ms of sound ahead of it.
    static constexpr uint32_t kRewindWriteOffset = 1040;
    static constexpr uint32_t kQueueLimit = 61440;
    static constexpr uint32_t kQueueLimitBeforeInit = 1440;

    // playFrames: the `VocPlayBuf` setting, the buffer's length in frames. backend: none uses the
    // process's sound backend.
    explicit CDSoundWnd(uint32_t playFrames = 40, std::shared_ptr<sound::ISoundBackend> backend = nullptr);
    virtual ~CDSoundWnd();
    CDSoundWnd(const CDSoundWnd&) = delete;
    CDSoundWnd& operator=(const CDSoundWnd&) = delete;

    // Makes the buffer in the format of formatFlag on device (empty: the default device).
    virtual bool Init(uint32_t formatFlag, const std::string& device);
    virtual bool Play();
    // Writes length bytes at the write offset; 0 without a buffer, for length 0, when stopped, or
    // when more than the queue limit is queued. Sound not yet played is never overwritten: when the
    // bytes do not fit in the free space, the oldest queued sound is given up (the play cursor moves
    // on by what is missing).
    virtual uint32_t Write(const void* data, uint32_t length);
    virtual bool Stop();
    // Stop, fill with silence, rewind.
    virtual void Reset();
    virtual void Release();
    virtual bool SetPrimaryFormat(const WAVEFORMATEX* format);
    virtual bool GetPrimaryFormat(WAVEFORMATEX* format);
    virtual bool SetFormat(const WAVEFORMATEX* format);
    virtual bool GetFormat(WAVEFORMATEX* format);
    virtual uint32_t GetBufferBytes();
    virtual uint32_t GetFreeBytes();
    // Bytes between the play cursor and the write offset (a write offset on the cursor counts as a
    // full buffer), rounded down to even.
    virtual uint32_t GetQueuedBytes();
    virtual bool IsSilent();
    virtual bool FillSilence();
    virtual bool WriteSilence(uint32_t length);
    // Attenuation level out of maximum (maximum is silent).
    virtual void SetVolume(int32_t level, int32_t maximum);
    virtual void SetPan(int32_t pan);
    // Centre within a quarter of the width either side of its middle, else fully left or right.
    virtual void SetPanPosition(int32_t position, int32_t width);

    // Play cursor to 0, write offset to 1040.
    void Rewind();

    uint32_t GetState() const { return m_state; }
    uint32_t GetWriteOffset() const { return m_writeOffset; }
    uint32_t GetQueueLimit() const { return m_queueLimit; }
    int32_t GetVolume() const;
    int32_t GetPanValue() const;
    bool HasBuffer() const { return m_buffer != nullptr; }
    // The buffer itself (tests read its play cursor).
    CSoundBuffer* Buffer() const { return m_buffer.get(); }

    // Kept and changed by the voice window.
    int32_t m_userId = -1;
    int32_t m_channelNumber = 0;

private:
    uint32_t QueuedAt(uint32_t play) const;

    std::shared_ptr<sound::ISoundBackend> m_backend;
    std::unique_ptr<CSoundBuffer> m_buffer;
    uint32_t m_formatFlag = 5;
    WAVEFORMATEX m_format{};
    WAVEFORMATEX m_primaryFormat{};
    std::string m_device;
    uint32_t m_bufferSize = 0;
    uint32_t m_writeOffset = 0;
    uint32_t m_state = kStateStopped;
    uint32_t m_frames = 40;
    uint32_t m_frameSize = kFrameBytes;
    uint32_t m_bufferBytes = 0;
    uint32_t m_queueLimit = kQueueLimitBeforeInit;
};
