#include "controls/ColourPopup.h"

#include "controls/FlatBorder.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/MessageTarget.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

namespace {

constexpr COLORREF Rgb(int r, int g, int b)
{
    return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}

} // namespace

const CColourPopup::Colour CColourPopup::kColours[kColourCount] = {
    {"Black", Rgb(0, 0, 0)},
    {"Brown", Rgb(165, 42, 0)},
    {"Dark Olive Green", Rgb(0, 64, 64)},
    {"Dark Green", Rgb(0, 85, 0)},
    {"Dark Teal", Rgb(0, 0, 94)},
    {"Dark blue", Rgb(0, 0, 139)},
    {"Indigo", Rgb(75, 0, 130)},
    {"Dark grey", Rgb(40, 40, 40)},
    {"Dark red", Rgb(139, 0, 0)},
    {"Orange", Rgb(255, 104, 32)},
    {"Dark yellow", Rgb(139, 139, 0)},
    {"Green", Rgb(0, 147, 0)},
    {"Teal", Rgb(56, 142, 142)},
    {"Blue", Rgb(0, 0, 255)},
    {"Blue-grey", Rgb(123, 123, 192)},
    {"Grey - 40", Rgb(102, 102, 102)},
    {"Red", Rgb(255, 0, 0)},
    {"Light orange", Rgb(255, 173, 91)},
    {"Lime", Rgb(50, 205, 50)},
    {"Sea green", Rgb(60, 179, 113)},
    {"Aqua", Rgb(127, 255, 212)},
    {"Light blue", Rgb(125, 158, 192)},
    {"Violet", Rgb(128, 0, 128)},
    {"Grey - 50", Rgb(127, 127, 127)},
    {"Pink", Rgb(255, 192, 203)},
    {"Gold", Rgb(255, 215, 0)},
    {"Yellow", Rgb(255, 255, 0)},
    {"Bright green", Rgb(0, 255, 0)},
    {"Turquoise", Rgb(64, 224, 208)},
    {"Skyblue", Rgb(192, 255, 255)},
    {"Plum", Rgb(72, 0, 72)},
    {"Light grey", Rgb(192, 192, 192)},
    {"Rose", Rgb(255, 228, 225)},
    {"Tan", Rgb(210, 180, 140)},
    {"Light yellow", Rgb(255, 255, 224)},
    {"Pale green ", Rgb(152, 251, 152)},
    {"Pale turquoise", Rgb(175, 238, 238)},
    {"Pale blue", Rgb(104, 131, 139)},
    {"Lavender", Rgb(230, 230, 250)},
    {"White", Rgb(255, 255, 255)},
};

CColourPopup::CColourPopup(QPoint at, COLORREF initial, QWidget* parent, const QString& customText)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("ColourPopup"));
    m_crInitialColour = m_crColour = initial;
    m_pParent = parent;
    m_target = dynamic_cast<CMessageTarget*>(parent);
    m_bShowCustom = !customText.isEmpty();
    m_strCustomText = customText;
    if (m_nBoxSize - 2 * m_nMargin - 2 < 5)
        m_nBoxSize = 2 * m_nMargin + 7;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    move(at);
    resize(100, 100);
    LayOut();
    MarkChosenCell(initial);
    show();
    setFocus();
}

CColourPopup::~CColourPopup() = default;

COLORREF CColourPopup::CellColour(int row, int column)
{
    const int index = row * kColumns + column;
    return index >= 0 && index < kColourCount ? kColours[index].colour : 0;
}

QString CColourPopup::CellName(int row, int column)
{
    const int index = row * kColumns + column;
    return index >= 0 && index < kColourCount ? QString::fromLatin1(kColours[index].name) : QString();
}

void CColourPopup::LayOut()
{
    const int m = m_nMargin;
    const int s = m_nBoxSize;
    QSize text;
    if (m_bShowCustom) {
        const QFontMetrics fm(font());
        text = QSize(fm.horizontalAdvance(m_strCustomText) + 2 * m, fm.height() + 2 * m);
        text.rheight() += 2 * m + 2;
    }
    m_nNumColumns = kColumns;
    m_nNumRows = m_nNumColours / m_nNumColumns + (m_nNumColours % m_nNumColumns ? 1 : 0);
    m_WindowRect = QRect(pos(), QSize(m_nNumColumns * s + 2 * m, m_nNumRows * s + 2 * m));
    if (m_bShowCustom) {
        m_WindowRect.setHeight(m_WindowRect.height() + m + text.height());
        if (text.width() > m_WindowRect.width())
            m_WindowRect.setWidth(text.width());
        m_CustomTextRect = QRect(m, m, m_WindowRect.width() - 2 * m, text.height());
    }
    // Keep the popup on the screen; at the bottom it opens above its picker.
    const QScreen* screen = QGuiApplication::screenAt(m_WindowRect.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        if (m_WindowRect.right() + 1 > area.right() + 1)
            m_WindowRect.moveLeft(m_WindowRect.left() - (m_WindowRect.right() - area.right()));
        if (m_WindowRect.left() < area.left())
            m_WindowRect.moveLeft(area.left());
        if (m_WindowRect.bottom() > area.bottom()) {
            const int parentHeight = m_pParent ? m_pParent->height() : 0;
            m_WindowRect.moveTop(m_WindowRect.top() - (parentHeight + m_WindowRect.height()));
        }
    }
    setGeometry(m_WindowRect);
}

bool CColourPopup::CellRect(int row, int column, QRect* rect) const
{
    if (row < 0 || row >= m_nNumRows || column < 0 || column >= m_nNumColumns)
        return false;
    if (row * m_nNumColumns + column >= m_nNumColours)
        return false;
    int top = row * m_nBoxSize + m_nMargin;
    if (m_bShowCustom)
        top += m_nMargin + m_CustomTextRect.height();
    if (rect)
        *rect = QRect(column * m_nBoxSize + m_nMargin, top, m_nBoxSize, m_nBoxSize);
    return true;
}

void CColourPopup::MarkChosenCell(COLORREF colour)
{
    m_nChosenColourRow = m_nChosenColourCol = kCustomCell;
    for (int i = 0; i < m_nNumColours; ++i) {
        if (kColours[i].colour == colour) {
            m_nChosenColourRow = i / m_nNumColumns;
            m_nChosenColourCol = i % m_nNumColumns;
            return;
        }
    }
}

void CColourPopup::Send(UINT message, COLORREF colour)
{
    if (m_target)
        m_target->SendMessage(message, colour, 0);
}

void CColourPopup::MoveHighlight(int row, int column)
{
    m_nCurrentRow = row;
    m_nCurrentCol = column;
    update();
    if (row == kCustomCell) {
        Send(WM_COLOURCHANGED, m_crInitialColour);
    } else {
        m_crColour = CellColour(row, column);
        Send(WM_COLOURCHANGED, m_crColour);
    }
}

void CColourPopup::mouseMoveEvent(QMouseEvent* event)
{
    QPoint p = event->position().toPoint() - QPoint(m_nMargin, m_nMargin);
    int row = kNoCell;
    int column = kNoCell;
    if (m_bShowCustom && m_CustomTextRect.translated(-m_nMargin, -m_nMargin).contains(p)) {
        row = column = kCustomCell;
    } else {
        if (m_bShowCustom)
            p.ry() -= m_CustomTextRect.height();
        if (p.x() < 0 || p.y() < 0)
            return;
        row = p.y() / m_nBoxSize;
        column = p.x() / m_nBoxSize;
        if (!CellRect(row, column, nullptr))
            return;
    }
    if (row != m_nCurrentRow || column != m_nCurrentCol)
        MoveHighlight(row, column);
}

void CColourPopup::mousePressEvent(QMouseEvent*)
{
    // The release decides; a press outside must not close the popup before that.
}

void CColourPopup::mouseReleaseEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    Finish(inside ? WM_COLOURACCEPTED : WM_COLOURCANCELLED);
}

void CColourPopup::keyPressEvent(QKeyEvent* event)
{
    int row = m_nCurrentRow;
    int col = m_nCurrentCol;
    switch (event->key()) {
    case Qt::Key_Down:
        if (row < 0) {
            row = 0;
            col = 0;
        } else if (row >= m_nNumRows - 1) {
            row = col = kCustomCell;
        } else {
            ++row;
        }
        break;
    case Qt::Key_Up:
        if (row < 0) {
            row = m_nNumRows - 1;
            col = 0;
        } else if (row == 0) {
            row = col = kCustomCell;
        } else {
            --row;
        }
        break;
    case Qt::Key_Right:
        if (col < 0) {
            row = 0;
            col = 0;
        } else if (col < m_nNumColumns - 1) {
            ++col;
        } else {
            col = 0;
        }
        break;
    case Qt::Key_Left:
        if (col < 0) {
            row = m_nNumRows - 1;
            col = m_nNumColumns - 1;
        } else if (col == 0) {
            col = m_nNumColumns - 1;
        } else {
            --col;
        }
        break;
    case Qt::Key_Escape:
        m_crColour = m_crInitialColour;
        Finish(WM_COLOURCANCELLED);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Finish(WM_COLOURACCEPTED);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_bShowCustom || row != kCustomCell)
        MoveHighlight(row, col);
}

void CColourPopup::Finish(UINT message)
{
    if (m_finished)
        return;
    m_finished = true;
    if (message == WM_COLOURACCEPTED && m_nCurrentRow == kCustomCell) {
        QColorDialog dialog(ColourFromRef(m_crInitialColour), this);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        m_crColour =
            RunModalDialog(dialog) == QDialog::Accepted ? RefFromColour(dialog.currentColor()) : m_crInitialColour;
    }
    if (message == WM_COLOURCANCELLED)
        m_crColour = m_crInitialColour;
    Send(message, m_crColour);
    close();
}

void CColourPopup::closeEvent(QCloseEvent* event)
{
    // Closed from outside (the popup lost the mouse): that is a cancellation.
    if (!m_finished) {
        m_finished = true;
        Send(WM_COLOURCANCELLED, m_crInitialColour);
    }
    QWidget::closeEvent(event);
}

bool CColourPopup::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (int row = 0; row < m_nNumRows; ++row)
            for (int col = 0; col < m_nNumColumns; ++col) {
                QRect r;
                if (CellRect(row, col, &r) && r.contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), CellName(row, col), this, r);
                    return true;
                }
            }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CColourPopup::PaintCell(QPainter& dc, int row, int column)
{
    const QPalette& pal = palette();
    const int m = m_nMargin;
    if (row == kCustomCell) {
        if (!m_bShowCustom)
            return;
        QRect box = m_CustomTextRect;
        QRect text = box.adjusted(0, 0, 0, -(2 * m + 2));
        dc.fillRect(box, pal.color(QPalette::Button));
        if (m_nCurrentRow == kCustomCell)
            DrawEdge(dc, pal, text, true);
        dc.setPen(pal.color(QPalette::ButtonText));
        dc.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, m_strCustomText);
        const int y = box.top() + box.height();
        dc.fillRect(QRect(box.left() + 2 * m, y - m - 2, box.width() - 4 * m, 1), pal.color(QPalette::Mid));
        dc.fillRect(QRect(box.left() + 2 * m, y - m - 1, box.width() - 4 * m, 1), pal.color(QPalette::Light));
        return;
    }
    QRect r;
    if (!CellRect(row, column, &r))
        return;
    const bool chosen = row == m_nChosenColourRow && column == m_nChosenColourCol;
    const bool highlighted = row == m_nCurrentRow && column == m_nCurrentCol;
    dc.fillRect(r, chosen && !highlighted ? pal.color(QPalette::Light) : pal.color(QPalette::Button));
    if (chosen)
        DrawEdge(dc, pal, r, false);
    else if (highlighted)
        DrawEdge(dc, pal, r, true);
    if (highlighted)
        DrawEdge(dc, pal, r, true);
    const QRect swatch = r.adjusted(m + 1, m + 1, -(m + 1), -(m + 1));
    dc.setPen(pal.color(QPalette::Mid));
    dc.setBrush(ColourFromRef(CellColour(row, column)));
    dc.drawRect(swatch.adjusted(0, 0, -1, -1));
}

void CColourPopup::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    for (int row = 0; row < m_nNumRows; ++row)
        for (int col = 0; col < m_nNumColumns; ++col)
            PaintCell(dc, row, col);
    if (m_bShowCustom)
        PaintCell(dc, kCustomCell, kCustomCell);
    DrawEdge(dc, palette(), rect(), true);
}
