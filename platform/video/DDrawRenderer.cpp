#include "platform/video/DDrawRenderer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstring>

CFullScreenPicture::CFullScreenPicture(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FullScreenPicture"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (parent)
        parent->installEventFilter(this);
}

bool CFullScreenPicture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CFullScreenPicture::SetFrame(QImage frame)
{
    {
        std::lock_guard lk(m_mutex);
        m_frame = std::move(frame);
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

QImage CFullScreenPicture::Frame() const
{
    std::lock_guard lk(m_mutex);
    return m_frame;
}

void CFullScreenPicture::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    QImage frame = Frame();
    if (frame.isNull()) {
        dc.fillRect(rect(), Qt::black);
        return;
    }
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    dc.drawImage(rect(), frame);
}

CDDrawRenderer::~CDDrawRenderer()
{
    Cleanup();
}

bool CDDrawRenderer::SetRenderMode(int mode)
{
    m_renderMode = mode;
    return true;
}

bool CDDrawRenderer::SetCopyMode(int mode)
{
    m_copyMode = mode;
    return true;
}

QScreen* CDDrawRenderer::MonitorScreen(int index)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (index == 1)
        return primary;
    if (index < 2)
        return nullptr;
    int n = 1;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary)
            continue;
        if (++n == index)
            return screen;
    }
    return nullptr;
}

bool CDDrawRenderer::Init(QWidget* window, const BitmapInfoHeader* frame, int monitorIndex)
{
    QScreen* screen = MonitorScreen(monitorIndex);
    m_fellBack = screen == nullptr && monitorIndex != 1;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (window && screen) {
        // The whole monitor, not its work area: the picture covers any panel too.
        const QRect area = screen->geometry();
        window->winId();
        if (QWindow* handle = window->windowHandle())
            handle->setScreen(screen);
        window->setGeometry(area);
        window->show();
        window->raise();
    }
    if (!window || !frame)
        return true;
    if (frame->biWidth < 1 || frame->biHeight < 1)
        return false;
    m_window = window;
    m_frame = frame;
    std::lock_guard lk(m_mutex);
    if (!m_picture)
        m_picture = new CFullScreenPicture(window);
    m_picture->setGeometry(window->rect());
    m_picture->show();
    return true;
}

bool CDDrawRenderer::DrawFrame(const uint8_t* rgb)
{
    if (!m_frame || !rgb)
        return true;
    const int width = m_frame->biWidth;
    const int height = m_frame->biHeight;
    if (width < 1 || height < 1)
        return false;
    // The frame is bottom-up: source row r is picture row height - 1 - r.
    QImage image(width, height, QImage::Format_BGR888);
    const size_t row = size_t(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rgb + size_t(height - 1 - y) * row, row);
    std::lock_guard lk(m_mutex);
    if (!m_picture)
        return false;
    m_picture->SetFrame(std::move(image));
    return true;
}

bool CDDrawRenderer::Cleanup()
{
    std::lock_guard lk(m_mutex);
    delete m_picture.data();
    m_picture = nullptr;
    m_frame = nullptr;
    m_window = nullptr;
    return true;
}
