#pragma once

#include <cstdint>
#include <memory>

class CInputHookLibrary;
class IControlHost;
class QWidget;

// The teacher's side of program sharing (a student drives the program the teacher broadcasts) and
// of remote tutoring (the teacher drives one student's machine, whose screen is cast to the
// teacher alone), and the program chooser of a program broadcast. The students' side is the
// command dispatcher's. UI thread only.
class CRemoteControl
{
public:
    CRemoteControl(IControlHost& host, CInputHookLibrary& hook);
    ~CRemoteControl();
    CRemoteControl(const CRemoteControl&) = delete;
    CRemoteControl& operator=(const CRemoteControl&) = delete;

    // "Share program": with exactly one member selected, the share goes to that member, or ends when
    // it has the share already.
    void OnShareProgram();
    // The program broadcast has ended: the student who drove the program is told and let go.
    void EndShareProgram();
    // "Remote tutor": with exactly one member selected, tutors it, or ends the tutoring of it.
    void OnRemoteTutor();
    // "Stop" of the screen view: ends the tutoring (when one runs) and goes back to the whiteboard.
    void OnStopTutor();
    // Ends a running tutoring: the student is told, the work area shows the whiteboard.
    void SendRemoteTutorStop();
    // Key-up events of Ctrl, Shift and Alt with the synthetic-input marker.
    void ReleaseModifierKeys();

    // The program chooser, modal over owner: the chosen window, 0 for Cancel. Remembered as the
    // window of the program broadcast, which sharing brings to the front.
    uintptr_t SelectProgram(QWidget* owner);
    uintptr_t BroadcastWindow() const { return m_broadcastWindow; }
    void SetBroadcastWindow(uintptr_t window) { m_broadcastWindow = window; }

private:
    uint32_t OwnId() const;
    void SendToUser(uint32_t userId, uint32_t innerWord, const uint8_t* payload = nullptr, size_t length = 0);
    void SendTutorRequest(uint32_t userId);
    void SendTutorStopTo(uint32_t userId);

    IControlHost& m_host;
    CInputHookLibrary& m_hook;
    uintptr_t m_broadcastWindow = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
