#pragma once

#include "platform/framework/WorkerThread.h"
#include "platform/video/VideoDevice.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A V4L2 capture device streaming through mmap buffers.
class CV4L2Device : public IVideoDevice
{
public:
    CV4L2Device() = default;
    ~CV4L2Device() override;

    // Opens the device file; false when it is no capture device that streams.
    bool Open(const std::string& path);
    void Close();

    // Card name and driver version of a device file, without keeping it open.
    static bool Query(const std::string& path, std::string* card, std::string* version);

    std::string Name() const override { return m_card; }
    std::vector<VideoFormat> Formats() const override;
    std::vector<VideoControl> Controls() const override;
    bool SetControl(uint32_t id, int32_t value) override;
    bool SetFormat(int width, int height, uint32_t preferredFourCC) override;
    VideoFormat CurrentFormat() const override;
    void SetFrameRate(int fps) override;
    bool Start(FrameSink sink) override;
    void Stop() override;

private:
    struct Buffer
    {
        void* start = nullptr;
        size_t length = 0;
    };

    void Run();
    void ReleaseBuffers();

    int m_fd = -1;
    std::string m_card;
    VideoFormat m_format;
    int m_fps = 30;
    std::vector<Buffer> m_buffers;
    FrameSink m_sink;
    std::atomic<bool> m_running{false};
    CWorkerThread m_thread;
};
