#pragma once

#include "controls/DlgBlackScreen.h"
#include "core/services/MediaServices.h"
#include "media/VideoPlayModel.h"
#include "platform/codec/H263Coder.h"
#include "platform/codec/VfwCodec.h"
#include "platform/codec/VideoFrameConvert.h"
#include "platform/framework/Event.h"
#include "platform/framework/MessageTarget.h"
#include "platform/framework/WorkerThread.h"
#include "platform/jpeg/BitmapInfo.h"
#include "platform/video/DDrawRenderer.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CZControlBarG;

// The window that receives, paces, decodes and shows the video of one remote member; each video
// bar hosts one. The main frame hands it every received frame of its member (PutFrame, on the
// receive thread); its own decode thread decodes and draws, at the mean arrival rate, shortening
// the interval as the queue grows. It asks the member to send, tells the member when it stops
// watching, keeps a statistics tooltip, stops by itself when the stream stalls, and goes full
// screen on a monitor of its own.
//
// Threads: PutFrame on the receive thread; the decode thread decodes and hands pictures to the UI
// thread; everything else on the UI thread. Locks: queue lock (the queue), decode lock (one
// packet's decode and draw, emptying the queue), render lock (full-screen draw and the switch);
// the decode lock is taken before the queue lock. Each window has its own decoders.
class CVideoPlayWnd : public QWidget, public CMessageTarget, public IVideoPlayWnd
{
    Q_OBJECT

public:
    static constexpr UINT kWatchdogTimer = 1;
    static constexpr UINT kWatchdogMs = 6000;
    static constexpr UINT kStatisticsTimer = 2;
    static constexpr UINT kStatisticsMs = 2000;
    // Packets kept waiting at most; older ones give way, so a stalled decoder cannot eat memory.
    static constexpr size_t kMaxQueuedPackets = 120;

    explicit CVideoPlayWnd(QWidget* parent = nullptr);
    ~CVideoPlayWnd() override;

    // OnCreate: timers, decoders, the decode thread, the tooltip and the hidden backdrop.
    bool Create();
    // OnDestroy: stops watching, ends the decode thread and the decoders.
    void Destroy();
    bool IsCreated() const { return m_created.load(); }

    // ---- IVideoPlayWnd ----
    int IsEnlarged() const override { return m_fullScreen.load() ? 1 : 0; }
    void StopWatch() override;

    void SetPlaying(bool on, uint32_t userId);
    void RequestWatch(uint32_t userId, bool send);
    bool PutFrame(const uint8_t* data, int length, uint32_t senderId);
    void ToggleFullScreen();
    void SetAutoStop(bool on) { m_autoStop.store(on); }
    // The bar whose caption goes back to "Video" when the watch ends (its parent bar).
    void SetBar(CZControlBarG* bar) { m_bar = bar; }

    uint32_t WatchedUser() const { return m_userId.load(); }
    bool IsPlaying() const { return m_playing.load(); }
    bool IsStarted() const { return m_started.load(); }
    bool IsFullScreen() const { return m_fullScreen.load(); }
    int32_t PlayInterval() const { return m_playInterval.load(); }
    size_t QueuedPackets() const;
    // The last picture shown windowed, top row first, and how many were shown since creation.
    QImage ShownFrame() const;
    uint32_t ShownCount() const { return m_shownCount.load(); }
    QRect DestinationRect() const;
    QSize FrameSize() const;
    CDlgBlackScreen& Backdrop() { return m_backdrop; }
    CDDrawRenderer& Renderer() { return m_renderer; }
    const CVideoWatchdog& Watchdog() const { return m_watchdog; }

    // The timers' handlers (public for tests).
    void OnWatchdogTimer();
    void OnStatisticsTimer();

    // The play window that holds full screen on the primary monitor, or none.
    static CVideoPlayWnd* FullScreenWindow();

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void OnTimer(UINT id) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A picture the decode thread writes and the window paints: 32-bit rows with the room the
    // decoders need past their end, painted through a QImage over the same memory (never written
    // through it, so it never detaches).
    class CPicture
    {
    public:
        // Keeps the memory when the size stays.
        void Resize(int width, int height);
        void Clear();
        bool IsNull() const { return m_image.isNull(); }
        const QImage& Image() const { return m_image; }
        const VideoPicture& Target() const { return m_target; }

    private:
        std::unique_ptr<uint8_t[]> m_bits;
        QImage m_image;
        VideoPicture m_target;
    };

    void DecodeThread();
    void Reset();
    void EmptyQueue();
    // Decode thread, under the decode lock: the packet's size becomes the frame size; false when
    // there is no buffer for it.
    bool SetFrameSize(int width, int height, uint8_t codec, bool* moved);
    // Decodes into the back picture, or for full screen into the bottom-up RGB buffer.
    bool DecodePacket(const std::vector<uint8_t>& packet, bool fullScreen);
    void ShowDecodedFrame(bool moved, bool decodedForFullScreen);
    void MarkWatched(uint32_t userId, bool watched);
    QString PlayToolTip() const;

    std::atomic<uint32_t> m_userId{0};
    std::atomic<bool> m_frameArrived{false};
    std::atomic<bool> m_run{true};
    std::atomic<bool> m_fullScreen{false};
    std::atomic<bool> m_fullScreenBusy{false};
    std::atomic<bool> m_created{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_autoStop{false};

    // Decode lock: the frame header, the RGB buffer (full screen, JPEG), the back picture and the
    // decoders.
    mutable std::mutex m_decodeMutex;
    BitmapInfoHeader m_header;
    std::vector<uint8_t> m_rgb;
    CPicture m_back;
    // The header's size, read by the UI thread without the lock.
    std::atomic<int> m_frameWidth{0};
    std::atomic<int> m_frameHeight{0};
    CVfwDecompressor m_decompressor;
    CH263Decoder m_h263;

    // Queue lock.
    mutable std::mutex m_queueMutex;
    std::deque<std::vector<uint8_t>> m_queue;
    Event m_queueEvent{true};

    std::mutex m_renderMutex;
    CDDrawRenderer m_renderer;
    CDlgBlackScreen m_backdrop;

    // The picture the window shows and where it goes; painting holds the lock, so the decode
    // thread only ever writes the back picture.
    mutable std::mutex m_pictureMutex;
    CPicture m_front;
    QRect m_destRect;
    std::atomic<int> m_clientWidth{0};
    std::atomic<int> m_clientHeight{0};

    std::atomic<int32_t> m_playInterval{0};
    std::atomic<bool> m_started{false};
    std::atomic<int64_t> m_startTime{0};
    std::atomic<uint32_t> m_framesSinceStart{0};
    std::atomic<bool> m_shown{false};
    std::atomic<uint32_t> m_shownCount{0};
    std::atomic<uint32_t> m_statFrames{0};
    std::atomic<uint64_t> m_statBytes{0};
    QString m_statFormat;

    CVideoWatchdog m_watchdog;
    CZControlBarG* m_bar = nullptr;
    CWorkerThread m_decodeThread;
};
