#include "classroom/RemoteControl.h"

#include "classroom/ControlCommands.h"
#include "classroom/ControlHost.h"
#include "classroom/DlgSelectProgram.h"
#include "classroom/InputHookLibrary.h"
#include "core/services/MediaServices.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"
#include "platform/system/ModifierKeys.h"
#include "platform/system/SyntheticInput.h"
#include "platform/system/WindowList.h"

#include <QDialog>

namespace {

constexpr int32_t kNobody = -1;

} // namespace

CRemoteControl::CRemoteControl(IControlHost& host, CInputHookLibrary& hook) : m_host(host), m_hook(hook) {}

CRemoteControl::~CRemoteControl() = default;

uint32_t CRemoteControl::OwnId() const
{
    return m_host.Env().m_self.id;
}

void CRemoteControl::SendToUser(uint32_t userId, uint32_t innerWord, const uint8_t* payload, size_t length)
{
    ByteWriter w(CommandHeader::kSize + length);
    CommandHeader::ToUser(userId, OwnId(), CommandWord(innerWord)).Write(w);
    if (payload && length)
        w.Bytes(payload, length);
    m_host.SendSession(w.Buffer());
}

// ---- program sharing ----

void CRemoteControl::OnShareProgram()
{
    const std::vector<uint32_t> selected = m_host.SelectedUserIds();
    if (selected.size() != 1)
        return;
    CClientEnv& env = m_host.Env();
    const uint32_t chosen = selected.front();
    if (chosen == OwnId())
        return;
    const int32_t shared = env.m_shareTarget.load();
    if (shared == static_cast<int32_t>(chosen)) {
        SendToUser(chosen, kCmdShareProgramOff);
        env.m_shareTarget = kNobody;
        m_hook.StopHook();
        ReleaseModifierKeys();
        return;
    }
    if (shared != kNobody) {
        SendToUser(static_cast<uint32_t>(shared), kCmdShareProgramOff);
        ReleaseModifierKeys();
    }
    env.m_shareTarget = static_cast<int32_t>(chosen);
    SendToUser(chosen, kCmdShareProgramOn);
    if (m_broadcastWindow)
        ActivateTopLevelWindow(m_broadcastWindow);
    m_hook.RunAsTeacher(1);
    m_hook.StartHook();
}

void CRemoteControl::EndShareProgram()
{
    CClientEnv& env = m_host.Env();
    const int32_t shared = env.m_shareTarget.load();
    if (shared == kNobody || shared == static_cast<int32_t>(OwnId()))
        return;
    SendToUser(static_cast<uint32_t>(shared), kCmdShareProgramOff);
    env.m_shareTarget = kNobody;
    m_hook.StopHook();
    ReleaseModifierKeys();
}

void CRemoteControl::ReleaseModifierKeys()
{
    SendModifierKeyUps(kSyntheticInputMarker);
}

// ---- remote tutoring ----

void CRemoteControl::OnRemoteTutor()
{
    const std::vector<uint32_t> selected = m_host.SelectedUserIds();
    if (selected.size() != 1 || selected.front() == OwnId())
        return;
    const uint32_t chosen = selected.front();
    if (m_host.HasCastScreenWindow())
        m_host.DestroyCastScreenWindow();
    CClientEnv& env = m_host.Env();
    const int32_t tutored = env.m_tutorPartner.load();
    if (tutored == static_cast<int32_t>(chosen)) {
        SendRemoteTutorStop();
        return;
    }
    if (tutored != kNobody && tutored != static_cast<int32_t>(OwnId())) {
        SendTutorStopTo(static_cast<uint32_t>(tutored));
        // The student tutored so far is stopped first; its answer still counts until the switch.
        const std::weak_ptr<int> alive = m_alive;
        m_host.After(kTutorSwitchWaitMs, [this, alive, chosen] {
            if (!alive.expired())
                SendTutorRequest(chosen);
        });
        return;
    }
    SendTutorRequest(chosen);
}

void CRemoteControl::SendTutorRequest(uint32_t userId)
{
    CClientEnv& env = m_host.Env();
    env.m_tutorPartner = static_cast<int32_t>(userId);
    // Behind a gateway or a proxy the teacher cannot be reached straight: no address then.
    const bool direct = env.Connect == 0;
    ByteWriter w(7);
    w.U8(1).U32(direct ? env.m_ownAddr.load() : 0).U16(direct ? static_cast<uint16_t>(env.ListenPort) : 0);
    SendToUser(userId, kCmdRemoteTutorRequest, w.Buffer().data(), w.Size());
}

void CRemoteControl::SendTutorStopTo(uint32_t userId)
{
    const uint8_t stop = 0;
    SendToUser(userId, kCmdRemoteTutorRequest, &stop, 1);
}

void CRemoteControl::SendRemoteTutorStop()
{
    CClientEnv& env = m_host.Env();
    const int32_t tutored = env.m_tutorPartner.load();
    // On a tutored student the partner is the own id; that tutoring is the teacher's to end.
    if (!env.IsTeacher() || tutored == kNobody || tutored == static_cast<int32_t>(OwnId()))
        return;
    SendTutorStopTo(static_cast<uint32_t>(tutored));
    env.m_tutorPartner = kNobody;
    m_host.SetWorkMode(kWorkModeCommandWhiteboard);
}

void CRemoteControl::OnStopTutor()
{
    CClientEnv& env = m_host.Env();
    const int32_t tutored = env.m_tutorPartner.load();
    if (env.IsTeacher() && tutored != kNobody && tutored != static_cast<int32_t>(OwnId()))
        SendTutorStopTo(static_cast<uint32_t>(tutored));
    if (env.IsTeacher())
        env.m_tutorPartner = kNobody;
    m_host.SetWorkMode(kWorkModeCommandWhiteboard);
    if (IScreenWnd* screen = m_host.ScreenWnd())
        screen->StopRemoteControl();
}

// ---- program chooser ----

uintptr_t CRemoteControl::SelectProgram(QWidget* owner)
{
    QWidget* main = m_host.MainWindow();
    CDlgSelectProgram dialog(main ? uintptr_t(main->winId()) : 0, owner);
    if (RunModalDialog(dialog) != QDialog::Accepted || !dialog.ChosenWindow())
        return 0;
    m_broadcastWindow = dialog.ChosenWindow();
    return m_broadcastWindow;
}
