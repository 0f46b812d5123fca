#pragma once

#include <cstdint>
#include <functional>

class CClientEnv;
class CDlgHandUp;
class QWidget;

// The hand-up of a student and the teacher's list of raised hands (CMainFrame::OnHandUp,
// OnHookKey and ShowHandUpList). The hand is the own user flag 0x20, which only the server's echo
// changes; the button follows the request. UI thread only.
class CHandUp
{
public:
    static constexpr uint32_t kKeyF12 = 123;

    explicit CHandUp(CClientEnv* env = nullptr);

    void SetDialog(CDlgHandUp* dialog) { m_dialog = dialog; }
    // Where the hand flag requests go (CNetLinkWnd::SetUserFlag by default) and the state the top
    // pane's button is given.
    void SetFlagSink(std::function<void(uint32_t userId, uint32_t mask, uint8_t set)> sink)
    {
        m_flagSink = std::move(sink);
    }
    void SetButtonSink(std::function<void(bool checked)> sink) { m_buttonSink = std::move(sink); }

    // Command 32793: a teacher or assistant opens the list; a student raises or lowers the hand, but
    // in master-control mode does not raise it.
    void OnHandUp();
    // WM_HOOKKEY: F12 raises a student's hand (master-control mode does not block it); a teacher or
    // assistant opens the list.
    void OnHookKey(uint32_t virtualKey);
    // Command 1246.
    void ShowHandUpList();

private:
    CClientEnv& Env() const;
    void SetButton(bool checked);
    void RequestHand(bool raise);

    CClientEnv* m_env;
    CDlgHandUp* m_dialog = nullptr;
    std::function<void(uint32_t, uint32_t, uint8_t)> m_flagSink;
    std::function<void(bool)> m_buttonSink;
};
