#include "platform/net/Socks5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace net::detail {

namespace {

// Waits for events on fd; false on abort, time-out or error.
bool WaitFor(int fd, short events, const Waiter& w)
{
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {w.abortFd, POLLIN, 0}};
        int timeout = -1;
        if (w.deadline != std::chrono::steady_clock::time_point::max()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(w.deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            timeout = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
        }
        int n = ::poll(p, w.abortFd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (w.abortFd >= 0 && (p[1].revents & POLLIN))
            return false;
        if (p[0].revents & (events | POLLERR | POLLHUP))
            return true;
    }
}

} // namespace

bool ResolveIpv4(const std::string& host, uint32_t* address)
{
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
        *address = a.s_addr;
        return true;
    }
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    *address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
    return true;
}

int ConnectTcp(uint32_t address, uint16_t portNetOrder, const Waiter& w)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = portNetOrder;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, w)) {
            ::close(fd);
            return -1;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

bool SendAll(int fd, const void* data, size_t len, const Waiter& w)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (len > 0) {
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (errno == EAGAIN && !WaitFor(fd, POLLOUT, w))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool RecvExact(int fd, void* data, size_t len, const Waiter& w)
{
    auto* p = static_cast<uint8_t*>(data);
    while (len > 0) {
        ssize_t n = ::recv(fd, p, len, 0);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (errno == EAGAIN && !WaitFor(fd, POLLIN, w))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool Socks5Handshake(int fd, uint8_t command, uint32_t address, const std::string& host, uint16_t portNetOrder,
                     const std::string& user, const std::string& password, const Waiter& w, uint32_t* boundAddress,
                     uint16_t* boundPortNetOrder)
{
    // RFC 1928 greeting: offer user/password (0x02) only when we have a user.
    bool withAuth = !user.empty();
    std::vector<uint8_t> greet = withAuth ? std::vector<uint8_t>{5, 2, 0, 2} : std::vector<uint8_t>{5, 1, 0};
    uint8_t choice[2];
    if (!SendAll(fd, greet.data(), greet.size(), w) || !RecvExact(fd, choice, 2, w) || choice[0] != 5)
        return false;
    if (choice[1] == 2 && withAuth) {
        // RFC 1929: version 1, user and password, each at most 255 bytes.
        if (user.size() > 255 || password.size() > 255)
            return false;
        std::vector<uint8_t> auth{1, static_cast<uint8_t>(user.size())};
        auth.insert(auth.end(), user.begin(), user.end());
        auth.push_back(static_cast<uint8_t>(password.size()));
        auth.insert(auth.end(), password.begin(), password.end());
        uint8_t status[2];
        bool ok = SendAll(fd, auth.data(), auth.size(), w) && RecvExact(fd, status, 2, w);
        std::fill(auth.begin(), auth.end(), 0);
        if (!ok || status[0] != 1 || status[1] != 0)
            return false;
    } else if (choice[1] != 0) {
        return false;
    }
    std::vector<uint8_t> req{5, command, 0};
    if (address != 0 || host.empty()) {
        req.push_back(1);
        const auto* a = reinterpret_cast<const uint8_t*>(&address);
        req.insert(req.end(), a, a + 4);
    } else {
        if (host.size() > 255)
            return false;
        req.push_back(3);
        req.push_back(static_cast<uint8_t>(host.size()));
        req.insert(req.end(), host.begin(), host.end());
    }
    const auto* port = reinterpret_cast<const uint8_t*>(&portNetOrder);
    req.insert(req.end(), port, port + 2);
    uint8_t head[4];
    if (!SendAll(fd, req.data(), req.size(), w) || !RecvExact(fd, head, 4, w) || head[0] != 5 || head[1] != 0)
        return false;
    uint32_t bound = 0;
    if (head[3] == 1) {
        if (!RecvExact(fd, &bound, 4, w))
            return false;
    } else if (head[3] == 3) {
        uint8_t n;
        char name[256];
        if (!RecvExact(fd, &n, 1, w) || !RecvExact(fd, name, n, w))
            return false;
    } else if (head[3] == 4) {
        uint8_t v6[16];
        if (!RecvExact(fd, v6, 16, w))
            return false;
    } else {
        return false;
    }
    uint16_t boundPort = 0;
    if (!RecvExact(fd, &boundPort, 2, w))
        return false;
    if (boundAddress)
        *boundAddress = bound;
    if (boundPortNetOrder)
        *boundPortNetOrder = boundPort;
    return true;
}

} // namespace net::detail
