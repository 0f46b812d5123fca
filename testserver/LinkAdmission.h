#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

// Which of the links that have not logged in the test server holds, and which one it lets go for a
// newcomer. It decides from the links' addresses, the times it is given and whether a login has begun
// on a link (its whole login request came, taken or refused); it reads no clock and knows no socket.
//
// The one thing that tells a member's link from a flood's is that a member sends its login at once,
// or within a second on a slow path, and a flood's link sends nothing. A member's link only has to be
// let in and kept for that second: once logged in it holds no place here. So:
//
// - Places: `places` links, `placesPerAddress` from one address. A newcomer takes a free place within
//   its address's share and keeps it until it logs in, closes or reaches its login deadline. No
//   newcomer ever takes a place from another link.
// - Probation: a newcomer that finds no free place waits on probation, in room of its own for
//   `probation` links, `probationPerAddress` from one address: many more than the places, since a
//   waiting link costs only a descriptor and a small buffer, so that only a flood far larger than any
//   class fills it.
// - A newcomer from an address that holds its whole probation share takes the probation place of that
//   address's oldest link there that has sent nothing, whatever its age: an address pays with its own
//   links. A program behind a member's address must thus open a whole probation share of links there
//   while a login is on its way to push that login out.
// - When all of probation is taken, a newcomer takes the probation place of a link there past the
//   login grace: one that has sent nothing before one whose login has begun, then one of the address
//   holding the most links there, the oldest first. No link in its grace is pushed out for another
//   address's newcomer: with none past it, the newcomer is refused. A flood must thus keep every
//   place on probation younger than the grace to keep anyone out.
// - A link whose login has begun and still waits (the login was refused; its user may try again on
//   it) goes after every link that has sent nothing, and never for its own address's newcomer.
class CLinkAdmission
{
public:
    using Clock = std::chrono::steady_clock;

    struct Limits
    {
        size_t places = 256;
        size_t placesPerAddress = 64;
        size_t probation = 2048;
        size_t probationPerAddress = 256;
        Clock::duration grace = std::chrono::seconds(5);
    };
    enum class Spot : uint8_t { Refused, Place, Probation };
    struct Verdict
    {
        Spot spot = Spot::Refused;
        std::optional<uint32_t> close; // the waiting link let go for the newcomer; it holds nothing now
    };

    explicit CLinkAdmission(Limits limits) : m_limits(limits) {}

    // A new link (an id not held yet) from address, opened at now.
    Verdict Admit(uint32_t link, uint32_t address, Clock::time_point now);
    // A login began on the link.
    void LoginBegun(uint32_t link);
    // The link waits no more: it logged in, was bound to a member's session, or closed. Unknown
    // links are ignored.
    void Leave(uint32_t link);
    void Clear();

    const Limits& GetLimits() const { return m_limits; }
    bool Holds(uint32_t link) const { return m_links.count(link) != 0; }
    // Where the link waits; Refused when it is not held.
    Spot SpotOf(uint32_t link) const;
    size_t Waiting() const { return m_links.size(); }
    size_t OnProbation() const { return m_onProbation; }
    size_t WaitingFrom(uint32_t address) const;

private:
    // Links on probation by age: opened, then id.
    using Age = std::pair<Clock::time_point, uint32_t>;
    struct Link
    {
        uint32_t address = 0;
        Clock::time_point opened;
        Spot spot = Spot::Place;
        bool begun = false;
    };
    struct Address
    {
        size_t places = 0;
        std::set<Age> silent, begun; // on probation
        size_t OnProbation() const { return silent.size() + begun.size(); }
    };

    // The probation link past the grace to let go when probation is full (see the class comment).
    std::optional<uint32_t> PastGraceOnProbation(Clock::time_point now) const;
    // Lets the link go: it holds nothing afterwards.
    void Remove(uint32_t link);
    Verdict Take(uint32_t link, uint32_t address, Clock::time_point now, Spot spot, std::optional<uint32_t> close);

    Limits m_limits;
    std::map<uint32_t, Link> m_links;
    std::map<uint32_t, Address> m_addresses;
    size_t m_inPlaces = 0;
    size_t m_onProbation = 0;
};
