#pragma once

#include "platform/framework/WindowMessages.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class CMessageTarget;

using COLORREF = uint32_t;

// Messages between the colour popup, the colour picker and the picker's parent. wParam is the colour
// (0x00BBGGRR); lParam the picker's control id towards the parent, 0 from the popup.
constexpr UINT WM_COLOURPICKED = WM_USER + 5;
constexpr UINT WM_COLOURCHANGED = WM_USER + 1001;
constexpr UINT WM_COLOURDROPDOWN = WM_USER + 1002;
constexpr UINT WM_COLOURCLOSEUP = WM_USER + 1003;
constexpr UINT WM_COLOURACCEPTED = WM_USER + 1004;
constexpr UINT WM_COLOURCANCELLED = WM_USER + 1005;

constexpr QColor ColourFromRef(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline COLORREF RefFromColour(const QColor& c)
{
    return COLORREF(c.red()) | COLORREF(c.green()) << 8 | COLORREF(c.blue()) << 16;
}

// The drop-down of the colour picker: 40 named colours in 8 columns under a "More..." box. The
// highlight follows the mouse and the arrow keys; Enter or a release inside accepts, Esc or a
// release outside cancels, and exactly one final message (accepted or cancelled) goes to the
// parent, which also hears every highlight change. "More..." opens the colour dialog. The popup
// deletes itself when it closes; its creator keeps no pointer to it.
class CColourPopup : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColourCount = 40;
    static constexpr int kColumns = 8;
    // Row and column of the custom box, and of no cell.
    static constexpr int kCustomCell = -2;
    static constexpr int kNoCell = -1;

    struct Colour
    {
        const char* name;
        COLORREF colour;
    };
    static const Colour kColours[kColourCount];

    // Opens at (x, y) on the screen. parent receives the messages (when it is a message target)
    // and owns the window; customText empty shows no custom box.
    CColourPopup(QPoint at, COLORREF initial, QWidget* parent, const QString& customText);
    ~CColourPopup() override;

    int Rows() const { return m_nNumRows; }
    int Columns() const { return m_nNumColumns; }
    QPoint Highlight() const { return QPoint(m_nCurrentCol, m_nCurrentRow); }
    QPoint Chosen() const { return QPoint(m_nChosenColourCol, m_nChosenColourRow); }
    COLORREF CurrentColour() const { return m_crColour; }
    // Client rectangle of a cell; false outside the grid.
    bool CellRect(int row, int column, QRect* rect) const;
    QRect CustomRect() const { return m_CustomTextRect; }
    static COLORREF CellColour(int row, int column);
    static QString CellName(int row, int column);
    bool IsFinished() const { return m_finished; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void LayOut();
    void MarkChosenCell(COLORREF colour);
    void MoveHighlight(int row, int column);
    void Finish(UINT message);
    void PaintCell(QPainter& dc, int row, int column);
    void Send(UINT message, COLORREF colour);

    int m_nNumColours = kColourCount;
    int m_nNumColumns = 0;
    int m_nNumRows = 0;
    int m_nBoxSize = 18;
    int m_nMargin = 2;
    int m_nCurrentRow = kNoCell;
    int m_nCurrentCol = kNoCell;
    int m_nChosenColourRow = kNoCell;
    int m_nChosenColourCol = kNoCell;
    bool m_bShowCustom = true;
    QString m_strCustomText;
    QRect m_CustomTextRect;
    QRect m_WindowRect;
    COLORREF m_crInitialColour = 0;
    COLORREF m_crColour = 0;
    QWidget* m_pParent = nullptr;
    CMessageTarget* m_target = nullptr;
    bool m_finished = false;
};
