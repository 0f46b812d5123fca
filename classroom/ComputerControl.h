#pragma once

#include "platform/system/PowerControl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CCursorClip;
class CDlgLockScreen;
class CGroupSendQueue;
class CInputHookLibrary;
class IControlHost;

// Lock, unlock, restart and shut-down of students' computers: the teacher's side sends the computer
// command to the chosen students through send group 6; a student's side carries it out with the
// input hook, the cursor hold, the lock screen and the power control. UI thread only.
class CComputerControl
{
public:
    CComputerControl(IControlHost& host, CInputHookLibrary& hook, CGroupSendQueue& groups,
                     std::unique_ptr<IPowerControl> power);
    ~CComputerControl();
    CComputerControl(const CComputerControl&) = delete;
    CComputerControl& operator=(const CComputerControl&) = delete;

    // The frame's lock screen, made with the frame (borrowed; none clears it).
    void SetLockScreen(CDlgLockScreen* lockScreen) { m_lockScreen = lockScreen; }
    CDlgLockScreen* LockScreen() const { return m_lockScreen; }
    IPowerControl& Power() { return *m_power; }

    // ---- teacher ----
    // A command of the student list's menu (lock, lock and black, unlock, restart, shut down); false
    // for another id.
    bool OnMenuCommand(unsigned id);
    // Sends op (and the extra byte, when given) to the chosen students: the selected ones, or every
    // roster member when none is selected. Teachers, assistants and this client are never targets.
    // A lock or unlock also sets or clears their locked flag on the server first.
    void SendComputerCommand(uint8_t op, std::optional<uint8_t> extra);

    // ---- student ----
    // One received computer command (the dispatcher has checked its sender).
    void OnComputerCommand(uint32_t senderId, const uint8_t* data, size_t len);
    // Lock: the hook is started, then the keyboard and mouse locked; unlock: the reverse.
    void HookLock(bool lock);
    void ReleaseCursorClip();
    bool IsInputLocked() const { return m_inputLocked; }
    bool IsCursorHeld() const;

private:
    void Lock(uint8_t blackScreen);
    void Unlock();
    void Power(PowerAction action);
    // The restart or shut-down did not happen: back into the class when the logout left it, and why
    // (an error where it was refused or failed), in the one box that does not wait for its answer.
    void PowerNotDone(bool loggedOut, const std::string& reason, bool refused);
    void SystemMessage(int code, uint8_t flag);
    void ShowError(const std::string& reason); // a power request's refusal, in that box

    IControlHost& m_host;
    CInputHookLibrary& m_hook;
    CGroupSendQueue& m_groups;
    std::unique_ptr<IPowerControl> m_power;
    std::unique_ptr<CCursorClip> m_cursorClip; // made on the first lock
    CDlgLockScreen* m_lockScreen = nullptr;
    bool m_inputLocked = false;
    bool m_powerPending = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
