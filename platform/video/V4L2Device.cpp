#include "platform/video/V4L2Device.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kBufferCount = 4;

int Ioctl(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

std::string CardText(const __u8* text, size_t size)
{
    return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), size));
}

std::string VersionText(__u32 version)
{
    return std::to_string((version >> 16) & 0xFF) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

bool IsCaptureDevice(const v4l2_capability& cap)
{
    const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// The layouts this side converts, in the order they are preferred.
bool IsKnownLayout(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_YUV420 || fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_MJPEG ||
           fourcc == V4L2_PIX_FMT_JPEG;
}

uint32_t ToOwnFourCC(uint32_t v4l2)
{
    switch (v4l2) {
    case V4L2_PIX_FMT_YUV420:
        return kFourCCYuv420;
    case V4L2_PIX_FMT_YUYV:
        return kFourCCYuyv;
    case V4L2_PIX_FMT_JPEG:
        return kFourCCJpeg;
    default:
        return kFourCCMjpeg;
    }
}

uint32_t ToV4L2(uint32_t own)
{
    if (own == kFourCCYuv420)
        return V4L2_PIX_FMT_YUV420;
    if (own == kFourCCYuyv)
        return V4L2_PIX_FMT_YUYV;
    if (own == kFourCCJpeg)
        return V4L2_PIX_FMT_JPEG;
    return V4L2_PIX_FMT_MJPEG;
}

} // namespace

CV4L2Device::~CV4L2Device()
{
    Close();
}

bool CV4L2Device::Query(const std::string& path, std::string* card, std::string* version)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap{};
    const bool ok = Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && IsCaptureDevice(cap);
    if (ok) {
        if (card)
            *card = CardText(cap.card, sizeof cap.card);
        if (version)
            *version = VersionText(cap.version);
    }
    ::close(fd);
    return ok;
}

bool CV4L2Device::Open(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    v4l2_capability cap{};
    if (Ioctl(m_fd, VIDIOC_QUERYCAP, &cap) != 0 || !IsCaptureDevice(cap)) {
        Close();
        return false;
    }
    m_card = CardText(cap.card, sizeof cap.card);
    // A device that offers none of the layouts converted here cannot be used.
    const std::vector<VideoFormat> formats = Formats();
    if (formats.empty()) {
        Close();
        return false;
    }
    m_format = formats.front();
    return true;
}

void CV4L2Device::Close()
{
    Stop();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::vector<VideoFormat> CV4L2Device::Formats() const
{
    std::vector<VideoFormat> out;
    if (m_fd < 0)
        return out;
    for (__u32 i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(m_fd, VIDIOC_ENUM_FMT, &desc) != 0)
            break;
        if (!IsKnownLayout(desc.pixelformat))
            continue;
        const std::string text = CardText(desc.description, sizeof desc.description);
        bool listed = false;
        for (__u32 k = 0; k < 64; ++k) {
            v4l2_frmsizeenum size{};
            size.index = k;
            size.pixel_format = desc.pixelformat;
            if (Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                out.push_back(
                    {ToOwnFourCC(desc.pixelformat), int(size.discrete.width), int(size.discrete.height), text});
                listed = true;
            } else {
                // Continuous or stepwise: the settings' sizes that fit.
                const std::pair<int, int> sizes[] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
                for (const auto& [w, h] : sizes)
                    if (__u32(w) >= size.stepwise.min_width && __u32(w) <= size.stepwise.max_width &&
                        __u32(h) >= size.stepwise.min_height && __u32(h) <= size.stepwise.max_height)
                        out.push_back({ToOwnFourCC(desc.pixelformat), w, h, text});
                listed = true;
                break;
            }
        }
        if (!listed)
            out.push_back({ToOwnFourCC(desc.pixelformat), 0, 0, text});
    }
    return out;
}

std::vector<VideoControl> CV4L2Device::Controls() const
{
    std::vector<VideoControl> out;
    if (m_fd < 0)
        return out;
    v4l2_queryctrl q{};
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Ioctl(m_fd, VIDIOC_QUERYCTRL, &q) == 0) {
        if (!(q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) &&
            (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN || q.type == V4L2_CTRL_TYPE_MENU)) {
            VideoControl c;
            c.id = q.id;
            c.name = CardText(q.name, sizeof q.name);
            c.kind = q.type == V4L2_CTRL_TYPE_BOOLEAN
                         ? VideoControl::Boolean
                         : (q.type == V4L2_CTRL_TYPE_MENU ? VideoControl::Menu : VideoControl::Integer);
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            c.step = std::max(1, q.step);
            c.defaultValue = q.default_value;
            v4l2_control value{};
            value.id = q.id;
            c.value = Ioctl(m_fd, VIDIOC_G_CTRL, &value) == 0 ? value.value : q.default_value;
            if (c.kind == VideoControl::Menu) {
                for (int32_t i = q.minimum; i <= q.maximum && i - q.minimum < 64; ++i) {
                    v4l2_querymenu m{};
                    m.id = q.id;
                    m.index = __u32(i);
                    c.menuItems.push_back(Ioctl(m_fd, VIDIOC_QUERYMENU, &m) == 0 ? CardText(m.name, sizeof m.name)
                                                                                 : std::to_string(i));
                }
            }
            out.push_back(std::move(c));
        }
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return out;
}

bool CV4L2Device::SetControl(uint32_t id, int32_t value)
{
    if (m_fd < 0)
        return false;
    v4l2_control c{};
    c.id = id;
    c.value = value;
    return Ioctl(m_fd, VIDIOC_S_CTRL, &c) == 0;
}

bool CV4L2Device::SetFormat(int width, int height, uint32_t preferredFourCC)
{
    if (m_fd < 0 || m_running.load())
        return false;
    std::vector<uint32_t> order = {V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG};
    if (preferredFourCC != 0) {
        const uint32_t p = ToV4L2(preferredFourCC);
        order.erase(std::remove(order.begin(), order.end(), p), order.end());
        order.insert(order.begin(), p);
    }
    const std::vector<VideoFormat> offered = Formats();
    for (uint32_t layout : order) {
        const uint32_t own = ToOwnFourCC(layout);
        if (std::none_of(offered.begin(), offered.end(), [&](const VideoFormat& f) { return f.fourcc == own; }))
            continue;
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = __u32(width);
        fmt.fmt.pix.height = __u32(height);
        fmt.fmt.pix.pixelformat = layout;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != layout)
            continue;
        // The conversions want rows of a whole number of chroma pairs; a size the driver picked
        // otherwise is refused here rather than misread.
        if ((fmt.fmt.pix.width & 3) || (fmt.fmt.pix.height & 1))
            continue;
        if (layout != V4L2_PIX_FMT_MJPEG && layout != V4L2_PIX_FMT_JPEG) {
            const __u32 minLine = layout == V4L2_PIX_FMT_YUYV ? fmt.fmt.pix.width * 2 : fmt.fmt.pix.width;
            if (fmt.fmt.pix.bytesperline != 0 && fmt.fmt.pix.bytesperline != minLine)
                continue; // padded rows are not converted here
        }
        m_format = {ToOwnFourCC(layout), int(fmt.fmt.pix.width), int(fmt.fmt.pix.height), {}};
        return true;
    }
    return false;
}

VideoFormat CV4L2Device::CurrentFormat() const
{
    return m_format;
}

void CV4L2Device::SetFrameRate(int fps)
{
    m_fps = std::clamp(fps, 1, 60);
    if (m_fd < 0)
        return;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = __u32(m_fps);
    Ioctl(m_fd, VIDIOC_S_PARM, &parm); // a device with a fixed rate keeps its own
}

bool CV4L2Device::Start(FrameSink sink)
{
    if (m_fd < 0 || m_running.load() || !sink)
        return false;
    SetFrameRate(m_fps);
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 2)
        return false;
    for (__u32 i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (Ioctl(m_fd, VIDIOC_QUERYBUF, &buf) != 0) {
            ReleaseBuffers();
            return false;
        }
        void* start = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
        if (start == MAP_FAILED) {
            ReleaseBuffers();
            return false;
        }
        m_buffers.push_back({start, buf.length});
        if (Ioctl(m_fd, VIDIOC_QBUF, &buf) != 0) {
            ReleaseBuffers();
            return false;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
        ReleaseBuffers();
        return false;
    }
    m_sink = std::move(sink);
    m_running.store(true);
    if (!m_thread.Start([this] { Run(); })) {
        m_running.store(false);
        Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
        ReleaseBuffers();
        return false;
    }
    return true;
}

void CV4L2Device::Stop()
{
    if (!m_running.exchange(false) && !m_thread.IsRunning())
        return;
    m_thread.Wait(5000);
    if (m_fd >= 0) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }
    ReleaseBuffers();
}

void CV4L2Device::ReleaseBuffers()
{
    for (Buffer& b : m_buffers)
        ::munmap(b.start, b.length);
    m_buffers.clear();
    if (m_fd >= 0) {
        v4l2_requestbuffers req{};
        req.count = 0;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Ioctl(m_fd, VIDIOC_REQBUFS, &req);
    }
}

void CV4L2Device::Run()
{
    while (m_running.load()) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 200);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(m_fd, VIDIOC_DQBUF, &buf) != 0) {
            if (errno == EAGAIN)
                continue;
            break; // the device went away
        }
        if (buf.index < m_buffers.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
            const size_t used = std::min<size_t>(buf.bytesused, m_buffers[buf.index].length);
            m_sink(static_cast<const uint8_t*>(m_buffers[buf.index].start), used, m_format.fourcc, m_format.width,
                   m_format.height);
        }
        Ioctl(m_fd, VIDIOC_QBUF, &buf);
    }
}
