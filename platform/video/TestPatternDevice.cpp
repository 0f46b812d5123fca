#include "platform/video/TestPatternDevice.h"

#include "platform/video/YuvToRgb.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr QRgb kBars[8] = {qRgb(235, 235, 235), qRgb(235, 235, 16), qRgb(16, 235, 235), qRgb(16, 235, 16),
                           qRgb(235, 16, 235),  qRgb(235, 16, 16),  qRgb(16, 16, 235),  qRgb(16, 16, 16)};

} // namespace

CTestPatternDevice::CTestPatternDevice()
{
    m_format = {kFourCCYuv420, 176, 144, "Planar YUV 4:2:0"};
}

CTestPatternDevice::~CTestPatternDevice()
{
    Stop();
}

std::vector<VideoFormat> CTestPatternDevice::Formats() const
{
    std::vector<VideoFormat> out;
    const std::pair<uint32_t, const char*> kinds[] = {
        {kFourCCYuv420, "Planar YUV 4:2:0"}, {kFourCCYuyv, "YUYV 4:2:2"}, {kFourCCMjpeg, "Motion-JPEG"}};
    const std::pair<int, int> sizes[] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
    for (const auto& [fourcc, text] : kinds)
        for (const auto& [w, h] : sizes)
            out.push_back({fourcc, w, h, text});
    return out;
}

std::vector<VideoControl> CTestPatternDevice::Controls() const
{
    std::lock_guard lk(m_mutex);
    VideoControl c;
    c.id = kBrightnessControl;
    c.name = "Brightness";
    c.minimum = -64;
    c.maximum = 64;
    c.step = 1;
    c.defaultValue = 0;
    c.value = m_brightness;
    return {c};
}

bool CTestPatternDevice::SetControl(uint32_t id, int32_t value)
{
    if (id != kBrightnessControl)
        return false;
    std::lock_guard lk(m_mutex);
    m_brightness = std::clamp(value, -64, 64);
    return true;
}

bool CTestPatternDevice::SetFormat(int width, int height, uint32_t preferredFourCC)
{
    // Any size from 32 x 32 to 1920 x 1080; 4:2:0 wants a width of four and an even height.
    width = std::clamp(width, 32, 1920) & ~3;
    height = std::clamp(height, 32, 1080) & ~1;
    uint32_t fourcc = kFourCCYuv420;
    if (preferredFourCC == kFourCCYuyv || preferredFourCC == kFourCCMjpeg)
        fourcc = preferredFourCC;
    std::lock_guard lk(m_mutex);
    m_format.fourcc = fourcc;
    m_format.width = width;
    m_format.height = height;
    m_format.description =
        fourcc == kFourCCYuv420 ? "Planar YUV 4:2:0" : (fourcc == kFourCCYuyv ? "YUYV 4:2:2" : "Motion-JPEG");
    return true;
}

VideoFormat CTestPatternDevice::CurrentFormat() const
{
    std::lock_guard lk(m_mutex);
    return m_format;
}

void CTestPatternDevice::SetFrameRate(int fps)
{
    std::lock_guard lk(m_mutex);
    m_fps = std::clamp(fps, 1, 60);
}

bool CTestPatternDevice::Start(FrameSink sink)
{
    if (m_running.load() || !sink)
        return false;
    m_sink = std::move(sink);
    m_running.store(true);
    if (!m_thread.Start([this] { Run(); })) {
        m_running.store(false);
        return false;
    }
    return true;
}

void CTestPatternDevice::Stop()
{
    {
        std::lock_guard lk(m_pacingMutex);
        m_running.store(false);
    }
    m_pacing.notify_all();
    m_thread.Wait(5000);
}

QImage CTestPatternDevice::Render(int width, int height, uint32_t frameNumber, int64_t clockMs, int brightness)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int barWidth = std::max(1, width / 8);
    const int shift = static_cast<int>((frameNumber * 2) % static_cast<uint32_t>(std::max(1, width)));
    // Every row of the bars is the same: the first is made, the others copied from it.
    QRgb* first = reinterpret_cast<QRgb*>(image.scanLine(0));
    for (int x = 0; x < width; ++x) {
        const int bar = (((x + shift) % width) / barWidth) % 8;
        QRgb c = kBars[bar];
        if (brightness != 0)
            c = qRgb(std::clamp(qRed(c) + brightness, 0, 255), std::clamp(qGreen(c) + brightness, 0, 255),
                     std::clamp(qBlue(c) + brightness, 0, 255));
        first[x] = c;
    }
    for (int y = 1; y < height; ++y)
        std::copy(first, first + width, reinterpret_cast<QRgb*>(image.scanLine(y)));
    // The frame number as 16 cells, bit 15 first.
    const int cell = std::max(1, width / kCodeCells);
    for (int i = 0; i < kCodeCells; ++i) {
        const bool bit = (frameNumber >> (kCodeCells - 1 - i)) & 1;
        const QRgb c = bit ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        for (int y = 0; y < std::min(kCodeRows, height); ++y)
            for (int x = i * cell; x < std::min(width, (i + 1) * cell); ++x)
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = c;
    }
    // The clock and the frame number in a dark band at the bottom.
    QPainter dc(&image);
    const int band = std::max(12, height / 6);
    dc.fillRect(0, height - band, width, band, QColor(24, 24, 24));
    QFont font;
    font.setPixelSize(std::max(8, band * 2 / 3));
    dc.setFont(font);
    dc.setPen(Qt::white);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(clockMs % (24 * 3600 * 1000)));
    dc.drawText(QRect(2, height - band, width - 4, band), Qt::AlignVCenter | Qt::AlignLeft,
                time.toString(QStringLiteral("HH:mm:ss.zzz")));
    dc.drawText(QRect(2, height - band, width - 4, band), Qt::AlignVCenter | Qt::AlignRight,
                QString::number(frameNumber));
    return image;
}

int CTestPatternDevice::ReadFrameNumber(const uint8_t* bgrBottomUp, int width, int height)
{
    if (!bgrBottomUp || width < kCodeCells || height < kCodeRows)
        return -1;
    const int cell = width / kCodeCells;
    const int row = kCodeRows / 2; // from the top
    const uint8_t* line = bgrBottomUp + size_t(height - 1 - row) * size_t(width) * 3;
    int value = 0;
    for (int i = 0; i < kCodeCells; ++i) {
        const uint8_t* p = line + size_t(i * cell + cell / 2) * 3;
        const int luma = (p[0] + 2 * p[1] + p[2]) / 4;
        if (luma > 96 && luma < 160)
            return -1; // neither black nor white: not a pattern frame
        value = value << 1 | (luma >= 160 ? 1 : 0);
    }
    return value;
}

void CTestPatternDevice::Run()
{
    using Clock = std::chrono::steady_clock;
    tjhandle jpeg = nullptr;
    std::vector<uint8_t> frame;
    uint32_t number = 0;
    auto next = Clock::now();
    while (m_running.load()) {
        VideoFormat format;
        int fps = 30;
        int brightness = 0;
        {
            std::lock_guard lk(m_mutex);
            format = m_format;
            fps = m_fps;
            brightness = m_brightness;
        }
        const int64_t clockMs = QTime::currentTime().msecsSinceStartOfDay();
        const QImage image = Render(format.width, format.height, number, clockMs, brightness);
        const int w = format.width;
        const int h = format.height;
        const size_t planar = Yuv420Size(w, h);
        size_t length = 0;
        if (format.fourcc == kFourCCMjpeg) {
            if (!jpeg)
                jpeg = tjInitCompress();
            unsigned char* out = nullptr;
            unsigned long size = 0;
            if (jpeg && tjCompress2(jpeg, image.constBits(), w, static_cast<int>(image.bytesPerLine()), h, TJPF_BGRX,
                                    &out, &size, TJSAMP_420, 85, TJFLAG_FASTDCT) == 0) {
                frame.assign(out, out + size);
                length = size;
            }
            tjFree(out);
        } else {
            frame.resize(std::max(planar, size_t(w) * size_t(h) * 2));
            std::vector<uint8_t> yuv(planar);
            uint8_t* y = yuv.data();
            uint8_t* u = y + size_t(w) * size_t(h);
            uint8_t* v = u + size_t(w / 2) * size_t(h / 2);
            ConvertArgb32ToYuv420(image.constBits(), static_cast<int>(image.bytesPerLine()), w, h, y, u, v);
            if (format.fourcc == kFourCCYuyv) {
                ConvertYuv420ToYuyv(y, u, v, w, h, frame.data());
                length = size_t(w) * size_t(h) * 2;
            } else {
                std::copy(yuv.begin(), yuv.end(), frame.begin());
                length = planar;
            }
        }
        if (length > 0 && m_sink)
            m_sink(frame.data(), length, format.fourcc, w, h);
        ++number;
        next += std::chrono::microseconds(1000000 / std::max(1, fps));
        const auto now = Clock::now();
        if (next < now - std::chrono::seconds(1))
            next = now; // far behind (a stalled machine): start the beat again
        // One sleep a frame; Stop ends it at once.
        std::unique_lock lk(m_pacingMutex);
        m_pacing.wait_until(lk, next, [this] { return !m_running.load(); });
    }
    if (jpeg)
        tjDestroy(jpeg);
}
