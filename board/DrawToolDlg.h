#pragma once

#include "board/BoardTypes.h"
#include "controls/ImageList.h"
#include "platform/framework/MessageTarget.h"

#include <QDialog>
#include <QRect>
#include <QString>

#include <array>
#include <memory>
#include <string>

class CColourPicker;
class CDrawBoard;
class CDrawCanvasWnd;
class CImageComboBox;
class QToolBar;

namespace Ui {
class DrawToolDlg;
}

// The strip of drawing tools under the whiteboard: pen and fill colour buttons, image combo boxes for
// the pen width, pen style, fill style and shape tool, and a toolbar with the selection tool and the
// refresh, font, paste and open commands. It writes the tool and the style straight into the board
// and has the canvas apply a changed style to the shape in hand (command 3102); refresh, paste and
// open go on to the work-area view. A thin pen keeps every style, a wide pen is always solid. With
// the AutoHideTools setting it collapses to a strip while the mouse is elsewhere. UI thread only.
class CDrawToolDlg : public QDialog, public CMessageTarget
{
    Q_OBJECT

public:
    static constexpr UINT kTemplateId = 153;
    static constexpr UINT IDC_PEN_COLOUR = 1283;
    static constexpr UINT IDC_FILL_COLOUR = 1282;
    static constexpr UINT IDC_WIDTH = 1259;
    static constexpr UINT IDC_PEN_STYLE = 1281;
    static constexpr UINT IDC_FILL_STYLE = 1279;
    static constexpr UINT IDC_SHAPE_TOOL = 1280;
    static constexpr UINT kAutoHideTimer = 1;
    static constexpr UINT kAutoHideMs = 1000;

    static constexpr std::array<uint32_t, 5> kWidths = {1, 2, 5, 8, 15};
    static constexpr std::array<uint32_t, 5> kPenStyles = {kPenSolid, kPenDot, kPenDash, kPenDashDot, kPenDashDotDot};
    static constexpr std::array<uint32_t, 8> kFillStyles = {
        kFillHollow,         kFillSolid,           kFillHatchForward,  kFillHatchBackward,
        kFillHatchDiagCross, kFillHatchHorizontal, kFillHatchVertical, kFillHatchCross};

    explicit CDrawToolDlg(CDrawCanvasWnd& canvas);
    ~CDrawToolDlg() override;

    // Makes the window a child of parent (the work-area view) working on board.
    bool Create(QWidget* parent, CDrawBoard* board);
    // Told after a drawing file was opened; keeps nothing.
    void SetDrawingName(const std::string&, const std::string&) {}

    // The string-table text of a command, with the master-control note for a held-back student.
    QString ToolTipText(UINT id) const;
    bool SelectionMode() const { return m_selectMode; }
    bool IsCollapsed() const { return m_collapsed; }
    QRect FullRect() const { return m_fullRect; }
    int FullHeight() const { return m_fullRect.height(); }

    CColourPicker* PenColour() const;
    CColourPicker* FillColour() const;
    CImageComboBox* WidthCombo() const;
    CImageComboBox* PenStyleCombo() const;
    CImageComboBox* FillCombo() const;
    CImageComboBox* ToolCombo() const;
    QToolBar* ToolBar() const { return m_toolBar; }
    QAction* ToolAction(UINT id) const;

    // The selection-change handlers of the combo boxes.
    void OnWidthChanged(int index);
    void OnPenStyleChanged(int index);
    void OnFillChanged(int index);
    void OnToolChanged(int index);
    // One auto-hide tick.
    void CheckAutoHide();

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    bool OnCommand(UINT id) override;
    void OnTimer(UINT id) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override {}
    void accept() override {}

private:
    void InitDialog();
    void ApplyStyle();
    void OnFont();
    void ShowSelectionMode();
    void Restore();

    CDrawCanvasWnd& m_canvas;
    std::unique_ptr<Ui::DrawToolDlg> m_ui;
    CImageList m_widthImages;
    CImageList m_styleImages;
    CImageList m_fillImages;
    CImageList m_toolImages;
    QToolBar* m_toolBar = nullptr;
    bool m_selectMode = false;
    CDrawBoard* m_board = nullptr;
    QWidget* m_parent = nullptr;
    QRect m_fullRect;
    bool m_collapsed = false;
};
