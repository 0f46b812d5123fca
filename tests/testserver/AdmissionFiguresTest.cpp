// Who gets in at full scale (256 places for links that have not logged in, 64 from one address, a
// 5 s login grace, a 10 s login deadline): a class of 40 behind one address through link floods from
// other addresses, and logins from behind an address whose own program recycles its links. It prints
// counts and checks nothing, and takes some two minutes: it runs only when ORVANTA_ADMISSION_FIGURES
// is set.

#include "LinkFlood.h"
#include "TestServerFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kClass = 40;

class AdmissionFigures : public TestServerTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("ORVANTA_ADMISSION_FIGURES"))
            GTEST_SKIP() << "figures only: set ORVANTA_ADMISSION_FIGURES to run";
        ServerConfig config = MakeConfig();
        config.maxLinks = 256;
        config.maxLinksPerAddress = 64;
        config.loginGraceMs = 5000;
        config.loginTimeoutMs = 10000;
        AddPupils(config, kClass);
        Start(config);
    }
    void TearDown() override
    {
        if (m_server)
            m_server->Stop();
    }

    // The class connects at once from one address, each member logging in a second later.
    int ClassIn()
    {
        return ClassLogin(m_server->Port(), net::MakeAddress(127, 0, 0, 50), 1, kClass, milliseconds(1000)).In();
    }

    void Flood(int addresses, int perAddress)
    {
        std::vector<uint32_t> from;
        for (int a = 0; a < addresses; ++a)
            from.push_back(net::MakeAddress(127, 0, static_cast<uint8_t>(addresses), static_cast<uint8_t>(10 + a)));
        // What an earlier flood left is gone first.
        for (int i = 0; i < 500 && m_server->WaitingLinks() != 0; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        const Clock::time_point start = Clock::now();
        LinkFlood flood(m_server->Port(), from, static_cast<size_t>(perAddress));
        for (int i = 0; i < 500 && m_server->WaitingLinks() < 256; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        const auto at = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        const auto phase = [&](const char* when) {
            const double t = at();
            const int in = ClassIn();
            std::printf("flood %d x %d, class from %.1f s (%s): %d/%d in\n", addresses, perAddress, t, when, in,
                        kClass);
        };
        phase("the flood just in");
        std::this_thread::sleep_until(start + milliseconds(6000));
        phase("the flood past the grace");
        std::this_thread::sleep_until(start + milliseconds(12500));
        phase("the flood's first links past the deadline");
        std::this_thread::sleep_until(start + milliseconds(17000));
        phase("the flood's second links past the grace");
    }
};

TEST_F(AdmissionFigures, AClassBehindOneAddress)
{
    std::printf("no flood: %d/%d in\n", ClassIn(), kClass);
    Flood(8, 32);
    Flood(16, 16);
}

TEST_F(AdmissionFigures, LoginsBehindAnAddressWhoseProgramRecyclesItsLinks)
{
    const uint32_t nat = net::MakeAddress(127, 0, 0, 60);
    LinkFlood program(m_server->Port(), {nat}, 64, milliseconds(4000));
    std::this_thread::sleep_for(milliseconds(500));
    for (const int delay : {1000, 0}) {
        const int in = ClassLogin(m_server->Port(), nat, 1, 30, milliseconds(delay), milliseconds(1000)).In();
        std::printf("a program recycling 64 links at 4 s: %d/30 logins in over 30 s, each %d ms after its connect "
                    "(%llu recycled, %llu reopened)\n",
                    in, delay, static_cast<unsigned long long>(program.Recycled()),
                    static_cast<unsigned long long>(program.Reopened()));
    }
}

TEST_F(AdmissionFigures, LoginsBehindAnAddressWhoseProgramOpensLinksWithoutEnd)
{
    // More links than the address's share and places on probation, each reopened at once: the ones
    // beyond keep pushing out the oldest on probation.
    const uint32_t nat = net::MakeAddress(127, 0, 0, 61);
    LinkFlood program(m_server->Port(), {nat}, 96);
    std::this_thread::sleep_for(milliseconds(500));
    for (const int delay : {1000, 0}) {
        const int in = ClassLogin(m_server->Port(), nat, 1, 10, milliseconds(delay), milliseconds(1000)).In();
        std::printf("a program holding 96 links, reopening each at once: %d/10 logins in, each %d ms after its "
                    "connect (%llu reopened)\n",
                    in, delay, static_cast<unsigned long long>(program.Reopened()));
    }
}

} // namespace
