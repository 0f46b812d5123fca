#include "classroom/ControlFeature.h"

#include "classroom/ComputerControl.h"
#include "classroom/ControlCommands.h"
#include "classroom/ControlHost.h"
#include "classroom/DlgLockScreen.h"
#include "classroom/DlgRemoteCommand.h"
#include "classroom/InputHookLibrary.h"
#include "classroom/RemoteControl.h"
#include "classroom/RemoteProgramRunner.h"
#include "core/services/FrameCommands.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/GroupSendQueue.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"
#include "platform/system/PowerControl.h"
#include "platform/system/ProcessList.h"

#include <algorithm>

CControlFeature::CControlFeature() : CControlFeature(nullptr, nullptr) {}

CControlFeature::CControlFeature(std::unique_ptr<IControlHost> host, std::unique_ptr<IPowerControl> power)
    : m_host(host ? std::move(host) : CreateMainFrameControlHost()), m_hook(std::make_unique<CInputHookLibrary>()),
      m_groups(std::make_unique<CGroupSendQueue>(
          *m_host,
          [host = m_host.get()](uint32_t ms, std::function<void()> work) { host->After(ms, std::move(work)); })),
      m_closer(std::make_unique<CProcessCloser>())
{
    m_computers = std::make_unique<CComputerControl>(*m_host, *m_hook, *m_groups,
                                                     power ? std::move(power) : CreatePowerControl());
    m_remote = std::make_unique<CRemoteControl>(*m_host, *m_hook);
    m_localRunner = std::make_unique<CRemoteProgramRunner>(nullptr);
}

CControlFeature::~CControlFeature()
{
    FreeInputHook();
}

void CControlFeature::LoadInputHook(const std::string& folder)
{
    if (!m_hook->Load(folder.empty() ? m_host->Env().m_programDir : folder))
        return;
    m_hook->SetFilterKey(FrameServices().MessageTarget(), WM_HOOKKEY, {kHandUpKey});
    // The frame frees the library when it goes.
    if (QWidget* frame = FrameServices().MainWindow())
        QObject::connect(frame, &QObject::destroyed, m_closer.get(), [this] { FreeInputHook(); });
}

void CControlFeature::FreeInputHook()
{
    m_hook->Free();
    m_computers->ReleaseCursorClip();
}

std::unique_ptr<IClassroomDialog> CControlFeature::CreateLockScreen()
{
    auto dialog = std::make_unique<CDlgLockScreen>();
    m_computers->SetLockScreen(dialog.get());
    return dialog;
}

bool CControlFeature::OnFrameCommand(unsigned id)
{
    switch (id) {
    case ID_REMOTE_COMMAND:
        OnRemoteCommand();
        return true;
    case ID_SHARE_PROGRAM:
        m_remote->OnShareProgram();
        return true;
    case ID_REMOTE_TUTOR:
        m_remote->OnRemoteTutor();
        return true;
    case ID_STOP_TUTOR:
        m_remote->OnStopTutor();
        return true;
    default:
        return m_computers->OnMenuCommand(id);
    }
}

void CControlFeature::OnRemoteCommand()
{
    CClientEnv& env = m_host->Env();
    std::vector<uint32_t> chosen = m_host->SelectedUserIds();
    if (chosen.empty())
        chosen = m_host->AllUserIds();
    // Commands run on students' computers only.
    std::erase_if(chosen, [&env](uint32_t id) {
        const UserPtr user = env.m_userList.FindUser(id);
        return !user || user->IsTeacherRole() || id == env.m_self.id;
    });
    CDlgRemoteCommand dialog(env, std::move(chosen), *m_groups, m_localRunner.get(), m_host->MainWindow());
    RunModalDialog(dialog);
    if (dialog.IsChanged())
        env.SaveUserOptions();
}

void CControlFeature::OnComputerCommand(uint32_t senderId, const uint8_t* data, size_t len)
{
    m_computers->OnComputerCommand(senderId, data, len);
}

void CControlFeature::HookLock(bool lock)
{
    m_computers->HookLock(lock);
}

void CControlFeature::StartHook()
{
    m_hook->StartHook();
}

void CControlFeature::StopHook()
{
    m_hook->StopHook();
}

void CControlFeature::RunAsTeacher(int flag)
{
    m_hook->RunAsTeacher(flag);
}

void CControlFeature::ReleaseModifierKeys()
{
    m_remote->ReleaseModifierKeys();
}

void CControlFeature::ReleaseCursorClip()
{
    m_computers->ReleaseCursorClip();
}

void CControlFeature::SendRemoteTutorStop()
{
    m_remote->SendRemoteTutorStop();
}

void CControlFeature::CloseProgram(const std::string& file, int force)
{
    m_closer->CloseProgram(file, force != 0);
}

std::unique_ptr<IProgramRunner> CControlFeature::CreateProgramRunner()
{
    return std::make_unique<CRemoteProgramRunner>(m_closer.get());
}

uintptr_t CControlFeature::SelectProgram(QWidget* owner)
{
    return m_remote->SelectProgram(owner);
}
