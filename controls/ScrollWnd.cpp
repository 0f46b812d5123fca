#include "controls/ScrollWnd.h"

#include <QScrollBar>

#include <algorithm>

CScrollWnd::CScrollWnd(QWidget* parent) : CScrollWndBase(parent) {}

CScrollWnd::~CScrollWnd() = default;

void CScrollWnd::UpdateRanges()
{
    const int h = std::max(0, m_sizeTotalLog.width() - m_sizeView.width());
    const int v = std::max(0, m_sizeTotalLog.height() - m_sizeView.height());
    // A bar whose range is empty is not shown.
    ShowBars(h > 0, v > 0);
    SetBarRange(HorizontalBar(), h, m_sizePageDev.width());
    SetBarRange(VerticalBar(), v, m_sizePageDev.height());
}

void CScrollWnd::OnSize(int, int)
{
    SetTotalSize(m_sizeTotalLog.width(), m_sizeTotalLog.height());
    update();
}
