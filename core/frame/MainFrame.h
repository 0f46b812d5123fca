#pragma once

#include "core/frame/ClassCommandDispatcher.h"
#include "core/services/BoardServices.h"
#include "core/services/ClassroomServices.h"
#include "core/services/MediaServices.h"
#include "core/session/NetLinkWnd.h"
#include "core/wire/WorkMode.h"
#include "platform/framework/MessageTarget.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBottomView;
class CClassControl;
class CClientEnv;
class CDlgStatus;
class CMainSplitterWnd;
class CSeatView;
class CSessionCommands;
class CSessionEventHandler;
class CSessionLinkWatch;
class CToolBarView;
class CTopView;
class CZControlBar;
class CZControlBarG;
class CSkinFormView;
class ISessionRequests;
class QLockFile;
class QMenu;
class QSystemTrayIcon;

// The client's one top-level window, built after a successful login. It owns the main splitter with
// the work area and the discussion pane, the four skinned bars (own video, classroom, top, bottom),
// the eight video bars, the feature dialogs, the tray icon and the two frame timers, and it is the
// target of every command of the client. Received feature commands go to the dispatcher it owns
// (which reaches the frame through IClassCommandFrame), session events to the session-event handler
// (which reaches it through the frame's ISessionEventFrame seat).
//
// Everything but OnClassCommand and PostNetEvent runs on the UI thread.
class CMainFrame : public QMainWindow, public CMessageTarget, public INetFrame, public IClassCommandFrame
{
    Q_OBJECT

public:
    CMainFrame(CClientEnv& env, CSessionCommands& session);
    ~CMainFrame() override;

    // Builds the window (bars, panes, timers, tray icon, saved bar layout) and registers it with the
    // network object. False when a bar or a pane could not be built.
    bool Create();
    // Closes the frame as the exit command does but without the question (termination signals).
    void CloseWithoutAsking();
    // The session is down and no reconnect dialog runs: the link was lost and the reconnect given
    // up. Command 32817 then reconnects instead of offering an empty classroom list.
    bool IsOffline() const;
    // The panes' texts and the title show whether the session is up.
    void ShowConnectionState(bool online);

    // INetFrame: forwarded to the dispatcher (any thread) and posted as WM_NETEVENT.
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override;
    void PostNetEvent(WPARAM wParam, LPARAM lParam) override;

    // ---- work modes of the main pane ----
    // Shows the whiteboard, the courseware page or the screen view; UI thread only.
    void SetWorkMode(WorkMode mode) override;
    WorkDisplay ShownDisplay() const { return m_display; }
    void OnWhiteboardMode();
    void OnCoursewareMode();
    void OnScreenViewMode();

    // ---- frame commands ----
    void OnShowList();
    void OnShowCourseTree();
    void OnSortSeats();
    void OnHelp();
    void OnMinimize();

    // ---- bar layout ----
    // Reads a saved dock state into this frame; false when the file cannot be read or does not fit.
    bool LoadDockState(const std::string& path);
    bool SaveDockState(const std::string& path) const;
    // The user's layout file, else the default one.
    bool LoadBarLayout();
    void SaveBarLayout() const;
    std::string UserLayoutPath() const;
    std::string DefaultLayoutPath() const;
    // Gives the skinned panes their pictures and sections, and their bars the pictures' sizes.
    bool LayoutSkinBars();
    // The shared default layout is written once, from the frame's docking as created.
    void SaveDefaultLayoutOnce() const;
    // Command 32887: hides the top, bottom and class bars (saving the layout first), or brings them
    // back with the layout saved then. Command 32890: the default layout.
    void OnToggleBars();
    void OnDefaultLayout();

    // ---- skins ----
    // Command 32809: the skin list (the current skin checked, item i is command 3200 + i) and the
    // "Window" submenu, tracked at the mouse.
    void OnSkinMenu();
    std::unique_ptr<QMenu> BuildSkinMenu();
    // Commands 3200 to 3250: switches to skin id - 3200 and lays the skinned panes out again. The
    // current skin and ids past the list do nothing; a skin that does not load leaves the old one.
    void SwitchSkin(UINT id);

    // ---- full-screen mode ----
    // Command 32798 and F2: the screen view fitted to the window, then full screen or back.
    void OnFullScreen();
    // Esc: the top, bottom and class bars are shown; full-screen mode ends.
    void LeaveFullScreen();
    void ToggleFullScreen();
    // The own-video bar (when capturing) and the playing video bars float topmost in rows over
    // the screen; the others and the skinned bars are hidden. Outside full-screen mode the layout is
    // saved first.
    void FloatVideoBars();
    void FloatVideoBar(int index, QPoint& p);
    // Outside full-screen mode: the floated bars may dock again and the saved layout comes back.
    void RedockVideoBars();
    // The screen the frame covers; SetScreenSize replaces it (tests act as another screen).
    QSize ScreenSize() const;
    void SetScreenSize(QSize size) { m_screenSize = size; }

    // ---- window commands ----
    void OnToggleVideoBar();   // 32857
    void OnToggleClassBar();   // 32858
    void OnToggleDiscussion(); // 32791
    void OnUpdateProgram();    // 32855
    // WM_FLOATBAR: a hidden bar of this frame (named by its address) floats near the top right.
    void OnFloatBar(WPARAM bar);
    // WM_TRAYNOTIFY: a double click minimises the frame or brings it back.
    void OnTrayNotify(LPARAM mouseMessage);
    // Command 32799: the settings sheet, then what needs more than a new value.
    void OnSystemConfig();

    // Where the frame goes on a screen: centred in the work area when the screen is wider than the
    // frame by more than 50 and less than 600 pixels, else at (0, 0).
    static QPoint FramePosition(QSize frame, const QRect& screen, const QRect& workArea);
    // Where the frame goes when slot others are open on its display already: that far down and to
    // the right of first in steps of kApartStep, wrapped so that it stays in the work area.
    static QPoint ApartPosition(QPoint first, QSize frame, const QRect& workArea, int slot);
    static constexpr int kApartStep = 48;
    // This frame's slot among those open on its display (0 for the first).
    int WindowSlot() const { return m_windowSlotIndex; }

    // Commands that neither the frame nor its views handle go last to the application, as the
    // framework routes them (the about box); the handler says whether it took the command.
    void SetApplicationCommands(std::function<bool(UINT)> handler) { m_applicationCommands = std::move(handler); }

    // ---- what the other parts of the client reach ----
    CClientEnv& Env() { return m_env; }
    CSessionCommands& Session() { return m_session; }
    CClassCommandDispatcher* Dispatcher() { return m_dispatcher.get(); }
    CSessionEventHandler* SessionEvents() { return m_sessionEvents.get(); }

    CMainSplitterWnd* MainSplitter() const { return m_splitter; }
    CZControlBarG* OwnVideoBar() const { return m_avBar.get(); }
    CZControlBarG* ClassBar() const { return m_classBar.get(); }
    CZControlBarG* TopBar() const { return m_topBar.get(); }
    CZControlBarG* BottomBar() const { return m_bottomBar.get(); }
    // Video bar i (0 to 7) as the frame lays it out, and its media object.
    CZControlBar* VideoBarWnd(int i) const;
    IRVideoBar* RVideoBar(int i) const;

    CTopView* TopView() const { return m_topView.get(); }
    CBottomView* BottomView() const { return m_bottomView.get(); }
    CSeatView* SeatView() const { return m_seatView.get(); }
    CDlgStatus* StatusPanel() const { return m_statusPanel.get(); }
    QWidget* AVViewWindow() const;

    IDlgRecording* DlgRecording() const { return m_dlgRecording.get(); }
    IDlgChat* DlgChat() const { return m_dlgChat.get(); }
    // The member dialogs of the classroom interaction subsystem.
    IClassroomDialog* Dialog(ClassroomDialog which) const;
    QSystemTrayIcon* TrayIcon() const { return m_trayIcon.get(); }

    // Frame state the feature commands read and write.
    std::vector<uint32_t> m_monitoredIds;
    int m_barsHidden = 0;
    QRect m_savedRect;
    int m_fullScreen = 0;

    // How long the destroy handler lets the network threads settle after unregistering.
    void SetDestroyWaitMs(int ms) { m_destroyWaitMs = ms; }

    // ---- IClassCommandFrame ----
    bool IsDisplayVisible(WorkDisplay display) const override;
    IForumView* ForumView() override { return m_forumView.get(); }
    ILumivarentaView* MainView() override { return m_mainView.get(); }
    IAVView* AVView() override { return m_avView.get(); }
    IDlgMessage* MessageDialog() override { return m_dlgMessage.get(); }
    void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) override;
    // CSkinFormView::SetButtonEnabled on one of the skinned panes.
    void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled);
    void SetToolBarButtonState(UINT id, uint32_t state) override;
    bool IsOwnVideoShown() const override;
    void SlideStatusPanel(int show) override;
    IDlgCastScreen* CastScreen() override { return m_dlgCastScreen.get(); }
    IDlgNetMovie& NetMovie() override { return *m_dlgNetMovie; }
    IDlgAudition* Audition() override { return m_dlgAudition.get(); }
    IDlgChatRequest& ChatRequest() override { return *m_dlgChatRequest; }
    bool HasWindow(FrameDialog dialog) const override;
    bool IsWindowVisible(FrameDialog dialog) const override;
    void ShowDialogWindow(FrameDialog dialog, bool show) override;
    void DestroyDialogWindow(FrameDialog dialog) override;
    bool CreateNetMovieWindow() override;
    bool ShowChatInvite(IDlgChatInvite& invite) override;
    QWidget* MainWindow() override { return this; }
    // The screen view while it fills the screen; none otherwise. Boxes for its user open over it.
    QWidget* FullScreenDisplay() override;
    void PostFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void StartHook() override;
    void StopHook() override;
    void RunAsTeacher(int flag) override;
    void SendSession(std::span<const uint8_t> bytes) override;
    void SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set) override;
    IClassControl& ClassControl() override;

    // ---- class control ----
    CClassControl& ClassControlImpl() { return *m_classControl; }
    // The class control sends through requests from now on, with its delays on scheduler (empty: Qt
    // timers); its state starts afresh (tests).
    void SetClassControlRequests(std::unique_ptr<ISessionRequests> requests,
                                 std::function<void(uint32_t, std::function<void()>)> scheduler = {});

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    bool OnCommand(UINT id) override;
    void OnTimer(UINT id) override;

    // F2 and Esc are seen here before the window they go to, which still gets them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class CSessionSeat;
    class CClassControlSeat;
    class CFrameServicesSeat;

    bool OnCreateClient();
    bool CreateBars();
    void CreateVideoBars();
    void PlaceOnScreen();
    QSize SkinFrameSize() const;
    void AddTrayIcon();
    // The closing steps after the question; then the window is destroyed.
    void SaveAndCloseDialogs();
    // The destroy handler's steps; once.
    void OnDestroy();
    // WM_RECONNECT: the connecting dialog retries until the server answers; given up, the frame is
    // closed (its close handler asks whether to leave).
    void OnReconnect();
    void ShowSkinBars(bool show);
    // The layout, skin, full-screen and settings commands; false for another id.
    bool OnLayoutCommand(UINT id);
    // The skinned pane of the dispatcher's and the class control's buttons.
    CSkinFormView* PaneView(CommandPane pane) const;
    void CreateClassControl(std::unique_ptr<ISessionRequests> requests,
                            std::function<void(uint32_t, std::function<void()>)> scheduler);
    // The student list's menus show the class control's check marks.
    void ConnectClassControlMenus();

    CClientEnv& m_env;
    CSessionCommands& m_session;

    // Members in the order they are destroyed last to first, as the frame's table has them.
    std::unique_ptr<IDlgNetMovie> m_dlgNetMovie;
    std::unique_ptr<IClassroomDialog> m_dlgSendFile;
    std::unique_ptr<IClassroomDialog> m_dlgVoteAnswer;
    std::unique_ptr<IClassroomDialog> m_dlgVote;
    std::unique_ptr<IClassroomDialog> m_dlgQuiz;
    std::unique_ptr<IDlgChatRequest> m_dlgChatRequest;
    std::unique_ptr<IDlgChat> m_dlgChat;
    std::unique_ptr<IDlgMessage> m_dlgMessage;
    std::unique_ptr<IClassroomDialog> m_dlgAnswerSheet;
    std::unique_ptr<IClassroomDialog> m_dlgLockScreen;
    std::unique_ptr<IDlgRecording> m_dlgRecording;
    std::unique_ptr<ILessonCommands> m_lessonCommands;
    std::function<bool(UINT)> m_applicationCommands;
    std::unique_ptr<CDlgStatus> m_statusPanel;
    std::unique_ptr<IClassroomDialog> m_dlgHandUp;
    std::unique_ptr<IDlgAudition> m_dlgAudition;
    std::unique_ptr<CZControlBarG> m_avBar;
    std::unique_ptr<CZControlBarG> m_classBar;
    std::unique_ptr<CZControlBarG> m_topBar;
    std::unique_ptr<CZControlBarG> m_bottomBar;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    // Video bars: the media object, and the bar the frame made itself when the object has no window.
    std::array<std::unique_ptr<IRVideoBar>, 8> m_videoBars;
    std::array<std::unique_ptr<CZControlBarG>, 8> m_ownVideoBars;
    std::array<CZControlBar*, 8> m_videoBarWnds{};
    std::array<std::unique_ptr<QWidget>, 8> m_videoScreens; // the bars hand their windows back
    std::unique_ptr<IDlgCastScreen> m_dlgCastScreen;
    std::unique_ptr<ISessionRequests> m_sessionRequests;
    std::unique_ptr<CClassControlSeat> m_classControlSeat;
    std::unique_ptr<CClassControl> m_classControl;

    // Pane views hosted in the bars; they go before their bars.
    std::unique_ptr<IAVView> m_avView;
    std::unique_ptr<QWidget> m_avPane; // own-video place when the view has no window
    std::unique_ptr<CSeatView> m_seatView;
    std::unique_ptr<CTopView> m_topView;
    std::unique_ptr<CBottomView> m_bottomView;
    CMainSplitterWnd* m_splitter = nullptr; // the central widget, owned by the window
    std::unique_ptr<ILumivarentaView> m_mainView;
    std::unique_ptr<IForumView> m_forumView;
    QWidget* m_forumPlace = nullptr; // the empty lower pane while there is no discussion view

    std::unique_ptr<CSessionSeat> m_sessionSeat;
    // What the feature subsystems reach of the frame, registered from Create to the destructor.
    std::unique_ptr<CFrameServicesSeat> m_frameServices;
    std::unique_ptr<CSessionLinkWatch> m_linkWatch; // outlives the handler that borrows it
    std::unique_ptr<CSessionEventHandler> m_sessionEvents;
    std::unique_ptr<CClassCommandDispatcher> m_dispatcher;

    WorkDisplay m_display = WorkDisplay::Whiteboard;
    bool m_created = false;
    bool m_askOnClose = true;
    bool m_destroyed = false;
    bool m_snapping = false;
    // Held while the frame is open: which of the frames open on this display it is.
    std::unique_ptr<QLockFile> m_windowSlot;
    int m_windowSlotIndex = 0;
    bool m_reconnecting = false;
    int m_destroyWaitMs = 500;

    QByteArray m_floatedLayout;      // the layout before the video bars floated
    QSize m_screenSize;              // invalid: the primary screen's
    const void* m_lastKey = nullptr; // the key press seen last, until its release
    uint64_t m_lastKeyTime = 0;      // and its keystroke, which the browser may hand back
    int m_lastKeyCode = 0;
    bool m_closeForUpdate = false; // the updater takes over: no question, no saving
};

// The main windows, valid from the frame's creation to its destruction.
extern CMainFrame* g_pMainFrame;
extern IAVView* g_pAVView;
extern CSeatView* g_pSeatView;
extern CTopView* g_pTopView;
extern CBottomView* g_pBottomView;
extern ILumivarentaView* g_pMainView;
extern IForumView* g_pForumView;
extern CMainSplitterWnd* g_pMainSplitter;
extern CToolBarView* g_pToolBarView;
