#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

// Work that other threads hand to the UI thread, carried out there in arrival order and in slices:
// once a run of items has taken kSliceMs, the rest waits behind whatever the event loop queued
// meanwhile (input, painting, timers, the quit signal), so a burst of commands never holds the UI
// thread for long. However many items wait, at most one token for them waits in the event loop.
//
// Push from any thread and post a token when it says so; on the UI thread, OnToken for each token.
template <typename Item> class CSlicedQueue
{
public:
    static constexpr std::chrono::milliseconds kSliceMs{25};

    // True when the caller must post a token: none waits in the event loop.
    bool Push(Item item)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        if (m_tokenPosted)
            return false;
        m_tokenPosted = true;
        return true;
    }

    // Carries out the waiting items one by one with run(Item) until none waits or the slice is over;
    // post() posts the next token. While an item runs, a token for the rest already waits in the
    // event loop, so an item that runs a nested loop (a modal box) does not hold the others up, and
    // the next slice comes behind what the loop queued during this one. run returns false when the
    // item ended this queue's owner: nothing of the queue is touched after that.
    template <typename Run, typename Post> void OnToken(Run&& run, Post&& post)
    {
        const auto start = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(m_mutex);
            m_tokenPosted = false;
        }
        for (;;) {
            Item item;
            bool postNext = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_items.empty())
                    return;
                item = std::move(m_items.front());
                m_items.pop_front();
                postNext = !m_items.empty() && !m_tokenPosted;
                m_tokenPosted = m_tokenPosted || postNext;
            }
            if (postNext)
                post();
            if (!run(std::move(item)))
                return;
            if (std::chrono::steady_clock::now() - start >= kSliceMs)
                return;
        }
    }

    // For a token, instead of OnToken: drops every waiting item at once (the window is closing).
    void DropAll()
    {
        std::deque<Item> gone;
        std::lock_guard lock(m_mutex);
        gone.swap(m_items);
        m_tokenPosted = false;
    }

    size_t Size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex; // guards m_items, m_tokenPosted
    std::deque<Item> m_items;
    bool m_tokenPosted = false; // a token waits in the event loop
};
