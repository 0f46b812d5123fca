#include "media/VideoPlayWnd.h"

#include "controls/ZControlBarG.h"
#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ExchangePeers.h"
#include "media/VideoFramePacket.h"
#include "media/VideoHost.h"
#include "platform/jpeg/Jpeg.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<CVideoPlayWnd*> g_fullScreenWnd{nullptr};

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Pictures handed over within a few milliseconds of each other, in this window or another, are
// painted together: one paint of their top-level window and one put on the screen for all of them,
// not one for every window and frame. The decode threads add to the list; only the first of a
// gathering wakes the UI thread, which paints the list kRepaintGatherMs later. A window has one
// entry at most, the union of what its pictures changed, and takes it out when it goes.
constexpr int kRepaintGatherMs = 8;

struct PendingRepaint
{
    QWidget* window;
    QRect rect;
    bool whole;
};

struct RepaintList
{
    std::mutex lock;
    std::vector<PendingRepaint> pending;
    // The application the pending list waits in; another one (made again) starts it afresh.
    QCoreApplication* app = nullptr;
};

RepaintList& Repaints()
{
    static RepaintList list;
    return list;
}

void RepaintGathered()
{
    std::vector<PendingRepaint> pending;
    {
        std::lock_guard lock(Repaints().lock);
        pending.swap(Repaints().pending);
    }
    // UI thread: no window goes while this runs.
    for (const PendingRepaint& r : pending) {
        if (r.whole)
            r.window->update();
        else
            r.window->update(r.rect);
    }
}

// The application's gathering timer; made again for an application made again. UI thread.
void StartGatherTimer()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(kRepaintGatherMs);
        QObject::connect(timer, &QTimer::timeout, timer, &RepaintGathered);
    }
    if (!timer->isActive())
        timer->start();
}

// Any thread.
void RepaintSoon(QWidget* window, const QRect& rect, bool whole)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    bool first = false;
    {
        RepaintList& list = Repaints();
        std::lock_guard lock(list.lock);
        if (list.app != app) {
            list.app = app;
            list.pending.clear();
        }
        first = list.pending.empty();
        // One entry a window, however many pictures it got while the UI thread was busy.
        const auto same = std::find_if(list.pending.begin(), list.pending.end(),
                                       [window](const PendingRepaint& r) { return r.window == window; });
        if (same == list.pending.end()) {
            list.pending.push_back({window, rect, whole});
        } else {
            same->whole = same->whole || whole;
            same->rect = same->rect.united(rect);
        }
    }
    if (first)
        QMetaObject::invokeMethod(app, &StartGatherTimer, Qt::QueuedConnection);
}

// UI thread, once the window's decode thread has ended.
void ForgetRepaints(QWidget* window)
{
    RepaintList& list = Repaints();
    std::lock_guard lock(list.lock);
    std::erase_if(list.pending, [window](const PendingRepaint& r) { return r.window == window; });
}

} // namespace

CVideoPlayWnd* CVideoPlayWnd::FullScreenWindow()
{
    return g_fullScreenWnd.load();
}

CVideoPlayWnd::CVideoPlayWnd(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoPlayWnd"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    m_header.biBitCount = 24;
    m_header.biCompression = BI_RGB;
}

CVideoPlayWnd::~CVideoPlayWnd()
{
    Destroy();
    StopWatch();
    ForgetRepaints(this);
}

bool CVideoPlayWnd::Create()
{
    if (m_created.load())
        return false;
    CClientEnv& env = VideoHost().Env();
    SetTimer(kWatchdogTimer, kWatchdogMs);
    SetTimer(kStatisticsTimer, kStatisticsMs);
    m_h263.Start();
    m_decompressor.SetSendHeader(env.SendMpg4Head != 0);
    m_decompressor.SetProgramDir(env.m_programDir);
    m_decompressor.Open(kFourCCMP42, 320, 240);
    m_clientWidth.store(width());
    m_clientHeight.store(height());
    m_run.store(true);
    m_created.store(true);
    m_decodeThread.Start([this] { DecodeThread(); });
    setToolTip(LangQString("Play video window"));
    m_statFormat = LangQString("Video:Frame:%dfps Flux:%d kbps Size:%d*%d");
    m_backdrop.Create(nullptr);
    m_backdrop.hide();
    return true;
}

void CVideoPlayWnd::Destroy()
{
    if (!m_created.load())
        return;
    {
        std::lock_guard dk(m_decodeMutex);
        m_decompressor.Close();
    }
    StopWatch();
    m_created.store(false);
    m_run.store(false);
    m_queueEvent.Set();
    // A decode thread that has not ended in 3 s is waited for further: it uses this object.
    if (!WaitThreadOrTerminate(&m_decodeThread, 3000))
        m_decodeThread.Wait(0xFFFFFFFF);
    m_h263.End();
    KillTimer(kWatchdogTimer);
    KillTimer(kStatisticsTimer);
    if (m_fullScreen.load()) {
        std::lock_guard rk(m_renderMutex);
        m_renderer.Cleanup();
        m_fullScreen.store(false);
    }
    m_backdrop.hide();
    CVideoPlayWnd* self = this;
    g_fullScreenWnd.compare_exchange_strong(self, nullptr);
}

// ---- watching ----

void CVideoPlayWnd::SetPlaying(bool on, uint32_t userId)
{
    m_userId.store(on ? userId : 0);
    m_playing.store(on);
}

void CVideoPlayWnd::MarkWatched(uint32_t userId, bool watched)
{
    if (userId == 0)
        return;
    IVideoHost& host = VideoHost();
    const bool found = host.Env().m_userList.UpdateUser(userId, [&](UserRecord& r) { r.watching = watched ? 1 : 0; });
    if (found) {
        const uint32_t ids[] = {userId};
        host.RefreshUsers(ids);
    }
}

void CVideoPlayWnd::RequestWatch(uint32_t userId, bool send)
{
    IVideoHost& host = VideoHost();
    if (send) {
        CClientEnv& env = host.Env();
        VideoWatchRequest q;
        q.width = static_cast<uint16_t>(env.VideoWidth);
        q.height = static_cast<uint16_t>(env.VideoHeight);
        q.codec = static_cast<uint8_t>(env.VideoCompressionStyle);
        q.fps = static_cast<uint8_t>(env.VideoFPS);
        q.quality = static_cast<uint8_t>(env.VideoQuality);
        if (env.Connect == 0) {
            q.address = host.LocalAddress();
            q.port = static_cast<uint16_t>(env.ListenPort);
        }
        std::vector<uint8_t> packet;
        AppendUserHeader(packet, userId, kCmdWatchVideoRequest);
        ByteWriter w(kVideoWatchRequestSize);
        WriteVideoWatchRequest(w, q);
        packet.insert(packet.end(), w.Buffer().begin(), w.Buffer().end());
        host.SendSession(packet);
        MarkWatched(userId, true);
        // The member's answers of the watch exchange are taken from it from now on.
        ExchangePeers().Open(Exchange::VideoWatch, userId);
    }
    m_started.store(false);
    m_framesSinceStart.store(0);
}

void CVideoPlayWnd::StopWatch()
{
    if (!m_created.load() || !m_playing.load())
        return;
    const uint32_t user = m_userId.load();
    IVideoHost& host = VideoHost();
    // A replayed lesson (user 0) has nobody to tell.
    if (user != 0) {
        std::vector<uint8_t> packet;
        AppendUserHeader(packet, user, kCmdWatchVideoStop);
        host.SendSession(packet);
        host.DeleteUdpUser(user);
        MarkWatched(user, false);
        ExchangePeers().Close(Exchange::VideoWatch, user);
    }
    Reset();
    if (m_bar)
        m_bar->PostMessage(WM_RESETBARCAPTION, 0, 0);
}

void CVideoPlayWnd::Reset()
{
    if (!m_playing.load() || !m_created.load())
        return;
    m_started.store(false);
    m_framesSinceStart.store(0);
    SetPlaying(false, 0);
    m_shown.store(false);
    EmptyQueue();
    {
        std::lock_guard dk(m_decodeMutex);
        m_decompressor.Close();
    }
    m_statFrames.store(0);
    m_statBytes.store(0);
    setToolTip(LangQString("Play video window"));
    if (m_fullScreen.load())
        ToggleFullScreen();
    {
        std::lock_guard pk(m_pictureMutex);
        m_front.Clear();
    }
    update();
}

void CVideoPlayWnd::EmptyQueue()
{
    std::lock_guard dk(m_decodeMutex);
    std::lock_guard qk(m_queueMutex);
    m_queue.clear();
    m_header.biWidth = 0;
    m_header.biHeight = 0;
    m_header.biSizeImage = 0;
    m_frameWidth.store(0);
    m_frameHeight.store(0);
    m_rgb.clear();
    m_rgb.shrink_to_fit();
    m_back.Clear();
    m_h263.Reset();
}

size_t CVideoPlayWnd::QueuedPackets() const
{
    std::lock_guard qk(m_queueMutex);
    return m_queue.size();
}

// ---- receive thread ----

bool CVideoPlayWnd::PutFrame(const uint8_t* data, int length, uint32_t senderId)
{
    if (!m_created.load() || !m_playing.load() || !data || length <= 0)
        return false;
    if (senderId != 0xFFFFFFFFu && senderId != m_userId.load())
        return false;
    // Counted before the checks: the statistics and the mean interval see every packet.
    m_statFrames.fetch_add(1);
    m_statBytes.fetch_add(uint64_t(length));
    m_frameArrived.store(true);
    const int64_t now = NowMs();
    if (!m_started.load()) {
        m_started.store(true);
        m_startTime.store(now);
        m_framesSinceStart.store(0);
        QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
    }
    const uint32_t frames = m_framesSinceStart.fetch_add(1) + 1;
    int32_t interval = static_cast<int32_t>(uint64_t(now - m_startTime.load()) / frames);

    const std::optional<VideoFrameInfo> info = ParseVideoFrame(data, size_t(length));
    if (!info)
        return false;
    if (info->codec == VideoCodecH263)
        m_h263.Put(info->payload, info->payloadLength);
    {
        std::lock_guard qk(m_queueMutex);
        if (m_queue.size() >= kMaxQueuedPackets)
            m_queue.pop_front();
        m_queue.emplace_back(data, data + length);
        const int n = static_cast<int>(m_queue.size());
        interval = AdaptPlayInterval(interval, n, std::max(1, VideoHost().Env().RcvBufSize));
        m_playInterval.store(interval);
        m_queueEvent.Set();
    }
    return true;
}

// ---- decode thread ----

bool CVideoPlayWnd::SetFrameSize(int width, int height, uint8_t codec, bool* moved)
{
    const int cw = m_clientWidth.load();
    const int ch = m_clientHeight.load();
    const QRect dest((cw - width) / 2, (ch - height) / 2, width, height);
    {
        std::lock_guard pk(m_pictureMutex);
        *moved = dest != m_destRect;
        m_destRect = dest;
    }
    if (width != m_header.biWidth || height != m_header.biHeight || m_rgb.empty()) {
        m_header.biWidth = width;
        m_header.biHeight = height;
        m_header.biSizeImage = uint32_t(width) * uint32_t(height) * 3;
        m_frameWidth.store(width);
        m_frameHeight.store(height);
        // Room for the JPEG decoder's slack; the size is bounded by the packet checks.
        m_rgb.assign(size_t(m_header.biSizeImage) + CJpeg::kDecodeSlack, 0);
    }
    m_back.Resize(width, height);
    if (codec == VideoCodecMp42 && !m_decompressor.IsOpen())
        m_decompressor.Open(kFourCCMP42, uint32_t(width), uint32_t(height));
    return !m_rgb.empty();
}

bool CVideoPlayWnd::DecodePacket(const std::vector<uint8_t>& packet, bool fullScreen)
{
    VideoFrameInfo info;
    if (!PeekVideoFrame(packet.data(), packet.size(), &info))
        return false;
    // Windowed, the decoders write straight into the picture the window paints; the renderer of
    // full screen takes the bottom-up frame.
    const VideoPicture& picture = m_back.Target();
    switch (info.codec) {
    case VideoCodecH263:
        return fullScreen ? m_h263.Get(m_rgb.data(), info.width, info.height) : m_h263.Get(picture);
    case VideoCodecJpeg:
        if (info.payloadLength == 0 ||
            CJpeg::Jpeg2RGB(info.payload, static_cast<int>(info.payloadLength), &m_header, m_rgb.data()) == 0)
            return false;
        if (!fullScreen)
            CopyBgrBottomUpToPicture(m_rgb.data(), picture);
        return true;
    case VideoCodecMp42:
        if (info.payloadLength == 0)
            return false;
        if (fullScreen)
            return m_decompressor.Decompress(info.payload, static_cast<int>(info.payloadLength), info.width,
                                             info.height, m_rgb.data(), uint32_t(m_header.biWidth),
                                             uint32_t(m_header.biHeight)) > 0;
        return m_decompressor.DecompressToPicture(info.payload, static_cast<int>(info.payloadLength), info.width,
                                                  info.height, picture);
    default:
        return false;
    }
}

void CVideoPlayWnd::DecodeThread()
{
    int64_t lastShown = NowMs();
    const int catchUpAt = std::max(1, VideoHost().Env().DecompressBufSize);
    while (m_run.load()) {
        if (!m_queueEvent.Wait(1000))
            continue;
        std::vector<uint8_t> packet;
        {
            std::lock_guard qk(m_queueMutex);
            if (m_queue.empty()) {
                m_queueEvent.Reset();
                continue;
            }
            packet = std::move(m_queue.front());
            m_queue.pop_front();
            if (!m_queue.empty())
                m_queueEvent.Set();
        }
        std::unique_lock dk(m_decodeMutex);
        if (!m_playing.load())
            continue;
        VideoFrameInfo info;
        if (!PeekVideoFrame(packet.data(), packet.size(), &info))
            continue;
        bool moved = false;
        if (!SetFrameSize(info.width, info.height, info.codec, &moved)) {
            dk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const int32_t wait = PlayWaitMs(m_playInterval.load(), NowMs() - lastShown);
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        lastShown = NowMs();

        const bool fullScreen = m_fullScreen.load();
        bool shown = DecodePacket(packet, fullScreen);
        if (shown && info.codec == VideoCodecMp42) {
            // Catching up: a few waiting frames go through the decoder without being drawn, so the
            // delay stays bounded and the stream stays whole.
            std::lock_guard qk(m_queueMutex);
            if (m_queue.size() >= size_t(catchUpAt)) {
                for (int i = 0; i < std::min(catchUpAt, 3) && !m_queue.empty(); ++i) {
                    VideoFrameInfo next;
                    const std::vector<uint8_t>& head = m_queue.front();
                    // Another codec or size ends the catch-up; that packet is decoded in its turn.
                    if (!PeekVideoFrame(head.data(), head.size(), &next) || next.codec != VideoCodecMp42 ||
                        next.width != info.width || next.height != info.height)
                        break;
                    std::vector<uint8_t> skipped = std::move(m_queue.front());
                    m_queue.pop_front();
                    DecodePacket(skipped, fullScreen);
                }
            }
        }
        if (shown && !m_fullScreenBusy.load())
            ShowDecodedFrame(moved, fullScreen);
        else if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CVideoPlayWnd::ShowDecodedFrame(bool moved, bool decodedForFullScreen)
{
    if (!m_shown.exchange(true))
        moved = true; // the first frame: the whole window is painted again
    m_shownCount.fetch_add(1);
    if (decodedForFullScreen) {
        if (m_fullScreen.load()) {
            std::lock_guard rk(m_renderMutex);
            m_renderer.DrawFrame(m_rgb.data());
            return;
        }
        // Full screen ended meanwhile: the window shows the frame.
        CopyBgrBottomUpToPicture(m_rgb.data(), m_back.Target());
    }
    QRect dest;
    {
        std::lock_guard pk(m_pictureMutex);
        std::swap(m_front, m_back);
        dest = m_destRect;
    }
    // Only the picture's own rectangle is painted again, unless it moved.
    RepaintSoon(this, dest, moved);
}

QImage CVideoPlayWnd::ShownFrame() const
{
    // A copy of its own: the memory is written again two frames later.
    std::lock_guard pk(m_pictureMutex);
    return m_front.Image().copy();
}

QRect CVideoPlayWnd::DestinationRect() const
{
    std::lock_guard pk(m_pictureMutex);
    return m_destRect;
}

QSize CVideoPlayWnd::FrameSize() const
{
    // Not under the decode lock: the decode thread holds it through its pacing sleep, and the UI
    // thread's statistics would wait for it.
    return QSize(m_frameWidth.load(), m_frameHeight.load());
}

// ---- UI thread ----

void CVideoPlayWnd::paintEvent(QPaintEvent* event)
{
    QPainter dc(this);
    {
        std::lock_guard pk(m_pictureMutex);
        if (m_playing.load() && m_shown.load() && !m_front.IsNull()) {
            const QRect dest(m_destRect.topLeft(), m_front.Image().size());
            for (const QRect& r : event->region().subtracted(dest))
                dc.fillRect(r, Qt::black);
            dc.drawImage(dest.topLeft(), m_front.Image());
            return;
        }
    }
    dc.fillRect(rect(), Qt::black);
    const QImage& back = VideoHost().Env().m_videoBarBack;
    if (!back.isNull()) {
        dc.setRenderHint(QPainter::SmoothPixmapTransform, false);
        dc.drawImage(rect(), back);
    }
}

void CVideoPlayWnd::CPicture::Resize(int width, int height)
{
    if (!m_image.isNull() && m_target.width == width && m_target.height == height)
        return;
    Clear();
    if (width <= 0 || height <= 0)
        return;
    m_target.width = width;
    m_target.height = height;
    m_target.stride = VideoPicture::StrideFor(width);
    const size_t bytes = size_t(m_target.stride) * size_t(height);
    m_bits = std::make_unique<uint8_t[]>(bytes);
    m_target.bits = m_bits.get();
    // Read-only to Qt: anything that would write through the image copies it first.
    m_image = QImage(static_cast<const uchar*>(m_bits.get()), width, height, m_target.stride, QImage::Format_RGB32);
}

void CVideoPlayWnd::CPicture::Clear()
{
    m_image = QImage();
    m_bits.reset();
    m_target = VideoPicture();
}

void CVideoPlayWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_clientWidth.store(width());
    m_clientHeight.store(height());
    setToolTip(toolTip());
    update();
}

void CVideoPlayWnd::OnTimer(UINT id)
{
    if (id == kWatchdogTimer)
        OnWatchdogTimer();
    else if (id == kStatisticsTimer)
        OnStatisticsTimer();
}

void CVideoPlayWnd::OnWatchdogTimer()
{
    bool arrived = m_frameArrived.load();
    const bool parentVisible = m_bar ? m_bar->isVisible() : isVisible();
    const CVideoWatchdog::Tick tick = m_watchdog.OnTimer(arrived, parentVisible, VideoHost().IsMainMinimised(),
                                                         m_fullScreen.load(), m_autoStop.load());
    m_frameArrived.store(arrived);
    if (tick.removeMonitored)
        MediaServices().RemoveMonitoredId(m_userId.load());
    if (tick.stop)
        StopWatch();
}

void CVideoPlayWnd::OnStatisticsTimer()
{
    const uint32_t frames = m_statFrames.exchange(0);
    const uint64_t bytes = m_statBytes.exchange(0);
    if (!m_playing.load())
        return;
    const VideoRates rates = VideoRatesOfPeriod(frames, bytes);
    const QSize size = FrameSize();
    QString text = m_statFormat;
    text.replace(text.indexOf(QStringLiteral("%d")), 2, QString::number(rates.fps));
    text.replace(text.indexOf(QStringLiteral("%d")), 2, QString::number(rates.kbps));
    text.replace(text.indexOf(QStringLiteral("%d")), 2, QString::number(size.width()));
    text.replace(text.indexOf(QStringLiteral("%d")), 2, QString::number(size.height()));
    setToolTip(text);
}

void CVideoPlayWnd::ToggleFullScreen()
{
    if (!m_playing.load() && !m_fullScreen.load())
        return;
    CClientEnv& env = VideoHost().Env();
    CVideoPlayWnd* holder = g_fullScreenWnd.load();
    if (!m_fullScreen.load() && holder && holder != this && env.MonitorIndex == 1)
        return;
    // Read before the render lock: the decode thread takes the decode lock first, then this one.
    const QSize size = FrameSize();
    m_fullScreenBusy.store(true);
    {
        std::lock_guard rk(m_renderMutex);
        if (!m_fullScreen.load()) {
            if (size.width() >= 1 && size.height() >= 1) {
                setFocus();
                m_renderer.SetRenderMode(1);
                m_renderer.SetCopyMode(2);
                m_backdrop.SetNotifyWnd(this);
                const int monitor = holder ? 1 : env.MonitorIndex;
                if (!m_renderer.Init(&m_backdrop, &m_header, monitor)) {
                    m_backdrop.hide();
                    m_renderer.Cleanup();
                } else {
                    if (m_renderer.MonitorFellBack())
                        env.MonitorIndex = 1;
                    m_fullScreen.store(true);
                    CVideoPlayWnd* none = nullptr;
                    g_fullScreenWnd.compare_exchange_strong(none, this);
                    m_backdrop.activateWindow();
                    m_backdrop.setFocus();
                    update();
                    if (env.MonitorIndex == 1)
                        VideoHost().FloatVideoBars();
                }
            }
        } else {
            m_renderer.Cleanup();
            m_backdrop.hide();
            CVideoPlayWnd* self = this;
            g_fullScreenWnd.compare_exchange_strong(self, nullptr);
            if (QWidget* main = VideoHost().MainWindow())
                main->activateWindow();
            if (env.MonitorIndex == 1)
                VideoHost().RedockVideoBars();
            update();
            m_fullScreen.store(false);
        }
    }
    m_fullScreenBusy.store(false);
}

LRESULT CVideoPlayWnd::OnMessage(UINT msg, WPARAM, LPARAM, CMessagePayload*)
{
    // The backdrop passes on a click or a key: leave full screen.
    if (msg == WM_LBUTTONDOWN && m_fullScreen.load())
        ToggleFullScreen();
    return 0;
}

void CVideoPlayWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_fullScreen.load())
        ToggleFullScreen();
    event->accept();
}

void CVideoPlayWnd::mousePressEvent(QMouseEvent* event)
{
    if (m_fullScreen.load()) {
        ToggleFullScreen();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CVideoPlayWnd::keyPressEvent(QKeyEvent* event)
{
    if (m_fullScreen.load()) {
        ToggleFullScreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
