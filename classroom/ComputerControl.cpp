#include "classroom/ComputerControl.h"

#include "classroom/ControlCommands.h"
#include "classroom/ControlHost.h"
#include "classroom/DlgLockScreen.h"
#include "classroom/InputHookLibrary.h"
#include "core/services/ClassroomServices.h"
#include "core/session/GroupSendQueue.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/system/CursorClip.h"

#include <QtGlobal>

#include <algorithm>

namespace {

// Every word on a restart or shut-down that did not come shares one box: a class that asks again and
// again sees the newest reason, not a pile of boxes.
constexpr std::string_view kPowerNoticeKey = "computer-power";

} // namespace

CComputerControl::CComputerControl(IControlHost& host, CInputHookLibrary& hook, CGroupSendQueue& groups,
                                   std::unique_ptr<IPowerControl> power)
    : m_host(host), m_hook(hook), m_groups(groups), m_power(std::move(power))
{
}

CComputerControl::~CComputerControl()
{
    if (m_cursorClip)
        m_cursorClip->Release();
}

// ---- teacher ----

bool CComputerControl::OnMenuCommand(unsigned id)
{
    switch (id) {
    case ID_LOCK_COMPUTER:
        SendComputerCommand(ComputerLock, uint8_t{0});
        return true;
    case ID_LOCK_AND_BLACK:
        SendComputerCommand(ComputerLock, uint8_t{1});
        return true;
    case ID_UNLOCK_COMPUTER:
        SendComputerCommand(ComputerUnlock, std::nullopt);
        return true;
    case ID_RESTART_COMPUTER:
        SendComputerCommand(ComputerRestart, std::nullopt);
        return true;
    case ID_SHUT_DOWN_COMPUTER:
        SendComputerCommand(ComputerShutDown, std::nullopt);
        return true;
    default:
        return false;
    }
}

void CComputerControl::SendComputerCommand(uint8_t op, std::optional<uint8_t> extra)
{
    CClientEnv& env = m_host.Env();
    std::vector<uint32_t> chosen = m_host.SelectedUserIds();
    if (chosen.empty())
        chosen = m_host.AllUserIds();
    // Only students: a teacher's or an assistant's machine is never locked or shut down from here.
    std::vector<uint32_t> targets;
    for (uint32_t id : chosen) {
        const UserPtr user = env.m_userList.FindUser(id);
        if (!user || user->IsTeacherRole() || id == env.m_self.id || id == kCastComputerId)
            continue;
        if (std::find(targets.begin(), targets.end(), id) == targets.end())
            targets.push_back(id);
    }
    if (targets.empty())
        return;
    if (op == ComputerLock || op == ComputerUnlock)
        for (uint32_t id : targets)
            m_host.SetUserFlag(id, UserFlagLocked, op == ComputerLock ? 1 : 0);
    ByteWriter w;
    CommandHeader::ToGroup(kGroupComputerCommand, env.m_self.id, CommandWord(kCmdComputer)).Write(w);
    w.U8(op);
    if (extra)
        w.U8(*extra);
    m_groups.Send(kGroupComputerCommand, std::move(targets), w.Take(), kComputerCommandTiming);
}

// ---- student ----

void CComputerControl::OnComputerCommand(uint32_t, const uint8_t* data, size_t len)
{
    if (!data || len < 1)
        return;
    // A teacher's or an assistant's own machine takes no lock or power command.
    if (m_host.Env().IsTeacher())
        return;
    switch (data[0]) {
    case ComputerLock:
        Lock(len >= 2 ? data[1] : 0);
        break;
    case ComputerUnlock:
        Unlock();
        break;
    case ComputerRestart:
        Power(PowerAction::Reboot);
        break;
    case ComputerShutDown:
        Power(PowerAction::PowerOff);
        break;
    default:
        break;
    }
}

void CComputerControl::Lock(uint8_t blackScreen)
{
    if (blackScreen == 1 && m_lockScreen)
        m_lockScreen->Create();
    HookLock(true);
    if (!m_cursorClip)
        m_cursorClip = std::make_unique<CCursorClip>();
    m_cursorClip->Clip();
    SystemMessage(kSystemMessageLocked, 1);
}

void CComputerControl::Unlock()
{
    if (m_lockScreen && m_lockScreen->HasWindow()) {
        m_lockScreen->Hide();
        m_lockScreen->DestroyWindow();
    }
    HookLock(false);
    // No click at the screen's corner here: after the grabs are gone nothing is left held, and a
    // click there would act on whatever lies under it (a menu, a hot corner).
    ReleaseCursorClip();
    SystemMessage(kSystemMessageLocked, 0);
}

void CComputerControl::HookLock(bool lock)
{
    if (!m_hook.HasLock())
        return;
    if (lock) {
        if (m_hook.HasStartHook())
            m_hook.StartHook();
        m_hook.Lock(1);
    } else {
        m_hook.Lock(0);
        if (m_hook.HasStopHook())
            m_hook.StopHook();
    }
    m_inputLocked = lock;
}

void CComputerControl::ReleaseCursorClip()
{
    if (m_cursorClip)
        m_cursorClip->Release();
}

bool CComputerControl::IsCursorHeld() const
{
    return m_cursorClip && m_cursorClip->IsClipped();
}

void CComputerControl::Power(PowerAction action)
{
    if (m_powerPending)
        return;
    // Asked first: a refused restart leaves the student logged in and says why.
    const PowerAnswer check = m_power->Check(action);
    if (!check.ok) {
        ShowError(check.reason);
        return;
    }
    const bool loggedOut = (m_host.Env().OwnFlags() & UserFlagLoggedIn) != 0;
    if (loggedOut)
        m_host.Logout();
    m_powerPending = true;
    const std::weak_ptr<int> alive = m_alive;
    const bool reboot = action == PowerAction::Reboot;
    m_host.After(kPowerLogoutWaitMs, [this, alive, action, reboot, loggedOut] {
        if (alive.expired())
            return;
        const PowerAnswer answer = m_power->Request(action);
        if (!answer.ok)
            return PowerNotDone(loggedOut, answer.reason, true);
        if (!m_power->TakesEffect())
            return PowerNotDone(loggedOut,
                                reboot ? "This computer was not restarted: restart and shut-down are only logged "
                                         "here (ORVANTA_POWER_DRY_RUN=1)."
                                       : "This computer was not shut down: restart and shut-down are only logged "
                                         "here (ORVANTA_POWER_DRY_RUN=1).",
                                false);
        // The system ends this program on its way down; one still running after the wait was spared.
        m_host.After(kPowerDoneWaitMs, [this, alive, reboot, loggedOut] {
            if (alive.expired())
                return;
            PowerNotDone(loggedOut,
                         reboot ? "The system did not restart this computer."
                                : "The system did not shut this computer down.",
                         true);
        });
    });
}

void CComputerControl::PowerNotDone(bool loggedOut, const std::string& reason, bool refused)
{
    m_powerPending = false;
    qWarning("computer control: %s", reason.c_str());
    // The login starts before the box is answered, so the student is back in class meanwhile.
    if (loggedOut)
        m_host.LogInAgain();
    if (refused)
        ShowError(reason);
    else
        LangNoticeBox(m_host.MainWindow(), kPowerNoticeKey, reason, "Information", MB_ICONINFORMATION);
}

void CComputerControl::SystemMessage(int code, uint8_t flag)
{
    if (IForumView* forum = m_host.ForumView()) {
        const SystemMessageArgs args{m_host.Env().m_self.id, flag};
        forum->AddSystemMessage(code, &args, sizeof(args));
    }
}

void CComputerControl::ShowError(const std::string& reason)
{
    LangNoticeBox(m_host.MainWindow(), kPowerNoticeKey, reason, "Error", MB_ICONERROR);
}
