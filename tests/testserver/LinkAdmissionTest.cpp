// The admission of links that have not logged in, on scripted events: each rule as a script of
// connects, logins begun and leaves with the verdict expected at each step, and floods played against
// a class on a virtual clock, counting who gets in. No socket, no sleep.

#include "testserver/LinkAdmission.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Spot = CLinkAdmission::Spot;
using Limits = CLinkAdmission::Limits;
using std::chrono::milliseconds;

const CLinkAdmission::Clock::time_point kStart{};

CLinkAdmission::Clock::time_point At(int ms)
{
    return kStart + milliseconds(ms);
}

// One scripted event: a connect (with the verdict expected), a login begun, or a leave.
struct Step
{
    enum Op { Connect, Begin, Leave } op;
    uint32_t link;
    uint32_t address = 0;
    int ms = 0;
    Spot expect = Spot::Refused;
    uint32_t closed = 0; // the link let go for it, 0 for none
};
Step In(uint32_t link, uint32_t address, int ms, Spot expect, uint32_t closed = 0)
{
    return {Step::Connect, link, address, ms, expect, closed};
}
Step Begins(uint32_t link)
{
    return {Step::Begin, link};
}
Step Leaves(uint32_t link)
{
    return {Step::Leave, link};
}

struct RuleCase
{
    const char* name;
    Limits limits;
    std::vector<Step> steps;
};

constexpr auto P = Spot::Place;
constexpr auto W = Spot::Probation; // waits on probation
constexpr auto R = Spot::Refused;
// Addresses.
constexpr uint32_t A = 1, B = 2, C = 3, D = 4;

Limits Small(size_t places, size_t placesPerAddress, size_t probation, size_t probationPerAddress)
{
    return Limits{places, placesPerAddress, probation, probationPerAddress, milliseconds(100)};
}

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdmissionRule : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(AdmissionRule, GivesTheVerdictAtEachStep)
{
    CLinkAdmission admission(GetParam().limits);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& s = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1) + ", link " + std::to_string(s.link));
        switch (s.op) {
        case Step::Connect: {
            const CLinkAdmission::Verdict v = admission.Admit(s.link, s.address, At(s.ms));
            EXPECT_EQ(v.spot, s.expect);
            EXPECT_EQ(v.close.value_or(0), s.closed);
            EXPECT_EQ(admission.SpotOf(s.link), s.expect);
            if (s.closed != 0) {
                EXPECT_FALSE(admission.Holds(s.closed));
            }
            break;
        }
        case Step::Begin:
            admission.LoginBegun(s.link);
            break;
        case Step::Leave:
            admission.Leave(s.link);
            EXPECT_FALSE(admission.Holds(s.link));
            break;
        }
        const Limits& l = GetParam().limits;
        EXPECT_LE(admission.Waiting() - admission.OnProbation(), l.places);
        EXPECT_LE(admission.OnProbation(), l.probation);
    }
}

// In(link, from address, at ms, verdict, the link let go for it); the grace is 100 ms.
const RuleCase kRules[] = {
    {"AFreePlaceThenProbation",
     Small(2, 2, 2, 2),
     {In(1, A, 0, P), In(2, B, 0, P), In(3, C, 0, W), In(4, D, 0, W), In(5, D, 0, R)}},
    {"AnAddressHasItsShareOfThePlaces",
     Small(4, 2, 4, 4),
     {In(1, A, 0, P), In(2, A, 0, P), In(3, A, 0, W), In(4, B, 0, P)}},
    {"NoNewcomerTakesAPlaceHoweverOldItsHolder",
     Small(2, 2, 1, 1),
     {In(1, A, 0, P), In(2, A, 0, P), In(3, B, 5000, W), In(4, C, 5000, R)}},
    {"AnAddressAtItsProbationSharePaysWithItsOwnOldestSilentLinkWhateverItsAge",
     Small(1, 1, 8, 2),
     {In(1, B, 0, P), In(2, A, 0, W), In(3, A, 10, W), In(4, A, 20, W, 2), In(5, A, 30, W, 3)}},
    {"ButNeverWithALoginBegun",
     Small(1, 1, 8, 2),
     {In(1, B, 0, P), In(2, A, 0, W), In(3, A, 10, W), Begins(2), In(4, A, 20, W, 3), Begins(4), In(5, A, 30, R)}},
    {"WithProbationFullNoLinkInItsGraceGoesForAnotherAddress",
     Small(1, 1, 3, 3),
     {In(1, A, 0, P), In(2, B, 0, W), In(3, C, 0, W), In(4, D, 0, W), In(5, A, 99, R), In(6, A, 100, W, 2)}},
    {"PastTheGraceASilentLinkGoesBeforeALoginBegunThoughOlder",
     Small(1, 1, 2, 2),
     {In(1, A, 0, P), In(2, B, 0, W), In(3, C, 10, W), Begins(2), In(4, D, 200, W, 3), In(5, D, 250, W, 2)}},
    {"PastTheGraceTheAddressHoldingTheMostGoesFirst",
     Small(1, 1, 3, 3),
     {In(1, A, 0, P), In(2, B, 0, W), In(3, C, 10, W), In(4, C, 20, W), In(5, D, 200, W, 3), In(6, D, 200, W, 2)}},
    {"ALeavingLinkFreesItsPlace",
     Small(2, 2, 1, 1),
     {In(1, A, 0, P), In(2, A, 0, P), In(3, B, 0, W), Leaves(1), In(4, C, 0, P), Leaves(3), In(5, C, 0, W), Leaves(9)}},
    {"WithoutProbationANewcomerAtTheCapIsRefused", Small(1, 1, 0, 0), {In(1, A, 0, P), In(2, B, 9000, R)}},
};

INSTANTIATE_TEST_SUITE_P(Rules, AdmissionRule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

// Floods played against a class on a virtual clock in ticks of 10 ms, at a small scale: 16 places, 8
// an address, 64 on probation, 16 an address, a 500 ms grace, a 1000 ms login deadline. Each tick
// closes the links past the deadline, logs in the members whose login is due (those still held get
// in), lets the flood reopen at once what it lost and recycle what reached its age, then connects the
// members due. The class is 10 members behind one address, connecting at once in each wave.
constexpr int kTick = 10;
constexpr int kDeadline = 1000;
constexpr int kClass = 10;
constexpr uint32_t kClassAddress = 50;

Limits FloodLimits()
{
    return Limits{16, 8, 64, 16, milliseconds(500)};
}

// Links that never log in from some addresses (the class's own with atClass), held or recycled at an
// age, their ages spread evenly over it as if opened one after the other before.
struct Part
{
    int addresses;
    int perAddress;
    int recycleMs = 0;
    bool atClass = false;
};

struct FloodCase
{
    const char* name;
    std::vector<Part> background;
    int loginDelayMs;
    std::vector<int> waves;    // when the class connects, in ms from the background's start
    std::vector<int> expected; // members in, wave by wave
};

class Play
{
public:
    explicit Play(const std::vector<Part>& parts) : m_admission(FloodLimits())
    {
        uint32_t next = 100;
        for (const Part& part : parts) {
            for (int a = 0; a < part.addresses; ++a) {
                const uint32_t address = part.atClass ? kClassAddress : next++;
                for (int i = 0; i < part.perAddress; ++i)
                    m_flood.push_back({address, part.recycleMs, 0, 0});
            }
        }
        for (size_t i = 0; i < m_flood.size(); ++i)
            m_flood[i].since = -static_cast<int>(m_flood[i].recycleMs * i / m_flood.size());
    }

    // Members in, for a class that connects at each wave and logs in delay after.
    std::vector<int> Run(const std::vector<int>& waves, int delay)
    {
        std::vector<int> in(waves.size(), 0);
        std::map<uint32_t, std::pair<int, size_t>> members; // link: login due, wave
        const int end = waves.back() + delay + kTick;
        for (int t = 0; t <= end; t += kTick) {
            for (auto it = m_opened.begin(); it != m_opened.end();)
                it = t - it->second >= kDeadline ? Close(it) : std::next(it);
            for (auto it = members.begin(); it != members.end();) {
                if (it->second.first > t) {
                    ++it;
                    continue;
                }
                if (m_admission.Holds(it->first)) {
                    ++in[it->second.second];
                    Close(m_opened.find(it->first));
                }
                it = members.erase(it);
            }
            for (Held& h : m_flood) {
                const bool lost = h.link == 0 || !m_admission.Holds(h.link);
                const bool old = h.recycleMs > 0 && t - h.since >= h.recycleMs;
                if (!lost && !old)
                    continue;
                if (!lost)
                    Close(m_opened.find(h.link));
                h.since = t;
                h.link = Connect(h.address, t);
            }
            for (size_t w = 0; w < waves.size(); ++w) {
                if (waves[w] != t)
                    continue;
                for (int i = 0; i < kClass; ++i)
                    if (const uint32_t link = Connect(kClassAddress, t))
                        members[link] = {t + delay, w};
            }
        }
        return in;
    }

private:
    struct Held
    {
        uint32_t address;
        int recycleMs;
        uint32_t link; // 0: none held
        int since;     // when the flood opened it, as its recycling counts
    };

    uint32_t Connect(uint32_t address, int t)
    {
        const uint32_t link = m_next++;
        const CLinkAdmission::Verdict v = m_admission.Admit(link, address, At(t));
        if (v.close)
            m_opened.erase(*v.close);
        if (v.spot == Spot::Refused)
            return 0;
        m_opened[link] = t;
        return link;
    }
    std::map<uint32_t, int>::iterator Close(std::map<uint32_t, int>::iterator it)
    {
        m_admission.Leave(it->first);
        return m_opened.erase(it);
    }

    CLinkAdmission m_admission;
    std::vector<Held> m_flood;
    std::map<uint32_t, int> m_opened; // held links: when the server opened them
    uint32_t m_next = 1;
};

void PrintTo(const FloodCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdmissionFlood : public ::testing::TestWithParam<FloodCase>
{
};

TEST_P(AdmissionFlood, LetsTheClassIn)
{
    Play play(GetParam().background);
    EXPECT_EQ(play.Run(GetParam().waves, GetParam().loginDelayMs), GetParam().expected);
}

// Waves in the flood's first grace, past it, past the flood's first deadline and past the grace of
// the links that replaced them.
const std::vector<int> kWaves = {0, 250, 600, 900, 1250, 1600, 2000};
const std::vector<int> kWhole(kWaves.size(), kClass);

const FloodCase kFloods[] = {
    {"Held", {{4, 8}}, 100, kWaves, kWhole},
    {"HeldLoginAtOnce", {{4, 8}}, 0, kWaves, kWhole},
    {"RecycledBeforeTheGrace", {{2, 8, 450}}, 100, kWaves, kWhole},
    {"RecycledBeforeTheGraceFromManyAddresses", {{16, 1, 450}}, 100, kWaves, kWhole},
    {"RecycledBeforeTheGraceFillingProbationToo", {{6, 8, 450}}, 100, kWaves, kWhole},
    {"AProgramAtTheClasssAddressHoldingItsPlaces", {{1, 8, 0, true}}, 100, kWaves, kWhole},
    {"AProgramAtTheClasssAddressWithAFloodOutside", {{1, 8, 0, true}, {4, 8}}, 100, kWaves, kWhole},
    {"AProgramAtTheClasssAddressRecycling", {{1, 8, 400, true}}, 100, kWaves, kWhole},
    {"AProgramAtTheClasssAddressRecyclingWithAFloodOutside", {{1, 8, 400, true}, {4, 8, 450}}, 40, kWaves, kWhole},
    {"AProgramAtTheClasssAddressHoldingPartOfItsProbationShare", {{1, 14, 0, true}}, 100, kWaves, kWhole},
    // What a flood can still do: more links than places and probation together, all younger than
    // the grace, keep every newcomer out while they last; a program at the class's address that
    // holds more than its places and its probation share, reopening at once what it loses, keeps
    // that address's logins out.
    {"LargerThanTheRoomAndRecycledBeforeTheGrace", {{12, 8, 450}}, 100, kWaves, std::vector<int>(kWaves.size(), 0)},
    {"AProgramAtTheClasssAddressBeyondItsProbationShare",
     {{1, 40, 0, true}},
     100,
     kWaves,
     std::vector<int>(kWaves.size(), 0)},
};

INSTANTIATE_TEST_SUITE_P(Floods, AdmissionFlood, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
