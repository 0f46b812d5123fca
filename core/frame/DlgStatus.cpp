#include "core/frame/DlgStatus.h"

#include "core/frame/MainFrame.h"
#include "core/frame/SkinPalette.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/framework/MessageTarget.h"
#include "ui_DlgStatus.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

CDlgStatus::CDlgStatus(CClientEnv& env, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_env(env),
      m_ui(std::make_unique<Ui::DlgStatus>()),
      m_handSound(kSoundGapMs, [this] { m_env.PlayEventSound(EventSoundRcvHandup, false); })
{
    m_ui->setupUi(this);
    // A dialog of the skin's colours, though a tool window.
    setProperty(kSkinDialogProperty, true);
    setFixedSize(size());
    connect(m_ui->detailsButton, &QPushButton::clicked, this, &CDlgStatus::OnDetails);
    connect(m_ui->hideButton, &QPushButton::clicked, this, &CDlgStatus::OnHide);
    m_cursor = [] { return QCursor::pos(); };

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    move(area.left() + area.width() - width() - 200, area.top());
    m_slidUp = false;
    ShowCount();
    LangTranslateWindow(this, true);

    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CDlgStatus::OnTimerTick);
    m_timer.start();
}

CDlgStatus::~CDlgStatus()
{
    m_timer.stop();
}

void CDlgStatus::ShowHandUpControls(bool teacher)
{
    m_ui->handUpLabel->setVisible(teacher);
    m_ui->handUpCount->setVisible(teacher);
    m_ui->detailsButton->setVisible(teacher);
    m_ui->stateText->setVisible(!teacher);
}

void CDlgStatus::SlideUp()
{
    move(x(), kStripHeight - height());
    m_slidUp = true;
}

void CDlgStatus::SlideDown()
{
    move(x(), 0);
    m_slidUp = false;
}

void CDlgStatus::Slide(bool down)
{
    if (!down)
        SlideUp();
    else if (m_slidUp)
        SlideDown();
}

void CDlgStatus::ShowCount()
{
    m_ui->handUpCount->setText(QString::number(m_handUpCount));
}

void CDlgStatus::CountHandUp(bool raised)
{
    if (raised) {
        ++m_handUpCount;
        m_newHand = true;
        m_lingerTicks = 0;
        ShowCount();
        if (m_slidUp)
            SlideDown();
        // A member that raises and lowers its hand over and over rings a few times a second at most.
        m_handSound.Request();
    } else {
        m_handUpCount = std::max(0, m_handUpCount - 1);
        ShowCount();
    }
}

void CDlgStatus::OnTimerTick()
{
    if (m_slidUp)
        return;
    if (m_env.m_self.role == UserRoleStudent) {
        if (m_env.OwnFlags() & (UserFlagVoice | UserFlagVideo)) {
            UpdateStateText();
            return;
        }
        if (isVisible())
            hide();
    }
    if (y() < kSlideZone && !frameGeometry().contains(m_cursor())) {
        if (m_newHand && m_lingerTicks < kLingerTicks) {
            ++m_lingerTicks;
            return;
        }
        m_newHand = false;
        m_lingerTicks = 0;
        SlideUp();
        if (m_env.ShowInfo && m_handUpCount == 0)
            hide();
    }
}

void CDlgStatus::OnDetails()
{
    CMessageTarget* target = m_commandTarget ? m_commandTarget : g_pMainFrame;
    if (target)
        target->PostCommand(kCmdDetails);
}

void CDlgStatus::OnHide()
{
    SlideUp();
    if (m_env.ShowInfo && m_handUpCount == 0)
        hide();
}

QString CDlgStatus::StateText() const
{
    return m_ui->stateText->text();
}

void CDlgStatus::UpdateStateText()
{
    if (m_env.m_self.role != UserRoleStudent)
        return;
    const uint32_t flags = m_env.OwnFlags();
    const char* text = "Logined classroom";
    if (flags & UserFlagVoice)
        text = "Please speaking......";
    else if (flags & UserFlagVideo)
        text = "Casting you video......";
    // The label repaints itself only when its text really changes.
    LangSetWindowText(m_ui->stateText, text);
}

void CDlgStatus::paintEvent(QPaintEvent* event)
{
    UpdateStateText();
    QWidget::paintEvent(event);
}

void CDlgStatus::enterEvent(QEnterEvent* event)
{
    // The cursor over the strip brings the panel back.
    if (m_slidUp)
        SlideDown();
    QWidget::enterEvent(event);
}

void CDlgStatus::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        return;
    }
    if (m_slidUp)
        SlideDown();
    QWidget::mouseMoveEvent(event);
}

void CDlgStatus::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Dragged like a caption: by the window system when it can, else by hand.
        QWindow* window = windowHandle();
        if (!window || !window->startSystemMove()) {
            m_dragging = true;
            m_dragOffset = event->globalPosition().toPoint() - pos();
        }
    }
    QWidget::mousePressEvent(event);
}

void CDlgStatus::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
