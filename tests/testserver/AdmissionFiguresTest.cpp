// Who gets in at full scale (256 places for links that have not logged in, 64 from one address, a
// 5 s login grace, a 10 s login deadline), for every scenario the admission is held to: a class of 40
// behind one address, in waves, through floods from other addresses (held, or recycled before the
// grace), past a program behind the class's own address, in a flood's first grace; single logins past
// a recycling program; many at once; a client behind a slow SOCKS5 proxy. Each line prints the goal,
// what the rule before the probation room let in (measured with it on this machine) and what gets in
// now. It checks nothing and takes some six minutes: it runs only when ORVANTA_ADMISSION_FIGURES is
// set.

#include "LinkFlood.h"
#include "TestServerFixture.h"

#include "core/wire/Login.h"
#include "platform/net/ConnectSocket.h"
#include "tests/net/FakeSocksProxy.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kClass = 40;
const uint32_t kClassAddress = net::MakeAddress(127, 0, 0, 50);

// count addresses of their own for one part of a background, none of them the class's or 127.0.0.1.
std::vector<uint32_t> Addresses(uint8_t tag, int count)
{
    std::vector<uint32_t> from;
    for (int a = 0; a < count; ++a)
        from.push_back(net::MakeAddress(127, tag, static_cast<uint8_t>(a / 200), static_cast<uint8_t>(10 + a % 200)));
    return from;
}

// Links that never log in, from addresses, held or recycled at an age.
struct Part
{
    std::vector<uint32_t> addresses;
    size_t perAddress = 0;
    milliseconds recycle{0};
};

// The class comes in waves, each at a time after the background's last part came in.
struct WaveCase
{
    const char* name;
    std::vector<Part> background;
    milliseconds loginDelay;
    const char* goal;
    const char* before; // what got in in each wave under the rule before the probation room
};

// A relay in front of a SOCKS5 proxy that hands each answer of the proxy on 150 ms late, so that the
// client's login reaches the server some 150 ms after the proxy's link to it opened.
class LateProxy
{
public:
    static constexpr milliseconds kLate{150};

    LateProxy()
    {
        m_proxy.Start();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_fd, 4);
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_portNet = sa.sin_port;
        m_thread = std::thread([this] { Relay(); });
    }
    ~LateProxy()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    LateProxy(const LateProxy&) = delete;
    LateProxy& operator=(const LateProxy&) = delete;
    uint16_t PortNetOrder() const { return m_portNet; }

private:
    void Relay()
    {
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return;
        const int proxy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = m_proxy.PortNetOrder();
        if (::connect(proxy, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {proxy, POLLIN, 0}};
            char buf[65536];
            while (!m_stop.load()) {
                if (::poll(p, 2, 50) <= 0)
                    continue;
                bool gone = false;
                for (int i = 0; i < 2; ++i) {
                    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        gone = true;
                        break;
                    }
                    if (i == 1)
                        std::this_thread::sleep_for(kLate);
                    ::send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
                }
                if (gone)
                    break;
            }
        }
        ::close(proxy);
        ::close(client);
    }

    FakeSocksProxy m_proxy;
    int m_fd = -1;
    uint16_t m_portNet = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The client's own socket and login request, through a SOCKS5 proxy that answers late: true when the
// first try logged in.
bool LoginThroughLateProxy(uint16_t serverPort, const std::string& login, const std::string& password)
{
    LateProxy proxy;
    std::mutex mutex;
    std::condition_variable cv;
    int reply = -1;
    bool closed = false;
    CConnectSocket socket;
    const auto received = [&](const uint8_t* data, int32_t length, CNetSocket*) {
        std::lock_guard lk(mutex);
        if (!data || length <= 0)
            closed = true;
        else if (length >= 4 && (LoadU32(data) & 0xFFFFFF00) == (kCmdLogin | kSessionLoginReply << 8))
            reply = static_cast<int>(data[0]);
        cv.notify_all();
    };
    if (!socket.Create(received, "127.0.0.1", net::HostToNet16(serverPort), net::kConnectProxy, "127.0.0.1",
                       proxy.PortNetOrder(), "", ""))
        return false;
    struct LoginRequest request; // the client's own, not the peer's builder of that name
    request.loginName = login;
    request.password = password;
    request.localAddress = net::MakeAddress(127, 0, 0, 1);
    const std::vector<uint8_t> bytes = request.Pack();
    if (socket.Send(bytes.data(), static_cast<int>(bytes.size())) <= 0)
        return false;
    std::unique_lock lk(mutex);
    cv.wait_for(lk, std::chrono::seconds(12), [&] { return reply >= 0 || closed; });
    const bool in = reply >= 0 && LoginResultFromReply(static_cast<uint32_t>(reply)) == LoginResultOk;
    lk.unlock();
    socket.Close();
    return in;
}

void PrintLine(const std::string& name, const std::string& measured, const char* goal, const char* before)
{
    std::printf("%-58s now: %-22s goal: %-22s before: %s\n", name.c_str(), measured.c_str(), goal, before);
    std::fflush(stdout);
}

// The waves start at these times after the background came in: two in its first grace, then past
// it, past its first links' deadline, and past the grace of the links that replaced them.
constexpr double kWaves[] = {0.0, 2.5, 6.0, 9.0, 12.5, 16.0, 20.0};

class AdmissionFigures : public TestServerTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("ORVANTA_ADMISSION_FIGURES"))
            GTEST_SKIP() << "figures only: set ORVANTA_ADMISSION_FIGURES to run";
        Fresh();
    }
    void TearDown() override
    {
        if (m_server)
            m_server->Stop();
    }

    // A server at full scale with nothing held.
    void Fresh()
    {
        ServerConfig config = MakeConfig();
        config.maxLinks = 256;
        config.maxLinksPerAddress = 64;
        config.loginGraceMs = 5000;
        config.loginTimeoutMs = 10000;
        AddPupils(config, 150);
        Start(config);
    }

    // Starts the background's parts one after the other, each once the server holds all it can of
    // them (it holds no more for a while); the time the last one came in.
    Clock::time_point Background(const std::vector<Part>& parts, std::vector<std::unique_ptr<LinkFlood>>& floods)
    {
        for (const Part& part : parts) {
            floods.push_back(
                std::make_unique<LinkFlood>(m_server->Port(), part.addresses, part.perAddress, part.recycle));
            size_t held = 0;
            Clock::time_point grew = Clock::now();
            for (const auto end = grew + std::chrono::seconds(10); Clock::now() < end;) {
                std::this_thread::sleep_for(milliseconds(10));
                if (const size_t now = m_server->WaitingLinks(); now > held) {
                    held = now;
                    grew = Clock::now();
                } else if (Clock::now() - grew > milliseconds(300)) {
                    break;
                }
            }
        }
        return Clock::now();
    }

    int ClassIn(milliseconds delay, uint32_t from = kClassAddress)
    {
        return ClassLogin(m_server->Port(), from, 1, kClass, delay).In();
    }

    // Each case on a fresh server: its background, then the class in every wave.
    void Waves(std::span<const WaveCase> cases);
};

TEST_F(AdmissionFigures, AClassBehindOneAddressInWaves)
{
    const auto flood = [](uint8_t tag, int addresses, size_t each, int recycleMs = 0) {
        return Part{Addresses(tag, addresses), each, milliseconds(recycleMs)};
    };
    const Part idleProgram{{kClassAddress}, 64, milliseconds(0)};
    const Part recyclingProgram{{kClassAddress}, 64, milliseconds(4000)};
    const WaveCase cases[] = {
        // Floods that never let a link reach the grace.
        {"4 x 64 recycled at 4.5 s", {flood(1, 4, 64, 4500)}, milliseconds(1000), "40 past 5 s", "0 0 0 0 0 0 0"},
        {"4 x 64 recycled at 4.5 s, login at once",
         {flood(1, 4, 64, 4500)},
         milliseconds(0),
         "40 past 5 s",
         "0 0 0 0 0 0 0"},
        {"4 x 64 recycled at 4.9 s", {flood(1, 4, 64, 4900)}, milliseconds(1000), "40 past 5 s", "1 0 0 0 0 0 1"},
        {"256 x 1 recycled at 4.5 s", {flood(2, 256, 1, 4500)}, milliseconds(1000), "40 past 5 s", "1 0 0 0 0 0 0"},
        // A program behind the class's own address, alone and with a flood from outside.
        {"program at the class's address holding 64",
         {idleProgram},
         milliseconds(1000),
         "40 past 5 s",
         "16 16 40 16 36 16 37"},
        {"the same, and 16 x 16 held outside",
         {idleProgram, flood(3, 16, 16)},
         milliseconds(1000),
         "40 past 5 s",
         "0 0 0 0 0 40 0"},
        {"program at the class's address recycling 64 at 4 s",
         {recyclingProgram},
         milliseconds(1000),
         "40 past 5 s",
         "16 16 16 16 16 16 16"},
        {"the same, login 0.2 s after connect",
         {recyclingProgram},
         milliseconds(200),
         "40 past 5 s",
         "16 16 16 16 16 16 16"},
        {"the same, and 16 x 16 held outside",
         {recyclingProgram, flood(3, 16, 16)},
         milliseconds(1000),
         "40 past 5 s",
         "0 0 0 0 0 0 0"},
        // Held floods: the first grace, and past it.
        {"8 x 32 held", {flood(4, 8, 32)}, milliseconds(1000), ">=28 in 5 s, 40 after", "0 0 40 40 40 40 40"},
        {"16 x 16 held", {flood(5, 16, 16)}, milliseconds(1000), ">=15 in 5 s, 40 after", "0 0 40 40 40 40 40"},
        {"256 x 1 held", {flood(6, 256, 1)}, milliseconds(1000), "40 past 5 s", "0 0 40 40 40 40 40"},
    };
    Waves(cases);
}

// What a flood can still do: more links than the places and probation together, every one recycled
// before the grace (some 510 new links a second), keeps newcomers out; so, from the class's own
// address, does a program holding more than that address's places and probation share and reopening
// at once whatever it loses.
TEST_F(AdmissionFigures, WhatAFloodCanStillDo)
{
    const WaveCase cases[] = {
        {"12 x 192 recycled at 4.5 s (places and probation full)",
         {Part{Addresses(9, 12), 192, milliseconds(4500)}},
         milliseconds(1000),
         "-",
         "0 0 0 0 0 0 0"},
        {"program at the class's address holding 400",
         {Part{{kClassAddress}, 400, milliseconds(0)}},
         milliseconds(1000),
         "-",
         "0 0 0 0 0 0 0"},
    };
    Waves(cases);
}

void AdmissionFigures::Waves(std::span<const WaveCase> cases)
{
    std::printf("a class of %d behind one address, each member logging in 1 s after its connect unless said, in "
                "waves at",
                kClass);
    for (const double t : kWaves)
        std::printf(" %.1f", t);
    std::printf(" s after the background came in:\n");
    for (const WaveCase& c : cases) {
        Fresh();
        std::vector<std::unique_ptr<LinkFlood>> floods;
        const Clock::time_point start = Background(c.background, floods);
        std::string measured;
        for (const double t : kWaves) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
            measured += std::to_string(ClassIn(c.loginDelay)) + " ";
        }
        PrintLine(c.name, measured, c.goal, c.before);
        floods.clear();
    }
}

TEST_F(AdmissionFigures, LoginsBehindAnAddressWhoseProgramRecyclesItsLinks)
{
    const uint32_t nat = net::MakeAddress(127, 0, 0, 60);
    LinkFlood program(m_server->Port(), {nat}, 64, milliseconds(4000));
    std::this_thread::sleep_for(milliseconds(500));
    for (const int delay : {1000, 0}) {
        const int in = ClassLogin(m_server->Port(), nat, 1, 30, milliseconds(delay), milliseconds(1000)).In();
        PrintLine("30 single logins past a program recycling 64 at 4 s" + std::string(delay ? "" : ", at once"),
                  std::to_string(in) + "/30", "30/30", "30/30");
    }
}

TEST_F(AdmissionFigures, LoginsBehindAnAddressWhoseProgramOpensLinksWithoutEnd)
{
    // More links than the address's places, each reopened at once whenever it is closed.
    const uint32_t nat = net::MakeAddress(127, 0, 0, 61);
    LinkFlood program(m_server->Port(), {nat}, 96);
    std::this_thread::sleep_for(milliseconds(500));
    for (const int delay : {1000, 0}) {
        const int in = ClassLogin(m_server->Port(), nat, 1, 10, milliseconds(delay), milliseconds(1000)).In();
        PrintLine("10 single logins past a program holding 96" + std::string(delay ? "" : ", at once"),
                  std::to_string(in) + "/10", "-", delay ? "0/10" : "10/10");
    }
}

TEST_F(AdmissionFigures, ManyAtOnce)
{
    PrintLine("60 at once from one address",
              std::to_string(ClassLogin(m_server->Port(), kClassAddress, 1, 60, milliseconds(1000)).In()) + "/60",
              "60/60", "60/60");
    std::atomic<int> in{0};
    std::vector<std::thread> addresses;
    for (int a = 0; a < 4; ++a)
        addresses.emplace_back([&, a] {
            const int first = 1 + a * 38, count = a == 3 ? 36 : 38;
            in += ClassLogin(m_server->Port(), net::MakeAddress(127, 0, 0, static_cast<uint8_t>(70 + a)), first, count,
                             milliseconds(1000))
                      .In();
        });
    for (std::thread& t : addresses)
        t.join();
    PrintLine("150 at once from four addresses", std::to_string(in.load()) + "/150", "150/150", "150/150");
}

TEST_F(AdmissionFigures, AClientBehindASlowSocksProxy)
{
    struct SocksCase
    {
        const char* name;
        Part flood;
        const char* before;
    };
    const SocksCase cases[] = {
        {"5 x 64 held", Part{Addresses(7, 5), 64, milliseconds(0)}, "out out in in"},
        {"4 x 64 recycled at 4.5 s", Part{Addresses(8, 4), 64, milliseconds(4500)}, "out out out out"},
    };
    std::printf("a client behind a SOCKS5 proxy that answers 150 ms late, one try at 0.5, 3, 6 and 12.5 s after "
                "the flood came in:\n");
    for (const auto& [name, part, before] : cases) {
        Fresh();
        std::vector<std::unique_ptr<LinkFlood>> background;
        const Clock::time_point start = Background({part}, background);
        std::string measured;
        for (const double t : {0.5, 3.0, 6.0, 12.5}) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
            measured += LoginThroughLateProxy(m_server->Port(), "student1", "s1") ? "in " : "out ";
        }
        PrintLine(name, measured, "in at each try", before);
        background.clear();
    }
}

} // namespace
