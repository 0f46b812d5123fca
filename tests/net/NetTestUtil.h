#pragma once

#include "platform/net/NetEngine.h"
#include "platform/net/NetSocket.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Collects what a receive callback gets, for waits with generous time limits.
class Collector
{
public:
    struct Packet
    {
        std::vector<uint8_t> bytes;
        CNetSocket* socket;
    };

    net::ReceiveCallback Callback()
    {
        return [this](const uint8_t* data, int32_t len, CNetSocket* s) {
            std::lock_guard lk(m_mutex);
            if (!data && len == 0)
                m_closed.push_back(s);
            else
                m_packets.push_back({std::vector<uint8_t>(data, data + len), s});
            m_cv.notify_all();
        };
    }

    bool WaitPackets(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, limit, [&] { return m_packets.size() >= n; });
    }
    bool WaitClosed(size_t n = 1, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lk(m_mutex);
        return m_cv.wait_for(lk, limit, [&] { return m_closed.size() >= n; });
    }
    std::vector<Packet> Packets()
    {
        std::lock_guard lk(m_mutex);
        return m_packets;
    }
    size_t PacketCount()
    {
        std::lock_guard lk(m_mutex);
        return m_packets.size();
    }
    std::vector<CNetSocket*> Closed()
    {
        std::lock_guard lk(m_mutex);
        return m_closed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Packet> m_packets;
    std::vector<CNetSocket*> m_closed;
};

// Polls pred until it holds or the (generous) limit passes, for what the I/O thread does.
template <class Pred> bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Starts the engine for one test.
class NetTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(net::Startup()); }
    void TearDown() override { net::Cleanup(); }
};

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

inline const uint32_t kLoopback = net::MakeAddress(127, 0, 0, 1);

// Runs body in a child process inside a fresh network namespace with a multicast-capable lo.
// Returns the child's exit code, or -1 when a namespace cannot be made here (the test skips).
inline int RunInNetNamespace(int (*body)())
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
            ::_exit(77);
        ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
        if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
            ::_exit(77);
        ::close(fd);
        if (std::system("ip route add 224.0.0.0/4 dev lo >/dev/null 2>&1") != 0)
            ::_exit(77);
        ::_exit(body());
    }
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 77)
        return WIFEXITED(status) ? -1 : 100;
    return WEXITSTATUS(status);
}
