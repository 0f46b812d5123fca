#include "core/session/UiBacklog.h"

#include <QtGlobal>

#include <utility>

namespace {

thread_local CUiBacklog::Intake* t_intake = nullptr;

constexpr auto kLogGap = std::chrono::seconds(1);

long long MilliSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

CUiBacklog::Share::Share(Share&& other) noexcept
    : m_backlog(std::move(other.m_backlog)), m_cost(std::exchange(other.m_cost, 0))
{
}

CUiBacklog::Share& CUiBacklog::Share::operator=(Share&& other) noexcept
{
    if (this != &other) {
        Share gone(std::move(*this));
        m_backlog = std::move(other.m_backlog);
        m_cost = std::exchange(other.m_cost, 0);
    }
    return *this;
}

CUiBacklog::Share::~Share()
{
    if (m_backlog)
        m_backlog->Release(m_cost);
}

CUiBacklog::Intake::Intake(CUiBacklog& backlog, bool droppable)
    : m_backlog(backlog), m_droppable(droppable), m_outer(t_intake)
{
    t_intake = this;
}

CUiBacklog::Intake::~Intake()
{
    t_intake = m_outer;
}

std::optional<CUiBacklog::Share> CUiBacklog::Intake::Admit(size_t bytes)
{
    std::optional<Share> share = m_backlog.Admit(bytes, m_droppable);
    m_charged = m_charged || share.has_value();
    return share;
}

std::shared_ptr<CUiBacklog> CUiBacklog::Create(Marks marks)
{
    std::shared_ptr<CUiBacklog> backlog(new CUiBacklog());
    backlog->SetMarks(marks);
    return backlog;
}

std::optional<CUiBacklog::Share> CUiBacklog::AdmitToIntake(size_t bytes)
{
    if (!t_intake)
        return Share();
    return t_intake->Admit(bytes);
}

void CUiBacklog::SetMarks(Marks marks)
{
    m_drop.store(marks.drop, std::memory_order_relaxed);
    m_resume.store(marks.resume, std::memory_order_relaxed);
    m_pause.store(marks.pause, std::memory_order_relaxed);
}

CUiBacklog::Marks CUiBacklog::GetMarks() const
{
    return {m_drop.load(std::memory_order_relaxed), m_resume.load(std::memory_order_relaxed),
            m_pause.load(std::memory_order_relaxed)};
}

std::optional<CUiBacklog::Share> CUiBacklog::Admit(size_t bytes, bool droppable)
{
    if (droppable && m_bytes.load() >= m_drop.load(std::memory_order_relaxed)) {
        NoteDrop();
        return std::nullopt;
    }
    const size_t cost = bytes + kItemOverhead;
    const size_t now = m_bytes.fetch_add(cost) + cost;
    m_items.fetch_add(1);
    size_t peak = m_peak.load();
    while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
    }
    return Share(shared_from_this(), cost);
}

void CUiBacklog::Release(size_t cost)
{
    const size_t before = m_bytes.fetch_sub(cost);
    m_items.fetch_sub(1);
    const size_t after = before - cost;
    // A run of drops ends once the UI thread is well below the drop mark, not each time the backlog
    // dips under it while a flood goes on.
    const size_t caughtUp = m_drop.load(std::memory_order_relaxed) / 2;
    if (before >= caughtUp && after < caughtUp)
        EndDropEpisode();
    const size_t resume = m_resume.load(std::memory_order_relaxed);
    if (before >= resume && after < resume) {
        std::lock_guard lock(m_drainedMutex);
        if (m_onDrained)
            m_onDrained();
    }
}

void CUiBacklog::SetOnDrained(std::function<void()> onDrained)
{
    std::function<void()> old;
    std::lock_guard lock(m_drainedMutex);
    old.swap(m_onDrained);
    m_onDrained = std::move(onDrained);
}

void CUiBacklog::NoteDrop()
{
    m_dropped.fetch_add(1);
    std::lock_guard lock(m_logMutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_episodeDrops++ == 0) {
        m_episodeStart = now;
        m_lastLog = now;
    }
    ++m_unlogged;
    if (now - m_lastLog < kLogGap)
        return;
    qWarning("The window is %zu kB behind what came in: %llu commands that came by datagram dropped in the "
             "last %lld ms",
             m_bytes.load() >> 10, static_cast<unsigned long long>(m_unlogged), MilliSince(m_lastLog));
    m_unlogged = 0;
    m_lastLog = now;
}

void CUiBacklog::EndDropEpisode()
{
    std::lock_guard lock(m_logMutex);
    if (m_episodeDrops == 0)
        return;
    qWarning("The window caught up: %llu commands that came by datagram were dropped in %lld ms",
             static_cast<unsigned long long>(m_episodeDrops), MilliSince(m_episodeStart));
    m_episodeDrops = 0;
    m_unlogged = 0;
}
