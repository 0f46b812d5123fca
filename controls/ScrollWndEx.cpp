#include "controls/ScrollWndEx.h"

#include <QPainter>
#include <QScrollBar>
#include <QTransform>

CScrollWndEx::CScrollWndEx(QWidget* parent) : CScrollWndBase(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

CScrollWndEx::~CScrollWndEx() = default;

bool CScrollWndEx::Create(QWidget* parent, const QRect& rect, bool visible)
{
    if (!parent)
        return false;
    setParent(parent);
    setGeometry(rect);
    setVisible(visible);
    return true;
}

void CScrollWndEx::SetScaleToFit(bool on, QSize logical)
{
    m_scaleToFit = on && logical.width() > 0 && logical.height() > 0;
    m_fitLogical = logical;
    update();
}

void CScrollWndEx::ApplyScale(QTransform& t) const
{
    if (!m_scaleToFit)
        return;
    const QRect client = ClientRect();
    t.scale(double(client.width()) / m_fitLogical.width(), double(client.height()) / m_fitLogical.height());
}

void CScrollWndEx::OnSize(int, int)
{
    UpdateBars();
}

void CScrollWndEx::UpdateBars()
{
    if (m_bInsideUpdate)
        return;
    m_bInsideUpdate = true;
    const QSize barSpace(kScrollBarSpace, kScrollBarSpace);
    // The client area with no bar shown.
    const QSize trueClient = size();
    if (!(trueClient.width() > barSpace.width() && trueClient.height() > barSpace.height())) {
        if (!trueClient.isEmpty()) {
            ShowBars(false, false);
            SetBarRange(HorizontalBar(), 0, 1);
            SetBarRange(VerticalBar(), 0, 1);
        }
        m_bInsideUpdate = false;
        return;
    }
    const ScrollBarState state = ComputeScrollBarState(m_sizeTotalDev, trueClient, GetDeviceScrollPosition(), barSpace);
    QSize client = trueClient;
    if (state.needH)
        client.rheight() -= barSpace.height();
    if (state.needV)
        client.rwidth() -= barSpace.width();
    ShowBars(state.needH, state.needV);
    // The thumb is as long as the client part; the position stops where the client's far edge meets
    // the content's.
    SetBarRange(HorizontalBar(), state.needH ? m_sizeTotalDev.width() - client.width() : 0, client.width());
    SetBarRange(VerticalBar(), state.needV ? m_sizeTotalDev.height() - client.height() : 0, client.height());
    ScrollToDevicePosition(state.move);
    m_bInsideUpdate = false;
}

void CScrollWndEx::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.setClipRect(ClientRect());
    OnPrepareDC(&dc);
    OnDraw(dc);
}
