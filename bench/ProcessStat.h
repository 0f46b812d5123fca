#pragma once

// What /proc tells the benchmarks of another process.

#include <unistd.h>

#include <cstdint>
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

} // namespace procstat
