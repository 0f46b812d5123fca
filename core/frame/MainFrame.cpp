#include "core/frame/MainFrame.h"

#include "core/frame/MainFrameClassControl.h"

#include "controls/ZControlBarG.h"
#include "core/frame/AboutDlg.h"
#include "core/frame/BottomView.h"
#include "core/frame/ClassCommandDispatcher.h"
#include "core/frame/DlgStatus.h"
#include "core/frame/MainSplitterWnd.h"
#include "core/frame/SeatView.h"
#include "core/frame/StudentListCtrl.h"
#include "core/frame/ToolBarView.h"
#include "core/frame/TopView.h"
#include "core/services/FrameCommands.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/DlgConnecting.h"
#include "core/session/DlgSelectClass.h"
#include "core/session/SessionCommands.h"
#include "core/session/SessionEventHandler.h"
#include "core/session/SessionRequests.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/framework/FilePath.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMenu>
#include <QPainter>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

CMainFrame* g_pMainFrame = nullptr;
IAVView* g_pAVView = nullptr;
CSeatView* g_pSeatView = nullptr;
CTopView* g_pTopView = nullptr;
CBottomView* g_pBottomView = nullptr;
ILumivarentaView* g_pMainView = nullptr;
IForumView* g_pForumView = nullptr;
CMainSplitterWnd* g_pMainSplitter = nullptr;
CToolBarView* g_pToolBarView = nullptr;

namespace {

constexpr DWORD kVideoBarStyle = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT | CBRS_FLYBY | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;
constexpr size_t kTrayTipChars = 63;
constexpr int kMciWndId = 0xFFFE;

// ---- helpers ----

QIcon ProgramIcon(uint32_t colorRef)
{
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon();
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter dc(&pix);
    dc.setRenderHint(QPainter::Antialiasing);
    const QColor base(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
    dc.setBrush(base.isValid() && colorRef != 0 ? base : QColor(34, 123, 158));
    dc.setPen(Qt::NoPen);
    dc.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
    dc.setPen(QPen(Qt::white, 4));
    dc.setBrush(Qt::NoBrush);
    dc.drawEllipse(QRectF(8, 8, 16, 16));
    return QIcon(pix);
}

} // namespace

// ---- what the session events reach ----

class CMainFrame::CSessionSeat : public ISessionEventFrame
{
public:
    explicit CSessionSeat(CMainFrame& frame) : m_frame(frame) {}

    QWidget* FrameWidget() override { return &m_frame; }

    void FillUsers() override
    {
        if (CStudentListCtrl* list = List())
            list->FillUsers();
    }
    void AddOrUpdateUser(const UserRecord& user) override
    {
        if (CStudentListCtrl* list = List())
            list->AddOrUpdateUser(user);
    }
    void RemoveUser(uint32_t userId) override
    {
        if (CStudentListCtrl* list = List())
            list->RemoveUser(userId);
    }
    void RemoveAllUsers() override
    {
        if (CStudentListCtrl* list = List())
            list->RemoveAllUsers();
    }
    void RefreshUsers(const std::vector<uint32_t>& userIds) override
    {
        if (CStudentListCtrl* list = List())
            list->RefreshUserIds(userIds);
    }

    void SetSeatButtonCheck(uint32_t command, bool checked) override
    {
        if (m_frame.m_seatView)
            m_frame.m_seatView->SetButtonCheck(command, checked ? 1 : 0);
    }
    void SetSeatButtonEnabled(uint32_t command, bool enabled) override
    {
        if (m_frame.m_seatView)
            m_frame.m_seatView->SetButtonEnabled(command, enabled ? 1 : 0);
    }
    void SetToolBarButtonState(uint32_t command, int state) override
    {
        if (g_pToolBarView)
            g_pToolBarView->SetButtonState(command, state);
    }

    void CountHandUp(bool raised) override
    {
        if (m_frame.m_statusPanel)
            m_frame.m_statusPanel->CountHandUp(raised);
    }
    int HandUpCount() const override { return m_frame.m_statusPanel ? m_frame.m_statusPanel->HandUpCount() : 0; }
    bool IsStatusPanelVisible() const override { return m_frame.m_statusPanel && m_frame.m_statusPanel->isVisible(); }
    void ShowStatusPanel(bool show) override
    {
        if (m_frame.m_statusPanel)
            m_frame.m_statusPanel->setVisible(show);
    }

    void ApplyMasterMode() override { m_frame.ClassControl().ApplyMasterMode(); }
    void ApplyFreeSpeakMode() override { m_frame.ClassControl().ApplyFreeSpeakMode(); }
    bool BoardForAll() const override { return m_frame.m_classControl->BoardForAll(); }
    bool RecordForAll() const override { return m_frame.m_classControl->RecordForAll(); }
    void SendAssistantPowers(uint32_t userId) override { m_frame.m_classControl->SendAssistantPowers(userId); }

    IForumView* ForumView() override { return m_frame.m_forumView.get(); }
    IDlgChat* DlgChat() override { return m_frame.m_dlgChat.get(); }
    IAVView* AVView() override { return m_frame.m_avView.get(); }
    IRVideoBar* VideoBar(int index) override { return m_frame.RVideoBar(index); }
    ILumivarentaView* WorkAreaView() override { return m_frame.m_mainView.get(); }
    bool IsWhiteboardVisible() const override { return m_frame.m_display == WorkDisplay::Whiteboard; }
    IDlgCastScreen* CastScreen() override { return m_frame.m_dlgCastScreen.get(); }
    bool HasCastScreenWindow() const override { return m_frame.HasWindow(FrameDialog::CastScreen); }
    void DestroyCastScreenWindow() override
    {
        if (m_frame.m_dlgCastScreen)
            m_frame.m_dlgCastScreen->Destroy();
    }
    IClassroomDialog* Dialog(ClassroomDialog which) override { return m_frame.Dialog(which); }
    // The partner of a running audition, on either side.
    int32_t AuditionHost() const override
    {
        const IDlgAudition* audition = m_frame.m_dlgAudition.get();
        return audition && audition->HasWindow() ? static_cast<int32_t>(audition->Peer()) : -1;
    }
    void EndAudition() override
    {
        if (m_frame.m_dlgAudition)
            m_frame.m_dlgAudition->DestroyWindow();
    }

    void StopInputHook() override { m_frame.StopHook(); }
    void ReleaseCursorClip() override { ClassroomServices().ReleaseCursorClip(); }

    void RepaintBottomPane() override
    {
        if (m_frame.m_bottomView)
            m_frame.m_bottomView->update();
    }
    void RepaintWorkArea() override
    {
        if (m_frame.m_mainView && m_frame.m_mainView->Widget())
            m_frame.m_mainView->Widget()->update();
    }
    void StartBanner() override
    {
        if (m_frame.m_bottomView)
            m_frame.m_bottomView->StartBanner();
    }
    void PostReconnect() override { m_frame.PostMessage(WM_RECONNECT); }
    void ShowConnectionState(bool online) override { m_frame.ShowConnectionState(online); }

private:
    CStudentListCtrl* List() const { return m_frame.m_seatView ? m_frame.m_seatView->StudentList() : nullptr; }

    CMainFrame& m_frame;
};

// What the feature subsystems reach of the frame and its panes.
class CMainFrame::CFrameServicesSeat : public IFrameServices
{
public:
    explicit CFrameServicesSeat(CMainFrame& frame) : m_frame(frame) {}

    QWidget* MainWindow() override { return &m_frame; }
    CMessageTarget* MessageTarget() override { return &m_frame; }
    CClientEnv* Env() override { return &m_frame.m_env; }
    CSessionCommands* Session() override { return &m_frame.m_session; }

    void PostCommand(UINT id) override { m_frame.PostCommand(id); }
    void SendCommand(UINT id) override { m_frame.SendMessage(WM_COMMAND, id, 0); }
    void PostFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam) override { m_frame.PostMessage(msg, wParam, lParam); }
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override { m_frame.OnClassCommand(wParam, info); }

    void SetWorkMode(WorkMode mode) override { m_frame.SetWorkMode(mode); }
    bool IsDisplayVisible(WorkDisplay display) const override { return m_frame.IsDisplayVisible(display); }
    ILumivarentaView* MainView() override { return m_frame.m_mainView.get(); }
    IForumView* ForumView() override { return m_frame.m_forumView.get(); }
    IAVView* AVView() override { return m_frame.m_avView.get(); }

    void SetPaneButtonCheck(CommandPane pane, UINT id, bool checked) override
    {
        m_frame.SetPaneButtonCheck(pane, id, checked);
    }
    void SetPaneButtonEnabled(CommandPane pane, UINT id, bool enabled) override
    {
        m_frame.SetPaneButtonEnabled(pane, id, enabled);
    }
    void SetToolBarButtonState(UINT id, uint32_t state) override { m_frame.SetToolBarButtonState(id, state); }
    void SetAddressText(const std::string& text) override
    {
        if (g_pToolBarView)
            g_pToolBarView->SetAddressText(text);
    }
    std::string AddressText() const override
    {
        return g_pToolBarView ? g_pToolBarView->GetAddressText() : std::string();
    }
    IStudentList* StudentList() override { return m_frame.m_seatView ? m_frame.m_seatView->StudentList() : nullptr; }
    IMixerVolume* OutputVolume() override
    {
        return m_frame.m_bottomView ? m_frame.m_bottomView->OutputLevel() : nullptr;
    }
    void SelectRecordingLine(uint32_t line) override
    {
        if (m_frame.m_bottomView)
            m_frame.m_bottomView->SelectRecordingLine(line);
    }

    CZControlBarG* OwnVideoBar() override { return m_frame.OwnVideoBar(); }
    IRVideoBar* RVideoBar(int i) override { return m_frame.RVideoBar(i); }
    CZControlBar* VideoBarWnd(int i) override { return m_frame.VideoBarWnd(i); }
    void FloatVideoBars() override { m_frame.FloatVideoBars(); }
    void RedockVideoBars() override { m_frame.RedockVideoBars(); }

    IDlgCastScreen* CastScreen() override { return m_frame.CastScreen(); }
    IDlgAudition* Audition() override { return m_frame.Audition(); }
    IDlgRecording* DlgRecording() override { return m_frame.DlgRecording(); }
    IClassroomDialog* Dialog(ClassroomDialog which) override { return m_frame.Dialog(which); }
    bool HasWindow(FrameDialog dialog) const override { return m_frame.HasWindow(dialog); }
    bool IsWindowVisible(FrameDialog dialog) const override { return m_frame.IsWindowVisible(dialog); }
    void DestroyDialogWindow(FrameDialog dialog) override { m_frame.DestroyDialogWindow(dialog); }
    void CloseChatInvites(uint32_t requester) override
    {
        if (m_frame.m_dispatcher)
            m_frame.m_dispatcher->CloseChatInvites(requester);
    }

    void RevokeSpeaking(int withdrawOthers) override { m_frame.ClassControlImpl().RevokeSpeaking(withdrawOthers); }
    void StopVideoCasters(int withdrawOthers) override { m_frame.ClassControlImpl().StopVideoCasters(withdrawOthers); }
    void StopStudentScreenCast(int withdrawOthers) override
    {
        m_frame.ClassControlImpl().StopStudentScreenCast(withdrawOthers);
    }

private:
    CMainFrame& m_frame;
};

namespace {

// Gives every command of a menu the state the media subsystem reports for it.
void UpdateMediaCommands(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (QMenu* sub = action->menu()) {
            UpdateMediaCommands(*sub);
            continue;
        }
        bool enabled = true;
        bool checked = false;
        const uint32_t id = action->data().toUInt();
        if (action->isSeparator() || (!MediaServices().UpdateVideoCommand(id, enabled, checked) &&
                                      !MediaServices().UpdateFrameCommand(id, enabled, checked)))
            continue;
        action->setEnabled(enabled);
        if (checked)
            action->setCheckable(true);
        if (action->isCheckable())
            action->setChecked(checked);
    }
}

} // namespace

// ---- construction ----

CMainFrame::CMainFrame(CClientEnv& env, CSessionCommands& session) : m_env(env), m_session(session)
{
    setObjectName(QStringLiteral("MainFrame"));
    // The frame's own caption and border are the skin's: no title bar, no menu, no toolbar.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QLatin1String(kProductName));
    // The skinned bars sit edge to edge as the skin's pictures add up to the frame's height; only
    // the video bars' column keeps a separator to be resized by.
    setStyleSheet(QStringLiteral("QMainWindow::separator:horizontal { width: 4px; }"
                                 "QMainWindow::separator:vertical { height: 0px; }"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_dlgNetMovie = MediaServices().CreateDlgNetMovie();
    m_dlgSendFile = ClassroomServices().CreateDialog(ClassroomDialog::SendFile);
    m_dlgVoteAnswer = ClassroomServices().CreateDialog(ClassroomDialog::VoteAnswer);
    m_dlgVote = ClassroomServices().CreateDialog(ClassroomDialog::Vote);
    m_dlgQuiz = ClassroomServices().CreateDialog(ClassroomDialog::Quiz);
    m_dlgChatRequest = ClassroomServices().CreateDlgChatRequest();
    m_dlgChat = ClassroomServices().CreateDlgChat();
    m_dlgMessage = ClassroomServices().CreateDlgMessage();
    m_dlgAnswerSheet = ClassroomServices().CreateDialog(ClassroomDialog::AnswerSheet);
    m_dlgLockScreen = ClassroomServices().CreateDialog(ClassroomDialog::LockScreen);
    m_dlgRecording = BoardServices().CreateDlgRecording();
    m_lessonCommands = BoardServices().CreateLessonCommands();
    m_dlgHandUp = ClassroomServices().CreateDialog(ClassroomDialog::HandUp);
    m_dlgAudition = MediaServices().CreateDlgAudition();
    m_dlgCastScreen = MediaServices().CreateDlgCastScreen();
    CreateClassControl(nullptr, {});
    m_frameServices = std::make_unique<CFrameServicesSeat>(*this);
}

CMainFrame::~CMainFrame()
{
    OnDestroy();
    // Pane views and bars go before the window deletes its children.
    m_dispatcher.reset();
    m_sessionEvents.reset();
    m_linkWatch.reset();
    m_sessionSeat.reset();
    m_mainView.reset();
    m_forumView.reset();
    g_pMainView = nullptr;
    g_pForumView = nullptr;
    g_pMainSplitter = nullptr;
    g_pAVView = nullptr;
    g_pSeatView = nullptr;
    g_pTopView = nullptr;
    g_pBottomView = nullptr;
    g_pToolBarView = nullptr;
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
    UnregisterFrameServices(m_frameServices.get());
}

bool CMainFrame::Create()
{
    if (m_created)
        return false;
    g_pMainFrame = this;
    RegisterFrameServices(m_frameServices.get());
    // The work-area view builds the frame's button bar through it.
    RegisterWorkAreaBarMaker(&ToolBarViewMaker());
    m_sessionSeat = std::make_unique<CSessionSeat>(*this);
    m_sessionEvents = std::make_unique<CSessionEventHandler>(*m_sessionSeat, m_env, m_session);
    m_linkWatch = std::make_unique<CSessionLinkWatch>(*this, m_env, m_session, g_netLink);
    m_sessionEvents->SetLinkWatch(m_linkWatch.get());
    m_dispatcher = std::make_unique<CClassCommandDispatcher>(static_cast<IClassCommandFrame&>(*this), m_env);

    // The frame's client: the splitter with the work area and the discussion pane.
    resize(m_env.m_frameSize.isValid() && !m_env.m_frameSize.isEmpty() ? m_env.m_frameSize : QSize(800, 572));
    if (!OnCreateClient())
        return false;

    // Pane views, then their bars.
    m_avView = MediaServices().CreateAVView(this);
    g_pAVView = m_avView.get();
    m_seatView = std::make_unique<CSeatView>(m_env, this);
    m_topView = std::make_unique<CTopView>(m_env, this);
    m_bottomView = std::make_unique<CBottomView>(m_env, this);
    g_pSeatView = m_seatView.get();
    g_pTopView = m_topView.get();
    g_pBottomView = m_bottomView.get();
    if (!CreateBars())
        return false;

    // Docking: the own-video bar and the video bars on the left; the skinned bars stay pinned to
    // their sides, the top and bottom ones across the whole width.
    setCorner(Qt::TopLeftCorner, Qt::TopDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::TopDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
    m_avBar->EnableDocking(CBRS_ALIGN_LEFT);
    for (CZControlBar* bar : m_videoBarWnds)
        bar->EnableDocking(CBRS_ALIGN_LEFT);

    g_netLink.RegisterFrame(this, m_sessionEvents->SelectWnd());

    if (m_env.m_voiceWnd && m_env.m_voiceWnd->Create(this))
        m_env.m_voiceWnd->SetHardwareMixing(m_env.MixByHardwave);
    if (m_env.m_mciWnd)
        m_env.m_mciWnd->Create(this, QRect(), kMciWndId);

    SetTimer(kFrameTimerSecond, kFrameTimerSecondMs);
    SetTimer(kFrameTimerSelect, kFrameTimerSelectMs);

    PlaceOnScreen();
    LayoutSkinBars();

    m_statusPanel = std::make_unique<CDlgStatus>(m_env, this);
    m_statusPanel->ShowHandUpControls(m_env.IsTeacher());
    m_statusPanel->hide();

    ClassroomServices().LoadInputHook();
    // The shared default is the creation's docking with the own video and three video bars.
    for (int i = 3; i < kVideoBarCount; ++i)
        m_videoBarWnds[size_t(i)]->hide();
    SaveDefaultLayoutOnce();
    LoadBarLayout();
    AddTrayIcon();
    for (int i = 3; i < kVideoBarCount; ++i)
        m_videoBarWnds[size_t(i)]->hide();
    m_seatView->ShowList(1);
    ConnectClassControlMenus();
    if (CStudentListCtrl* list = m_seatView->StudentList()) {
        // The media subsystem greys and checks its own commands in the list's menu.
        list->SetMenuUpdater([](QMenu& menu) {
            UpdateMediaCommands(menu);
            MediaServices().UpdateVoiceMenu(menu);
        });
    }

    // F2 and Esc of every window of the program pass the frame first.
    qApp->installEventFilter(this);
    m_created = true;
    return true;
}

bool CMainFrame::OnCreateClient()
{
    m_splitter = new CMainSplitterWnd(this);
    setCentralWidget(m_splitter);
    const QSize client = size();
    const int w = client.width();
    const int h = client.height();

    m_mainView = BoardServices().CreateLumivarentaView(m_splitter);
    if (!m_mainView || !m_mainView->Widget() || !m_splitter->CreateView(0, m_mainView->Widget(), h * 5 / 6))
        return false;
    m_mainView->Widget()->resize(w, h * 5 / 6);

    m_forumView = ClassroomServices().CreateForumView(m_splitter);
    QWidget* forum = m_forumView ? m_forumView->Widget() : nullptr;
    if (!forum) {
        // Without the discussion view the lower pane stays empty.
        m_forumView.reset();
        m_forumPlace = new QWidget(m_splitter);
        m_forumPlace->setObjectName(QStringLiteral("ForumView"));
        forum = m_forumPlace;
    }
    if (!m_splitter->CreateView(1, forum, h / 6))
        return false;

    m_splitter->SetBarStyle(m_env.m_splitColor);
    g_pMainView = m_mainView.get();
    g_pForumView = m_forumView.get();
    g_pMainSplitter = m_splitter;
    return true;
}

bool CMainFrame::CreateBars()
{
    m_topBar = std::make_unique<CZControlBarG>();
    m_bottomBar = std::make_unique<CZControlBarG>();
    m_avBar = std::make_unique<CZControlBarG>();
    m_classBar = std::make_unique<CZControlBarG>();

    QWidget* avWindow = m_avView ? m_avView->Widget() : nullptr;
    if (!avWindow) {
        // No camera pane to host: a dark place of the pane's size.
        m_avPane = std::make_unique<QWidget>(this);
        m_avPane->setObjectName(QStringLiteral("AVView"));
        m_avPane->setAutoFillBackground(true);
        QPalette pal = m_avPane->palette();
        pal.setColor(QPalette::Window, QColor(16, 20, 26));
        m_avPane->setPalette(pal);
        avWindow = m_avPane.get();
    }
    m_topBar->SetChild(m_topView.get(), kViewIdTop, false, false);
    m_bottomBar->SetChild(m_bottomView.get(), kViewIdBottom, false, false);
    m_avBar->SetChild(avWindow, kViewIdAV, true, true);
    m_classBar->SetChild(m_seatView.get(), kViewIdSeat, false, false);

    if (!m_topBar->CreateWithSize(QStringLiteral("Top"), this, QSize(10, 30), false, kBarIdTop,
                                  CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS))
        return false;
    if (!m_bottomBar->CreateWithSize(QStringLiteral("Bottom"), this, QSize(10, 30), false, kBarIdBottom,
                                     CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP | CBRS_TOOLTIPS))
        return false;
    if (!m_avBar->CreateWithSize(LangQString("Video"), this, QSize(200, 200), true, kBarIdOwnVideo, kVideoBarStyle))
        return false;
    if (!m_classBar->CreateWithSize(LangQString("Classroom"), this, QSize(150, 200), false, kBarIdClass,
                                    CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT | CBRS_TOOLTIPS))
        return false;
    CreateVideoBars();
    for (CZControlBar* bar : m_videoBarWnds) {
        if (!bar)
            return false;
    }

    m_avBar->SetCaption(LangQString("My Video"));
    m_avBar->SetCaptionTextStyle(m_env.m_levelRect, m_env.m_captionFontSize, m_env.m_captionTextColor);
    m_avBar->SetCaptionSkin(m_env.m_videoBarBack, m_env.m_captionInner, m_env.m_captionStretch[0],
                            m_env.m_captionStretch[1]);
    return true;
}

void CMainFrame::CreateVideoBars()
{
    for (int i = 0; i < kVideoBarCount; ++i) {
        const UINT id = kBarIdVideoFirst + UINT(i);
        m_videoBars[size_t(i)] = MediaServices().CreateRVideoBar(this, int(id));
        CZControlBar* bar = nullptr;
        if (IRVideoBar* media = m_videoBars[size_t(i)].get())
            bar = qobject_cast<CZControlBar*>(media->Widget());
        if (!bar) {
            // The media subsystem gave no bar window: an empty video bar of the same look.
            auto own = std::make_unique<CZControlBarG>();
            m_videoScreens[size_t(i)] = std::make_unique<QWidget>(own.get());
            QWidget* screen = m_videoScreens[size_t(i)].get();
            screen->setObjectName(QStringLiteral("VideoPlayWnd"));
            screen->setAutoFillBackground(true);
            QPalette pal = screen->palette();
            pal.setColor(QPalette::Window, QColor(16, 20, 26));
            screen->setPalette(pal);
            own->SetChild(screen, 0, true, true);
            own->SetCaption(LangQString("Video"));
            own->SetCaptionTextStyle(m_env.m_levelRect, m_env.m_captionFontSize, m_env.m_captionTextColor);
            own->SetCaptionSkin(m_env.m_videoBarBack, m_env.m_captionInner, m_env.m_captionStretch[0],
                                m_env.m_captionStretch[1]);
            bar = own.get();
            m_ownVideoBars[size_t(i)] = std::move(own);
        }
        if (!bar->CreateWithSize(LangQString("Video"), this, QSize(200, 200), true, id, kVideoBarStyle))
            bar = nullptr;
        m_videoBarWnds[size_t(i)] = bar;
    }
}

QPoint CMainFrame::FramePosition(QSize frame, const QRect& screen, const QRect& workArea)
{
    const int d = screen.width() - frame.width();
    if (d > 50 && d < 600) {
        return QPoint(workArea.x() + (workArea.width() - frame.width()) / 2,
                      workArea.y() + (workArea.height() - frame.height()) / 2);
    }
    return QPoint(0, 0);
}

QPoint CMainFrame::ApartPosition(QPoint first, QSize frame, const QRect& workArea, int slot)
{
    // Each axis wraps within the places where the frame lies wholly in the work area.
    const auto along = [slot](int at, int origin, int room) {
        if (room <= 0)
            return at;
        const int span = room + 1;
        return origin + (((at - origin) + slot * kApartStep) % span + span) % span;
    };
    return QPoint(along(first.x(), workArea.x(), workArea.width() - frame.width()),
                  along(first.y(), workArea.y(), workArea.height() - frame.height()));
}

namespace {

constexpr int kWindowSlots = 16;

// The lowest slot no other open frame on this display holds, with its lock (held until the frame
// goes; a crashed client's lock is stale and taken over); 0 and none when every slot is held.
int ClaimWindowSlot(std::unique_ptr<QLockFile>& lock)
{
    QString display = QGuiApplication::platformName() + QLatin1Char('-') + qEnvironmentVariable("DISPLAY") +
                      QLatin1Char('-') + qEnvironmentVariable("WAYLAND_DISPLAY");
    for (QChar& c : display)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        auto candidate = std::make_unique<QLockFile>(
            QDir::temp().filePath(QStringLiteral("orvanta-window-%1-%2.lock").arg(display).arg(slot)));
        // Only a holder that is gone makes a lock stale, never its age.
        candidate->setStaleLockTime(0);
        if (candidate->tryLock(0)) {
            lock = std::move(candidate);
            return slot;
        }
    }
    return 0;
}

} // namespace

void CMainFrame::PlaceOnScreen()
{
    const QSize frame = SkinFrameSize();
    QPoint at(0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // A client started beside others on one display opens apart from them, not on top.
        if (!m_windowSlot)
            m_windowSlotIndex = ClaimWindowSlot(m_windowSlot);
        at = ApartPosition(FramePosition(frame, screen->geometry(), screen->availableGeometry()), frame,
                           screen->availableGeometry(), m_windowSlotIndex);
    }
    m_snapping = true;
    setGeometry(QRect(at, frame));
    m_snapping = false;
}

QSize CMainFrame::SkinFrameSize() const
{
    const QSize size = m_env.m_frameSize;
    return size.width() > 0 && size.height() > 0 ? size : QSize(800, 572);
}

void CMainFrame::AddTrayIcon()
{
    // The program's icon is every window's too (the about box shows it).
    const QIcon icon = ProgramIcon(m_env.m_splitColor);
    QApplication::setWindowIcon(icon);
    m_trayIcon = std::make_unique<QSystemTrayIcon>(icon, this);
    // The tip holds at most 63 characters.
    QString tip = QString::fromStdString(m_env.VersionStr);
    if (tip.size() > qsizetype(kTrayTipChars)) {
        qsizetype cut = qsizetype(kTrayTipChars);
        if (tip.at(cut - 1).isHighSurrogate())
            --cut;
        tip.truncate(cut);
    }
    m_trayIcon->setToolTip(tip);
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            PostMessage(WM_TRAYNOTIFY, 0, WM_LBUTTONDBLCLK);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->show();
}

// ---- accessors ----

CZControlBar* CMainFrame::VideoBarWnd(int i) const
{
    return i >= 0 && i < kVideoBarCount ? m_videoBarWnds[size_t(i)] : nullptr;
}

IRVideoBar* CMainFrame::RVideoBar(int i) const
{
    return i >= 0 && i < kVideoBarCount ? m_videoBars[size_t(i)].get() : nullptr;
}

IClassroomDialog* CMainFrame::Dialog(ClassroomDialog which) const
{
    switch (which) {
    case ClassroomDialog::Quiz:
        return m_dlgQuiz.get();
    case ClassroomDialog::Vote:
        return m_dlgVote.get();
    case ClassroomDialog::VoteAnswer:
        return m_dlgVoteAnswer.get();
    case ClassroomDialog::AnswerSheet:
        return m_dlgAnswerSheet.get();
    case ClassroomDialog::LockScreen:
        return m_dlgLockScreen.get();
    case ClassroomDialog::SendFile:
        return m_dlgSendFile.get();
    case ClassroomDialog::HandUp:
        return m_dlgHandUp.get();
    }
    return nullptr;
}

// ---- received commands and events ----

void CMainFrame::OnClassCommand(WPARAM wParam, const PacketInfo& info)
{
    // Registered only while the dispatcher exists (see Create and OnDestroy).
    if (m_dispatcher)
        m_dispatcher->OnClassCommand(wParam, info);
}

void CMainFrame::StartHook()
{
    ClassroomServices().StartHook();
}

void CMainFrame::StopHook()
{
    ClassroomServices().StopHook();
}

void CMainFrame::RunAsTeacher(int flag)
{
    ClassroomServices().RunAsTeacher(flag);
}

void CMainFrame::PostNetEvent(WPARAM wParam, LPARAM lParam)
{
    PostMessage(WM_NETEVENT, wParam, lParam);
}

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload)
{
    if (msg == WM_NETEVENT && m_sessionEvents)
        m_sessionEvents->OnNetEvent(wParam, lParam, payload);
    else if (msg == WM_RECONNECT)
        OnReconnect();
    else if (msg == WM_FLOATBAR)
        OnFloatBar(wParam);
    else if (msg == WM_TRAYNOTIFY)
        OnTrayNotify(lParam);
    else
        ClassroomServices().OnFrameMessage(msg, wParam, lParam);
    return 0;
}

void CMainFrame::OnReconnect()
{
    // One dialog at a time, and none once the frame is going.
    if (m_reconnecting || m_destroyed || !m_created)
        return;
    m_reconnecting = true;
    int result = 0;
    {
        CDlgConnecting connecting(m_env, nullptr);
        result = RunModalDialog(connecting);
    }
    m_reconnecting = false;
    // Accepted: the login reply started timers 1 and 2 again, and timer 2 enters the old classroom.
    if (result != QDialog::Accepted && !m_destroyed)
        QTimer::singleShot(0, this, [this] { close(); });
}

bool CMainFrame::IsOffline() const
{
    return m_created && !m_destroyed && !(m_env.OwnFlags() & UserFlagLoggedIn);
}

void CMainFrame::ShowConnectionState(bool online)
{
    const QString name = QLatin1String(kProductName);
    setWindowTitle(online ? name : name + QStringLiteral(" - ") + LangQString("Not connected to the server"));
    if (m_topView)
        m_topView->RefreshTexts();
    if (m_bottomView)
        m_bottomView->RefreshTexts();
}

void CMainFrame::OnTimer(UINT id)
{
    if (!m_sessionEvents)
        return;
    if (id == kFrameTimerSecond) {
        m_sessionEvents->OnSecondTimer();
    } else if (id == kFrameTimerSelect) {
        KillTimer(kFrameTimerSelect);
        m_sessionEvents->OnSelectClassroomTimer();
    }
}

bool CMainFrame::OnCommand(UINT id)
{
    switch (id) {
    case ID_SHOW_LIST:
        OnShowList();
        return true;
    case ID_SHOW_COURSE_TREE:
        OnShowCourseTree();
        return true;
    case ID_SORT_SEATS:
        OnSortSeats();
        return true;
    case ID_WHITEBOARD_MODE:
        OnWhiteboardMode();
        return true;
    case ID_COURSEWARE_MODE:
        OnCoursewareMode();
        return true;
    case ID_SCREEN_VIEW_MODE:
        OnScreenViewMode();
        return true;
    case ID_HELP_INDEX:
        OnHelp();
        return true;
    case ID_MINIMIZE:
        OnMinimize();
        return true;
    case ID_VIDEO_CAST:
        MediaServices().OnVideoCast();
        return true;
    case ID_OWN_CAMERA:
        MediaServices().OnOwnVideoWindow();
        return true;
    case ID_MONITOR_VIDEO:
        MediaServices().OnMonitorVideo();
        return true;
    case ID_ALLOW_CAST_VIDEO:
        MediaServices().OnAllowCastVideo();
        return true;
    case ID_PAUSE_VIDEO:
        MediaServices().OnPauseVideoSend();
        return true;
    case kCmdSelectClassroom:
        // Offline there is no classroom to choose from: the command connects again.
        if (IsOffline())
            OnReconnect();
        else if (m_sessionEvents)
            m_sessionEvents->OnSelectClassroom();
        return true;
    case ID_APP_EXIT:
        close();
        return true;
    case ID_OWN_VOICE_CAST:
        MediaServices().OnAudioCast();
        return true;
    case ID_ALLOW_SPEAKING:
        MediaServices().OnAllowSpeaking();
        return true;
    case ID_SET_SPEAKER:
        MediaServices().OnSetSpeaker();
        return true;
    case ID_AUDITION:
        MediaServices().OnAudition();
        return true;
    case ID_SOUND_ON_OFF:
        MediaServices().OnToggleVolumeEnable();
        return true;
    case ID_PLAYBACK_MIXER:
        MediaServices().OnPlaybackMixer();
        return true;
    case ID_RECORD_MIXER:
        MediaServices().OnRecordMixer();
        return true;
    default:
        if (id >= ID_RECORD_SOURCE_FIRST && id <= ID_RECORD_CONTROLS) {
            MediaServices().OnRecordSource(id - ID_RECORD_SOURCE_FIRST);
            return true;
        }
        if (OnLayoutCommand(id) || m_classControl->OnCommand(id) || MediaServices().OnFrameCommand(id) ||
            ClassroomServices().OnFrameCommand(id))
            return true;
        if (m_lessonCommands && m_lessonCommands->OnLessonCommand(id))
            return true;
        // As the framework routes commands: the work-area view handles what the frame does not, the
        // application what neither does.
        if (m_mainView && m_mainView->RouteCommand(id))
            return true;
        return m_applicationCommands && m_applicationCommands(id);
    }
}

// ---- work modes ----

void CMainFrame::SetWorkMode(WorkMode mode)
{
    ILumivarentaView* view = m_mainView.get();
    if (!view)
        return;
    IScreenWnd* screen = view->ScreenWnd();
    if (mode < kWorkModeEnded) {
        // The end of a screen broadcast leaves the screen view at natural size for the next one:
        // in the work area, and the picture at its own size rather than fitted to the window.
        if ((mode & 0xFFFF) == kWorkModeCommandScreen && screen) {
            if (screen->IsWindowed() == 0)
                screen->SetFullScreen(0);
            if (screen->IsFit() != 0)
                screen->ToggleFit();
        }
        mode = kWorkModeCommandWhiteboard;
    }
    IDrawCanvasWnd* canvas = view->Canvas();
    switch (mode & 0xFFFF) {
    case kWorkModeCommandScreen:
        view->ShowPageView(false);
        if (canvas)
            canvas->ShowWithTools(0);
        view->ShowPageTabs(false);
        view->ShowScreenView(true);
        m_display = WorkDisplay::Screen;
        if (g_pToolBarView)
            g_pToolBarView->SelectWorkMode(ID_SCREEN_VIEW_MODE);
        break;
    case kWorkModeCommandCourseware:
        view->ShowPageView(true);
        if (canvas)
            canvas->ShowWithTools(0);
        view->ShowPageTabs(false);
        view->ShowScreenView(false);
        m_display = WorkDisplay::Courseware;
        if (g_pToolBarView) {
            g_pToolBarView->SelectWorkMode(ID_COURSEWARE_MODE);
            // The course page goes full screen with the frame, from the button as with F2.
            g_pToolBarView->SetButtonState(ID_FULL_SCREEN, 1);
        }
        break;
    case kWorkModeCommandWhiteboard:
        view->ShowPageView(false);
        if (canvas)
            canvas->ShowWithTools(1);
        view->ShowPageTabs(true);
        view->ShowScreenView(false);
        m_display = WorkDisplay::Whiteboard;
        if (g_pToolBarView)
            g_pToolBarView->SelectWorkMode(ID_WHITEBOARD_MODE);
        break;
    default:
        break;
    }
}

namespace {

// A speaker's choice of display goes to the whole class as a bare header.
void SendWorkModeToClass(uint32_t innerWord)
{
    ByteWriter w(CommandHeader::kSize);
    g_netLink.BuildGroupHeader(w, kGroupWholeClass, CommandWord(innerWord));
    g_netLink.m_sessionLink.Send(w.Buffer().data(), static_cast<int>(w.Size()), 1);
}

} // namespace

void CMainFrame::OnWhiteboardMode()
{
    SetWorkMode(kWorkModeWhiteboard);
    if (m_env.IsSpeaker())
        SendWorkModeToClass(kCmdWhiteboardMode);
}

void CMainFrame::OnCoursewareMode()
{
    SetWorkMode(kWorkModeCourseware);
    if (m_env.IsSpeaker())
        SendWorkModeToClass(kCmdCoursewareMode);
}

void CMainFrame::OnScreenViewMode()
{
    SetWorkMode(kWorkModeScreenView);
}

// ---- frame commands ----

void CMainFrame::OnShowList()
{
    if (m_seatView)
        m_seatView->ShowList(1);
}

void CMainFrame::OnShowCourseTree()
{
    if (m_seatView)
        m_seatView->ShowList(0);
}

void CMainFrame::OnSortSeats()
{
    if (m_seatView)
        m_seatView->SortList();
}

void CMainFrame::OnHelp()
{
    const std::string page = ResolvePathCaseInsensitive(m_env.m_programDir + "help/Index.htm");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(page, ec)) {
        std::string text = LangString("The help page is missing:\n%s");
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, page);
        ShowMessageBox(this, text, LangString("Information"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Without a program that opens pages (the desktop's opener, xdg-open) nothing would happen at
    // all: the client shows the page itself, or says why and where the page is.
    OpenOrShowFile(page, this,
                   {LangString("No program was found to show the help page, so it is shown here. It is at: %s"),
                    LangString("No program was found to show the help page (xdg-open, with a web browser):\n%s"),
                    LangString("Information")});
}

void CMainFrame::OnMinimize()
{
    showMinimized();
}

// ---- window behaviour ----

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The frame keeps the skin's width: a size change that alters it snaps back. Full-screen mode
    // covers the screen instead.
    if (!m_created || m_snapping || m_fullScreen || isMinimized() || isMaximized())
        return;
    const QSize frame = SkinFrameSize();
    if (width() != frame.width()) {
        m_snapping = true;
        setGeometry(QRect(QPoint(0, 0), frame));
        m_snapping = false;
    }
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_created)
        return;
    // The frame is never maximised: the window manager's request is undone.
    if (windowState() & Qt::WindowMaximized) {
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMaximized);
            setGeometry(QRect(QPoint(0, 0), SkinFrameSize()));
        });
    }
}

// ---- closing and destruction ----

void CMainFrame::CloseWithoutAsking()
{
    m_askOnClose = false;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_destroyed) {
        event->accept();
        return;
    }
    if (m_closeForUpdate) {
        OnDestroy();
        event->accept();
        return;
    }
    // A quit while the question is open (CloseWithoutAsking, whose own close is then a no-op)
    // closes whatever the answer.
    if (m_askOnClose &&
        LangMessageBox(this, "Would you like to exit the system?", "Information", MB_YESNO | MB_ICONQUESTION) !=
            IDYES &&
        m_askOnClose) {
        event->ignore();
        return;
    }
    SaveAndCloseDialogs();
    OnDestroy();
    event->accept();
}

void CMainFrame::SaveAndCloseDialogs()
{
    if (m_avView)
        m_avView->CaptureWnd().CloseCapture();
    // From here every received packet is dropped.
    m_env.m_closing.store(1);
    m_env.SaveSettings();
    SaveBarLayout();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && qobject_cast<QDialog*>(window))
            window->close();
    }
    if (m_dlgNetMovie && m_dlgNetMovie->HasWindow())
        m_dlgNetMovie->StopAndClose();
}

void CMainFrame::OnDestroy()
{
    if (m_destroyed || !m_created)
        return;
    m_destroyed = true;
    qApp->removeEventFilter(this);
    KillTimer(kFrameTimerSecond);
    KillTimer(kFrameTimerSelect);
    if (m_dispatcher)
        m_dispatcher->DestroyChatInvites();
    if (m_env.m_player && m_env.m_player->IsRunning())
        m_env.m_player->Close();
    if (m_env.OwnFlags() & UserFlagLoggedIn)
        m_session.Logout(g_netLink);
    // Under the receive lock: once this returns no packet is dispatched to the frame any more.
    g_netLink.UnregisterFrame();
    if (m_destroyWaitMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_destroyWaitMs));
    if (m_trayIcon) {
        m_trayIcon->hide();
        m_trayIcon.reset();
    }
}

// ---- what the dispatcher reaches ----

bool CMainFrame::IsDisplayVisible(WorkDisplay display) const
{
    return m_display == display;
}

QWidget* CMainFrame::FullScreenDisplay()
{
    IScreenWnd* screen = m_mainView ? m_mainView->ScreenWnd() : nullptr;
    if (!screen || screen->IsWindowed() != 0)
        return nullptr;
    QWidget* display = screen->Widget();
    return display && display->isVisible() ? display : nullptr;
}

void CMainFrame::SetPaneButtonCheck(CommandPane pane, UINT id, bool checked)
{
    if (CSkinFormView* view = PaneView(pane))
        view->SetButtonCheck(id, checked ? 1 : 0);
}

void CMainFrame::SetToolBarButtonState(UINT id, uint32_t state)
{
    if (g_pToolBarView)
        g_pToolBarView->SetButtonState(id, static_cast<int>(state));
}

bool CMainFrame::IsOwnVideoShown() const
{
    return m_avView && m_avView->CaptureWnd().IsCaptureOpen();
}

void CMainFrame::SlideStatusPanel(int show)
{
    if (!m_statusPanel)
        return;
    m_statusPanel->Slide(show != 0);
    m_statusPanel->setVisible(show != 0);
}

// The media dialogs keep their windows to themselves; what the frame can tell is what their
// objects report.
bool CMainFrame::HasWindow(FrameDialog dialog) const
{
    switch (dialog) {
    case FrameDialog::CastScreen:
        return m_dlgCastScreen && m_dlgCastScreen->IsRunning();
    case FrameDialog::NetMovie:
        return m_dlgNetMovie && m_dlgNetMovie->HasWindow();
    case FrameDialog::Audition:
        return m_dlgAudition && m_dlgAudition->HasWindow();
    case FrameDialog::ChatRequest:
        return m_dlgChatRequest && m_dlgChatRequest->HasWindow();
    }
    return false;
}

bool CMainFrame::IsWindowVisible(FrameDialog dialog) const
{
    if (dialog == FrameDialog::Audition)
        return m_dlgAudition && m_dlgAudition->IsVisible();
    return HasWindow(dialog);
}

void CMainFrame::ShowDialogWindow(FrameDialog dialog, bool show)
{
    if (dialog == FrameDialog::NetMovie && m_dlgNetMovie)
        m_dlgNetMovie->ShowWindow(show);
}

void CMainFrame::DestroyDialogWindow(FrameDialog dialog)
{
    if (dialog == FrameDialog::CastScreen && m_dlgCastScreen)
        m_dlgCastScreen->Destroy();
    if (dialog == FrameDialog::NetMovie && m_dlgNetMovie && m_dlgNetMovie->HasWindow())
        m_dlgNetMovie->DestroyWindow();
    if (dialog == FrameDialog::Audition && m_dlgAudition)
        m_dlgAudition->DestroyWindow();
}

bool CMainFrame::CreateNetMovieWindow()
{
    // A window of its own, owned by no other.
    return m_dlgNetMovie && m_dlgNetMovie->Create(nullptr);
}

bool CMainFrame::ShowChatInvite(IDlgChatInvite& invite)
{
    return invite.HasWindow();
}

void CMainFrame::PostFrameMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    PostMessage(msg, wParam, lParam);
}

void CMainFrame::SendSession(std::span<const uint8_t> bytes)
{
    g_netLink.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
}

void CMainFrame::SetUserFlag(uint32_t userId, uint32_t flagMask, uint8_t set)
{
    g_netLink.SetUserFlag(userId, flagMask, set);
}

QWidget* CMainFrame::AVViewWindow() const
{
    if (m_avView && m_avView->Widget())
        return m_avView->Widget();
    return m_avPane.get();
}
