#include "controls/DlgBlackScreen.h"

#include <QKeyEvent>
#include <QPainter>

CDlgBlackScreen::CDlgBlackScreen(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("DlgBlackScreen"));
    setModal(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Template 203: 38 x 7 dialog units; its user sizes it.
    resize(57, 11);
}

bool CDlgBlackScreen::Create(QWidget* parent)
{
    if (parent)
        setParent(parent, windowFlags());
    hide();
    return true;
}

void CDlgBlackScreen::SetNotifyWnd(CMessageTarget* target)
{
    m_notify = target ? target->MessageRef() : CMessageTargetRef();
}

void CDlgBlackScreen::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), Qt::black);
}

void CDlgBlackScreen::Notify()
{
    if (m_notify.IsAlive())
        m_notify.PostMessage(WM_LBUTTONDOWN, kBlackScreenClickWParam, kBlackScreenClickLParam);
}

void CDlgBlackScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Notify();
    QDialog::mousePressEvent(event);
}

void CDlgBlackScreen::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // One message per key-down, auto-repeat included; the key goes no further.
        Notify();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
