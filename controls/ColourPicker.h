#pragma once

#include "controls/ColourPopup.h"
#include "platform/framework/MessageTarget.h"

#include <QPushButton>
#include <QRect>

// A colour button: a colour box and a drop-down arrow. A click opens the colour popup under it; the
// popup's outcome reaches the parent (when it is a message target) as WM_COLOURCLOSEUP, then
// WM_COLOURACCEPTED and WM_COLOURPICKED (and WM_COLOURCHANGED when the colour changed), or
// WM_COLOURCANCELLED; lParam is the control id. It has the flat hover look. UI thread only.
class CColourPicker : public QPushButton, public CMessageTarget
{
    Q_OBJECT

public:
    explicit CColourPicker(QWidget* parent = nullptr);
    ~CColourPicker() override;

    COLORREF GetColour() const;
    void SetColour(COLORREF colour);
    void SetBoxColour(COLORREF colour);
    void SetLabelColour(COLORREF colour);
    COLORREF GetBoxColour() const { return m_crColourBk; }
    COLORREF GetLabelColour() const { return m_crColourText; }

    // The id that lParam carries to the parent.
    void SetControlId(int id) { m_controlId = id; }
    int ControlId() const { return m_controlId; }

    // Gives the button the height of its arrow and at least room for the arrow twice.
    void FitSize();
    QRect ArrowRect() const { return m_ArrowRect; }
    bool IsPopupOpen() const { return m_bPopupActive; }
    int BorderState() const { return m_borderState; }

    // The picker's click: opens the popup.
    void OnButtonClicked();

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SendToParent(UINT msg, COLORREF colour);

    bool m_bPressed = false;
    bool m_bPopupActive = false;
    bool m_bTrackSelection = false;
    COLORREF m_crColourBk = 0;
    COLORREF m_crColourText = 0;
    int m_nSelectionMode = 2;
    QRect m_ArrowRect;
    int m_controlId = 0;
    int m_borderState = 1;
    bool m_fitted = false;
};
