#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// Qt's event queue is not built with ThreadSanitizer, which so does not see that what one thread
// posts reaches the receiving thread only after it was posted. These tell it: the poster releases a
// token before posting, the receiver acquires it before it reads what was posted. Nothing in other
// builds.
void HandOffRelease(const void* token);
void HandOffAcquire(const void* token);

// Work queued to another thread (QMetaObject::invokeMethod with Qt::QueuedConnection): everything
// the poster wrote before, what the work's captures point to included, happens before the work
// runs and before the receiver destroys it.
template <typename Work> class CHandedOff
{
public:
    explicit CHandedOff(Work work) : m_work(std::move(work)) { HandOffRelease(m_token.get()); }
    CHandedOff(CHandedOff&&) noexcept = default;
    CHandedOff& operator=(CHandedOff&&) noexcept = default;
    // Before the captures go, also when the work is dropped unrun.
    ~CHandedOff()
    {
        if (m_token)
            HandOffAcquire(m_token.get());
    }

    void operator()()
    {
        HandOffAcquire(m_token.get());
        m_work();
    }

private:
    Work m_work;
    // One token for each hand-off, so that hand-offs order nothing but their own work.
    std::unique_ptr<char> m_token = std::make_unique<char>();
};

template <typename Work> CHandedOff<std::decay_t<Work>> HandedOff(Work&& work)
{
    return CHandedOff<std::decay_t<Work>>(std::forward<Work>(work));
}
