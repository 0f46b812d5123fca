#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Plays one media file at a time, as the media player window asks: open (the file is prerolled, its
// length and picture size known), play a range, stop, close. Sound goes to the sound server when one
// answers, else to a sink that keeps the clock without a device, so playback still runs and ends on
// time. Pictures of video files are handed to a callback as 32-bit BGRx frames.
//
// Threads: every call on the owner's thread. The end and frame callbacks run on the player's
// streaming threads; Close (and the destructor) stops those threads before it returns, so no
// callback runs afterwards.
namespace mci {

// Error codes Open returns, with the texts ErrorText gives.
constexpr uint32_t kErrorNone = 0;
constexpr uint32_t kErrorFileNotFound = 275; // "The specified file was not found."
constexpr uint32_t kErrorCannotPlay = 304;   // the file's format is not one this device plays
constexpr uint32_t kErrorNoDevice = 266;     // the media framework could not be started

struct VideoFrame
{
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bgrx; // stride * height bytes
};

class CMciPlayer
{
public:
    // successful: the play reached its end; false when it stopped on an error.
    using EndCallback = std::function<void(bool successful)>;
    using FrameCallback = std::function<void(std::shared_ptr<const VideoFrame> frame)>;

    CMciPlayer();
    ~CMciPlayer();
    CMciPlayer(const CMciPlayer&) = delete;
    CMciPlayer& operator=(const CMciPlayer&) = delete;

    void SetEndCallback(EndCallback callback) { m_onEnd = std::move(callback); }
    void SetFrameCallback(FrameCallback callback) { m_onFrame = std::move(callback); }

    // Opens the file and prerolls it, waiting at most timeoutMs. video: pictures are decoded and
    // handed on; otherwise only the sound plays. 0 on success, else an error code (ErrorText says
    // why) and nothing is open.
    uint32_t Open(const std::string& path, bool video, int timeoutMs = 5000);
    void Close();
    bool IsOpen() const;
    std::string ErrorText() const { return m_errorText; }

    // Length of the open file in nanoseconds; 0 when unknown.
    uint64_t DurationNs() const { return m_durationNs; }
    // Frames per second and size of the picture; 0 for none.
    double FrameRate() const { return m_frameRate; }
    int VideoWidth() const { return m_videoWidth; }
    int VideoHeight() const { return m_videoHeight; }
    // The sink the sound goes to: "pulsesink" or "fakesink"; empty before the first open.
    std::string AudioSinkName() const { return m_audioSink; }

    // Plays from fromNs to toNs (toNs beyond the length: to the end); false when nothing is open or
    // the range cannot be played.
    bool Play(uint64_t fromNs, uint64_t toNs);
    // Pauses where it is.
    void Stop();
    // Where the play is now, in nanoseconds.
    uint64_t PositionNs() const;

private:
    struct Impl;

    EndCallback m_onEnd;
    FrameCallback m_onFrame;
    std::unique_ptr<Impl> m_impl;
    std::string m_errorText;
    std::string m_audioSink;
    uint64_t m_durationNs = 0;
    double m_frameRate = 0;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
};

// A video-CD file ("RIFF" ... "CDXA"): the offset of its sector data and the number of whole
// 2352-byte sectors; none when the bytes are not such a file.
struct CdxaLayout
{
    uint64_t dataOffset = 0;
    uint64_t sectors = 0;
};
bool ReadCdxaLayout(const uint8_t* head, size_t length, uint64_t fileSize, CdxaLayout& out);
// Sector layout of a video-CD file: every 2352-byte sector carries 2324 bytes of the MPEG stream
// after a 24-byte header.
constexpr size_t kCdxaSectorSize = 2352;
constexpr size_t kCdxaSectorHeader = 24;
constexpr size_t kCdxaSectorPayload = 2324;

} // namespace mci
