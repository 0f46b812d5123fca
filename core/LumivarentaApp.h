#pragma once

#include "core/CommandLine.h"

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

    // argument: the one command-line argument ("server;name;password;classroom"), or empty.
    // True when the main frame was created and shown; false ends the program.
    bool InitInstance(const std::string& argument);

    // Closes the main frame as its exit command does, without the question (termination signals).
    void CloseWithoutAsking();

    void OnAppAbout();

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }

private:
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CNetLinkEnvAdapter> m_linkEnv;
    std::unique_ptr<CSessionCommands> m_session;
    std::unique_ptr<CMainFrame> m_mainFrame;
};

// The session handler of the run; null before start-up and after shut-down.
extern CSessionCommands* g_pSessionCommands;

// Applies the command-line argument to the environment: the whole text, server, own login name and
// password, and the classroom to enter (stays -1 without an argument).
void ApplyCommandLine(CClientEnv& env, const std::string& argument);
