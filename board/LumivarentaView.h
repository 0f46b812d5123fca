#pragma once

#include "board/PageSync.h"
#include "core/services/BoardServices.h"
#include "core/services/MediaServices.h"
#include "platform/framework/MessageTarget.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class CClientEnv;
class CDrawCanvasWnd;
class CHScrollHideWnd;
class CNetLinkWnd;
class IWorkAreaBar;
class CVExplorer;
class IVExplorer;
class QFrame;
class QKeyEvent;
class QPrinter;
class QTabBar;

// Opens a drawing file into the whiteboard (lParam: a CPayloadOf<std::string> with the path).
constexpr UINT WM_OPENBOARDFILE = WM_USER + 100;

// The work area above the discussion pane: the skinned button bar on top, and under it the three
// displays the main frame switches between: the whiteboard (its canvas in a frame that hides the
// horizontal scroll bar, the strip of 16 page tabs, the drawing-tools panel), the courseware page
// and the screen view. It maps page tabs to whiteboard pages, carries out the whiteboard's Refresh,
// Paste and Open, prints the whiteboard page, and keeps a held-back student's right click out of
// the course page.
//
// Keys: while the screen view shows, a key typed anywhere in the work area, or into no window that
// takes it, also reaches the screen view, which sends it on while it controls a member's machine
// (Alt+F4 never). System keys (with Alt, and F10) that reach the view go no further. UI thread.
class CLumivarentaView : public QWidget, public ILumivarentaView, public CMessageTarget
{
    Q_OBJECT

public:
    static constexpr UINT kExplorerId = 1166;
    static constexpr UINT kBoardFrameId = 108;
    static constexpr UINT kPageTabsId = 476;
    static constexpr UINT kButtonBarId = 256;
    static constexpr int kPageCount = 16;

    // Asks for a file to open; empty for none.
    using FileChooser = std::function<std::string()>;
    // Asks where and how to print (the print dialog): false for cancel.
    using PrinterChooser = std::function<bool(QPrinter& printer)>;

    // pageSyncHost: what the course page view's page sync runs on; none for the one of this
    // environment and session link.
    CLumivarentaView(CClientEnv& env, CNetLinkWnd& link, QWidget* parent = nullptr,
                     std::unique_ptr<IPageSyncHost> pageSyncHost = nullptr);
    ~CLumivarentaView() override;

    // ---- ILumivarentaView ----
    QWidget* Widget() override { return this; }
    void ApplySettings() override {}
    IDrawCanvasWnd* Canvas() override;
    IVExplorer* Explorer() override { return m_explorer.get(); }
    IScreenWnd* ScreenWnd() override { return m_screen.get(); }
    void ShowPageView(bool show) override;
    void ShowPageTabs(bool show) override;
    void ShowScreenView(bool show) override;
    bool RouteCommand(UINT id) override { return OnCommand(id); }

    // Makes tab page current and shows that whiteboard page.
    void SelectPage(uint32_t page);
    // Command 32843: a drawing file or a picture into the whiteboard.
    void OnOpen();
    bool OpenFile(const std::string& path);
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    // Commands 57607 (with the print dialog), 57608 (on the default printer) and 57609 (preview).
    void OnPrint(UINT id);
    // The whiteboard page as shown, as large as the printer's page takes it; false when the printer
    // cannot be printed on.
    bool PrintBoardPage(QPrinter& printer);
    void SetPrinterChooser(PrinterChooser chooser) { m_choosePrinter = std::move(chooser); }

    CDrawCanvasWnd* DrawCanvas() const { return m_canvas; }
    QWidget* ButtonBar() const;
    QTabBar* PageTabs() const { return m_tabs; }
    QWidget* PageTabArea() const { return m_tabArea; }
    CHScrollHideWnd* BoardFrame() const { return m_frame; }
    QWidget* WebHolder() const;
    QWidget* ScreenView() const { return m_screenWidget; }
    CVExplorer* PageView() const { return m_pageView; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    bool OnCommand(UINT id) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut(int cx, int cy);
    void OnTabChanged(int index);
    std::string ChooseFile();
    bool ChoosePrinter(QPrinter& printer);
    // A key delivered to receiver, passed on to the screen view when it should be.
    void ForwardKeyToScreen(QObject* receiver, QKeyEvent* key);

    CClientEnv& m_env;
    QFrame* m_webHolder = nullptr;
    QWidget* m_explorerWidget = nullptr;
    std::unique_ptr<IVExplorer> m_explorer;
    CVExplorer* m_pageView = nullptr; // m_explorer as the course page view
    std::unique_ptr<IScreenWnd> m_screen;
    QWidget* m_screenWidget = nullptr;
    CDrawCanvasWnd* m_canvas = nullptr;
    CHScrollHideWnd* m_frame = nullptr;
    QWidget* m_tabArea = nullptr;
    QTabBar* m_tabs = nullptr;
    IWorkAreaBar* m_buttonBar = nullptr; // the frame's button bar, a child of this view
    FileChooser m_chooseFile;
    PrinterChooser m_choosePrinter;
    // Keys passed on to the screen view whose release has not come yet.
    std::set<int> m_keysDown;
};
