#include "classroom/HandUp.h"

#include "classroom/ClassroomMessages.h"
#include "classroom/DlgHandUp.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"

CHandUp::CHandUp(CClientEnv* env) : m_env(env) {}

CClientEnv& CHandUp::Env() const
{
    return m_env ? *m_env : *g_env;
}

void CHandUp::SetButton(bool checked)
{
    if (m_buttonSink)
        m_buttonSink(checked);
    else
        FrameServices().SetPaneButtonCheck(CommandPane::Top, ID_HAND_UP, checked);
}

void CHandUp::RequestHand(bool raise)
{
    if (m_flagSink)
        m_flagSink(Env().m_self.id, UserFlagHandUp, raise ? 1 : 0);
    else
        g_netLink.SetUserFlag(Env().m_self.id, UserFlagHandUp, raise ? 1 : 0);
}

void CHandUp::OnHandUp()
{
    CClientEnv& env = Env();
    if (env.IsTeacher()) {
        ShowHandUpList();
        return;
    }
    const bool raised = (env.OwnFlags() & UserFlagHandUp) != 0;
    if (env.m_masterMode.load() != 0 && !raised) {
        SetButton(false);
        LangMessageBox(FrameServices().MainWindow(), "You can't use this function on the adminmode!", "Information",
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    RequestHand(!raised);
    SetButton(!raised);
}

void CHandUp::OnHookKey(uint32_t virtualKey)
{
    CClientEnv& env = Env();
    if (env.IsTeacher()) {
        ShowHandUpList();
        return;
    }
    if (virtualKey != kKeyF12 || (env.OwnFlags() & UserFlagHandUp))
        return;
    RequestHand(true);
    SetButton(true);
}

void CHandUp::ShowHandUpList()
{
    if (m_dialog)
        m_dialog->Show(FrameServices().MainWindow());
}
