#pragma once

#include "core/NetLinkWnd.h"
#include "platform/framework/MessageTarget.h"

#include <QMainWindow>

class CClientEnv;
class CSessionCommands;
class QLabel;
class QListWidget;

// The client's main window after a successful login: shows who is logged in, the classroom and the
// roster, enters the classroom named on the command line, and logs out when it closes.
class CMainFrame : public QMainWindow, public CMessageTarget, public INetFrame
{
    Q_OBJECT

public:
    CMainFrame(CClientEnv& env, CSessionCommands& session);
    ~CMainFrame() override;

    // Builds the window and registers it with the network object.
    bool Create();
    // The exit command's close without the question (termination signals).
    void CloseWithoutAsking();

    // INetFrame
    void OnClassCommand(WPARAM wParam, const PacketInfo& info) override;
    void PostNetEvent(WPARAM wParam, LPARAM lParam) override;

    // Sends the classroom entry request.
    void EnterClassroom(uint32_t classroomId);
    QListWidget* RosterList() const { return m_roster; }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RefreshRoster();
    void RefreshTitle();
    void ShutDown();

    CClientEnv& m_env;
    CSessionCommands& m_session;
    QLabel* m_status = nullptr;
    QListWidget* m_roster = nullptr;
    bool m_askOnClose = true;
    bool m_entryRequested = false;
    bool m_shutDown = false;
};

extern CMainFrame* g_pMainFrame;
