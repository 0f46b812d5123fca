#include "testserver/LinkAdmission.h"

#include <limits>
#include <tuple>

CLinkAdmission::Verdict CLinkAdmission::Admit(uint32_t link, uint32_t address, Clock::time_point now)
{
    const auto own = m_addresses.find(address);
    const size_t ownPlaces = own == m_addresses.end() ? 0 : own->second.places;
    if (m_inPlaces < m_limits.places && ownPlaces < m_limits.placesPerAddress)
        return Take(link, address, now, Spot::Place, std::nullopt);
    if (m_limits.probation == 0 || m_limits.probationPerAddress == 0)
        return {};
    if (own != m_addresses.end() && own->second.OnProbation() >= m_limits.probationPerAddress) {
        if (own->second.silent.empty())
            return {};
        return Take(link, address, now, Spot::Probation, own->second.silent.begin()->second);
    }
    if (m_onProbation < m_limits.probation)
        return Take(link, address, now, Spot::Probation, std::nullopt);
    if (const auto victim = PastGraceOnProbation(now))
        return Take(link, address, now, Spot::Probation, victim);
    return {};
}

CLinkAdmission::Verdict CLinkAdmission::Take(uint32_t link, uint32_t address, Clock::time_point now, Spot spot,
                                             std::optional<uint32_t> close)
{
    if (close)
        Remove(*close);
    m_links[link] = Link{address, now, spot, false};
    Address& own = m_addresses[address];
    if (spot == Spot::Place) {
        ++own.places;
        ++m_inPlaces;
    } else {
        own.silent.insert({now, link});
        ++m_onProbation;
    }
    return {spot, close};
}

std::optional<uint32_t> CLinkAdmission::PastGraceOnProbation(Clock::time_point now) const
{
    // Silent before begun, the address holding the most on probation, the oldest.
    using Rank = std::tuple<bool, size_t, Age>;
    std::optional<Rank> best;
    const auto pastGrace = [&](const std::set<Age>& links) {
        return !links.empty() && now - links.begin()->first >= m_limits.grace;
    };
    for (const auto& [address, held] : m_addresses) {
        const bool silent = pastGrace(held.silent);
        if (!silent && !pastGrace(held.begun))
            continue;
        const std::set<Age>& from = silent ? held.silent : held.begun;
        const Rank rank{!silent, std::numeric_limits<size_t>::max() - held.OnProbation(), *from.begin()};
        if (!best || rank < *best)
            best = rank;
    }
    if (!best)
        return std::nullopt;
    return std::get<2>(*best).second;
}

void CLinkAdmission::LoginBegun(uint32_t link)
{
    auto it = m_links.find(link);
    if (it == m_links.end() || it->second.begun)
        return;
    it->second.begun = true;
    if (it->second.spot != Spot::Probation)
        return;
    Address& held = m_addresses.at(it->second.address);
    held.silent.erase({it->second.opened, link});
    held.begun.insert({it->second.opened, link});
}

void CLinkAdmission::Leave(uint32_t link)
{
    Remove(link);
}

void CLinkAdmission::Remove(uint32_t link)
{
    const auto it = m_links.find(link);
    if (it == m_links.end())
        return;
    const auto at = m_addresses.find(it->second.address);
    Address& held = at->second;
    if (it->second.spot == Spot::Place) {
        --held.places;
        --m_inPlaces;
    } else {
        const Age age{it->second.opened, link};
        held.silent.erase(age);
        held.begun.erase(age);
        --m_onProbation;
    }
    if (held.places == 0 && held.OnProbation() == 0)
        m_addresses.erase(at);
    m_links.erase(it);
}

void CLinkAdmission::Clear()
{
    m_links.clear();
    m_addresses.clear();
    m_inPlaces = 0;
    m_onProbation = 0;
}

CLinkAdmission::Spot CLinkAdmission::SpotOf(uint32_t link) const
{
    const auto it = m_links.find(link);
    return it == m_links.end() ? Spot::Refused : it->second.spot;
}

size_t CLinkAdmission::WaitingFrom(uint32_t address) const
{
    const auto it = m_addresses.find(address);
    return it == m_addresses.end() ? 0 : it->second.places + it->second.OnProbation();
}
