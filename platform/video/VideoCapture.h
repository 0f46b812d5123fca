#pragma once

#include "platform/video/VideoDevice.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One captured frame as the frame callback sees it; only lpData and dwBufferLength are meant to be
// read (the other fields are 0 for converted frames).
struct VIDEOHDR
{
    const uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesUsed = 0;
    uint32_t dwTimeCaptured = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
};

using CaptureFrameCallback = std::function<void(const VIDEOHDR* header)>;

// The live preview child that the capture shows in its parent: the last frame at its own size on
// black. Frames arrive from the device's thread; painting happens on the UI thread.
class CCapturePreview : public QWidget
{
    Q_OBJECT

public:
    explicit CCapturePreview(QWidget* parent);
    // Any thread: keeps a copy of the bottom-up 24-bit frame and asks for a repaint.
    void SetFrame(const uint8_t* bgrBottomUp, int width, int height);
    QImage LastFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable std::mutex m_mutex;
    QImage m_frame; // guarded by m_mutex
};

// The capture driver wrapper: connects the driver the VideoDriver setting names (a camera, or the
// test pattern when it names none or the camera cannot be opened), negotiates the frame size,
// shows the live preview in a child window and streams every frame to a frame callback as
// bottom-up 24-bit RGB, converting 4:2:0 frames on the way.
//
// One capture is active in the process at a time. Create, Move and Destroy run on the UI thread;
// the frame callback runs on the device's thread under g_captureLock, which Destroy also takes, so
// no callback runs on a destroyed capture.
class CVideoCapture
{
public:
    CVideoCapture();
    ~CVideoCapture();
    CVideoCapture(const CVideoCapture&) = delete;
    CVideoCapture& operator=(const CVideoCapture&) = delete;

    void SetFrameRate(int fps);
    int FrameRate() const { return m_frameRate; }
    // Set by the video setting dialog: the next connect shows our own dialog over the device's
    // formats or over its controls.
    void SetShowFormatDialog(bool on) { m_showFormatDialog = on; }
    void SetShowSourceDialog(bool on) { m_showSourceDialog = on; }

    // False when another capture is active, or when no device would stream.
    bool Create(QWidget* parent, QRect rect, int driverIndex, CaptureFrameCallback callback);
    void Move(QRect rect);
    // The negotiated size; (0, 0) when not connected.
    QSize GetFrameSize() const;
    void Destroy();

    bool IsConnected() const { return m_connected.load(); }
    int DriverIndex() const { return m_driverIndex; }
    bool UsesTestPattern() const { return m_testPattern; }
    std::string DriverName() const { return m_driverName; }
    CCapturePreview* Window() const { return m_window.data(); }

    // The stream callback of the active capture (device thread): 24-bit frames of exactly
    // width x height x 3 bytes pass unconverted, frames of at least a 4:2:0 frame's size are
    // converted, shorter ones are dropped.
    static void OnVideoStream(const VIDEOHDR* header);

    // Which dialogs run during connect; tests replace them. They get the device and may change its
    // preferred layout or its controls.
    using DeviceDialog = std::function<void(QWidget* parent, IVideoDevice& device, uint32_t& preferredFourCC)>;
    static void SetDialogsForTests(DeviceDialog format, DeviceDialog source);

private:
    bool Connect(int driverIndex, QRect rect);
    // Device thread: brings a device frame to the layouts OnVideoStream takes.
    void OnDeviceFrame(const uint8_t* data, size_t length, uint32_t fourcc, int width, int height);

    QPointer<CCapturePreview> m_window;
    QWidget* m_parent = nullptr;
    CaptureFrameCallback m_callback;
    std::unique_ptr<IVideoDevice> m_device;
    bool m_showFormatDialog = false;
    bool m_showSourceDialog = false;
    int m_frameRate = 30;
    int m_driverIndex = 0;
    bool m_testPattern = false;
    std::string m_driverName;
    uint32_t m_preferredFourCC = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    // Device thread only.
    std::vector<uint8_t> m_convert;
    std::vector<uint8_t> m_rgb;
    void* m_jpeg = nullptr;
};

// The capture whose driver is connected, or none; and the lock of its stream callback.
extern std::atomic<CVideoCapture*> g_activeCapture;
extern std::mutex g_captureLock;
