#pragma once

// Programs that hold links to the server which never log in, and members that log in past them, for
// the tests and figures of the server's admission.

#include "ServerPeer.h"

#include "testserver/ServerConfig.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Links that never log in, held open from some addresses by a thread of their own: whichever the
// server closes is opened again at once, as a flood would. With a recycle age, each link is also
// closed and opened again when it reaches that age, the links' ages spread evenly, so that none of
// them ever grows older than that.
class LinkFlood
{
public:
    using Clock = std::chrono::steady_clock;

    LinkFlood(uint16_t port, const std::vector<uint32_t>& addresses, size_t perAddress,
              std::chrono::milliseconds recycleAge = std::chrono::milliseconds(0))
        : m_port(port), m_recycleAge(recycleAge)
    {
        for (uint32_t address : addresses)
            for (size_t i = 0; i < perAddress; ++i)
                m_links.push_back({address, std::make_unique<ServerPeer>(), Clock::time_point()});
        m_thread = std::thread([this] { Run(); });
    }
    ~LinkFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    LinkFlood(const LinkFlood&) = delete;
    LinkFlood& operator=(const LinkFlood&) = delete;

    // Links opened again after the server closed them.
    uint64_t Reopened() const { return m_reopened.load(); }
    // Links closed and opened again at the recycle age.
    uint64_t Recycled() const { return m_recycled.load(); }
    // Waits until the flood has reopened at least n links; false when it did not within the bound.
    bool WaitReopened(uint64_t n) const
    {
        for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
            if (Reopened() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    struct Held
    {
        uint32_t address = 0;
        std::unique_ptr<ServerPeer> link;
        Clock::time_point opened; // as the recycling counts it
    };

    void Run()
    {
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < m_links.size(); ++i) {
            Held& h = m_links[i];
            h.link->Connect(m_port, h.address);
            // Spread evenly over the recycle age, as if opened one after the other before.
            h.opened = start - m_recycleAge * static_cast<int64_t>(i) / static_cast<int64_t>(m_links.size());
        }
        std::vector<pollfd> fds(m_links.size());
        while (!m_stop.load()) {
            for (size_t i = 0; i < m_links.size(); ++i)
                fds[i] = pollfd{m_links[i].link->Fd(), POLLIN, 0};
            ::poll(fds.data(), fds.size(), 5);
            const Clock::time_point now = Clock::now();
            for (size_t i = 0; i < m_links.size(); ++i) {
                Held& h = m_links[i];
                char byte = 0;
                const bool gone = h.link->Fd() < 0 || ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                                                       ::recv(h.link->Fd(), &byte, 1, MSG_DONTWAIT) <= 0);
                const bool old = m_recycleAge.count() > 0 && now - h.opened >= m_recycleAge;
                if (!gone && !old)
                    continue;
                h.link->Close();
                h.opened = now;
                if (h.link->Connect(m_port, h.address))
                    ++(gone ? m_reopened : m_recycled);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const uint16_t m_port;
    const std::chrono::milliseconds m_recycleAge;
    std::vector<Held> m_links;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_reopened{0};
    std::atomic<uint64_t> m_recycled{0};
    std::thread m_thread;
};

// Student accounts "pupil1" to "pupilN" (password "p"), ids from 301 on.
inline void AddPupils(ServerConfig& config, int n)
{
    for (int i = 1; i <= n; ++i)
        config.accounts.push_back({static_cast<uint32_t>(300 + i), "pupil" + std::to_string(i), "p", "Pupil", 2});
}

// Members who log in from one address, each delay after its own connect, the connects spacing apart
// (pupils first to first + count - 1). How many got in; those stay logged in until the class ends.
class ClassLogin
{
public:
    ClassLogin(uint16_t port, uint32_t source, int first, int count, std::chrono::milliseconds delay,
               std::chrono::milliseconds spacing = std::chrono::milliseconds(0))
    {
        m_members.resize(static_cast<size_t>(count));
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                std::this_thread::sleep_for(spacing * i);
                auto peer = std::make_unique<ServerPeer>();
                if (!peer->Connect(port, source))
                    return;
                std::this_thread::sleep_for(delay);
                if (peer->Login("pupil" + std::to_string(first + i), "p") == 0) {
                    ++m_in;
                    m_members[static_cast<size_t>(i)] = std::move(peer);
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
    }

    int In() const { return m_in.load(); }

private:
    std::atomic<int> m_in{0};
    std::vector<std::unique_ptr<ServerPeer>> m_members;
};
