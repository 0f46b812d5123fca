#include "media/DlgNetMovie.h"

#include "controls/AdjustButton_NetVideo.h"
#include "controls/Dib.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/NetMoviePacket.h"
#include "platform/framework/FilePath.h"
#include "platform/jpeg/Jpeg.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

std::binary_semaphore g_netMovieSemaphore{1};

namespace {

constexpr UINT kMsgOpenMovie = WM_USER + 301;
constexpr UINT kMsgProgress = WM_USER + 302;
constexpr UINT kMsgCreateSliders = WM_USER + 303;
constexpr uint32_t kOpenPosLead = 1024;
constexpr uint16_t kCentre = 32767;
constexpr char kDefaultSkin[] = "Normal";

class CSemaphoreLock
{
public:
    CSemaphoreLock() { g_netMovieSemaphore.acquire(); }
    ~CSemaphoreLock() { g_netMovieSemaphore.release(); }
    CSemaphoreLock(const CSemaphoreLock&) = delete;
    CSemaphoreLock& operator=(const CSemaphoreLock&) = delete;
};

// The program folder's skin folder of that name, ending in '/'.
std::string ProgramSkinFolder(const std::string& name)
{
    std::string dir = ProgramDir();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + "Skin/" + name + "/";
}

bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A picture of the skin: JPEG through the JPEG services, bitmaps through our own reader.
QImage LoadPicture(const std::string& path)
{
    if (path.empty())
        return {};
    const QString name = QString::fromStdString(path);
    if (name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
        name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive)) {
        CJpeg jpeg;
        if (jpeg.Load(path.c_str(), 0))
            return jpeg.Image().convertToFormat(QImage::Format_RGB32);
        return {};
    }
    CDIB dib;
    if (dib.Load(name, nullptr, 0))
        return dib.ToImage().convertToFormat(QImage::Format_RGB32);
    return {};
}

} // namespace

// The window itself: paints and takes the mouse for its object. Enter never closes it; Escape and
// the window manager's close put it away only while no movie plays (its object says).
class CDlgNetMovie::CWindow : public QDialog
{
public:
    explicit CWindow(CDlgNetMovie& owner, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_owner(owner)
    {
        setObjectName(QStringLiteral("NetMovie"));
        setMouseTracking(true);
        setAttribute(Qt::WA_DeleteOnClose, false);
        // The template's size in dialog units, until the skin's picture gives its own.
        resize(187 * 3 / 2, 100 * 2);
    }

    void accept() override {}
    // Escape and the window manager's close (QDialog's close asks this first).
    void reject() override { m_owner.OnUserClose(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_owner.OnPaint(painter);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging && (event->buttons() & Qt::LeftButton)) {
            move(event->globalPosition().toPoint() - m_dragOffset);
            return;
        }
        m_owner.OnMouseMove(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        if (m_owner.PreTranslateMouseDown())
            return;
        m_owner.OnLButtonDown(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_dragging = false;
        if (event->button() == Qt::LeftButton)
            m_owner.OnLButtonUp(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter never closes the window; Escape only as its object allows.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            m_owner.OnUserClose();
        event->accept();
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            const QString tip = m_owner.ButtonTooltip(help->pos());
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
        return QDialog::event(e);
    }

public:
    // The press starts moving the window from any point of its body.
    void StartMove(QMouseEvent* event)
    {
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        m_dragging = true;
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }

private:
    CDlgNetMovie& m_owner;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

CDlgNetMovie::CDlgNetMovie() = default;

CDlgNetMovie::~CDlgNetMovie()
{
    DestroyWindow();
}

QDialog* CDlgNetMovie::Window() const
{
    return m_window.get();
}

CAdjustButton_NetVideo* CDlgNetMovie::Slider(UINT id) const
{
    switch (id) {
    case kIdProgress:
        return m_progress;
    case kIdVolume:
        return m_volume;
    case kIdBalance:
        return m_balance;
    default:
        return nullptr;
    }
}

// ---- window life ----

bool CDlgNetMovie::Create(QWidget* owner)
{
    if (m_window)
        return true;
    m_window = std::make_unique<CWindow>(*this, owner);
    m_hasWindow.store(true);
    OnInitDialog();
    return true;
}

void CDlgNetMovie::ShowWindow(bool show)
{
    if (!m_window)
        return;
    if (show) {
        // Put away by the student after a stop: it comes back with the next movie, not with the
        // repeated notices that the movie is on.
        if (m_putAway.load() && !m_playing.load())
            return;
        m_window->show();
        m_window->raise();
    } else {
        m_window->hide();
    }
}

void CDlgNetMovie::DestroyWindow()
{
    if (!m_window)
        return;
    m_hasWindow.store(false);
    m_putAway.store(false);
    // The player's video window lives in this one: the player lets go of it (and ends an open that
    // is still running) before it goes.
    m_player.CloseVideo();
    m_window->hide();
    m_progress = m_volume = m_balance = nullptr;
    m_slidersMade = false;
    m_hovered = -1;
    m_window.reset();
}

void CDlgNetMovie::SetPacketSize(int bytes)
{
    CSemaphoreLock lock;
    m_source.SetPacketSize(bytes > 0 ? static_cast<uint32_t>(bytes) : 0);
}

void CDlgNetMovie::StopAndClose()
{
    StopPlayback();
    DestroyWindow();
}

void CDlgNetMovie::OnUserClose()
{
    // While a movie plays the student cannot close its window; once the cast stopped nothing is
    // left to watch in it.
    if (!m_window || m_playing.load())
        return;
    m_putAway.store(true);
    m_window->hide();
}

void CDlgNetMovie::OnInitDialog()
{
    m_totalLength.store(kUnknownLength);
    m_playing.store(false);
    m_fullScreen = false;
    LoadSkin();
}

// ---- the skin ----

std::string CDlgNetMovie::ResolveSkinFolder() const
{
    if (!m_skinFolderOverride.empty())
        return m_skinFolderOverride;
    if (g_env)
        return g_env->SkinFolder();
    return ProgramSkinFolder(kDefaultSkin);
}

bool CDlgNetMovie::LoadSkinFrom(const std::string& folder)
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    const std::string ini = ResolvePathCaseInsensitive(dir + "netmovie.ini");
    if (!m_skin.Load(ini.empty() ? dir + "netmovie.ini" : ini))
        return false;
    const QImage background = LoadPicture(ResolvePathCaseInsensitive(dir + ToNativePath(m_skin.imageName)));
    if (background.isNull())
        return false;
    m_skinFolder = dir;
    m_background = background;
    m_hot = LoadPicture(ResolvePathCaseInsensitive(dir + ToNativePath(m_skin.imageHot)));
    return true;
}

void CDlgNetMovie::LoadSkin()
{
    // A skin without its own net movie file or picture falls back to the default skin's.
    const std::string current = ResolveSkinFolder();
    const std::string fallback = ResolvePathCaseInsensitive(ProgramSkinFolder(kDefaultSkin));
    if (!LoadSkinFrom(current) && (fallback.empty() || !LoadSkinFrom(fallback))) {
        m_skin = NetMovieSkin();
        m_skinFolder = current;
    }
    SetCurrentDir(m_skinFolder);
    if (!m_window)
        return;
    m_window->setWindowTitle(QString::fromStdString(LangString(m_skin.title)));
    if (!m_background.isNull()) {
        const QSize size = m_background.size();
        m_window->setFixedSize(size);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            m_window->move(area.left() + (area.width() - size.width()) / 2,
                           area.top() + (area.height() - size.height()) / 2);
        }
    }
    m_hovered = -1;
    if (!m_skin.outline.empty()) {
        QPolygon polygon;
        for (const QPoint& p : m_skin.outline)
            polygon << p;
        m_window->setMask(QRegion(polygon, Qt::WindingFill));
    } else {
        m_window->clearMask();
    }
    m_window->update();
}

QString CDlgNetMovie::ButtonTooltip(const QPoint& at) const
{
    const int i = HitTestButton(at.x(), at.y());
    if (i < 0)
        return {};
    return QString::fromStdString(LangString(m_skin.buttons[static_cast<size_t>(i)].tooltip));
}

// ---- painting and sliders ----

void CDlgNetMovie::OnPaint(QPainter& painter)
{
    if (!m_window)
        return;
    if (!m_background.isNull())
        painter.drawImage(QPoint(0, 0), m_background, QRect(QPoint(0, 0), m_window->size()));
    if (m_hovered >= 0 && !m_hot.isNull()) {
        const QRect r = m_skin.buttons[static_cast<size_t>(m_hovered)].rect;
        painter.drawImage(r.topLeft(), m_hot, r);
    }
    if (!m_slidersMade) {
        m_slidersMade = true;
        PostMessage(kMsgCreateSliders);
    }
}

void CDlgNetMovie::CreateSliders()
{
    if (!m_window)
        return;
    auto make = [&](const NetMovieSkinSlider& record, UINT id, uint32_t position) -> CAdjustButton_NetVideo* {
        auto* slider = new CAdjustButton_NetVideo(m_window.get());
        const std::string thumb =
            record.thumbImage.empty() ? std::string() : ResolvePathCaseInsensitive(m_skinFolder + record.thumbImage);
        if (!slider->Create(m_window.get(), &m_background, record.rect.left(), record.rect.top(), record.rect.width(),
                            position, id, thumb, true, QString::fromStdString(LangString(record.tooltip)), 0, 0)) {
            delete slider;
            return nullptr;
        }
        slider->show();
        return slider;
    };
    m_progress = make(m_skin.progress, kIdProgress, 0);
    if (m_progress)
        m_progress->setEnabled(false);
    const uint32_t volume = WaveOutGetVolume();
    const uint16_t left = static_cast<uint16_t>(volume & 0xFFFF);
    if (!m_skin.volume.rect.isEmpty()) {
        m_volume = make(m_skin.volume, kIdVolume, 0);
        if (m_volume)
            m_volume->SetPos(left);
    }
    if (!m_skin.balance.rect.isEmpty())
        m_balance = make(m_skin.balance, kIdBalance, InitialBalance(volume));
}

uint16_t CDlgNetMovie::InitialBalance(uint32_t waveOutVolume)
{
    const int64_t left = waveOutVolume & 0xFFFF;
    const int64_t right = waveOutVolume >> 16;
    const int64_t m = std::max<int64_t>(std::max(left, right), 1);
    return static_cast<uint16_t>((right - left) * kCentre / m + kCentre);
}

uint32_t CDlgNetMovie::MixVolume(uint16_t volume, uint16_t balance)
{
    uint32_t left = volume;
    uint32_t right = volume;
    if (balance >= kCentre) {
        const double l = static_cast<double>(volume) * (65535 - balance) / kCentre;
        left = std::min<uint32_t>(static_cast<uint32_t>(l), 65535);
    }
    if (balance <= kCentre)
        right = static_cast<uint32_t>(volume) * balance / kCentre;
    return (left & 0xFFFF) | (std::min<uint32_t>(right, 65535) << 16);
}

void CDlgNetMovie::OnSliderNotify(WPARAM, LPARAM lParam)
{
    auto* slider = reinterpret_cast<CAdjustButton_NetVideo*>(lParam);
    if (!slider || (slider != m_volume && slider != m_balance))
        return;
    const uint16_t v = m_volume ? m_volume->GetPos() : 0;
    const uint16_t b = m_balance ? m_balance->GetPos() : kCentre;
    WaveOutSetVolume(MixVolume(v, b));
}

void CDlgNetMovie::MoveProgress(uint32_t position)
{
    const uint32_t total = m_totalLength.load();
    // A total of 0 (or not known) gives no place on the slider.
    if (!m_progress || total == 0 || total == kUnknownLength)
        return;
    const double at = static_cast<double>(position) / total * 65535.0;
    m_progress->SetPos(static_cast<uint32_t>(std::clamp(at, 0.0, 65535.0)));
}

// ---- mouse and commands ----

bool CDlgNetMovie::PreTranslateMouseDown()
{
    if (m_player.IsFullScreen()) {
        m_player.FullScreenVideo(0);
        return true;
    }
    return false;
}

void CDlgNetMovie::OnMouseMove(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int i = HitTestButton(p.x(), p.y());
    if (i == m_hovered || !m_window)
        return;
    if (m_hovered >= 0)
        m_window->update(m_skin.buttons[static_cast<size_t>(m_hovered)].rect);
    m_hovered = i;
    if (m_hovered >= 0)
        m_window->update(m_skin.buttons[static_cast<size_t>(m_hovered)].rect);
}

void CDlgNetMovie::OnLButtonDown(QMouseEvent* event)
{
    if (m_hovered < 0 && m_window)
        m_window->StartMove(event);
}

void CDlgNetMovie::OnLButtonUp(QMouseEvent*)
{
    if (m_hovered >= 0)
        PostCommand(static_cast<UINT>(m_skin.buttons[static_cast<size_t>(m_hovered)].command));
}

void CDlgNetMovie::OnFullScreen()
{
    m_fullScreen = !m_player.IsFullScreen();
    m_player.FullScreenVideo(m_fullScreen ? 1 : 0);
}

bool CDlgNetMovie::OnCommand(UINT id)
{
    // Of the buttons' commands only full screen acts in this window.
    if (id == kIdFullScreen && m_window) {
        OnFullScreen();
        return true;
    }
    return false;
}

LRESULT CDlgNetMovie::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload*)
{
    switch (msg) {
    case WM_SLIDERNOTIFY:
        OnSliderNotify(wParam, lParam);
        break;
    case kMsgCreateSliders:
        CreateSliders();
        break;
    case kMsgOpenMovie:
        m_openPosted.store(false);
        OpenMovie();
        break;
    case kMsgProgress:
        // Cleared before the place is read: a place stored after the read posts again.
        m_progressPosted.store(false);
        MoveProgress(m_postedPosition.load());
        break;
    default:
        break;
    }
    return 0;
}

// ---- receiving ----

void CDlgNetMovie::OpenMovie()
{
    CSemaphoreLock lock;
    if (!m_playing.load() || !m_window)
        return;
    m_player.OpenVideo(m_skin.video, m_window.get());
    // A new movie brings back a window the student put away after the last one stopped.
    if (m_putAway.exchange(false)) {
        m_window->show();
        m_window->raise();
    }
}

void CDlgNetMovie::OnNetMovieCommand(const uint8_t* data, size_t length)
{
    if (!m_hasWindow.load())
        return;
    const std::optional<NetMoviePacket> packet = NetMoviePacket::Read(data, length);
    if (!packet)
        return;
    const bool ui = OnUiThread();
    switch (packet->op) {
    case NetMovieOpPlay: {
        CSemaphoreLock lock;
        if (m_playing.load())
            m_player.PlayVideo();
        break;
    }
    case NetMovieOpPause: {
        CSemaphoreLock lock;
        if (m_playing.load())
            m_player.PauseVideo();
        break;
    }
    case NetMovieOpStop:
        if (m_playing.load())
            StopPlayback();
        break;
    case NetMovieOpSeek: {
        // The player's command thread seeks and plays on; nothing waits for it here, on the thread
        // that takes every packet, and a flood of seeks costs no more than the last of them.
        CSemaphoreLock lock;
        if (m_playing.load()) {
            m_player.EmptyBuffer();
            m_player.QueueSeek(packet->value);
        }
        break;
    }
    case NetMovieOpHeadPiece: {
        bool open = false;
        {
            CSemaphoreLock lock;
            if (m_playing.load())
                break;
            m_totalLength.store(packet->total);
            m_source.StoreHeadPiece(packet->offset, packet->bytes.data(), static_cast<uint32_t>(packet->bytes.size()));
            if (m_source.IsHeadComplete()) {
                m_player.SetFileExt(packet->kind == NetMovieKindMp3 ? ".mp3" : ".mpg");
                m_player.EmptyBuffer();
                m_player.SetHead(m_source.GetHead(), static_cast<int>(kNetMovieHeadSize));
                m_player.SetOpenPos(static_cast<int>(packet->position + kOpenPosLead));
                m_playing.store(true);
                m_dataPieces = 0;
                open = true;
            }
        }
        if (open) {
            if (ui)
                OpenMovie();
            else
                PostOnce(m_openPosted, kMsgOpenMovie);
        }
        break;
    }
    case NetMovieOpDataPiece: {
        bool progress = false;
        {
            CSemaphoreLock lock;
            if (!m_playing.load())
                break;
            const auto* bytes = packet->bytes.data();
            const int n = static_cast<int>(packet->bytes.size());
            if (m_player.WillFull()) {
                m_player.EmptyBuffer();
                m_player.AddBuffer(bytes, n);
                m_player.QueueSeek(packet->position);
            } else {
                m_player.AddBuffer(bytes, n);
            }
            if (++m_dataPieces > kProgressEvery) {
                m_dataPieces = 0;
                progress = true;
            }
        }
        if (progress) {
            if (ui) {
                MoveProgress(packet->position);
            } else {
                // Only the newest place waits for the window.
                m_postedPosition.store(packet->position);
                PostOnce(m_progressPosted, kMsgProgress);
            }
        }
        break;
    }
    default:
        break;
    }
}

void CDlgNetMovie::StopPlayback()
{
    CSemaphoreLock lock;
    if (!m_playing.load())
        return;
    m_playing.store(false);
    m_source.ClearHeadMap();
    if (m_progress) {
        m_progress->SetPos(0);
        m_progress->setEnabled(false);
    }
    m_player.CloseVideo();
    m_totalLength.store(kUnknownLength);
}
