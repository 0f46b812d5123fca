#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A minimal SOCKS5 proxy on 127.0.0.1 for tests: CONNECT with optional user/password, then relays
// bytes both ways. With stall set it accepts the TCP link and never answers the greeting.
class FakeSocksProxy
{
public:
    std::string user, password; // required when user is not empty
    bool stall = false;

    FakeSocksProxy()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_fd, 8);
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_portNet = sa.sin_port;
    }
    ~FakeSocksProxy()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    void Start()
    {
        m_thread = std::thread([this] { Serve(); });
    }
    uint16_t PortNetOrder() const { return m_portNet; }
    std::vector<uint8_t> AuthBytes()
    {
        std::lock_guard lk(m_mutex);
        return m_auth;
    }
    std::vector<uint8_t> RequestBytes()
    {
        std::lock_guard lk(m_mutex);
        return m_request;
    }
    int Accepted() const { return m_accepted; }

private:
    static bool ReadN(int fd, void* p, size_t n)
    {
        auto* b = static_cast<uint8_t*>(p);
        while (n > 0) {
            ssize_t r = ::recv(fd, b, n, 0);
            if (r <= 0)
                return false;
            b += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    void Serve()
    {
        int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        ++m_accepted;
        if (stall) {
            while (!m_stop) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    char b[64];
                    if (::recv(c, b, sizeof b, 0) <= 0)
                        break;
                }
            }
            ::close(c);
            return;
        }
        Handle(c);
        ::close(c);
    }
    void Handle(int c)
    {
        uint8_t head[2];
        if (!ReadN(c, head, 2) || head[0] != 5)
            return;
        std::vector<uint8_t> methods(head[1]);
        if (!ReadN(c, methods.data(), methods.size()))
            return;
        bool wantAuth = !user.empty();
        uint8_t choice[2] = {5, uint8_t(wantAuth ? 2 : 0)};
        bool offered = false;
        for (auto m : methods)
            offered |= m == choice[1];
        if (!offered)
            choice[1] = 0xFF;
        ::send(c, choice, 2, MSG_NOSIGNAL);
        if (choice[1] == 0xFF)
            return;
        if (wantAuth) {
            std::vector<uint8_t> auth(2);
            if (!ReadN(c, auth.data(), 2))
                return;
            std::string u(auth[1], '\0');
            ReadN(c, u.data(), u.size());
            uint8_t plen;
            ReadN(c, &plen, 1);
            std::string pw(plen, '\0');
            ReadN(c, pw.data(), pw.size());
            auth.insert(auth.end(), u.begin(), u.end());
            auth.push_back(plen);
            auth.insert(auth.end(), pw.begin(), pw.end());
            {
                std::lock_guard lk(m_mutex);
                m_auth = auth;
            }
            uint8_t status[2] = {1, uint8_t(u == user && pw == password ? 0 : 1)};
            ::send(c, status, 2, MSG_NOSIGNAL);
            if (status[1] != 0)
                return;
        }
        uint8_t req[4];
        if (!ReadN(c, req, 4) || req[1] != 1 || req[3] != 1)
            return;
        uint8_t addr[6];
        if (!ReadN(c, addr, 6))
            return;
        {
            std::lock_guard lk(m_mutex);
            m_request.assign(req, req + 4);
            m_request.insert(m_request.end(), addr, addr + 6);
        }
        int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        std::memcpy(&sa.sin_addr.s_addr, addr, 4);
        std::memcpy(&sa.sin_port, addr + 4, 2);
        uint8_t reply[10] = {5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
        if (::connect(up, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            reply[1] = 5;
            ::send(c, reply, 10, MSG_NOSIGNAL);
            ::close(up);
            return;
        }
        ::send(c, reply, 10, MSG_NOSIGNAL);
        pollfd p[2] = {{c, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[65536];
        while (!m_stop) {
            if (::poll(p, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ::close(up);
                    return;
                }
                ::send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
        }
        ::close(up);
    }

    int m_fd;
    uint16_t m_portNet = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<uint8_t> m_auth, m_request;
};
