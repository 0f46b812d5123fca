#include "media/VideoCaptureWnd.h"

#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"
#include "media/VideoFramePacket.h"
#include "media/VideoHost.h"
#include "platform/desktop/MessageBox.h"
#include "platform/jpeg/Jpeg.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr CourseChunkType kChunkSentVideo = MakeChunkType("VIDO");
constexpr size_t kPacketHeadSize = CommandHeader::kSize + kVideoFrameHeaderSize;

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CVideoCaptureWnd::CVideoCaptureWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoCaptureWnd"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetTimer(kStatisticsTimer, kStatisticsMs);
    m_statFormat = LangQString("Video:Frame:%dfps Flux:%d kbps Size:%d*%d User:%d");
}

CVideoCaptureWnd::~CVideoCaptureWnd()
{
    CloseCapture();
    StopThreads();
}

// ---- capture ----

QRect CVideoCaptureWnd::CenteredPreview() const
{
    return QRect((width() - m_size.width()) / 2, (height() - m_size.height()) / 2, m_size.width(), m_size.height());
}

bool CVideoCaptureWnd::OpenCapture()
{
    if (!m_captureOpen.load()) {
        CClientEnv& env = VideoHost().Env();
        m_codec = static_cast<uint8_t>(env.VideoCompressionStyle);
        m_fps = env.VideoFPS;
        m_quality = env.VideoQuality;
        // The conversions want a width of four and an even height.
        m_size = QSize(std::max(16, env.VideoWidth) & ~3, std::max(16, env.VideoHeight) & ~1);
        CreateCapture();
        update();
    }
    return m_captureOpen.load();
}

bool CVideoCaptureWnd::CreateCapture()
{
    m_previewRect = CenteredPreview();
    m_capture.SetFrameRate(m_fps);
    if (!m_capture.Create(this, m_previewRect, VideoHost().Env().VideoDriver,
                          [this](const VIDEOHDR* header) { OnFrameCaptured(header); }))
        return false;
    // The device may have taken another size: frames are encoded at the size it delivers.
    const QSize got = m_capture.GetFrameSize();
    if (got.width() > 0 && got.height() > 0)
        m_size = got;
    m_captureOpen.store(true);
    if (QWidget* preview = m_capture.Window())
        preview->setToolTip(LangQString("Video capture window"));
    return true;
}

void CVideoCaptureWnd::CloseCapture()
{
    if (!m_captureOpen.load())
        return;
    if (m_threadsRunning.load())
        StopCast();
    m_captureOpen.store(false);
    m_capture.Destroy();
    StopThreads();
    if (parentWidget())
        parentWidget()->update();
    update();
}

void CVideoCaptureWnd::OnFrameCaptured(const VIDEOHDR* header)
{
    if (m_paused.load() || m_recipientCount.load() == 0 || !header || !header->lpData)
        return;
    const size_t expected = size_t(m_size.width()) * size_t(m_size.height()) * 3;
    if (header->dwBufferLength != expected)
        return;
    {
        std::lock_guard lk(m_captureMutex);
        if (m_captureQueue.size() < size_t(std::max(1, m_queueLimit)))
            m_captureQueue.emplace_back(header->lpData, header->lpData + expected);
    }
    m_captureEvent.Set();
}

// ---- casting ----

bool CVideoCaptureWnd::StartThreads(bool fromStartCast)
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    if (env.ReceiveProtocol == 0 && (fromStartCast || m_peerPort != 0)) {
        if (!host.OpenVideoLinks()) {
            LangMessageBox(host.MainWindow(), "Failed to connect the server!", "Information",
                           MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    m_queueLimit = std::max(1, env.CompressBufSize);
    m_bandwidth = env.VideoBandWidth;
    m_sendHeader = env.SendMpg4Head != 0;
    m_threadsRunning.store(true);
    bool started = true;
    if (m_codec == VideoCodecH263) {
        started = m_h263.Start(m_fps, std::min(m_quality, 80), m_size.width(), m_size.height());
    } else if (m_codec == VideoCodecMp42) {
        if (fromStartCast)
            m_compressor.Close();
        m_compressor.SetSendHeader(m_sendHeader);
        started = m_compressor.Open(kFourCCMP42, uint32_t(m_size.width()), uint32_t(m_size.height()), 1, m_quality);
    }
    if (!started) {
        m_threadsRunning.store(false);
        if (env.ReceiveProtocol == 0)
            host.CloseVideoLinks();
        return false;
    }
    m_captureEvent.Reset();
    m_sendEvent.Reset();
    m_headerDue.store(false);
    m_sendThread.Start([this] { SendThread(); });
    m_encodeThread.Start([this] { EncodeThread(); });
    return true;
}

void CVideoCaptureWnd::StopThreads()
{
    if (!m_threadsRunning.load())
        return;
    m_threadsRunning.store(false);
    m_captureEvent.Set();
    m_sendEvent.Set();
    m_h263.Wake();
    // A worker that has not ended in 3 s is waited for further: it still uses this object.
    if (!WaitThreadOrTerminate(&m_encodeThread, 3000))
        m_encodeThread.Wait(0xFFFFFFFF);
    if (!WaitThreadOrTerminate(&m_sendThread, 3000))
        m_sendThread.Wait(0xFFFFFFFF);
    if (m_codec == VideoCodecH263)
        m_h263.End();
    else if (m_codec == VideoCodecMp42)
        m_compressor.Close();
    if (VideoHost().Env().ReceiveProtocol == 0)
        VideoHost().CloseVideoLinks();
    m_peerPort = 0;
    m_statFrames.store(0);
    m_statBytes.store(0);
    {
        std::lock_guard lk(m_captureMutex);
        m_captureQueue.clear();
    }
    std::lock_guard lk(m_sendMutex);
    m_sendQueue.clear();
}

void CVideoCaptureWnd::SendToGroup(uint32_t word)
{
    std::vector<uint8_t> packet;
    AppendGroupHeader(packet, m_groupId, word);
    VideoHost().SendSession(packet);
}

int CVideoCaptureWnd::StartCast(const std::vector<uint32_t>& ids, int)
{
    if (m_paused.load() || !OpenCapture())
        return 0;
    if (!m_threadsRunning.load() && !StartThreads(true))
        return 0;
    IVideoHost& host = VideoHost();
    if (m_viewerGroup) {
        std::lock_guard lk(m_recipientsMutex);
        m_recipients.clear();
        m_recipientCount.store(0);
        m_viewerGroup = false;
        host.DeleteGroup(m_groupId);
    }
    const uint32_t own = host.Env().m_self.id;
    m_groupId = VideoViewersGroup(own);
    std::vector<uint32_t> list = ids;
    if (auto it = std::find(list.begin(), list.end(), own); it != list.end())
        list.erase(it);
    std::vector<uint32_t> recipients;
    {
        std::lock_guard lk(m_recipientsMutex);
        m_recipients.insert(m_recipients.end(), list.begin(), list.end());
        m_recipientCount.store(m_recipients.size());
        recipients = m_recipients;
    }
    m_viewerGroup = true;
    host.CreateGroup(m_groupId, recipients);
    m_casting.store(true);
    SendToGroup(kCmdVideoCastStarted);
    return 1;
}

void CVideoCaptureWnd::SetViewerAddress(uint32_t address, uint16_t port)
{
    m_peerAddress = address;
    m_peerPort = port;
}

int CVideoCaptureWnd::StartCastToUser(uint32_t userId)
{
    if (m_paused.load() || !OpenCapture())
        return 0;
    if (IsViewer(userId))
        return 1;
    if (!m_threadsRunning.load() && !StartThreads(false))
        return 0;
    IVideoHost& host = VideoHost();
    {
        std::lock_guard lk(m_recipientsMutex);
        m_recipients.push_back(userId);
        m_recipientCount.store(m_recipients.size());
    }
    const uint32_t ids[] = {userId};
    if (!m_viewerGroup) {
        m_groupId = VideoViewersGroup(host.Env().m_self.id);
        m_viewerGroup = true;
        host.CreateGroup(m_groupId, Recipients());
    } else {
        host.AddGroupMembers(m_groupId, ids);
    }
    // A viewer who comes in mid-stream gets a stream header with the next frame.
    m_headerDue.store(true);
    return 1;
}

void CVideoCaptureWnd::AddViewer(uint32_t userId)
{
    if (!m_casting.load() && !IsViewer(userId))
        return;
    IVideoHost& host = VideoHost();
    std::vector<uint8_t> packet;
    AppendUserHeader(packet, userId, kCmdVideoCastStarted);
    host.SendSession(packet);
    const uint32_t ids[] = {userId};
    host.AddGroupMembers(m_groupId, ids);
    m_headerDue.store(true);
}

void CVideoCaptureWnd::RemoveViewer(int32_t userId)
{
    IVideoHost& host = VideoHost();
    bool empty = false;
    if (userId == -1) {
        std::lock_guard lk(m_recipientsMutex);
        m_recipients.clear();
        m_recipientCount.store(0);
        empty = true;
    } else {
        const auto id = static_cast<uint32_t>(userId);
        bool removed = false;
        {
            std::lock_guard lk(m_recipientsMutex);
            if (auto it = std::find(m_recipients.begin(), m_recipients.end(), id); it != m_recipients.end()) {
                m_recipients.erase(it);
                removed = true;
            }
            m_recipientCount.store(m_recipients.size());
            empty = m_recipients.empty();
        }
        if (removed) {
            const uint32_t ids[] = {id};
            host.RemoveGroupMembers(m_groupId, ids);
        } else {
            return;
        }
    }
    if (empty && m_viewerGroup) {
        m_viewerGroup = false;
        host.DeleteGroup(m_groupId);
    }
}

void CVideoCaptureWnd::TogglePause()
{
    const bool pausing = !m_paused.load();
    m_paused.store(pausing);
    if (pausing) {
        SendToGroup(kCmdWatchVideoPaused);
        StopCast();
    }
}

void CVideoCaptureWnd::StopCast()
{
    m_peerPort = 0;
    m_statFrames.store(0);
    m_statBytes.store(0);
    if (!m_casting.load() && m_recipientCount.load() == 0)
        return;
    IVideoHost& host = VideoHost();
    SendToGroup(kCmdVideoCastStopped);
    if (m_viewerGroup) {
        m_viewerGroup = false;
        host.DeleteGroup(m_groupId);
    }
    m_casting.store(false);
    {
        std::lock_guard lk(m_recipientsMutex);
        m_recipients.clear();
        m_recipientCount.store(0);
    }
    StopThreads();
}

bool CVideoCaptureWnd::IsSending() const
{
    return !m_paused.load() && m_recipientCount.load() > 0;
}

bool CVideoCaptureWnd::IsViewer(uint32_t userId) const
{
    std::lock_guard lk(m_recipientsMutex);
    return std::find(m_recipients.begin(), m_recipients.end(), userId) != m_recipients.end();
}

std::vector<uint32_t> CVideoCaptureWnd::Recipients() const
{
    std::lock_guard lk(m_recipientsMutex);
    return m_recipients;
}

// ---- workers ----

std::vector<uint8_t> CVideoCaptureWnd::PacketHead(size_t reserve) const
{
    std::vector<uint8_t> packet;
    packet.reserve(kPacketHeadSize + reserve);
    AppendGroupHeader(packet, m_groupId, kCmdVideoFrame);
    ByteWriter w(kVideoFrameHeaderSize);
    WriteVideoFrameHeader(w, m_codec, static_cast<uint16_t>(m_size.width()), static_cast<uint16_t>(m_size.height()));
    packet.insert(packet.end(), w.Buffer().begin(), w.Buffer().end());
    return packet;
}

void CVideoCaptureWnd::QueuePacket(std::vector<uint8_t> packet)
{
    {
        std::lock_guard lk(m_sendMutex);
        m_sendQueue.push_back(std::move(packet));
    }
    m_sendEvent.Set();
}

void CVideoCaptureWnd::EncodeThread()
{
    int64_t lastSent = NowMs();
    int64_t carry = 0;
    uint32_t packets = 0;
    const size_t frameBytes = size_t(m_size.width()) * size_t(m_size.height()) * 3;
    std::vector<uint8_t> payload;
    while (m_threadsRunning.load()) {
        if (!m_captureEvent.Wait(1000))
            continue;
        std::vector<uint8_t> frame;
        {
            std::lock_guard lk(m_captureMutex);
            if (m_captureQueue.empty()) {
                m_captureEvent.Reset();
                continue;
            }
            frame = std::move(m_captureQueue.front());
            m_captureQueue.pop_front();
            if (!m_captureQueue.empty())
                m_captureEvent.Set();
        }
        if (frame.size() != frameBytes || !m_threadsRunning.load())
            continue;
        if (m_codec == VideoCodecH263) {
            // The coder keeps the frame rate itself; the send thread collects its packets.
            m_h263.Put(frame.data());
            continue;
        }
        const int64_t interval = m_fps > 0 ? 1000 / m_fps : 0;
        bool room;
        {
            std::lock_guard lk(m_sendMutex);
            room = m_sendQueue.size() <= size_t(m_queueLimit);
        }
        if (carry > 2000)
            carry = 0;
        const int64_t now = NowMs();
        if (now - lastSent + carry < interval || !room)
            continue; // skipped: too early, or the sender is behind
        carry = std::max<int64_t>(0, now - lastSent + carry - interval);
        lastSent = now;
        int n = 0;
        if (m_codec == VideoCodecJpeg) {
            payload.resize(CJpeg::MaxJpegSize(unsigned(m_size.width()), unsigned(m_size.height())));
            n = CJpeg::RGB2Jpeg(payload.data(), frame.data(), unsigned(m_size.width()), unsigned(m_size.height()), 1,
                                std::clamp(m_quality, 1, 100), payload.size());
        } else if (m_codec == VideoCodecMp42) {
            ++packets;
            // With SendMpg4Head the stored header goes out besides the frames: for a viewer who
            // just joined, and every 30th packet for anyone who missed it.
            const bool due = m_headerDue.exchange(false);
            if (m_sendHeader && m_compressor.StreamHeaderLength() > 0 && (due || packets % kHeaderRepeat == 0)) {
                std::vector<uint8_t> header = PacketHead(m_compressor.StreamHeaderLength());
                const size_t at = header.size();
                header.resize(at + m_compressor.StreamHeaderLength());
                if (m_compressor.GetStreamHeader(header.data() + at, header.size() - at) > 0)
                    QueuePacket(std::move(header));
            }
            payload.resize(m_compressor.MaxPacketSize());
            n = m_compressor.Compress(frame.data(), payload.data(), payload.size());
        }
        // A frame that failed to encode is not sent.
        if (n <= 0)
            continue;
        std::vector<uint8_t> packet = PacketHead(size_t(n));
        packet.insert(packet.end(), payload.begin(), payload.begin() + n);
        QueuePacket(std::move(packet));
    }
}

void CVideoCaptureWnd::SendPacket(const std::vector<uint8_t>& packet)
{
    IVideoHost& host = VideoHost();
    host.SendMedia(packet, m_bandwidth);
    if (ICourseChunkWriter* recorder = host.Recorder(); recorder && recorder->IsRecording())
        recorder->WriteChunk(kChunkSentVideo, packet.data() + CommandHeader::kSize,
                             static_cast<uint32_t>(packet.size() - CommandHeader::kSize));
    m_statFrames.fetch_add(1);
    m_statBytes.fetch_add(packet.size());
    m_sentPackets.fetch_add(1);
    // A short breath after each packet, so the network is not flooded.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void CVideoCaptureWnd::SendThread()
{
    std::vector<uint8_t> coded;
    while (m_threadsRunning.load()) {
        if (m_codec == VideoCodecH263) {
            if (!m_h263.Get(coded, 500) || coded.empty())
                continue;
            std::vector<uint8_t> packet = PacketHead(coded.size());
            packet.insert(packet.end(), coded.begin(), coded.end());
            SendPacket(packet);
            continue;
        }
        if (!m_sendEvent.Wait(500))
            continue;
        std::vector<uint8_t> packet;
        {
            std::lock_guard lk(m_sendMutex);
            if (m_sendQueue.empty()) {
                m_sendEvent.Reset();
                continue;
            }
            packet = std::move(m_sendQueue.front());
            m_sendQueue.pop_front();
            if (!m_sendQueue.empty())
                m_sendEvent.Set();
        }
        if (packet.size() > kPacketHeadSize)
            SendPacket(packet);
    }
}

// ---- window ----

void CVideoCaptureWnd::OnTimer(UINT id)
{
    if (id == kStatisticsTimer)
        OnStatisticsTimer();
}

void CVideoCaptureWnd::OnStatisticsTimer()
{
    const uint32_t frames = m_statFrames.exchange(0);
    const uint64_t bytes = m_statBytes.exchange(0);
    QWidget* preview = m_capture.Window();
    if (!m_captureOpen.load() || !preview)
        return;
    QString text = m_statFormat;
    const int values[] = {int(frames / 2), int(bytes * 8 / 2000), m_size.width(), m_size.height(),
                          int(m_recipientCount.load())};
    for (int v : values) {
        const qsizetype at = text.indexOf(QStringLiteral("%d"));
        if (at < 0)
            break;
        text.replace(at, 2, QString::number(v));
    }
    preview->setToolTip(text);
}

void CVideoCaptureWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), Qt::black);
    const QImage& back = VideoHost().Env().m_videoBarBack;
    if (!m_captureOpen.load() && !back.isNull())
        dc.drawImage(rect(), back);
}

void CVideoCaptureWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_captureOpen.load())
        return;
    update();
    m_previewRect = CenteredPreview();
    m_capture.Move(m_previewRect);
}
