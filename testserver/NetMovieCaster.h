#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Casts a movie file to a classroom of the test server, as a teacher-role member would: it logs in
// over loopback, enters the classroom, turns the class's net movie on and sends the head pieces
// (repeated every few seconds) and the data pieces at the stream's rate, in a loop. Play, pause,
// seek and stop orders go out as control records. Test infrastructure only.
class CNetMovieCaster
{
public:
    struct Options
    {
        std::string file;
        uint32_t classroom = 1;
        uint16_t port = 0;
        std::string login = "assistant";
        std::string password = "assistant";
        uint32_t pieceSize = 2048;   // the class's NetMoviePackSize
        uint32_t bytesPerSecond = 0; // 0: taken from the stream's header
        uint32_t headRepeatMs = 3000;
    };

    explicit CNetMovieCaster(Options options);
    ~CNetMovieCaster();
    CNetMovieCaster(const CNetMovieCaster&) = delete;
    CNetMovieCaster& operator=(const CNetMovieCaster&) = delete;

    // Reads the file and starts casting; false with a reason.
    bool Start(std::string* error);
    void Stop();

    void Play();
    void Pause();
    void SeekTo(uint32_t position);
    // Stops the movie at every student; the next Play casts it afresh from its beginning.
    void StopMovie();

    uint32_t Position() const { return m_position.load(); }
    uint32_t Rate() const { return m_rate; }
    uint8_t Kind() const { return m_kind; }
    const std::vector<uint8_t>& Data() const { return m_data; }

    // The data stream of a file: a video-CD file keeps the first 2,324 bytes of each 2,352-byte
    // sector; the rate in bytes per second read from an MPEG-1 pack or MP3 frame header.
    static std::vector<uint8_t> DataStream(const std::vector<uint8_t>& file, uint8_t kind);
    static uint32_t StreamRate(const std::vector<uint8_t>& data, uint8_t kind);
    static uint8_t KindOf(const std::string& path);

private:
    bool Connect(std::string* error);
    bool SendPacket(const std::vector<uint8_t>& packet);
    bool SendToClass(uint32_t inner, const std::vector<uint8_t>& payload);
    bool ReadPacket(std::vector<uint8_t>* packet, int timeoutMs);
    bool WaitFor(uint32_t word, uint32_t mask, std::vector<uint8_t>* packet);
    void Loop();
    void SendHead(uint32_t position);
    void Drain();

    Options m_options;
    std::vector<uint8_t> m_data;
    uint8_t m_kind = 0;
    uint32_t m_rate = 0;
    int m_fd = -1;
    uint32_t m_ownId = 0;
    std::vector<uint8_t> m_in;
    std::mutex m_sendLock; // one packet on the link at a time
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_restart{false};
    std::atomic<bool> m_stopped{false}; // after a stop, until the next play
    std::atomic<uint32_t> m_position{0};
    std::thread m_thread;
};
