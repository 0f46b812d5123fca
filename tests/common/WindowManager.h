#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A real window manager (openbox) on a private X server, for tests of stacking and placement: started
// on the given display with the object and ended with it. Ok() is true once it manages the screen
// (it has published its check window on the root); false when openbox is missing or never did.
// Included after Qt's headers: Xlib's macros clash with Qt's names.
class CWindowManager
{
public:
    explicit CWindowManager(const std::string& display)
    {
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", display.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0)
            return;
        Display* d = XOpenDisplay(display.c_str());
        if (!d)
            return;
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        // Generous: other builds may load the machine.
        for (int i = 0; i < 3000 && !m_ok; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success &&
                count == 1)
                m_ok = true;
            if (data)
                XFree(data);
            if (m_ok)
                break;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            poll(nullptr, 0, 10);
        }
        XCloseDisplay(d);
    }
    ~CWindowManager()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

    bool Ok() const { return m_ok; }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};
