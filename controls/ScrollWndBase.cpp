#include "controls/ScrollWndBase.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTransform>

#include <algorithm>

CScrollWndBase::CScrollWndBase(QWidget* parent) : QWidget(parent)
{
    m_hBar = new QScrollBar(Qt::Horizontal, this);
    m_vBar = new QScrollBar(Qt::Vertical, this);
    m_hBar->setObjectName(QStringLiteral("HorizontalBar"));
    m_vBar->setObjectName(QStringLiteral("VerticalBar"));
    for (QScrollBar* bar : {m_hBar, m_vBar}) {
        bar->hide();
        bar->setRange(0, 0);
        // Moving a bar scrolls the content; the window repaints from its new position.
        connect(bar, &QScrollBar::valueChanged, this, [this] { update(); });
    }
}

CScrollWndBase::~CScrollWndBase() = default;

void CScrollWndBase::SetTotalSize(int cx, int cy)
{
    const QRect client = ClientRect();
    m_sizeView = QSize(client.width() - 1, client.height() - 1);
    SetScrollSizes(MM_TEXT, QSize(cx, cy), QSize(0, 0), QSize(0, 0));
    ScrollToPosition(QPoint(0, 0));
}

void CScrollWndBase::SetScrollSizes(int mapMode, QSize total, QSize page, QSize line)
{
    const int oldMode = m_nMapMode;
    m_nMapMode = mapMode;
    const ScrollSizes s = ComputeScrollSizes(total, page, line);
    m_sizeTotalLog = s.totalLog;
    m_sizeTotalDev = s.totalDev;
    m_sizePageDev = s.pageDev;
    m_sizeLineDev = s.lineDev;
    UpdateRanges();
    if (oldMode != m_nMapMode)
        update();
}

void CScrollWndBase::ScrollToPosition(QPoint point)
{
    const QPoint p(std::clamp(point.x(), 0, std::max(0, m_hBar->maximum())),
                   std::clamp(point.y(), 0, std::max(0, m_vBar->maximum())));
    ScrollToDevicePosition(p);
}

QPoint CScrollWndBase::GetDeviceScrollPosition() const
{
    return QPoint(m_hBar->value(), m_vBar->value());
}

void CScrollWndBase::ScrollToDevicePosition(QPoint position)
{
    const QPoint before = GetDeviceScrollPosition();
    m_hBar->setValue(position.x());
    m_vBar->setValue(position.y());
    if (GetDeviceScrollPosition() != before)
        update();
}

QTransform CScrollWndBase::Mapping() const
{
    QTransform t;
    const QPoint pos = GetDeviceScrollPosition();
    t.translate(-pos.x(), -pos.y());
    ApplyScale(t);
    return t;
}

void CScrollWndBase::OnPrepareDC(QPainter* dc, bool printing)
{
    if (!dc || printing)
        return;
    dc->setTransform(Mapping(), true);
}

bool CScrollWndBase::OnScroll(int code, int pos, bool doScroll)
{
    const QPoint current = GetDeviceScrollPosition();
    const int x = ScrollStep(code & 0xFF, pos, current.x(), m_sizeLineDev.width(), m_sizePageDev.width());
    const int y = ScrollStep((code >> 8) & 0xFF, pos, current.y(), m_sizeLineDev.height(), m_sizePageDev.height());
    const bool scrolled = OnScrollBy(QSize(int(int64_t(x) - current.x()), int(int64_t(y) - current.y())), doScroll);
    if (scrolled && doScroll)
        repaint();
    return scrolled;
}

bool CScrollWndBase::BarUsable(const QScrollBar* bar) const
{
    return !bar->isHidden() && bar->isEnabled();
}

bool CScrollWndBase::OnScrollBy(QSize delta, bool doScroll)
{
    const QPoint current = GetDeviceScrollPosition();
    int x = current.x();
    int y = current.y();
    if (BarUsable(m_hBar))
        x = int(std::clamp<int64_t>(int64_t(x) + delta.width(), 0, std::max(0, m_hBar->maximum())));
    if (BarUsable(m_vBar))
        y = int(std::clamp<int64_t>(int64_t(y) + delta.height(), 0, std::max(0, m_vBar->maximum())));
    if (x == current.x() && y == current.y())
        return false;
    if (doScroll)
        ScrollToDevicePosition(QPoint(x, y));
    return true;
}

QRect CScrollWndBase::ClientRect() const
{
    int w = width();
    int h = height();
    if (!m_vBar->isHidden())
        w -= kScrollBarSpace;
    if (!m_hBar->isHidden())
        h -= kScrollBarSpace;
    return QRect(0, 0, std::max(0, w), std::max(0, h));
}

QPoint CScrollWndBase::DeviceToLogical(QPoint device) const
{
    return Mapping().inverted().map(device);
}

QPoint CScrollWndBase::LogicalToDevice(QPoint logical) const
{
    return Mapping().map(logical);
}

void CScrollWndBase::ShowBars(bool horizontal, bool vertical)
{
    m_hBar->setVisible(horizontal);
    m_vBar->setVisible(vertical);
    LayOutBars();
}

void CScrollWndBase::SetBarRange(QScrollBar* bar, int maximum, int page)
{
    bar->setRange(0, std::max(0, maximum));
    bar->setPageStep(std::max(1, page));
    const bool vertical = bar == m_vBar;
    bar->setSingleStep(std::max(1, vertical ? m_sizeLineDev.height() : m_sizeLineDev.width()));
}

void CScrollWndBase::LayOutBars()
{
    const bool h = !m_hBar->isHidden();
    const bool v = !m_vBar->isHidden();
    const int w = width() - (v ? kScrollBarSpace : 0);
    const int hh = height() - (h ? kScrollBarSpace : 0);
    if (h)
        m_hBar->setGeometry(0, height() - kScrollBarSpace, std::max(0, w), kScrollBarSpace);
    if (v)
        m_vBar->setGeometry(width() - kScrollBarSpace, 0, kScrollBarSpace, std::max(0, hh));
}

void CScrollWndBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutBars();
    const QRect client = ClientRect();
    OnSize(client.width(), client.height());
    LayOutBars();
}
