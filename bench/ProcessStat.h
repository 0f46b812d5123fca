#pragma once

// What /proc and the CPU clocks tell the benchmarks of this process, its threads and another process.

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace procstat {

// The fields of /proc/PID/stat after the command name, the state first (field 3); empty when the
// process is gone.
inline std::vector<std::string> StatFields(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::vector<std::string> fields;
    if (!std::getline(in, line))
        return fields;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size())
        return fields;
    std::istringstream rest(line.substr(close + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// CPU ticks (user + system) of the process, 0 when it is gone.
inline uint64_t CpuTicks(int pid)
{
    const std::vector<std::string> f = StatFields(pid);
    // utime and stime are fields 14 and 15.
    return f.size() >= 13 ? std::stoull(f[11]) + std::stoull(f[12]) : 0;
}

inline double CpuSeconds(int pid)
{
    return static_cast<double>(CpuTicks(pid)) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The parent's id, -1 when the process is gone.
inline int ParentOf(int pid)
{
    const std::vector<std::string> f = StatFields(pid);
    return f.size() >= 2 ? std::stoi(f[1]) : -1;
}

// Resident memory of the process in MiB, 0 when it is gone.
inline double RssMiB(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// Seconds on a CPU clock: this process's, this thread's, or another thread's (pthread_getcpuclockid).
inline double ClockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of another process, all its threads together (those that ended too), in nanoseconds'
// steps; negative when the process is gone or its clock may not be read.
inline double ProcessCpuSecondsOf(int pid)
{
    clockid_t clock;
    if (clock_getcpuclockid(pid, &clock) != 0)
        return -1;
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of the calling thread.
inline double ThreadCpuSeconds()
{
    return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// CPU time of this process, all its threads together.
inline double ProcessCpuSeconds()
{
    return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

} // namespace procstat
