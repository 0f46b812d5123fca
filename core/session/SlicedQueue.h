#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

// Work that other threads hand to the UI thread, carried out there in arrival order and in slices:
// once a run of items has taken kSliceMs, the rest waits behind whatever the event loop queued
// meanwhile (input, painting, timers, the quit signal), so a burst of commands never holds the UI
// thread for long. The items wait in one queue here; each posted token carries out the oldest one
// or, when its slice is over, is posted again, so the order holds whatever becomes of a token.
//
// Push from any thread, then post one token with the round it returns; on the UI thread, Take for
// each token, and Ran after the item it gave has been carried out.
template <typename Item> class CSlicedQueue
{
public:
    static constexpr std::chrono::milliseconds kSliceMs{25};

    struct Turn
    {
        enum Kind { Run, PostAgain, Nothing } kind = Nothing;
        Item item{};
    };

    uint32_t Push(Item item)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        return m_round.load();
    }

    // What the token of that round does now: carry out the item, or go behind the events queued
    // meanwhile (posted again with Round()).
    Turn Take(uint32_t round)
    {
        Turn turn;
        if (round != m_round.load()) {
            turn.kind = Turn::PostAgain; // its slice ended before it came up
            return turn;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!m_sliceOpen) {
            m_sliceOpen = true;
            m_sliceStart = now;
        } else if (now - m_sliceStart >= kSliceMs) {
            m_round.fetch_add(1);
            m_sliceOpen = false;
            turn.kind = Turn::PostAgain;
            return turn;
        }
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return turn;
        turn.kind = Turn::Run;
        turn.item = std::move(m_items.front());
        m_items.pop_front();
        return turn;
    }

    // A slice ends when nothing waits, so that the next item starts a fresh one.
    void Ran()
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            m_sliceOpen = false;
    }

    uint32_t Round() const { return m_round.load(); }

private:
    mutable std::mutex m_mutex; // guards m_items
    std::deque<Item> m_items;
    std::atomic<uint32_t> m_round{0};
    // The UI thread's alone.
    bool m_sliceOpen = false;
    std::chrono::steady_clock::time_point m_sliceStart;
};
