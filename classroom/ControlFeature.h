#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CComputerControl;
class CDlgLockScreen;
class CGroupSendQueue;
class CInputHookLibrary;
class CProcessCloser;
class CRemoteControl;
class IClassroomDialog;
class IControlHost;
class IPowerControl;
class IProgramRunner;
class QWidget;

// The control of the students' computers as the classroom services carry it out: the input-hook
// binding, the lock and power commands, remote commands, program sharing and remote tutoring, and
// the closing of programs. Everything is made on first use, on the UI thread.
class CControlFeature
{
public:
    // Over the main frame, with logind (or its dry run, see platform/system/PowerControl.h).
    CControlFeature();
    // host and power empty: as above.
    CControlFeature(std::unique_ptr<IControlHost> host, std::unique_ptr<IPowerControl> power);
    ~CControlFeature();
    CControlFeature(const CControlFeature&) = delete;
    CControlFeature& operator=(const CControlFeature&) = delete;

    // The input hook from folder (the program folder when empty); F12 is reported to the main window.
    void LoadInputHook(const std::string& folder = {});
    // The frame is going: every lock is let go and no key is reported any more.
    void FreeInputHook();

    std::unique_ptr<IClassroomDialog> CreateLockScreen();
    bool OnFrameCommand(unsigned id);
    void OnComputerCommand(uint32_t senderId, const uint8_t* data, size_t len);
    void HookLock(bool lock);
    void StartHook();
    void StopHook();
    void RunAsTeacher(int flag);
    void ReleaseModifierKeys();
    void ReleaseCursorClip();
    void SendRemoteTutorStop();
    void CloseProgram(const std::string& file, int force);
    std::unique_ptr<IProgramRunner> CreateProgramRunner();
    uintptr_t SelectProgram(QWidget* owner);
    // "Remote command": the dialog for the chosen students.
    void OnRemoteCommand();

    IControlHost& Host() { return *m_host; }
    CInputHookLibrary& Hook() { return *m_hook; }
    CComputerControl& Computers() { return *m_computers; }
    CRemoteControl& Remote() { return *m_remote; }
    CProcessCloser& Closer() { return *m_closer; }
    CGroupSendQueue& Groups() { return *m_groups; }

private:
    std::unique_ptr<IControlHost> m_host;
    std::unique_ptr<CInputHookLibrary> m_hook;
    std::unique_ptr<CGroupSendQueue> m_groups;
    std::unique_ptr<CProcessCloser> m_closer;
    std::unique_ptr<CComputerControl> m_computers;
    std::unique_ptr<CRemoteControl> m_remote;
    std::unique_ptr<IProgramRunner> m_localRunner;
};
