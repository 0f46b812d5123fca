#include "controls/HScrollHideWnd.h"

#include "controls/ScrollSizes.h"

#include <QResizeEvent>

CHScrollHideWnd::CHScrollHideWnd(QWidget* parent) : QWidget(parent) {}

CHScrollHideWnd::~CHScrollHideWnd() = default;

void CHScrollHideWnd::SetHostedWnd(QWidget* hosted)
{
    m_pHostedWnd = hosted;
    if (!hosted)
        return;
    hosted->setParent(this);
    hosted->setGeometry(0, 0, width(), height() + kScrollBarSpace + 2);
    hosted->show();
}

void CHScrollHideWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_pHostedWnd)
        m_pHostedWnd->setGeometry(0, 0, event->size().width(), event->size().height() + kScrollBarSpace + 2);
}
