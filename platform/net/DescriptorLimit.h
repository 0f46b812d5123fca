#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace net {

// How many descriptors (sockets, files) this process may hold open at once; none when unbounded or
// unknown.
std::optional<size_t> DescriptorLimit();

// Raises that limit as far as the system lets this process, for a server that holds many links;
// false with why when it stays as it is.
bool RaiseDescriptorLimit(std::string* why);

} // namespace net
