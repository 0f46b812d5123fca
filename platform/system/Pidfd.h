#pragma once

#include <cstdint>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

// A process by a descriptor of its own rather than by its pid, which the system may give to another
// process once this one is reaped: -1 when it cannot be had.
inline int PidfdOpen(uint32_t pid)
{
    return int(syscall(SYS_pidfd_open, pid_t(pid), 0));
}

inline bool PidfdSignal(int pidfd, int signal)
{
    return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// The process has ended (it may not be reaped yet).
inline bool HasEnded(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP));
}
