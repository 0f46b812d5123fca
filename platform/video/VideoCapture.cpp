#include "platform/video/VideoCapture.h"

#include "platform/jpeg/BitmapInfo.h"
#include "platform/video/CaptureDialogs.h"
#include "platform/video/VideoDrivers.h"
#include "platform/video/YuvToRgb.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

std::atomic<CVideoCapture*> g_activeCapture{nullptr};
std::mutex g_captureLock;

namespace {

std::mutex g_dialogMutex;
CVideoCapture::DeviceDialog g_formatDialog;
CVideoCapture::DeviceDialog g_sourceDialog;

} // namespace

// ---- preview ----

CCapturePreview::CCapturePreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CapturePreview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCapturePreview::SetFrame(const uint8_t* bgrBottomUp, int width, int height)
{
    if (!bgrBottomUp || width <= 0 || height <= 0)
        return;
    // Straight into the 32-bit pixels the window paints with.
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return;
    CopyBgrBottomUpToBgrx(bgrBottomUp, width, height, image.bits(), int(image.bytesPerLine()));
    {
        std::lock_guard lk(m_mutex);
        m_frame = std::move(image);
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

QImage CCapturePreview::LastFrame() const
{
    std::lock_guard lk(m_mutex);
    return m_frame;
}

void CCapturePreview::paintEvent(QPaintEvent* event)
{
    QPainter dc(this);
    std::lock_guard lk(m_mutex);
    const QRect picture = m_frame.isNull() ? QRect() : m_frame.rect();
    for (const QRect& r : event->region().subtracted(picture))
        dc.fillRect(r, Qt::black);
    if (!m_frame.isNull())
        dc.drawImage(QPoint(0, 0), m_frame);
}

// ---- capture ----

CVideoCapture::CVideoCapture() = default;

CVideoCapture::~CVideoCapture()
{
    Destroy();
    if (m_jpeg)
        tjDestroy(static_cast<tjhandle>(m_jpeg));
}

void CVideoCapture::SetFrameRate(int fps)
{
    m_frameRate = fps;
}

void CVideoCapture::SetDialogsForTests(DeviceDialog format, DeviceDialog source)
{
    std::lock_guard lk(g_dialogMutex);
    g_formatDialog = std::move(format);
    g_sourceDialog = std::move(source);
}

bool CVideoCapture::Create(QWidget* parent, QRect rect, int driverIndex, CaptureFrameCallback callback)
{
    if (g_activeCapture.load() || m_window)
        return false;
    BuildYuvToRgbTables();
    m_parent = parent;
    m_callback = std::move(callback);
    m_window = new CCapturePreview(parent);
    m_window->setGeometry(rect);
    if (parent)
        m_window->show();
    if (driverIndex < 0)
        driverIndex = 0;
    if (!Connect(driverIndex, rect)) {
        delete m_window.data();
        m_window = nullptr;
        return false;
    }
    g_activeCapture.store(this);
    // Streaming starts at once, without a file.
    if (!m_device->Start(
            [this](const uint8_t* d, size_t n, uint32_t f, int w, int h) { OnDeviceFrame(d, n, f, w, h); })) {
        g_activeCapture.store(nullptr);
        m_connected.store(false);
        m_device.reset();
        delete m_window.data();
        m_window = nullptr;
        return false;
    }
    return true;
}

bool CVideoCapture::Connect(int driverIndex, QRect rect)
{
    m_connected.store(false);
    m_device = OpenVideoDriver(driverIndex, &m_testPattern);
    if (!m_device)
        return false;
    DeviceDialog format, source;
    {
        std::lock_guard lk(g_dialogMutex);
        format = g_formatDialog;
        source = g_sourceDialog;
    }
    if (m_showFormatDialog) {
        if (format)
            format(m_window, *m_device, m_preferredFourCC);
        else
            RunCaptureFormatDialog(m_window, *m_device, m_preferredFourCC);
    }
    // The frame takes the preview's size; what the driver accepted is read back.
    if (!m_device->SetFormat(rect.width(), rect.height(), m_preferredFourCC)) {
        m_device.reset();
        return false;
    }
    if (m_showSourceDialog) {
        if (source)
            source(m_window, *m_device, m_preferredFourCC);
        else
            RunCaptureSourceDialog(m_window, *m_device);
    }
    const VideoFormat accepted = m_device->CurrentFormat();
    m_width.store(accepted.width);
    m_height.store(accepted.height);
    m_driverIndex = driverIndex;
    m_driverName = m_device->Name();
    m_device->SetFrameRate(m_frameRate > 0 ? m_frameRate : 30);
    m_connected.store(true);
    return true;
}

void CVideoCapture::Move(QRect rect)
{
    if (m_window) {
        m_window->setGeometry(rect);
        m_window->update();
    }
}

QSize CVideoCapture::GetFrameSize() const
{
    if (!m_connected.load())
        return QSize(0, 0);
    return QSize(m_width.load(), m_height.load());
}

void CVideoCapture::Destroy()
{
    if (!m_window && !m_device)
        return;
    // The device thread ends before the window goes, so no frame is in flight afterwards.
    if (m_device)
        m_device->Stop();
    {
        std::lock_guard lk(g_captureLock);
        if (g_activeCapture.load() == this)
            g_activeCapture.store(nullptr);
        m_connected.store(false);
        m_device.reset();
        delete m_window.data();
        m_window = nullptr;
    }
    m_callback = nullptr;
}

void CVideoCapture::OnDeviceFrame(const uint8_t* data, size_t length, uint32_t fourcc, int width, int height)
{
    VIDEOHDR header;
    const size_t planar = Yuv420Size(width, height);
    if (fourcc == kFourCCYuyv) {
        if (length < size_t(width) * size_t(height) * 2)
            return;
        m_convert.resize(planar);
        uint8_t* y = m_convert.data();
        uint8_t* u = y + size_t(width) * size_t(height);
        uint8_t* v = u + size_t(width / 2) * size_t(height / 2);
        ConvertYuyvToYuv420(data, width, height, y, u, v);
        header.lpData = m_convert.data();
        header.dwBytesUsed = header.dwBufferLength = static_cast<uint32_t>(planar);
    } else if (fourcc == kFourCCMjpeg || fourcc == kFourCCJpeg) {
        if (!m_jpeg)
            m_jpeg = tjInitDecompress();
        int w = 0, h = 0, sub = 0, space = 0;
        auto handle = static_cast<tjhandle>(m_jpeg);
        if (!handle || length > 0x7FFFFFFF ||
            tjDecompressHeader3(handle, data, static_cast<unsigned long>(length), &w, &h, &sub, &space) != 0 ||
            w != width || h != height)
            return;
        m_rgb.resize(size_t(width) * size_t(height) * 3);
        if (tjDecompress2(handle, data, static_cast<unsigned long>(length), m_rgb.data(), width, width * 3, height,
                          TJPF_BGR, TJFLAG_BOTTOMUP | TJFLAG_FASTDCT) != 0)
            return;
        header.lpData = m_rgb.data();
        header.dwBytesUsed = header.dwBufferLength = static_cast<uint32_t>(m_rgb.size());
    } else {
        header.lpData = data;
        header.dwBytesUsed = header.dwBufferLength = static_cast<uint32_t>(std::min<size_t>(length, 0xFFFFFFFFu));
    }
    OnVideoStream(&header);
}

void CVideoCapture::OnVideoStream(const VIDEOHDR* header)
{
    std::lock_guard lk(g_captureLock);
    CVideoCapture* active = g_activeCapture.load();
    if (!active || !header || !header->lpData)
        return;
    const QSize size = active->GetFrameSize();
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0)
        return;
    const size_t rgbBytes = size_t(w) * size_t(h) * 3;
    if (header->dwBytesUsed == rgbBytes) {
        if (active->m_callback)
            active->m_callback(header);
        if (active->m_window)
            active->m_window->SetFrame(header->lpData, w, h);
        return;
    }
    // Anything else is planar 4:2:0; a frame too short for that is not read.
    if (header->dwBytesUsed < Yuv420Size(w, h) || (w & 3) || (h & 1))
        return;
    thread_local std::vector<uint8_t> rgb;
    rgb.resize(rgbBytes);
    const uint8_t* y = header->lpData;
    const uint8_t* u = y + size_t(w) * size_t(h);
    const uint8_t* v = u + size_t(w) * size_t(h) / 4;
    ConvertYuv420ToRgb24(y, u, v, rgb.data(), w, h);
    VIDEOHDR converted;
    converted.lpData = rgb.data();
    converted.dwBufferLength = static_cast<uint32_t>(rgbBytes);
    if (active->m_callback)
        active->m_callback(&converted);
    if (active->m_window)
        active->m_window->SetFrame(rgb.data(), w, h);
}
