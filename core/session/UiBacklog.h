#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What the receive threads have handed to the UI thread and it has not carried out yet, in bytes:
// the network window's queue and the dispatcher's together, each item counted with its bytes and a
// fixed overhead, so that many tiny items are bounded as well as a few big ones. A flood that the UI
// thread cannot keep up with fills it; what then happens depends on the path:
//  - a datagram (the class group, multicast, a peer's or the server's datagram) can only be dropped:
//    past the drop mark its item is refused, and counted;
//  - a link is never dropped from: its item is taken, and past the pause mark the network window
//    stops reading that link until the backlog is below the resume mark again (the sender waits).
// Datagrams are dropped from a lower mark than the one where links pause and below the one where they
// resume, so that datagrams alone (which anyone on the network can send in a member's name) never
// fill the backlog far enough to stall a link, nor keep one stalled.
//
// Any thread. Each admitted item holds a share, which gives its bytes back when it is destroyed
// (the item carried out or dropped).
class CUiBacklog : public std::enable_shared_from_this<CUiBacklog>
{
public:
    struct Marks
    {
        size_t drop = 0;   // datagram items are refused from here on
        size_t resume = 0; // paused links are read again once the backlog is below this
        size_t pause = 0;  // a link that adds to the backlog from here on is paused
    };
    // The largest burst a class sends at once, a whole screen frame, is 2 MiB; paced streams pile up
    // only while the UI thread is held (half a second of the fastest file distribution is 8 MiB; a
    // multicast receiver asks for the blocks it missed). A flood at these marks costs the client
    // some 20 MB, and the UI thread about half a second to catch up once it ends.
    static constexpr Marks kMarks{8u << 20, 12u << 20, 16u << 20};
    // What an item costs besides its bytes: its holder, its copy's spare bytes, the work that
    // carries it out, the queue's slot (about 340 bytes for a command the dispatcher queues).
    static constexpr size_t kItemOverhead = 352;

    // One admitted item's part of the backlog, given back when destroyed. An empty share counts
    // against nothing (work queued from outside the receive path).
    class Share
    {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share();

    private:
        friend class CUiBacklog;
        Share(std::shared_ptr<CUiBacklog> backlog, size_t cost) : m_backlog(std::move(backlog)), m_cost(cost) {}
        std::shared_ptr<CUiBacklog> m_backlog;
        size_t m_cost = 0;
    };

    // The scope of one packet that the network window hands on from its receive thread: what is
    // queued for the UI thread meanwhile on that thread (by the frame's dispatcher too) is admitted
    // to this backlog, as the packet's path allows.
    class Intake
    {
    public:
        Intake(CUiBacklog& backlog, bool droppable);
        ~Intake();
        Intake(const Intake&) = delete;
        Intake& operator=(const Intake&) = delete;
        std::optional<Share> Admit(size_t bytes);
        // Something was admitted in this scope.
        bool Charged() const { return m_charged; }

    private:
        CUiBacklog& m_backlog;
        bool m_droppable;
        bool m_charged = false;
        Intake* m_outer;
    };

    static std::shared_ptr<CUiBacklog> Create(Marks marks = kMarks);
    // Work of bytes queued for the UI thread: admitted to the intake in force on this thread, with an
    // empty share outside one; none when it is refused (it is then to be dropped).
    static std::optional<Share> AdmitToIntake(size_t bytes);

    // An item of bytes; none when it may be dropped and the backlog is past the drop mark.
    std::optional<Share> Admit(size_t bytes, bool droppable);
    // Past the pause mark: a link that adds to the backlog is to be paused.
    bool IsFull() const { return m_bytes.load() >= m_pause.load(std::memory_order_relaxed); }
    // Below the resume mark.
    bool IsDrained() const { return m_bytes.load() < m_resume.load(std::memory_order_relaxed); }
    // Called when the backlog falls below the resume mark, on the thread that gave the bytes back;
    // setting another (or none) waits for a call in progress.
    void SetOnDrained(std::function<void()> onDrained);
    void SetMarks(Marks marks);
    Marks GetMarks() const;

    size_t Bytes() const { return m_bytes.load(); }
    size_t Items() const { return m_items.load(); }
    // The most bytes held at once since the backlog was made.
    size_t PeakBytes() const { return m_peak.load(); }
    // Datagram items refused since the backlog was made.
    uint64_t Dropped() const { return m_dropped.load(); }

private:
    CUiBacklog() = default;
    void Release(size_t cost);
    void NoteDrop();
    // The end of a run of drops, when the backlog falls well below the drop mark again.
    void EndDropEpisode();

    std::atomic<size_t> m_resume{0};
    std::atomic<size_t> m_drop{0};
    std::atomic<size_t> m_pause{0};
    std::atomic<size_t> m_bytes{0};
    std::atomic<size_t> m_items{0};
    std::atomic<size_t> m_peak{0};
    std::atomic<uint64_t> m_dropped{0};

    std::mutex m_drainedMutex; // guards m_onDrained, held while it runs
    std::function<void()> m_onDrained;

    // The log of drops: a line at most once a second while they go on, and one at the end.
    std::mutex m_logMutex; // guards what follows
    uint64_t m_unlogged = 0;
    uint64_t m_episodeDrops = 0;
    std::chrono::steady_clock::time_point m_episodeStart;
    std::chrono::steady_clock::time_point m_lastLog;
};
