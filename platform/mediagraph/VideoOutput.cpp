#include "platform/mediagraph/VideoOutput.h"

#include "platform/framework/HandOff.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

std::shared_ptr<CVideoOutput> CVideoOutput::Make()
{
    return std::shared_ptr<CVideoOutput>(new CVideoOutput());
}

CVideoOutput::~CVideoOutput() = default;

void CVideoOutput::OnUi(std::function<void(CVideoOutput&)> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        fn(*this);
        return;
    }
    std::shared_ptr<CVideoOutput> self = shared_from_this();
    // What this thread wrote before the post (the output's own making among it) comes before the
    // call on the UI thread, which the race checker cannot see through Qt's queue.
    HandOffRelease(self.get());
    QMetaObject::invokeMethod(
        app,
        [self, fn = std::move(fn)] {
            HandOffAcquire(self.get());
            fn(*self);
        },
        Qt::QueuedConnection);
}

void CVideoOutput::EnsureWidget()
{
    if (m_widget || m_destroyed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    m_widget = new CVideoWidget(weak_from_this());
    m_widget->setAttribute(Qt::WA_OpaquePaintEvent);
    m_widget->setObjectName(QStringLiteral("VideoWindow"));
}

void CVideoOutput::Apply()
{
    if (!m_widget)
        return;
    if (m_fullScreen.load() && m_gotFrame) {
        if (!m_shownFull) {
            m_widget->setParent(nullptr);
            m_widget->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
            m_widget->showFullScreen();
            m_shownFull = true;
        }
        return;
    }
    if (m_shownFull) {
        m_widget->showNormal();
        m_shownFull = false;
    }
    if (m_widget->parentWidget() != m_owner.data())
        m_widget->setParent(m_owner.data(), m_owner ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint);
    m_widget->setGeometry(m_rect);
    // A window without an owner would float on its own; it only shows inside its owner.
    const bool show = m_visible && m_owner && m_gotFrame;
    m_widget->setVisible(show);
    if (show)
        m_widget->raise();
}

void CVideoOutput::SetOwner(QWidget* owner)
{
    // Guarded here, while the caller knows the owner lives: a change still queued when the owner goes
    // finds it gone.
    QPointer<QWidget> guarded(owner);
    OnUi([guarded](CVideoOutput& o) {
        if (o.m_destroyed)
            return;
        o.EnsureWidget();
        o.m_owner = guarded;
        o.Apply();
    });
}

void CVideoOutput::SetDrain(QWidget* drain)
{
    QPointer<QWidget> guarded(drain);
    OnUi([guarded](CVideoOutput& o) {
        if (!o.m_destroyed)
            o.m_drain = guarded;
    });
}

void CVideoOutput::SetPosition(const QRect& rect)
{
    OnUi([rect](CVideoOutput& o) {
        o.m_rect = rect;
        o.Apply();
    });
}

void CVideoOutput::SetVisible(bool visible)
{
    OnUi([visible](CVideoOutput& o) {
        o.m_visible = visible;
        o.Apply();
    });
}

void CVideoOutput::SetFullScreen(bool on)
{
    m_fullScreen.store(on);
    OnUi([](CVideoOutput& o) { o.Apply(); });
}

void CVideoOutput::PushFrame(QImage frame)
{
    {
        std::lock_guard lk(m_frameMutex);
        m_frame = std::move(frame);
    }
    if (m_updatePending.exchange(true))
        return;
    OnUi([](CVideoOutput& o) {
        o.m_updatePending.store(false);
        if (!o.m_gotFrame) {
            // A stream without pictures never shows a window over its owner.
            o.m_gotFrame = true;
            o.Apply();
        }
        if (o.m_widget)
            o.m_widget->update();
    });
}

void CVideoOutput::Destroy()
{
    m_fullScreen.store(false);
    OnUi([](CVideoOutput& o) {
        o.m_destroyed = true;
        if (o.m_widget) {
            o.m_widget->hide();
            delete o.m_widget.data();
        }
    });
}

QImage CVideoOutput::CurrentFrame() const
{
    std::lock_guard lk(m_frameMutex);
    return m_frame;
}

CVideoWidget::CVideoWidget(std::weak_ptr<CVideoOutput> output) : m_output(std::move(output)) {}

void CVideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QImage frame;
    if (auto output = m_output.lock())
        frame = output->CurrentFrame();
    if (frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), frame);
}

void CVideoWidget::Forward(QEvent* event)
{
    auto output = m_output.lock();
    QWidget* drain = output ? output->Drain() : nullptr;
    if (!drain) {
        event->ignore();
        return;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QCoreApplication::postEvent(drain, new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(), key->text()));
    } else {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF local = drain->mapFromGlobal(mouse->globalPosition());
        QCoreApplication::postEvent(drain, new QMouseEvent(mouse->type(), local, mouse->globalPosition(),
                                                           mouse->button(), mouse->buttons(), mouse->modifiers()));
    }
    event->accept();
}

void CVideoWidget::mousePressEvent(QMouseEvent* event)
{
    Forward(event);
}

void CVideoWidget::mouseReleaseEvent(QMouseEvent* event)
{
    Forward(event);
}

void CVideoWidget::keyPressEvent(QKeyEvent* event)
{
    Forward(event);
}
