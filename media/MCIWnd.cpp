#include "media/MCIWnd.h"

#include "platform/framework/HandOff.h"
#include "platform/mci/MciPlayer.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

constexpr double kNsPerMs = 1e6;
// A video whose rate the file does not tell is timed at this many frames a second.
constexpr double kDefaultFrameRate = 25.0;
// The destination of an MPEG file opened into an empty rectangle.
constexpr QRect kMpegDefaultRect(0, 0, 300, 200);

} // namespace

// The child window of the media player: draws the current picture into the destination rectangle,
// passes key releases on to the window that created it, and reports its size changes.
class CMciVideoWindow : public QWidget
{
public:
    CMciVideoWindow(CMCIWnd& owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        setObjectName(QStringLiteral("CMCIWnd"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void SetDestination(const QRect& rect)
    {
        m_destination = rect;
        update();
    }
    void SetFrame(std::shared_ptr<const mci::VideoFrame> frame)
    {
        m_frame = std::move(frame);
        update();
    }
    void ClearFrame()
    {
        m_frame.reset();
        update();
    }
    bool HasFrame() const { return m_frame != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_frame || m_destination.isEmpty())
            return;
        QPainter painter(this);
        const QImage picture(m_frame->bgrx.data(), m_frame->width, m_frame->height, m_frame->stride,
                             QImage::Format_RGB32);
        painter.drawImage(m_destination, picture);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_owner.OnSize();
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (QWidget* notify = parentWidget())
            QCoreApplication::postEvent(notify, new QKeyEvent(QEvent::KeyRelease, event->key(), Qt::NoModifier));
        QWidget::keyReleaseEvent(event);
    }

private:
    CMCIWnd& m_owner;
    QRect m_destination;
    std::shared_ptr<const mci::VideoFrame> m_frame;
};

CMCIWnd::CMCIWnd() : m_notifier(std::make_unique<QObject>()), m_player(std::make_unique<mci::CMciPlayer>()) {}

CMCIWnd::~CMCIWnd()
{
    // The player's threads end before the window and the notifier go.
    CloseDevice();
    DestroyWindow();
}

bool CMCIWnd::HasWindow() const
{
    return !m_window.isNull();
}

QWidget* CMCIWnd::Window() const
{
    return m_window.data();
}

void CMCIWnd::DestroyWindow()
{
    // A window its parent already deleted is gone from the pointer; one still there is taken out
    // of its parent as it goes.
    delete m_window.data();
    m_window = nullptr;
}

std::string CMCIWnd::AudioSinkName() const
{
    return m_player->AudioSinkName();
}

int CMCIWnd::DeviceIndexOf(const std::string& path)
{
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static const struct
    {
        const char* text;
        int device;
    } kTypes[] = {
        {".wav", DeviceWave}, {".mid", DeviceMidi},  {".avi", DeviceAvi}, {".mpg", DeviceMpeg},
        {".dat", DeviceMpeg}, {".mpeg", DeviceMpeg}, {".mp3", DeviceMp3},
    };
    for (const auto& type : kTypes)
        if (lower.find(type.text) != std::string::npos)
            return type.device;
    return DeviceNone;
}

const char* CMCIWnd::DeviceType(int device)
{
    switch (device) {
    case DeviceWave:
        return "waveaudio";
    case DeviceMidi:
        return "sequencer";
    case DeviceAvi:
        return "avivideo";
    case DeviceMpeg:
    case DeviceMp3:
        return "mpegvideo";
    default:
        return "";
    }
}

bool CMCIWnd::Create(QWidget* parent, const QRect& rect, int id)
{
    m_notifyWindow = parent;
    if (m_window || IsOpen())
        Close();
    m_rect = rect;
    m_window = new CMciVideoWindow(*this, parent);
    m_window->setGeometry(rect);
    m_window->show();
    m_controlId = id + 100;
    return true;
}

void CMCIWnd::Close()
{
    if (m_window) {
        DestroyWindow();
        m_controlId = -1;
        m_fileName.clear();
    }
    CloseDevice();
}

void CMCIWnd::CloseDevice()
{
    ++m_generation;
    m_player->Close();
    m_state = 0;
    if (m_window)
        m_window->ClearFrame();
}

uint64_t CMCIWnd::ToNs(uint32_t position) const
{
    if (!HasVideoWindow(m_device))
        return static_cast<uint64_t>(position * kNsPerMs);
    const double rate = m_player->FrameRate() > 0 ? m_player->FrameRate() : kDefaultFrameRate;
    return static_cast<uint64_t>(double(position) / rate * 1e9);
}

uint32_t CMCIWnd::Open(const std::string& path, uint32_t playFlags)
{
    CloseDevice();
    m_fileName = path;
    m_flags = playFlags;
    m_errorText.clear();
    m_completedPlays = 0;
    m_device = DeviceIndexOf(path);
    if (m_device == DeviceNone)
        return 0;
    if (m_device == DeviceMpeg && m_rect.isEmpty())
        m_rect = kMpegDefaultRect;

    const bool video = HasVideoWindow(m_device);
    const uint32_t generation = m_generation;
    QPointer<QObject> notifier = m_notifier.get();
    m_player->SetEndCallback([this, notifier, generation](bool successful) {
        if (!notifier)
            return;
        QMetaObject::invokeMethod(
            notifier,
            [this, generation, successful] {
                if (generation == m_generation)
                    OnMciNotify(successful);
            },
            Qt::QueuedConnection);
    });
    // Pictures go through the notifier too: the window may be deleted with its parent at any
    // time, the notifier only after the player's threads have ended.
    m_player->SetFrameCallback([this, notifier, generation](std::shared_ptr<const mci::VideoFrame> frame) {
        if (!notifier)
            return;
        // The picture was made on the player's thread and may end on this one.
        QMetaObject::invokeMethod(notifier, HandedOff([this, generation, frame = std::move(frame)]() mutable {
                                      if (m_window && generation == m_generation)
                                          m_window->SetFrame(std::move(frame));
                                  }),
                                  Qt::QueuedConnection);
    });

    const uint32_t error = m_player->Open(path, video);
    if (error != mci::kErrorNone) {
        m_errorText = m_player->ErrorText();
        return error;
    }
    m_state = kStateOpen;

    if (!video) {
        m_rect = QRect(QPoint(-10, -10), QPoint(-1, -1));
    } else if (m_rect.width() <= 0 || m_rect.height() <= 0) {
        m_rect = QRect(m_rect.topLeft(), QSize(m_player->VideoWidth(), m_player->VideoHeight()));
    }
    if (video && m_window)
        m_window->SetDestination(QRect(0, 0, m_rect.width(), m_rect.height()));

    const uint64_t duration = m_player->DurationNs();
    if (video) {
        const double rate = m_player->FrameRate() > 0 ? m_player->FrameRate() : kDefaultFrameRate;
        m_length = static_cast<uint32_t>(std::llround(double(duration) / 1e9 * rate));
    } else {
        m_length = static_cast<uint32_t>(duration / static_cast<uint64_t>(kNsPerMs));
    }
    if (playFlags & (kPlayOnce | kPlayRepeat))
        Play(0, kToEnd);
    return 0;
}

bool CMCIWnd::Play(uint32_t from, uint32_t to)
{
    if (!IsOpen())
        return false;
    if (to == kToEnd)
        to = m_length;
    const uint64_t toNs = to >= m_length ? UINT64_MAX : ToNs(to);
    if (m_player->Play(ToNs(from), toNs))
        m_state |= kStatePlaying;
    return true;
}

void CMCIWnd::OnMciNotify(bool successful)
{
    if (!IsOpen())
        return;
    m_state = kStateOpen;
    // A play that broke off is not started again.
    if (!successful)
        return;
    ++m_completedPlays;
    if (m_flags & kPlayRepeat)
        Play(0, kToEnd);
}

void CMCIWnd::OnSize()
{
    if (!m_window || !IsOpen() || !HasVideoWindow(m_device))
        return;
    m_rect = m_window->rect();
    m_window->SetDestination(QRect(0, 0, m_rect.width(), m_rect.height()));
}
