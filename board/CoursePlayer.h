#pragma once

#include "board/CourseChunk.h"
#include "board/LessonFile.h"
#include "core/services/BoardServices.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Tells the lesson reader that a chunk it handed to the UI thread and waits for has been replayed
// or dropped: when the hand-over is destroyed, with the message that carried it or without it.
class CChunkHandOver
{
public:
    explicit CChunkHandOver(std::function<void()> signal) : m_signal(std::move(signal)) {}
    ~CChunkHandOver()
    {
        if (m_signal)
            m_signal();
    }
    CChunkHandOver(const CChunkHandOver&) = delete;
    CChunkHandOver& operator=(const CChunkHandOver&) = delete;

private:
    std::function<void()> m_signal;
};

// What the player hands replayed chunks to: the main frame's side of playback.
class ICoursePlayerOwner
{
public:
    // A voice or video chunk, on the reader thread.
    virtual void OnPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk) = 0;
    // Any other chunk, and the end marker, to be replayed on the UI thread (WM_PLAYCHUNK); any
    // thread. handOver, when given, goes with the chunk and is destroyed once it has been replayed.
    virtual void PostPlayChunk(CourseChunkType type, std::unique_ptr<CourseChunk> chunk,
                               std::unique_ptr<CChunkHandOver> handOver) = 0;
    // The most sound queued in the channels that play lesson voice, in bytes; reader thread.
    virtual uint32_t GetMaxQueuedVoiceBytes() = 0;
    // Flushes the voice channels when playback stops.
    virtual void StopAllVoiceChannels() = 0;
    // The `PlayLoop` setting: the lesson starts again 3 s after its end instead of ending.
    virtual bool PlayLoop() = 0;
    // The reader paused by itself (a damaged spot, the end of the lesson) or a looped lesson plays
    // again; reader thread.
    virtual void OnPlayStateChanged() = 0;

protected:
    ~ICoursePlayerOwner() = default;
};

// The player's clock: a millisecond tick counter and the pacing wait, which ends early when the
// player is closed. Tests give a fake one.
class IPlayerClock
{
public:
    virtual ~IPlayerClock() = default;
    virtual uint32_t Now() = 0;
    // Waits ms, or until stopped() holds. lock is held on entry and on return; cv is notified
    // whenever what stopped() reads changes.
    virtual void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                      const std::function<bool()>& stopped) = 0;
};

// The lesson player of the environment (CClientEnv::m_player): a reader thread reads a recorded
// lesson chunk by chunk at its recorded pace and hands each chunk to the owner, voice and video on
// the reader thread, the rest to the UI thread. Open, Close, SetPlaying and SeekPercent run on the
// UI thread; IsRunning and IsPlaying may be asked on any thread.
//
// The reader holds the file lock only while it reads or peeks at a chunk, never while it hands one
// over or waits, so a seek or a close from the UI thread never waits for a replay in progress.
// Close waits for the reader at most kCloseWaitMs; a reader that has not ended by then is left to
// end by itself with everything it uses (the lesson file, its events) kept alive until it does.
class CCoursePlayer : public ICoursePlayer
{
public:
    // Slider positions of SeekPercent: 0 to kSeekRange, a share of the file's length.
    static constexpr int kSeekRange = 100;
    static constexpr uint32_t kCloseWaitMs = 3000;
    // How much sooner than its delay the pacing wait ends, to make up for a clock that wakes late.
    // This clock wakes within a fraction of a millisecond, so a lead would only make every chunk
    // come that much early, the error growing chunk by chunk; what a wait does overshoot is carried.
    static constexpr int32_t kWaitLeadMs = 0;
    static constexpr uint32_t kNoDuration = 0xFFFFFFFF;

    // What a file is, before it is opened for playback.
    enum class FileCheck { Lesson, CannotOpen, NotLesson };
    static FileCheck CheckFile(const std::string& path);

    CCoursePlayer();
    explicit CCoursePlayer(std::shared_ptr<IPlayerClock> clock);
    ~CCoursePlayer() override;
    CCoursePlayer(const CCoursePlayer&) = delete;
    CCoursePlayer& operator=(const CCoursePlayer&) = delete;

    // Loads a lesson and starts playing it (a loaded one is closed first); false when the file
    // cannot be opened. owner may be null: the chunks are then read and dropped.
    bool Open(ICoursePlayerOwner* owner, const std::string& path);
    bool Open(ICoursePlayerOwner* owner, std::unique_ptr<ILessonSource> source);
    // Stops the reader and closes the file; nothing when no lesson is loaded.
    void Close() override;

    // A lesson is loaded.
    bool IsPlaying() const;
    bool IsRunning() const override { return IsPlaying(); }
    // Play (true) or pause (false); the end of the lesson and a damaged spot also pause.
    void SetPlaying(bool playing);
    bool IsPaused() const;
    // Moves reading to the first whole chunk at position / kSeekRange of the file, or to its end.
    void SeekPercent(int position);
    // From the lesson's first chunk; kNoDuration until it is read.
    uint32_t Duration() const;

    // Pacing of the gap between a chunk (time) and the next (nextTime): the wait the reader aims
    // at, in ms. Before voice the queue of lesson voice is kept filled instead of waiting out long
    // gaps; the voice countdown keeps the ten chunks after voice short too.
    static int32_t PaceDelay(uint32_t time, uint32_t nextTime, int32_t carry, bool nextIsVoice, uint32_t queuedBytes,
                             int& voiceCountdown);
    // The carry into the next gap after a delay was waited for: how much longer the chunk took than
    // aimed at (elapsed since the chunk's turn began), 0 outside 0 to 2000 ms.
    static int32_t NextCarry(int32_t delay, uint32_t elapsed);

private:
    struct Session;
    static void PlayThread(std::shared_ptr<Session> session);
    static void Deliver(const std::shared_ptr<Session>& session, CourseChunkType type,
                        std::unique_ptr<CourseChunk> chunk);
    static void Pause(Session& session);
    std::shared_ptr<Session> Current() const;

    // What carries over from one playback to the next (the client has one player).
    struct Lifetime
    {
        std::atomic<int> voiceCountdown{0};
        // The first page announcement the player meets is shown before the reader reads on.
        std::atomic<bool> firstPage{true};
    };

    std::shared_ptr<IPlayerClock> m_clock;
    std::shared_ptr<Lifetime> m_lifetime;
    mutable std::mutex m_sessionLock;
    std::shared_ptr<Session> m_session; // guarded by m_sessionLock; set while a lesson is loaded
    std::thread m_thread;               // UI thread only
};
