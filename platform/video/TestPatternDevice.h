#pragma once

#include "platform/video/VideoDevice.h"
#include "platform/framework/WorkerThread.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The camera of a machine without one: moving colour bars, a clock and the frame number, with the
// frame number also written as a row of 16 black and white cells at the top (bit 15 first) that
// survives compression, so a receiver can tell which frame it shows. It delivers any of the three
// layouts, so every conversion path runs without hardware.
class CTestPatternDevice : public IVideoDevice
{
public:
    static constexpr int kCodeCells = 16;
    static constexpr int kCodeRows = 8; // height of the cell row in pixels
    static constexpr int kBrightnessControl = 1;

    CTestPatternDevice();
    ~CTestPatternDevice() override;

    std::string Name() const override { return "Orvanta test pattern"; }
    std::vector<VideoFormat> Formats() const override;
    std::vector<VideoControl> Controls() const override;
    bool SetControl(uint32_t id, int32_t value) override;
    bool SetFormat(int width, int height, uint32_t preferredFourCC) override;
    VideoFormat CurrentFormat() const override;
    void SetFrameRate(int fps) override;
    bool Start(FrameSink sink) override;
    void Stop() override;

    // The picture of one frame, top row first (32-bit pixels). clockMs is the clock's time of day.
    static QImage Render(int width, int height, uint32_t frameNumber, int64_t clockMs, int brightness = 0);
    // The frame number read back from a bottom-up 24-bit frame; -1 when the cells cannot be read.
    static int ReadFrameNumber(const uint8_t* bgrBottomUp, int width, int height);

private:
    void Run();

    mutable std::mutex m_mutex; // guards format, rate and brightness
    VideoFormat m_format;
    int m_fps = 30;
    int m_brightness = 0;
    FrameSink m_sink;
    std::atomic<bool> m_running{false};
    // The thread sleeps on it until its next frame is due; Stop wakes it at once.
    std::mutex m_pacingMutex;
    std::condition_variable m_pacing;
    CWorkerThread m_thread;
};
