#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A private X server for a test or a suite: Xvfb on a display number it picks itself, with one or more
// screens (side by side as one with Xinerama), DISPLAY pointing at it while the object lives. Ok()
// is false when Xvfb cannot be started.
class CXvfbServer
{
public:
    // extra: further server arguments (e.g. "-extension", "MIT-SHM" for a server without it).
    explicit CXvfbServer(std::vector<std::string> screens = {"800x600x24"}, bool xinerama = false,
                         std::vector<std::string> extra = {})
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_old = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        m_pid = fork();
        if (m_pid == 0) {
            // The server goes with the test, also when the test dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                             "-nolisten", "tcp",        "-noreset"};
            for (size_t i = 0; i < screens.size(); ++i) {
                args.push_back("-screen");
                args.push_back(std::to_string(i));
                args.push_back(screens[i]);
            }
            if (xinerama)
                args.push_back("+xinerama");
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // Generous: other builds may load the machine.
        while (m_pid > 0 && poll(&p, 1, 30000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            return;
        m_display = ":" + number;
        setenv("DISPLAY", m_display.c_str(), 1);
    }
    ~CXvfbServer() { Stop(); }
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_display.empty() || m_stopped)
            return;
        m_stopped = true;
        if (m_old.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", m_old.c_str(), 1);
    }

    bool Ok() const { return !m_display.empty(); }
    const std::string& Name() const { return m_display; }

private:
    pid_t m_pid = -1;
    bool m_stopped = false;
    std::string m_display;
    std::string m_old;
};
