#pragma once

#include "platform/sound/SoundBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A looping playback buffer with a play cursor, as a sound card's secondary buffer behaves: while
// it plays, the device takes the bytes ahead of the play cursor and the cursor moves on, wrapping at
// the end; writers put sound anywhere in it. The device pulls a little ahead of what it plays; the
// play cursor is where the sound being heard is (what was pulled less what the device still holds),
// as a sound card's play cursor is, so the sound written ahead of it is all that plays before new
// sound does. A stopped buffer keeps its cursor and plays silence.
class CSoundBuffer
{
public:
    // A buffer of bytes bytes (whole frames of format) playing on device (empty: the default);
    // latencyBytes is how far the device may run ahead. Null when no stream can be opened.
    static std::unique_ptr<CSoundBuffer> Create(std::shared_ptr<sound::ISoundBackend> backend,
                                                const std::string& device, const sound::PcmFormat& format,
                                                uint32_t bytes, uint32_t latencyBytes);
    ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    uint32_t Size() const { return static_cast<uint32_t>(m_data.size()); }
    const sound::PcmFormat& Format() const { return m_format; }

    // Looping playback from the cursor; Stop keeps the cursor.
    bool Play();
    bool Stop();
    bool IsPlaying() const { return m_playing.load(); }

    // Where the sound being heard is; setting it puts the device's next pull what the device still
    // holds past it.
    uint32_t GetPlayPosition() const;
    void SetPlayPosition(uint32_t position);
    // Moves the play cursor on by bytes (whole frames), skipping that much sound.
    void AdvancePlayPosition(uint32_t bytes);

    // Copies length bytes (at most the buffer's size) to offset, wrapping at the end; the lengths of
    // the parts before and after the wrap go to part1 and part2 when given.
    void Write(uint32_t offset, const void* data, uint32_t length, uint32_t* part1 = nullptr,
               uint32_t* part2 = nullptr);
    void Fill(uint32_t offset, uint32_t length, uint8_t value);
    void FillAll(uint8_t value);
    bool AllEqual(uint8_t value) const;

    // Attenuation in hundredths of a decibel (0 full volume, -10000 silent) and the pan (-10000
    // left to +10000 right; a mono buffer keeps it without effect).
    void SetVolume(int32_t hundredthsDb);
    int32_t GetVolume() const { return m_volume.load(); }
    void SetPan(int32_t pan) { m_pan.store(pan); }
    int32_t GetPan() const { return m_pan.load(); }

    // The device's pull: the next length bytes at the cursor (silence while stopped). Backend thread.
    void Pull(uint8_t* out, size_t length);

private:
    CSoundBuffer(const sound::PcmFormat& format, uint32_t bytes);
    // Bytes pulled that the device has not played yet.
    uint32_t Held() const;

    const sound::PcmFormat m_format;
    mutable std::mutex m_mutex; // guards m_data and m_play
    std::vector<uint8_t> m_data;
    uint32_t m_play = 0; // the next byte the device pulls
    std::atomic<bool> m_playing{false};
    std::atomic<int32_t> m_volume{0};
    std::atomic<int32_t> m_gainQ15{32768}; // the volume as a gain in 1/32768
    std::atomic<int32_t> m_pan{0};
    // Set last and reset first: its pulls use everything above.
    std::unique_ptr<sound::IPlaybackStream> m_stream;
};

// Plays a stream of sound frames handed to it one by one, on the default or a chosen device; the
// frames queue in a short FIFO (one second; the oldest sound goes when it is full) and the device
// plays silence when the FIFO runs dry.
class CWavePlay
{
public:
    explicit CWavePlay(std::shared_ptr<sound::ISoundBackend> backend = nullptr);
    ~CWavePlay();
    CWavePlay(const CWavePlay&) = delete;
    CWavePlay& operator=(const CWavePlay&) = delete;

    // Opens the device in the format of formatFlag; device empty for the default. True when open.
    bool Open(uint32_t formatFlag, const std::string& device = {});
    void Close();
    bool IsOpen() const;
    // Queues length bytes; opens the default device in the voice format on first use. Returns the
    // bytes queued (0 when no device could be opened).
    int WaveOutReceive(long length, const char* pcm);
    // Bytes waiting to be played.
    size_t QueuedBytes() const;

private:
    void Pull(uint8_t* out, size_t length);

    std::shared_ptr<sound::ISoundBackend> m_backend;
    uint8_t m_silence = 0;
    size_t m_capacity = 0;
    mutable std::mutex m_mutex; // guards the FIFO
    std::vector<uint8_t> m_fifo;
    size_t m_head = 0; // oldest byte
    size_t m_count = 0;
    mutable std::mutex m_streamMutex; // guards m_stream (never held while the FIFO lock is)
    std::unique_ptr<sound::IPlaybackStream> m_stream;
};
