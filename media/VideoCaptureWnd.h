#pragma once

#include "core/services/MediaServices.h"
#include "core/wire/Protocol.h"
#include "platform/codec/H263Coder.h"
#include "platform/codec/VfwCodec.h"
#include "platform/framework/Event.h"
#include "platform/framework/MessageTarget.h"
#include "platform/framework/WorkerThread.h"
#include "platform/video/VideoCapture.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// The own camera in the own-video pane, and the sender of its video: it opens the capture with
// the video settings, takes every captured frame, encodes frames at the configured rate and sends
// them as video frames behind a group header to the viewer group on the server (by UDP, or on the
// two video links in TCP mode). Video goes out as a cast to chosen members, or to a member who
// asked to watch. While a lesson is recorded each sent frame is written to it too.
//
// Threads: the UI thread (every operation), the capture device's thread (OnFrameCaptured), the
// encode thread and the send thread. The capture lock guards the capture queue, the send lock the
// send queue, the recipients lock the recipients; no code holds two of them. Both workers wait on
// their queue's event and are stopped by their flag, the events and a bounded wait.
class CVideoCaptureWnd : public QWidget, public CMessageTarget, public IVideoCaptureWnd
{
    Q_OBJECT

public:
    static constexpr UINT kStatisticsTimer = 1;
    static constexpr UINT kStatisticsMs = 2000;
    // An 'MP42' header goes out again every this many packets when SendMpg4Head is set.
    static constexpr uint32_t kHeaderRepeat = 30;

    explicit CVideoCaptureWnd(QWidget* parent = nullptr);
    ~CVideoCaptureWnd() override;

    // ---- IVideoCaptureWnd ----
    bool OpenCapture() override;
    void CloseCapture() override;
    bool IsCaptureOpen() const override { return m_captureOpen.load(); }
    int StartCast(const std::vector<uint32_t>& ids, int wholeClass) override;
    void SetViewerAddress(uint32_t address, uint16_t port) override;
    int StartCastToUser(uint32_t userId) override;
    void AddViewer(uint32_t userId) override;
    void RemoveViewer(int32_t userId) override;
    void StopCast() override;
    bool IsCastRunning() const override { return m_threadsRunning.load(); }
    bool IsCasting() const override { return m_casting.load(); }
    bool IsSending() const override;
    bool IsViewer(uint32_t userId) const override;
    void TogglePause() override;
    bool IsPaused() const override { return m_paused.load(); }

    // The frame callback given to the capture (device thread): copies the frame for the encoder.
    void OnFrameCaptured(const VIDEOHDR* header);

    std::vector<uint32_t> Recipients() const;
    GroupId ViewerGroup() const { return m_groupId; }
    bool HasViewerGroup() const { return m_viewerGroup; }
    QRect PreviewRect() const { return m_previewRect; }
    CVideoCapture& Capture() { return m_capture; }
    QSize CastSize() const { return m_size; }
    uint32_t SentPackets() const { return m_sentPackets.load(); }
    // The timer's handler (public for tests).
    void OnStatisticsTimer();

protected:
    void OnTimer(UINT id) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool CreateCapture();
    bool StartThreads(bool fromStartCast);
    void StopThreads();
    void EncodeThread();
    void SendThread();
    void QueuePacket(std::vector<uint8_t> packet);
    void SendPacket(const std::vector<uint8_t>& packet);
    std::vector<uint8_t> PacketHead(size_t reserve) const;
    void SendToGroup(uint32_t word);
    QRect CenteredPreview() const;

    std::atomic<bool> m_threadsRunning{false};
    std::atomic<bool> m_paused{false};
    bool m_viewerGroup = false;
    std::atomic<bool> m_captureOpen{false};
    std::atomic<bool> m_casting{false};
    QRect m_previewRect;

    mutable std::mutex m_recipientsMutex;
    std::vector<uint32_t> m_recipients; // guarded by m_recipientsMutex
    std::atomic<size_t> m_recipientCount{0};
    GroupId m_groupId = 0;

    CWorkerThread m_sendThread;
    CWorkerThread m_encodeThread;
    CVideoCapture m_capture;

    std::mutex m_captureMutex;
    std::deque<std::vector<uint8_t>> m_captureQueue;
    Event m_captureEvent{true};
    std::mutex m_sendMutex;
    std::deque<std::vector<uint8_t>> m_sendQueue;
    Event m_sendEvent{true};

    // Cast settings taken when the capture opens, and what the threads read while they run.
    uint8_t m_codec = 1;
    int m_fps = 10;
    int m_quality = 50;
    QSize m_size{176, 144};
    int m_queueLimit = 5;
    int m_bandwidth = 0;
    bool m_sendHeader = false;
    std::atomic<bool> m_headerDue{false};

    CVfwCompressor m_compressor;
    CH263Encoder m_h263;

    uint32_t m_peerAddress = 0;
    uint16_t m_peerPort = 0;

    std::atomic<uint32_t> m_statFrames{0};
    std::atomic<uint64_t> m_statBytes{0};
    std::atomic<uint32_t> m_sentPackets{0};
    QString m_statFormat;
};
