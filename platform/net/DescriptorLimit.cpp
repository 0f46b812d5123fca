#include "platform/net/DescriptorLimit.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace net {

std::optional<size_t> DescriptorLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<size_t>(files.rlim_cur);
}

bool RaiseDescriptorLimit(std::string* why)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    if (files.rlim_cur == files.rlim_max)
        return true;
    // The soft limit goes up to what the hard one allows.
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace net
