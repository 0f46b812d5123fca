#include "core/frame/LumivarentaApp.h"

#include "core/frame/AboutDlg.h"
#include "core/frame/MainFrame.h"
#include "core/frame/SkinPalette.h"
#include "core/frame/SplashWnd.h"
#include "core/services/FrameCommands.h"
#include "core/session/DlgLogin.h"
#include "core/session/NetLinkWnd.h"
#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/QuitSignals.h"
#include "platform/net/NetEngine.h"

#include <QApplication>

// What the network object reads of the environment, one word at a time from any thread.
class CNetLinkEnvAdapter : public INetLinkEnv
{
public:
    explicit CNetLinkEnvAdapter(const CClientEnv& env) : m_env(env) {}
    uint32_t OwnUserId() const override { return m_env.m_self.id; }
    bool IsClosing() const override { return m_env.m_closing.load() != 0; }
    bool RelayMultiData() const override { return m_env.RelayMultiData != 0; }
    uint16_t MulticastPort() const override { return static_cast<uint16_t>(m_env.m_multicastPort.load()); }
    uint32_t PollingLinkMs() const override { return static_cast<uint32_t>(m_env.PollingLink); }

private:
    const CClientEnv& m_env;
};

void ApplyCommandLine(CClientEnv& env, const std::string& argument)
{
    env.m_commandLine = argument;
    if (argument.empty())
        return;
    CommandLineFields fields = ParseCommandLine(argument);
    env.ServerListenIP = fields.server;
    env.m_self.loginName = fields.loginName;
    env.m_self.password = fields.password;
    env.m_cmdClassroom = fields.classroom;
}

CLumivarentaApp::CLumivarentaApp() = default;

CLumivarentaApp::~CLumivarentaApp()
{
    // The frame goes first (it logs out), then the session handler, then the environment, whose
    // destruction writes the settings.
    m_mainFrame.reset();
    g_netLink.SetSessionHandler(nullptr);
    g_pSessionCommands = nullptr;
    m_session.reset();
    if (g_env == m_env.get())
        g_env = nullptr;
    m_env.reset();
    m_linkEnv.reset();
    if (m_netStarted)
        net::Cleanup();
}

bool CLumivarentaApp::InitInstance(const std::string& argument)
{
    if (!net::Startup()) {
        LangMessageBox(nullptr, "Initialize socket failed!", "Error", MB_ICONINFORMATION);
        return false;
    }
    m_netStarted = true;
    m_env = std::make_unique<CClientEnv>();
    g_env = m_env.get();
    ApplyCommandLine(*m_env, argument);
    // The dialogs wear the current skin's colours from the login dialog on.
    ApplySkinPalette(ReadSkinPalette(m_env->m_skinIniPath));

    m_linkEnv = std::make_unique<CNetLinkEnvAdapter>(*m_env);
    g_netLink.SetEnv(m_linkEnv.get());
    m_session = std::make_unique<CSessionCommands>(*m_env);
    g_pSessionCommands = m_session.get();
    g_netLink.SetSessionHandler(m_session.get());
    g_netLink.Create();

    CSplashWnd splash;
    splash.Create(nullptr);

    {
        CDlgLogin login(*m_env);
        if (RunModalDialog(login) != QDialog::Accepted || m_quitting) {
            LeaveBeforeTheFrame();
            return false;
        }
    }

    m_mainFrame = std::make_unique<CMainFrame>(*m_env, *m_session);
    if (!m_mainFrame->Create() || m_quitting) {
        m_mainFrame.reset();
        LeaveBeforeTheFrame();
        return false;
    }
    m_mainFrame->SetApplicationCommands([this](UINT id) { return OnCommand(id); });
    m_mainFrame->show();
    return true;
}

int CLumivarentaApp::Run(const std::string& argument)
{
    InstallQuitSignals([this] { Quit(); });
    if (!InitInstance(argument))
        return 0;
    return QApplication::exec();
}

void CLumivarentaApp::Quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // A login that got through while its dialogs are still open (the update question) logs out
    // before they are cancelled, which would only drop the link.
    if (!m_mainFrame && m_env && (m_env->OwnFlags() & UserFlagLoggedIn))
        m_session->Logout(g_netLink);
    // The loops of the open dialogs return once this handler has; start-up then sees the flag.
    CancelModalWindows();
    if (m_mainFrame) {
        m_mainFrame->CloseWithoutAsking();
        QCoreApplication::exit(0);
    }
}

void CLumivarentaApp::LeaveBeforeTheFrame()
{
    if (!m_session)
        return;
    if (m_env && (m_env->OwnFlags() & UserFlagLoggedIn))
        m_session->Logout(g_netLink);
    m_session->CancelLogin(g_netLink);
}

bool CLumivarentaApp::OnCommand(UINT id)
{
    if (id != ID_APP_ABOUT)
        return false;
    OnAppAbout();
    return true;
}

void CLumivarentaApp::OnAppAbout()
{
    CAboutDlg about(m_mainFrame.get());
    RunModalDialog(about);
}
