#pragma once

// A benchmark that changes a setting of the whole machine (a file under /proc/sys) and makes network
// namespaces: one run at a time holds a lock for its life, the setting found is kept in a file beside the
// lock before it is changed, and a guard process puts it back and removes the run's namespaces however the
// run ends, a kill included. A run that finds the kept file (an earlier run and its guard were killed before
// putting the setting back) takes the kept value as the machine's own.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

class CMachineSettingGuard
{
public:
    struct Paths
    {
        std::string setting;         // the file the setting is read from and written to
        std::string lock;            // held by a run and its guard for their lives
        std::string kept;            // the machine's own value while a run has it changed
        std::string namespacePrefix; // the run's network namespaces: the names under /run/netns it begins
    };

    // onWait is called before waiting for another run's lock.
    explicit CMachineSettingGuard(Paths paths, const std::function<void()>& onWait = {}) : m_paths(std::move(paths))
    {
        m_lock = open(m_paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0)
            return;
        if (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return;
            m_waited = true;
            if (onWait)
                onWait();
            while (flock(m_lock, LOCK_EX) != 0)
                if (errno != EINTR)
                    return;
        }
        if (ReadNumber(m_paths.kept.c_str(), m_found)) {
            m_foundKept = true;
        } else {
            if (!ReadNumber(m_paths.setting.c_str(), m_found) || !Keep())
                return;
        }
        std::snprintf(m_foundText, sizeof m_foundText, "%d\n", m_found);
        // The write end stays open across exec, so that a command the run has started (one that makes
        // namespaces) is done before the guard cleans up after it.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        fcntl(ends[1], F_SETFD, 0);
        const pid_t guard = fork();
        if (guard == 0) {
            close(ends[1]);
            Guard(ends[0]);
        }
        close(ends[0]);
        if (guard < 0) {
            close(ends[1]);
            return;
        }
        m_guard = guard;
        m_guardPipe = ends[1];
        m_ok = WriteText(m_paths.setting.c_str(), m_foundText);
    }
    CMachineSettingGuard(const CMachineSettingGuard&) = delete;
    CMachineSettingGuard& operator=(const CMachineSettingGuard&) = delete;
    // The guard puts the setting back, removes the namespaces and ends; the lock is free after it.
    ~CMachineSettingGuard()
    {
        if (m_guard >= 0) {
            close(m_guardPipe);
            while (waitpid(m_guard, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (m_lock >= 0)
            close(m_lock);
    }

    // Whether the lock is held, the value found is kept and the guard runs.
    bool Ok() const { return m_ok; }
    // The machine's own value.
    int Found() const { return m_found; }
    // Whether another run held the lock when this one began.
    bool Waited() const { return m_waited; }
    // Whether the value came from the kept file of a run that ended before putting it back.
    bool FoundKept() const { return m_foundKept; }
    bool Set(int value) const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%d\n", value);
        return m_ok && WriteText(m_paths.setting.c_str(), text);
    }
    bool SetFound() const { return m_ok && WriteText(m_paths.setting.c_str(), m_foundText); }

private:
    static bool ReadNumber(const char* path, int& value)
    {
        FILE* in = std::fopen(path, "re");
        if (!in)
            return false;
        const bool ok = std::fscanf(in, "%d", &value) == 1;
        std::fclose(in);
        return ok;
    }
    // The found value, whole or not at all: written beside and renamed over.
    bool Keep() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%d\n", m_found);
        const std::string part = m_paths.kept + ".new";
        const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const auto length = static_cast<ssize_t>(std::strlen(text));
        const bool written = write(fd, text, static_cast<size_t>(length)) == length && fsync(fd) == 0;
        close(fd);
        if (!written || rename(part.c_str(), m_paths.kept.c_str()) != 0) {
            unlink(part.c_str());
            return false;
        }
        return true;
    }
    // Plain system calls only: the guard runs it in a child of a process that may have threads.
    static bool WriteText(const char* path, const char* text)
    {
        const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        const auto length = static_cast<ssize_t>(std::strlen(text));
        const bool ok = write(fd, text, static_cast<size_t>(length)) == length;
        close(fd);
        return ok;
    }

    // Waits for the end of the run (and of what it started that holds the pipe's write end), then puts the
    // setting back, removes the run's namespaces and the kept value, and ends, freeing the lock. Out of the
    // terminal's process group and deaf to the usual signals, so that an interrupt of the run leaves it to
    // do its work.
    [[noreturn]] void Guard(int pipe) const
    {
        setsid();
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        for (char byte;;) {
            const ssize_t n = read(pipe, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        WriteText(m_paths.setting.c_str(), m_foundText);
        RemoveNamespaces(m_paths.namespacePrefix.c_str());
        unlink(m_paths.kept.c_str());
        _exit(0);
    }

    // What `ip netns delete` does for each name under /run/netns that begins with prefix: the bind mount
    // that keeps the namespace is let go and its file removed; the namespace and its links go with the
    // last process in it.
    static void RemoveNamespaces(const char* prefix)
    {
        if (!*prefix)
            return;
        const int dir = open("/run/netns", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return;
        const size_t prefixLength = std::strlen(prefix);
        alignas(dirent64) char entries[4096];
        char path[512];
        // Again from the start until a pass finds none: the listing may move under the removals.
        for (bool removed = true; removed && lseek(dir, 0, SEEK_SET) == 0;) {
            removed = false;
            for (long n; (n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;) {
                for (long at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                    at += entry->d_reclen;
                    if (std::strncmp(entry->d_name, prefix, prefixLength) != 0 ||
                        std::strlen(entry->d_name) + sizeof "/run/netns/" > sizeof path)
                        continue;
                    std::strcpy(path, "/run/netns/");
                    std::strcat(path, entry->d_name);
                    umount2(path, MNT_DETACH);
                    removed = unlink(path) == 0 || removed;
                }
            }
        }
        close(dir);
    }

    Paths m_paths;
    int m_lock = -1;
    int m_found = 0;
    char m_foundText[16] = {};
    pid_t m_guard = -1;
    int m_guardPipe = -1;
    bool m_ok = false;
    bool m_waited = false;
    bool m_foundKept = false;
};
