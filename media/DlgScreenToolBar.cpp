#include "media/DlgScreenToolBar.h"

#include "core/settings/Language.h"
#include "media/ScreenCommands.h"
#include "media/ScreenIcons.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QToolBar>

namespace {

constexpr int kSlideTimerMs = 1000;
constexpr int kVisibleStrip = 4;

} // namespace

CDlgScreenToolBar::CDlgScreenToolBar(QWidget* parent, const std::string& loginName, int mode,
                                     std::function<void(uint32_t)> commands)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_commands(std::move(commands)),
      m_mode(mode)
{
    setObjectName(QStringLiteral("DlgScreenToolBar"));
    setMouseTracking(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    m_bar = new QToolBar(this);
    m_bar->setIconSize(QSize(32, 32));
    m_fullScreen = m_bar->addAction(FullScreenIcon(), LangQString("Window/Full screen"));
    m_fullScreen->setCheckable(true);
    m_stop = m_bar->addAction(StopIcon(), LangQString("Stop"));
    m_stop->setEnabled(mode != 0);
    m_name = new QLabel(QString::fromStdString(loginName), this);
    m_name->setObjectName(QStringLiteral("ControlledUser"));
    layout->addWidget(m_bar);
    layout->addWidget(m_name);
    connect(m_fullScreen, &QAction::triggered, this, [this](bool checked) {
        m_fullScreen->setChecked(checked);
        if (m_commands)
            m_commands(ID_SCREEN_FULLSCREEN);
    });
    connect(m_stop, &QAction::triggered, this, [this] {
        if (m_commands)
            m_commands(ID_STOP_REMOTE_TUTOR);
    });
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().width() - width() - 50, 0);
    m_timer = startTimer(kSlideTimerMs);
}

bool CDlgScreenToolBar::IsFullScreenChecked() const
{
    return m_fullScreen->isChecked();
}

void CDlgScreenToolBar::SlideCheck(const QPoint& cursor)
{
    if (m_hidden || !isVisible())
        return;
    const int screenTop = screen() ? screen()->geometry().top() : 0;
    if (y() - screenTop < 16 && !frameGeometry().contains(cursor)) {
        move(x(), screenTop - height() + kVisibleStrip);
        m_hidden = true;
    }
}

void CDlgScreenToolBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        SlideCheck(QCursor::pos());
}

void CDlgScreenToolBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_hidden) {
        move(x(), screen() ? screen()->geometry().top() : 0);
        m_hidden = false;
        update();
    }
    QDialog::mouseMoveEvent(event);
}
