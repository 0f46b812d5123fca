#pragma once

#include "platform/framework/WindowMessages.h"

#include <QDockWidget>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <string>
#include <string_view>

class QPainter;

using DWORD = uint32_t;

// Control-bar style bits. The align bits name the side a bar is laid out on (bar style) or the
// sides it may dock on (dock style); the border bits draw a line on that side of the bar.
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;
constexpr DWORD CBRS_ALL = 0x0040FFFF;

// Control ids of the dock bars a bar can sit in; the dock side of a bar is one of them (0 before
// it is laid out anywhere).
constexpr UINT kDockBarTop = 59419;
constexpr UINT kDockBarLeft = 59420;
constexpr UINT kDockBarRight = 59421;
constexpr UINT kDockBarBottom = 59422;
constexpr UINT kDockBarFloat = 59423;

class CZBarWindow;
class CZBarTitle;

// A resizable control bar of the main frame, on QDockWidget. It keeps three sizes (docked in a
// top or bottom row, docked in a left or right row, floating) and puts the one that fits back
// whenever the bar changes side or floats, never going below the minimums of that orientation.
// Qt's dock layout does the row work: sharing a row's length between bars, the separators that
// resize a row or move length between neighbours, and saving the layout (saveState/restoreState;
// each bar's objectName comes from its id).
//
// The bar paints its whole window itself (the non-client part through PaintCaption), in one
// picture: the top band above the client area is the dock widget's title bar, so the bar is
// dragged and floated by it as a caption; the rest hosts one child window in the client area.
// Sizes are window sizes, as QDockWidget::size() gives them. UI thread only.
class CZControlBar : public QDockWidget
{
    Q_OBJECT

public:
    CZControlBar();
    ~CZControlBar() override;

    // Keeps style & CBRS_ALL as the bar style, names the bar after its id and lays it out in the
    // frame along the side its align bits name (the first of top, bottom, left, right; left when
    // none is set). False without a frame or when the bar was created already.
    virtual bool Create(const QString& name, QMainWindow* parent, UINT id, DWORD style);
    // All three sizes become size first; gripper is not used here.
    virtual bool CreateWithSize(const QString& name, QMainWindow* parent, QSize size, bool gripper, UINT id,
                                DWORD style);
    // Docking on the sides of dockStyle (CBRS_ALIGN_*); 0 pins the bar to its side, without floating.
    void EnableDocking(DWORD dockStyle);
    // Floats the bar with its floating size, its window's top left corner at topLeft (screen
    // coordinates); the size is in place when this returns.
    void FloatAt(const QPoint& topLeft);

    // Minimum horizontal, minimum vertical, horizontal docked and vertical docked size; the
    // floating sizes stay. Applied at once to a docked bar.
    void SetBarSizes(int minHorzCX, int minHorzCY, int minVertCX, int minVertCY, int horzCX, int horzCY, int vertCX,
                     int vertCY);
    // The six sizes in section "<prefix>-ZSCBar-<id>" of profileFile; a stored value below its
    // minimum loads as the minimum. Load keeps the current value for a missing key.
    virtual void LoadSizes(const std::string& profileFile, std::string_view prefix);
    virtual bool SaveSizes(const std::string& profileFile, std::string_view prefix) const;

    bool IsFloating() const;
    bool IsHorzDocked() const;
    bool IsVertDocked() const;
    UINT GetDockSideId() const { return m_nDockSideId; }
    UINT GetBarId() const { return m_nBarId; }
    DWORD GetBarStyle() const { return m_dwStyle; }
    DWORD GetDockStyle() const { return m_dwDockStyle; }
    QMainWindow* GetFrame() const { return m_pFrame; }

    QSize GetHorzDockedSize() const { return m_sizeHorzDocked; }
    QSize GetVertDockedSize() const { return m_sizeVertDocked; }
    QSize GetFloatingSize() const { return m_sizeFloating; }
    QSize GetMinHorz() const { return m_sizeMinHorz; }
    QSize GetMinVert() const { return m_sizeMinVert; }
    QSize GetMinFloating() const { return m_sizeMinFloating; }

    // The objectName of the bar with this id, the key of its entry in the frame's saved layout.
    static QString BarObjectName(UINT id);

    // The bar's window: the title band and the client part together, in window coordinates.
    QRect WindowRect() const;
    QRect ClientRect() const;
    // The window as it is painted: borders, background, then PaintCaption.
    QImage RenderWindow();

protected:
    // Paints the non-client part; client is the client rectangle in the same coordinates.
    virtual void PaintCaption(QPainter& dc, const QRect& client);
    // Turns the window rectangle into the client rectangle for a bar on dockSideId.
    virtual QRect CalcClientArea(const QRect& window, UINT dockSideId) const;

    // The window changed its look (caption, skin, meter): repaint the non-client part.
    void RepaintNonClient();
    // The client inset changed: the title band and the child are placed again.
    void UpdateClientArea();
    // The hosted child, shown in the client area; it stays the caller's object.
    void SetHostedChild(QWidget* child);
    // Called after the bar changed side or floated, with the new side already stored.
    virtual void OnDockSideChanged() {}

    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    bool m_bDragFromClient = true;
    QPointer<QWidget> m_pChildWnd;
    QSize m_sizeFloating{200, 200};
    QSize m_sizeHorzDocked{200, 200};
    QSize m_sizeVertDocked{200, 200};
    QSize m_sizeMinHorz{33, 32};
    QSize m_sizeMinVert{33, 32};
    QSize m_sizeMinFloating{50, 50};
    UINT m_nDockSideId = 0;

private:
    friend class CZBarWindow;
    friend class CZBarTitle;

    UINT CurrentSideId() const;
    void SideChanged();
    void ScheduleApplySize();
    void ApplySize();
    void ApplyMinimum();
    void UpdateFeatures();
    int TitleHeight() const;
    void PaintWindow(QPainter& dc, const QRect& window);
    void ToggleFloating();

    QPointer<QMainWindow> m_pFrame;
    CZBarWindow* m_pWindow = nullptr; // owned by Qt as the dock widget's content
    CZBarTitle* m_pTitle = nullptr;   // owned by Qt as the dock widget's title bar
    UINT m_nBarId = 0;
    DWORD m_dwStyle = 0;
    DWORD m_dwDockStyle = 0;
    bool m_bCreated = false;
    bool m_bApplying = false;
    bool m_bApplyPending = false;
};
