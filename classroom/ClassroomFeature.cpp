#include "classroom/ClassroomFeature.h"

#include "classroom/ClassroomMessages.h"
#include "classroom/DlgHandUp.h"
#include "classroom/DlgMessage.h"
#include "classroom/DlgSendFile.h"
#include "classroom/FileDistribution.h"
#include "classroom/HandUp.h"
#include "classroom/MessageSystem.h"
#include "core/MainFrame.h"
#include "core/NullServices.h"
#include "core/ServiceRegistry.h"
#include "core/FrameCommands.h"
#include "platform/system/HotKeyGrab.h"

#include <QDebug>

#include <memory>

namespace {

// What this library implements so far; everything else still answers as the core's stand-in.
class CClassroomServices : public CNullClassroomServices
{
public:
    // ---- message system ----
    std::unique_ptr<IDlgMessage> CreateDlgMessage() override
    {
        auto page = std::make_unique<CDlgMessage>();
        m_messagePage = page.get();
        return page;
    }

    // ---- dialogs of the main frame ----
    std::unique_ptr<IClassroomDialog> CreateDialog(ClassroomDialog which) override
    {
        if (which == ClassroomDialog::SendFile) {
            auto dialog = std::make_unique<CDlgSendFile>();
            Distribution().SetSendDialog(dialog.get());
            return dialog;
        }
        if (which == ClassroomDialog::HandUp) {
            auto dialog = std::make_unique<CDlgHandUp>();
            m_handUp.SetDialog(dialog.get());
            return dialog;
        }
        return CNullClassroomServices::CreateDialog(which);
    }

    // ---- file distribution ----
    void OnFileDistribution(uint8_t subCode, const uint8_t* data, size_t len) override
    {
        Distribution().SetParentWindow(g_pMainFrame);
        Distribution().OnFileDistribution(subCode, std::span<const uint8_t>(data, data ? len : 0));
    }
    void ResetReceiveDialogs() override
    {
        if (m_distribution)
            m_distribution->ResetReceiveDialogs();
    }

    // ---- hand-up ----
    void OnHandUp() override { m_handUp.OnHandUp(); }
    // The frame loads its input hook here; the F12 key that raises the hand anywhere on the desktop
    // is taken once for the program.
    void LoadInputHook() override
    {
        CNullClassroomServices::LoadInputHook();
        if (m_hotKeyTried)
            return;
        m_hotKeyTried = true;
        std::string why;
        const bool grabbed = m_hotKey.Start(
            CHotKeyGrab::kKeyF12,
            [] {
                if (g_pMainFrame)
                    g_pMainFrame->PostMessage(WM_HOOKKEY, CHandUp::kKeyF12, 0);
            },
            &why);
        if (!grabbed)
            qWarning("The F12 hand-up key cannot be had anywhere on the desktop (%s); the Hand up button works.",
                     why.c_str());
    }

    // ---- frame commands and messages ----
    bool OnFrameCommand(unsigned id) override
    {
        switch (id) {
        case ID_SEND_FILE:
            Distribution().SetParentWindow(g_pMainFrame);
            Distribution().OnSendFile();
            return true;
        case ID_SEND_MESSAGE:
            SendMessageToSelection(m_messagePage);
            return true;
        case ID_HAND_UP:
            m_handUp.OnHandUp();
            return true;
        case ID_SHOW_HAND_UP_LIST:
            m_handUp.ShowHandUpList();
            return true;
        default:
            return false;
        }
    }
    bool OnFrameMessage(unsigned msg, uintptr_t wParam, intptr_t) override
    {
        if (msg == WM_HOOKKEY) {
            m_handUp.OnHookKey(static_cast<uint32_t>(wParam));
            return true;
        }
        return false;
    }

private:
    // Made on first use, on the UI thread.
    CFileDistribution& Distribution()
    {
        if (!m_distribution)
            m_distribution = std::make_unique<CFileDistribution>();
        return *m_distribution;
    }

    std::unique_ptr<CFileDistribution> m_distribution;
    CHandUp m_handUp;
    CDlgMessage* m_messagePage = nullptr; // the frame owns it
    CHotKeyGrab m_hotKey;
    bool m_hotKeyTried = false;
};

} // namespace

void RegisterClassroomFeature()
{
    RegisterClassroomServices(std::make_unique<CClassroomServices>());
}
