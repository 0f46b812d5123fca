#include "core/frame/MainSplitterWnd.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QSplitterHandle>
#include <QVBoxLayout>

namespace {

QColor FromColorRef(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace

// The bar between the rows: filled with the bar colour, nothing else (no split box, no 3-D edge).
class CMainSplitterWnd::CBarHandle : public QSplitterHandle
{
public:
    CBarHandle(Qt::Orientation orientation, CMainSplitterWnd* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        dc.fillRect(rect(), static_cast<CMainSplitterWnd*>(splitter())->BarColor());
    }
};

// The border of one pane: a frame two pixels wide just inside the pane's rectangle, in the bar
// colour, around the view.
class CMainSplitterWnd::CPaneFrame : public QWidget
{
public:
    explicit CPaneFrame(CMainSplitterWnd* splitter) : QWidget(splitter), m_splitter(splitter)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kBorderWidth, kBorderWidth, kBorderWidth, kBorderWidth);
        layout->setSpacing(0);
    }

    void SetView(QWidget* view)
    {
        view->setParent(this);
        static_cast<QVBoxLayout*>(layout())->addWidget(view);
        view->show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        const QColor c = m_splitter->BarColor();
        const QRect r = rect();
        dc.fillRect(r.left(), r.top(), kBorderWidth, r.height(), c);
        dc.fillRect(r.right() - kBorderWidth + 1, r.top(), kBorderWidth, r.height(), c);
        dc.fillRect(r.left(), r.top(), r.width(), kBorderWidth, c);
        dc.fillRect(r.left(), r.bottom() - kBorderWidth + 1, r.width(), kBorderWidth, c);
    }

private:
    CMainSplitterWnd* m_splitter;
};

CMainSplitterWnd::CMainSplitterWnd(QWidget* parent)
    : QSplitter(Qt::Vertical, parent), m_barColor(QApplication::palette().color(QPalette::Button))
{
    setObjectName(QStringLiteral("MainSplitter"));
    setHandleWidth(kBarWidth);
    setChildrenCollapsible(false);
    connect(qApp, &QApplication::focusChanged, this, &CMainSplitterWnd::OnFocusChanged);
}

CMainSplitterWnd::~CMainSplitterWnd() = default;

QSplitterHandle* CMainSplitterWnd::createHandle()
{
    return new CBarHandle(orientation(), this);
}

bool CMainSplitterWnd::CreateView(int row, QWidget* view, int initialHeight)
{
    if (row < 0 || row >= kRows || !view || m_frames[size_t(row)])
        return false;
    // Rows keep their places whatever order they are created in.
    for (int r = 0; r < row; ++r) {
        if (!m_frames[size_t(r)]) {
            m_frames[size_t(r)] = new CPaneFrame(this);
            insertWidget(r, m_frames[size_t(r)]);
        }
    }
    if (!m_frames[size_t(row)]) {
        m_frames[size_t(row)] = new CPaneFrame(this);
        insertWidget(row, m_frames[size_t(row)]);
    }
    m_frames[size_t(row)]->SetView(view);
    m_views[size_t(row)] = view;
    // Rows start at the heights they were created with.
    m_initialHeights[size_t(row)] = std::max(0, initialHeight);
    setSizes(QList<int>(m_initialHeights.begin(), m_initialHeights.end()));
    return true;
}

QWidget* CMainSplitterWnd::GetPane(int row) const
{
    return row >= 0 && row < kRows ? m_views[size_t(row)] : nullptr;
}

uint32_t CMainSplitterWnd::GetPaneId(int row) const
{
    if (!GetPane(row))
        return 0;
    if (row == m_hiddenRow)
        return kFirstPaneId + kRows; // parked beyond the shown rows
    const int shownIndex = (m_hiddenRow >= 0 && row > m_hiddenRow) ? row - 1 : row;
    return kFirstPaneId + uint32_t(shownIndex) * 16;
}

void CMainSplitterWnd::SetBarStyle(uint32_t colorRef)
{
    m_barColor = FromColorRef(colorRef);
}

void CMainSplitterWnd::HideRow(int row)
{
    if (row < 0 || row >= kRows || !m_frames[size_t(row)] || row == m_hiddenRow)
        return;
    if (m_hiddenRow >= 0)
        ShowRow();
    if (m_activeRow == row)
        SetActiveRow((row + 1) % kRows);
    m_heightsAtHide = sizes();
    m_hiddenHeight = m_heightsAtHide.value(row);
    m_hiddenRow = row;
    m_frames[size_t(row)]->hide();
}

void CMainSplitterWnd::ShowRow()
{
    if (m_hiddenRow < 0)
        return;
    const int row = m_hiddenRow;
    m_hiddenRow = -1;
    m_frames[size_t(row)]->show();
    // The returning row takes back the height it had; the other row gives it up.
    QList<int> heights = m_heightsAtHide;
    const int total = height() - handleWidth();
    if (heights.size() == kRows && total > m_hiddenHeight) {
        heights[row] = m_hiddenHeight;
        heights[1 - row] = total - m_hiddenHeight;
    }
    setSizes(heights);
}

void CMainSplitterWnd::SetActiveRow(int row)
{
    if (row < 0 || row >= kRows || !m_views[size_t(row)])
        return;
    m_activeRow = row;
    QWidget* view = m_views[size_t(row)];
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    if (target->focusPolicy() == Qt::NoFocus) {
        // The first child that takes the focus stands for the pane.
        for (QWidget* child : view->findChildren<QWidget*>()) {
            if (child->focusPolicy() != Qt::NoFocus) {
                target = child;
                break;
            }
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

std::array<int, CMainSplitterWnd::kRows> CMainSplitterWnd::RowHeights() const
{
    std::array<int, kRows> out{};
    const QList<int> heights = sizes();
    for (int r = 0; r < kRows && r < heights.size(); ++r)
        out[size_t(r)] = r == m_hiddenRow ? 0 : heights[r];
    return out;
}

int CMainSplitterWnd::RowOf(const QWidget* widget) const
{
    for (int r = 0; r < kRows; ++r) {
        const QWidget* frame = m_frames[size_t(r)];
        if (frame && widget && (widget == frame || frame->isAncestorOf(widget)))
            return r;
    }
    return -1;
}

void CMainSplitterWnd::OnFocusChanged(QWidget*, QWidget* now)
{
    const int row = RowOf(now);
    if (row >= 0)
        m_activeRow = row;
}
