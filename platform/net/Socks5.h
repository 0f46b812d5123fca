#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Blocking steps of a connect made on the caller's thread: every wait also watches an abort
// descriptor and a deadline. Only the layer's own sources use this.
namespace net::detail {

struct Waiter
{
    int abortFd = -1; // readable = abort
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Resolves an IPv4 host name or dotted text; false when it has no IPv4 address.
bool ResolveIpv4(const std::string& host, uint32_t* address);
// Non-blocking TCP socket connected to address:port (port in network order), or -1.
int ConnectTcp(uint32_t address, uint16_t portNetOrder, const Waiter& w);
bool SendAll(int fd, const void* data, size_t len, const Waiter& w);
bool RecvExact(int fd, void* data, size_t len, const Waiter& w);

constexpr uint8_t kSocksCmdConnect = 1;
constexpr uint8_t kSocksCmdUdpAssociate = 3;

// Greeting (no authentication, or user/password when user is not empty), then one request. The
// target is an IPv4 address when address is non-zero, else the host name. On success the reply's
// bound address and port (network order) are returned.
bool Socks5Handshake(int fd, uint8_t command, uint32_t address, const std::string& host, uint16_t portNetOrder,
                     const std::string& user, const std::string& password, const Waiter& w, uint32_t* boundAddress,
                     uint16_t* boundPortNetOrder);

} // namespace net::detail
