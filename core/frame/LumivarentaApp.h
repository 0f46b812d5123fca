#pragma once

#include "core/wire/CommandLine.h"
#include "platform/framework/WindowMessages.h"

#include <memory>
#include <string>

class CClientEnv;
class CMainFrame;
class CSessionCommands;
class CNetLinkEnvAdapter;
class CSplashWnd;

// The application: start-up up to the shown main frame, and the objects that live for the run.
// Built after the QApplication; the network object exists already, and the environment is built
// here, so the settings are read before the login dialog and written after the frame is gone.
class CLumivarentaApp
{
public:
    CLumivarentaApp();
    ~CLumivarentaApp();

    // The run of the program after the QApplication: start-up, then the event loop until the main
    // frame is gone. Returns the exit code. SIGINT and SIGTERM quit it in every state (Quit).
    int Run(const std::string& argument);

    // argument: the one command-line argument ("server;name;password;classroom"), or empty.
    // True when the main frame was created and shown; false ends the program.
    bool InitInstance(const std::string& argument);

    // Ends the program as its exit command does, without the question, from whatever state it is
    // in: every open dialog and box ends as cancelled, the main frame (if any) saves and logs out;
    // before the frame exists, start-up ends and logs out when the login got that far. The
    // environment writes the settings when the application object goes.
    void Quit();
    bool IsQuitting() const { return m_quitting; }

    // The application's own commands, last in the main frame's routing: 57664 opens the about box.
    // True when the command was one of them.
    bool OnCommand(UINT id);
    void OnAppAbout();

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }

private:
    // Start-up given up (Cancel or Quit) before the frame runs: no login is left behind.
    void LeaveBeforeTheFrame();

    bool m_quitting = false;
    // What the destructor takes down is only what start-up set up.
    bool m_netStarted = false;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CNetLinkEnvAdapter> m_linkEnv;
    std::unique_ptr<CSessionCommands> m_session;
    std::unique_ptr<CMainFrame> m_mainFrame;
};

// Applies the command-line argument to the environment: the whole text, server, own login name and
// password, and the classroom to enter (stays -1 without an argument).
void ApplyCommandLine(CClientEnv& env, const std::string& argument);
