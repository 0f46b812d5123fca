#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A camera as the capture wrapper drives it: one real backend (V4L2) and the test-pattern device,
// behind one interface. Frames reach the sink on the device's own thread, one at a time, in one of
// the layouts below; the sink must not keep the bytes after it returns.

// Frame layouts a device delivers (V4L2 four-character codes).
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCCYuv420 = MakeFourCC('Y', 'U', '1', '2'); // planar 4:2:0, Y then U then V
constexpr uint32_t kFourCCYuyv = MakeFourCC('Y', 'U', 'Y', 'V');   // packed 4:2:2
constexpr uint32_t kFourCCMjpeg = MakeFourCC('M', 'J', 'P', 'G');  // one JPEG image per frame
constexpr uint32_t kFourCCJpeg = MakeFourCC('J', 'P', 'E', 'G');

std::string FourCCText(uint32_t fourcc);

// One pixel format with one frame size the device offers.
struct VideoFormat
{
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    std::string description;

    bool operator==(const VideoFormat&) const = default;
};

// One adjustable control of the device (brightness, contrast, ...).
struct VideoControl
{
    enum Kind { Integer, Boolean, Menu };
    uint32_t id = 0;
    std::string name;
    Kind kind = Integer;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    int32_t value = 0;
    std::vector<std::string> menuItems; // kind Menu: item i is value minimum + i
};

class IVideoDevice
{
public:
    using FrameSink = std::function<void(const uint8_t* data, size_t length, uint32_t fourcc, int width, int height)>;

    virtual ~IVideoDevice() = default;

    virtual std::string Name() const = 0;
    // Formats in the device's order; sizes the device takes freely are listed at a few common sizes.
    virtual std::vector<VideoFormat> Formats() const = 0;
    virtual std::vector<VideoControl> Controls() const = 0;
    virtual bool SetControl(uint32_t id, int32_t value) = 0;

    // Chooses the layout (4:2:0 first, then YUYV, then MJPEG; a preferred fourcc of the device goes
    // first) and the size nearest to width x height; the result is what the device accepted.
    virtual bool SetFormat(int width, int height, uint32_t preferredFourCC) = 0;
    virtual VideoFormat CurrentFormat() const = 0;
    virtual void SetFrameRate(int fps) = 0;

    // Streams frames to sink on the device's thread until Stop, which waits for that thread.
    virtual bool Start(FrameSink sink) = 0;
    virtual void Stop() = 0;
};
