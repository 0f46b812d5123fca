#include "media/VideoWindows.h"

#include "core/services/ServiceRegistry.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/PacketInfo.h"
#include "media/AVView.h"
#include "media/RVideoBar.h"
#include "media/VideoCaptureWnd.h"
#include "media/VideoFramePacket.h"
#include "media/VideoHost.h"
#include "media/VideoPlayWnd.h"
#include "platform/desktop/MessageBox.h"

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <climits>

namespace {

IVideoCaptureWnd* OwnCapture()
{
    IAVView* view = FrameServices().AVView();
    return view ? &view->CaptureWnd() : nullptr;
}

void Information(const char* text, UINT flags = MB_OK | MB_ICONINFORMATION)
{
    LangMessageBox(VideoHost().MainWindow(), text, "Information", flags);
}

} // namespace

CVideoWindows& VideoWindows()
{
    static CVideoWindows windows;
    return windows;
}

void CVideoWindows::AddBar(CRVideoBar* bar)
{
    std::lock_guard lk(m_barsMutex);
    m_bars.push_back(bar);
    std::sort(m_bars.begin(), m_bars.end(), [](CRVideoBar* a, CRVideoBar* b) { return a->BarId() < b->BarId(); });
}

void CVideoWindows::RemoveBar(CRVideoBar* bar)
{
    std::lock_guard lk(m_barsMutex);
    std::erase(m_bars, bar);
}

std::vector<CRVideoBar*> CVideoWindows::Bars() const
{
    std::lock_guard lk(m_barsMutex);
    return m_bars;
}

CRVideoBar* CVideoWindows::FindBarLocked(uint32_t userId) const
{
    for (CRVideoBar* bar : m_bars) {
        // Id 0 is a replayed lesson only on a bar that plays it; a free bar has id 0 too.
        if (bar->GetUserId() == userId && (userId != 0 || bar->IsPlaying()))
            return bar;
    }
    return nullptr;
}

CRVideoBar* CVideoWindows::FindVideoBarOfUser(uint32_t userId) const
{
    std::lock_guard lk(m_barsMutex);
    return FindBarLocked(userId);
}

bool CVideoWindows::IsWatchingUser(uint32_t userId) const
{
    std::lock_guard lk(m_barsMutex);
    CRVideoBar* bar = FindBarLocked(userId);
    return bar && bar->IsPlaying();
}

CVideoPlayWnd* CVideoWindows::FindOrAllocVideoWindow(uint32_t userId, uint32_t)
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    std::lock_guard lk(m_barsMutex);
    if (CRVideoBar* bar = FindBarLocked(userId)) {
        // Asked for every frame of the member: one request waits at a time.
        if (!bar->SeenVisible() && env.m_masterMode.load() != 0)
            bar->AskToFloat();
        return &bar->Play();
    }
    // A free bar: the highest docked visible one, else the highest visible one, else the first,
    // which is then floated and shown.
    CRVideoBar* chosen = nullptr;
    int top = INT_MAX;
    auto isFree = [](CRVideoBar* b) { return b->GetUserId() == 0 && !b->IsPlaying(); };
    for (CRVideoBar* b : m_bars) {
        if (isFree(b) && b->SeenVisible() && !b->SeenFloating() && b->SeenTop() < top) {
            chosen = b;
            top = b->SeenTop();
        }
    }
    if (!chosen) {
        for (CRVideoBar* b : m_bars) {
            if (isFree(b) && b->SeenVisible() && b->SeenTop() < top) {
                chosen = b;
                top = b->SeenTop();
            }
        }
    }
    if (!chosen) {
        for (CRVideoBar* b : m_bars) {
            if (isFree(b)) {
                chosen = b;
                host.PostFloatBar(b);
                break;
            }
        }
    }
    if (!chosen)
        return nullptr;
    chosen->Play().SetPlaying(true, userId);
    if (UserPtr user = env.m_userList.FindUser(userId)) {
        // The caption is window work: it is set on the UI thread.
        const QString name = QString::fromStdString(user->displayName);
        QMetaObject::invokeMethod(
            chosen, [chosen, name] { chosen->SetCaption(name); }, Qt::QueuedConnection);
    }
    return &chosen->Play();
}

void CVideoWindows::OnVideoPacket(const PacketInfo& packet, uint8_t subCode)
{
    const uint32_t sender = packet.source;
    // A replayed lesson (sender 0) always shows; otherwise only monitored members outside
    // master-control mode.
    if (sender != 0 && VideoHost().Env().m_masterMode.load() == 0 && !IsMonitoredId(sender))
        return;
    CVideoPlayWnd* window = FindOrAllocVideoWindow(sender, subCode >> 4);
    if (!window)
        return;
    window->PutFrame(packet.data, static_cast<int>(packet.length), sender);
}

// ---- monitored list ----

void CVideoWindows::AddMonitoredId(uint32_t userId)
{
    std::lock_guard lk(m_monitorMutex);
    if (std::find(m_monitored.begin(), m_monitored.end(), userId) == m_monitored.end())
        m_monitored.push_back(userId);
}

bool CVideoWindows::IsMonitoredId(uint32_t userId) const
{
    std::lock_guard lk(m_monitorMutex);
    return std::find(m_monitored.begin(), m_monitored.end(), userId) != m_monitored.end();
}

void CVideoWindows::RemoveMonitoredId(uint32_t userId)
{
    std::lock_guard lk(m_monitorMutex);
    if (auto it = std::find(m_monitored.begin(), m_monitored.end(), userId); it != m_monitored.end())
        m_monitored.erase(it);
}

void CVideoWindows::ClearMonitoredIds()
{
    std::lock_guard lk(m_monitorMutex);
    m_monitored.clear();
}

std::vector<uint32_t> CVideoWindows::MonitoredIds() const
{
    std::lock_guard lk(m_monitorMutex);
    return m_monitored;
}

// ---- commands ----

uint32_t CVideoWindows::SelectedMember() const
{
    const std::vector<uint32_t> ids = VideoHost().SelectedUserIds();
    return ids.empty() ? 0 : ids.front();
}

void CVideoWindows::OnMonitorVideo()
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    if (env.m_masterMode.load() != 0) {
        Information("Don't view other video on the adminmode!");
        return;
    }
    const uint32_t id = SelectedMember();
    if (id == 0 || id == env.m_self.id)
        return;
    if (CRVideoBar* bar = FindVideoBarOfUser(id); bar && bar->IsPlaying()) {
        RemoveMonitoredId(id);
        bar->StopWatch();
        return;
    }
    CVideoPlayWnd* window = FindOrAllocVideoWindow(id, 0);
    if (!window) {
        Information("The number of Video is more than eight!");
        return;
    }
    window->RequestWatch(id, true);
    AddMonitoredId(id);
}

void CVideoWindows::OnAllowCastVideo()
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    if (env.m_masterMode.load() == 0) {
        Information("You can't cast other video on the no adminmode!");
        return;
    }
    const uint32_t id = SelectedMember();
    UserPtr user = id ? env.m_userList.FindUser(id) : nullptr;
    if (!user)
        return;
    host.StopLessonPlayback();
    if (env.ScreenNOVideo && host.HasCastScreenWindow())
        host.DestroyCastScreenWindow();
    const bool casting = user->HasFlag(UserFlagVideo);
    std::vector<uint8_t> packet;
    AppendUserHeader(packet, id, casting ? kCmdStopCastVideo : kCmdAllowCastVideo);
    host.SendSession(packet);
    host.SetUserFlag(id, UserFlagVideo, !casting);
}

void CVideoWindows::OnVideoCast()
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    IVideoCaptureWnd* capture = OwnCapture();
    auto refuse = [&] { host.SetPaneButtonCheck(CommandPane::Seat, kIdOwnVideoCast, false); };
    if (env.m_masterMode.load() == 0) {
        Information("You can't use this function on the no adminmode!");
        return refuse();
    }
    if (!capture || env.m_classroom.id == kNoClassroomId || !env.IsTeacher())
        return refuse();
    if (!capture->IsCasting() && env.m_self.role == UserRoleAssistant &&
        !(env.m_assistantPowers.load() & AssistantPowerVideo) && env.m_teacher.id != 0) {
        if (LangMessageBox(host.MainWindow(), "You have no video cast control power, would you like ask for it?",
                           "Information", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            host.RequestAssistantPower(AssistantPowerVideo);
            Information("Your request has been sended to the teacher!please wait for the teacher authonize!");
        }
        return refuse();
    }
    host.StopLessonPlayback();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!capture->IsCasting()) {
        capture->StartCast(host.AllUserIds(), 1);
        if (!capture->IsCastRunning())
            LangMessageBox(host.MainWindow(), "Failed to initialize the video device!", "Error",
                           MB_OK | MB_ICONINFORMATION);
    } else {
        capture->StopCast();
    }
    const bool casting = capture->IsCasting();
    host.SetUserFlag(env.m_self.id, UserFlagVideo, casting);
    // Only the cast button shows the cast: 32811 of the bottom pane is the lesson's play button.
    host.SetPaneButtonCheck(CommandPane::Seat, kIdOwnVideoCast, casting);
    QApplication::restoreOverrideCursor();
}

void CVideoWindows::OnOwnVideoWindow()
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    IVideoCaptureWnd* capture = OwnCapture();
    if (!capture)
        return;
    if (capture->IsCaptureOpen()) {
        capture->CloseCapture();
        if (env.OwnFlags() & UserFlagVideo) {
            host.SetUserFlag(env.m_self.id, UserFlagVideo, false);
            host.SetPaneButtonCheck(CommandPane::Seat, kIdOwnVideoCast, false);
        }
    } else if (!capture->OpenCapture()) {
        LangMessageBox(host.MainWindow(), "Failed to initialize the video device!", "Error", MB_OK | MB_ICONERROR);
    }
    host.SetPaneButtonCheck(CommandPane::Seat, kIdOwnVideoWindow, capture->IsCaptureOpen());
}

void CVideoWindows::OnPauseVideoSend()
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    IVideoCaptureWnd* capture = OwnCapture();
    if (!capture)
        return;
    capture->TogglePause();
    if (env.OwnFlags() & UserFlagVideo) {
        host.SetUserFlag(env.m_self.id, UserFlagVideo, false);
        host.SetPaneButtonCheck(CommandPane::Seat, kIdOwnVideoCast, false);
    }
    host.SetPaneButtonCheck(CommandPane::Seat, kIdPauseVideo, capture->IsPaused());
}

bool CVideoWindows::UpdateCommand(uint32_t id, bool& enabled, bool& checked) const
{
    IVideoHost& host = VideoHost();
    CClientEnv& env = host.Env();
    const bool master = env.m_masterMode.load() != 0;
    const bool lesson = host.IsLessonPlaying();
    IVideoCaptureWnd* capture = OwnCapture();
    enabled = true;
    checked = false;
    switch (id) {
    case kIdMonitorVideo: {
        enabled = !lesson && !master;
        if (enabled) {
            const uint32_t member = SelectedMember();
            CRVideoBar* bar = member ? FindVideoBarOfUser(member) : nullptr;
            checked = bar && bar->IsPlaying();
        }
        return true;
    }
    case kIdAllowCastVideo: {
        const uint32_t member = SelectedMember();
        UserPtr user = member ? env.m_userList.FindUser(member) : nullptr;
        const uint32_t powers = env.m_assistantPowers.load();
        if (env.m_self.role == UserRoleStudent || env.m_self.role == 0)
            enabled = false;
        else if (env.m_self.role == UserRoleTeacher && (powers & AssistantPowerVideo) && env.m_assistant.id != 0)
            enabled = false;
        else if (env.m_self.role == UserRoleAssistant && !(powers & AssistantPowerVideo) && env.m_teacher.id != 0)
            enabled = false;
        else if (lesson || !user || !master)
            enabled = false;
        checked = enabled && user && user->HasFlag(UserFlagVideo);
        return true;
    }
    case kIdOwnVideoCast:
        checked = capture && capture->IsCasting();
        return true;
    case kIdOwnVideoWindow:
        checked = capture && capture->IsCaptureOpen();
        return true;
    case kIdPauseVideo:
        checked = capture && capture->IsPaused();
        return true;
    default:
        return false;
    }
}
