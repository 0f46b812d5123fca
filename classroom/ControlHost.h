#pragma once

#include "core/session/SessionRequests.h"
#include "core/wire/Protocol.h"
#include "core/wire/WorkMode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class CClientEnv;
class IClassroomDialog;
class IForumView;
class IScreenWnd;
class QWidget;

// What the control of the students' computers needs of the main frame, its panes and the network
// object (the session requests among it). The frame's seat implements it over the running client;
// tests use a fake. UI thread only; pointer results are borrowed and may be none while that window
// is missing.
class IControlHost : public ISessionRequests
{
public:
    ~IControlHost() override = default;

    virtual CClientEnv& Env() = 0;
    virtual QWidget* MainWindow() = 0;
    virtual IForumView* ForumView() = 0;

    // The student list: the ids of the selected rows (every roster id while "All member" is
    // selected), and every roster id.
    virtual std::vector<uint32_t> SelectedUserIds() = 0;
    virtual std::vector<uint32_t> AllUserIds() = 0;

    // Logs the user out of the server and closes the links; the frame leaves the classroom, as after
    // a lost link, without connecting again.
    virtual void Logout() = 0;
    // After such a logout: logs in again and re-enters the classroom left.
    virtual void LogInAgain() = 0;

    // Runs work once after ms, on the UI thread; the UI goes on meanwhile.
    virtual void After(uint32_t ms, std::function<void()> work) = 0;

    // The own screen broadcast, the screen view and the work pane.
    virtual bool HasCastScreenWindow() = 0;
    virtual void DestroyCastScreenWindow() = 0;
    virtual IScreenWnd* ScreenWnd() = 0;
    virtual void SetWorkMode(WorkMode mode) = 0;
};

// The host over the main frame (FrameServices()), g_netLink and the environment; the delays are Qt
// timers.
std::unique_ptr<IControlHost> CreateMainFrameControlHost();
