#include "board/CourseMoviePane.h"

#include "platform/mci/MciPlayer.h"

#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

// Files the browser cannot play and the media player can.
constexpr const char* kMovieExtensions[] = {".mpg", ".mpeg", ".mpe", ".m1v", ".dat", ".avi",
                                            ".mp3", ".wav",  ".wmv", ".asf", ".mp4"};

} // namespace

CCourseMoviePane::CCourseMoviePane(QWidget* parent) : QWidget(parent), m_player(std::make_unique<mci::CMciPlayer>())
{
    setObjectName(QStringLiteral("CourseMovie"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

CCourseMoviePane::~CCourseMoviePane()
{
    Stop();
}

bool CCourseMoviePane::IsMovieAddress(const std::string& address)
{
    // The name in the address's path counts, not its query or fragment.
    std::string path = QUrl(QString::fromStdString(address)).path().toStdString();
    if (path.empty())
        path = address;
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(kMovieExtensions), std::end(kMovieExtensions),
                       [&](const char* ext) { return path.ends_with(ext); });
}

bool CCourseMoviePane::Play(const std::string& path)
{
    Stop();
    const unsigned generation = ++m_generation;
    QPointer<CCourseMoviePane> self(this);
    m_player->SetFrameCallback([this, self, generation](std::shared_ptr<const mci::VideoFrame> frame) {
        if (!frame || frame->width <= 0 || frame->height <= 0)
            return;
        QImage picture(frame->bgrx.data(), frame->width, frame->height, frame->stride, QImage::Format_RGB32);
        {
            std::lock_guard lock(m_lock);
            m_picture = picture.copy();
        }
        // Stop ends this thread before the pane goes, so self is only read on the UI thread.
        QMetaObject::invokeMethod(
            this,
            [self, generation] {
                if (self && generation == self->m_generation) {
                    ++self->m_pictures;
                    self->update();
                }
            },
            Qt::QueuedConnection);
    });
    m_player->SetEndCallback([this, self, generation](bool) {
        QMetaObject::invokeMethod(
            this,
            [self, generation] {
                if (self && generation == self->m_generation)
                    self->m_playing = false;
            },
            Qt::QueuedConnection);
    });
    m_pictures = 0;
    {
        std::lock_guard lock(m_lock);
        m_picture = QImage();
    }
    if (m_player->Open(path, true) != mci::kErrorNone)
        return false;
    m_playing = m_player->Play(0, std::numeric_limits<uint64_t>::max());
    show();
    raise();
    update();
    return true;
}

void CCourseMoviePane::ShowNotice(const QString& text)
{
    Stop();
    m_notice = text;
    show();
    raise();
    update();
}

void CCourseMoviePane::Stop()
{
    ++m_generation;
    if (m_player)
        m_player->Close();
    m_playing = false;
    m_notice.clear();
    hide();
}

bool CCourseMoviePane::IsOpen() const
{
    return m_player && m_player->IsOpen();
}

void CCourseMoviePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_notice.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, m_notice);
        return;
    }
    std::lock_guard lock(m_lock);
    if (m_picture.isNull())
        return;
    // The whole picture, as large as fits, in the middle.
    const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}
