#include "controls/ColourPicker.h"

#include "controls/FlatBorder.h"
#include "controls/ScrollSizes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

// Edge and thumb sizes the button is measured with.
constexpr int kEdge = 2;
constexpr int kThumb = kScrollBarSpace;

} // namespace

CColourPicker::CColourPicker(QWidget* parent) : QPushButton(parent)
{
    m_crColourBk = RefFromColour(palette().color(QPalette::Button));
    m_crColourText = RefFromColour(palette().color(QPalette::ButtonText));
    connect(this, &QPushButton::clicked, this, [this] { OnButtonClicked(); });
}

CColourPicker::~CColourPicker() = default;

COLORREF CColourPicker::GetColour() const
{
    return m_nSelectionMode == 1 ? m_crColourText : m_crColourBk;
}

void CColourPicker::SetColour(COLORREF colour)
{
    if (m_nSelectionMode == 1)
        SetLabelColour(colour);
    else
        SetBoxColour(colour);
}

void CColourPicker::SetBoxColour(COLORREF colour)
{
    m_crColourBk = colour;
    repaint();
}

void CColourPicker::SetLabelColour(COLORREF colour)
{
    m_crColourText = colour;
    repaint();
}

void CColourPicker::FitSize()
{
    const int arrow = std::max(std::max(kThumb, 5 * kEdge), std::max(kThumb, 5 * kEdge));
    const QRect r = geometry();
    const int width = std::max(r.width(), 2 * kEdge + 2 * arrow);
    setGeometry(r.left(), r.top(), width, arrow + 4 * kEdge);
    m_ArrowRect = QRect(width - arrow - kEdge, kEdge, arrow, height() - 2 * kEdge);
    m_fitted = true;
}

void CColourPicker::showEvent(QShowEvent* event)
{
    if (!m_fitted)
        FitSize();
    QPushButton::showEvent(event);
}

void CColourPicker::SendToParent(UINT msg, COLORREF colour)
{
    if (auto* target = dynamic_cast<CMessageTarget*>(parentWidget()))
        target->SendMessage(msg, colour, m_controlId);
}

void CColourPicker::OnButtonClicked()
{
    m_bPopupActive = true;
    const QPoint at = mapToGlobal(QPoint(0, height()));
    new CColourPopup(at, GetColour(), this, QStringLiteral("More..."));
    SendToParent(WM_COLOURDROPDOWN, GetColour());
}

LRESULT CColourPicker::OnMessage(UINT msg, WPARAM wParam, LPARAM, CMessagePayload*)
{
    const auto colour = static_cast<COLORREF>(wParam);
    switch (msg) {
    case WM_COLOURACCEPTED: {
        m_bPopupActive = false;
        const COLORREF old = GetColour();
        SetColour(colour);
        SendToParent(WM_COLOURCLOSEUP, colour);
        SendToParent(WM_COLOURACCEPTED, colour);
        SendToParent(WM_COLOURPICKED, colour);
        if (colour != old)
            SendToParent(WM_COLOURCHANGED, colour);
        return 1;
    }
    case WM_COLOURCANCELLED:
        m_bPopupActive = false;
        SetColour(colour);
        SendToParent(WM_COLOURCLOSEUP, colour);
        SendToParent(WM_COLOURCANCELLED, colour);
        return 1;
    case WM_COLOURCHANGED:
        if (m_bTrackSelection)
            SetColour(colour);
        SendToParent(WM_COLOURCHANGED, colour);
        return 1;
    default:
        return 0;
    }
}

void CColourPicker::enterEvent(QEnterEvent* event)
{
    if (!m_bPressed && isEnabled()) {
        m_borderState = FlatBorderRaised;
        update();
    }
    QPushButton::enterEvent(event);
}

void CColourPicker::leaveEvent(QEvent* event)
{
    m_borderState = FlatBorderFlat;
    update();
    QPushButton::leaveEvent(event);
}

void CColourPicker::mousePressEvent(QMouseEvent* event)
{
    m_bPressed = true;
    m_borderState = FlatBorderPressed;
    QPushButton::mousePressEvent(event);
}

void CColourPicker::mouseReleaseEvent(QMouseEvent* event)
{
    m_bPressed = false;
    m_borderState = rect().contains(event->position().toPoint()) ? FlatBorderRaised : FlatBorderFlat;
    update();
    QPushButton::mouseReleaseEvent(event);
}

void CColourPicker::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    const QPalette& pal = palette();
    QRect r = rect();
    dc.fillRect(r, pal.color(QPalette::Button));
    const bool selected = isDown() || m_bPopupActive;

    // The drop-down arrow.
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = m_ArrowRect.isValid() ? m_ArrowRect : QRect(r.width() - kThumb - kEdge, kEdge, kThumb, r.height());
    arrow.state = isEnabled() ? QStyle::State_Enabled : QStyle::State_None;
    if (selected)
        arrow.state |= QStyle::State_Sunken;
    DrawEdge(dc, pal, arrow.rect, !selected);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &dc, this);

    // The colour box beside it.
    DrawEdge(dc, pal, r, false);
    r.adjust(kEdge, kEdge, -kEdge, -kEdge);
    r.setRight(r.right() - arrow.rect.width());
    dc.fillRect(r, isEnabled() ? ColourFromRef(m_crColourBk) : pal.color(QPalette::Button));
    if (!text().isEmpty()) {
        if (!isEnabled()) {
            dc.setPen(pal.color(QPalette::Light));
            dc.drawText(r.translated(1, 1), Qt::AlignCenter | Qt::TextSingleLine, text());
            dc.setPen(pal.color(QPalette::Mid));
        } else {
            const QColor box = ColourFromRef(m_crColourBk);
            dc.setPen(QColor(255 - box.red(), 255 - box.green(), 255 - box.blue()));
        }
        dc.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = r.adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &dc, this);
    }
    if (isEnabled())
        DrawFlatBorder(dc, pal, rect(), arrow.rect.width(), true, m_borderState);
}
