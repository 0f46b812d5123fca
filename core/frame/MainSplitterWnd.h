#pragma once

#include <QColor>
#include <QSplitter>

#include <array>
#include <cstdint>

class QPaintEvent;

// The main frame's client area: a splitter of two rows in one column, the work area above the
// discussion pane. Bars and pane borders are painted flat in one colour (the skin's splitter colour)
// and one row at a time can be hidden and brought back at the height it had.
//
// Rows are kept by index as they were created (0 work area, 1 discussion), whichever is hidden.
// UI thread only.
class CMainSplitterWnd : public QSplitter
{
    Q_OBJECT

public:
    static constexpr int kRows = 2;
    // Width of the bar between the rows and of the frame drawn around each pane.
    static constexpr int kBarWidth = 6;
    static constexpr int kBorderWidth = 2;
    // Pane identifiers: first pane id + row * 16 + column.
    static constexpr uint32_t kFirstPaneId = 0xE900;

    explicit CMainSplitterWnd(QWidget* parent = nullptr);
    ~CMainSplitterWnd() override;

    // Puts view into row (0 or 1) with the height it should start with; the view becomes a child
    // of the row's border frame. False when the row holds a pane already or view is null.
    bool CreateView(int row, QWidget* view, int initialHeight);
    QWidget* GetPane(int row) const;
    // Identifier of the pane of row (it changes while a row is hidden); 0 for an empty row.
    uint32_t GetPaneId(int row) const;

    // The bar colour (0x00BBGGRR); no repaint until the next paint.
    void SetBarStyle(uint32_t colorRef);
    QColor BarColor() const { return m_barColor; }

    // Hides row; the active pane moves to the next row when it was in it. A row hidden before comes
    // back first, so no pane is ever lost.
    void HideRow(int row);
    // Brings back the hidden row at the height it had when it was hidden.
    void ShowRow();
    int HiddenRow() const { return m_hiddenRow; }
    int ShownRowCount() const { return m_hiddenRow < 0 ? kRows : kRows - 1; }

    // The row of the pane that has the focus (the last one that had it), -1 before any.
    int GetActiveRow() const { return m_activeRow; }
    void SetActiveRow(int row);
    // Current heights of the rows, hidden ones as 0.
    std::array<int, kRows> RowHeights() const;

protected:
    QSplitterHandle* createHandle() override;

private:
    class CBarHandle;
    class CPaneFrame;

    void OnFocusChanged(QWidget* old, QWidget* now);
    int RowOf(const QWidget* widget) const;

    QColor m_barColor;
    int m_hiddenRow = -1;
    int m_hiddenHeight = 0;
    QList<int> m_heightsAtHide;
    int m_activeRow = -1;
    std::array<CPaneFrame*, kRows> m_frames{};
    std::array<QWidget*, kRows> m_views{};
    std::array<int, kRows> m_initialHeights{};
};
