#include "board/CoursePlayer.h"

#include "board/CourseRecorder.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

constexpr uint32_t kVoiceFrameBytes = 480;
constexpr uint32_t kRunWaitMs = 1000;
constexpr uint32_t kLoopPauseMs = 3000;

class CSteadyClock : public IPlayerClock
{
public:
    uint32_t Now() override { return CCourseRecorder::TickNow(); }
    void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
              const std::function<bool()>& stopped) override
    {
        cv.wait_for(lock, std::chrono::milliseconds(ms), stopped);
    }
};

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// One loaded lesson, shared by the player and its reader thread; the last of them frees it.
struct CCoursePlayer::Session
{
    Session(std::unique_ptr<ILessonSource> source, ICoursePlayerOwner* owner, std::shared_ptr<IPlayerClock> clock,
            std::shared_ptr<Lifetime> lifetime)
        : reader(std::move(source)), owner(owner), clock(std::move(clock)), lifetime(std::move(lifetime))
    {
    }

    std::mutex fileLock;
    CLessonReader reader; // guarded by fileLock

    ICoursePlayerOwner* const owner;
    const std::shared_ptr<IPlayerClock> clock;
    const std::shared_ptr<Lifetime> lifetime;

    std::atomic<bool> active{true};
    std::atomic<bool> playing{true};
    std::atomic<uint32_t> duration{kNoDuration};

    // The events: stop (set by Close), run (clear while paused), the last hand-over replayed and
    // the reader's end.
    std::mutex eventLock;
    std::condition_variable events;
    bool stop = false;         // guarded by eventLock
    bool run = true;           // guarded by eventLock
    uint64_t handOverSent = 0; // guarded by eventLock
    uint64_t handOverDone = 0; // guarded by eventLock
    bool finished = false;     // guarded by eventLock
};

CCoursePlayer::CCoursePlayer() : CCoursePlayer(std::make_shared<CSteadyClock>()) {}

CCoursePlayer::CCoursePlayer(std::shared_ptr<IPlayerClock> clock)
    : m_clock(std::move(clock)), m_lifetime(std::make_shared<Lifetime>())
{
}

CCoursePlayer::~CCoursePlayer()
{
    Close();
}

CCoursePlayer::FileCheck CCoursePlayer::CheckFile(const std::string& path)
{
    std::unique_ptr<CFileLessonSource> source = CFileLessonSource::Open(path);
    if (!source)
        return FileCheck::CannotOpen;
    return CLessonReader::LooksLikeLesson(*source) ? FileCheck::Lesson : FileCheck::NotLesson;
}

std::shared_ptr<CCoursePlayer::Session> CCoursePlayer::Current() const
{
    std::lock_guard lock(m_sessionLock);
    return m_session;
}

bool CCoursePlayer::Open(ICoursePlayerOwner* owner, const std::string& path)
{
    std::unique_ptr<CFileLessonSource> source = CFileLessonSource::Open(path);
    if (!source)
        return false;
    return Open(owner, std::move(source));
}

bool CCoursePlayer::Open(ICoursePlayerOwner* owner, std::unique_ptr<ILessonSource> source)
{
    if (!source)
        return false;
    Close();
    auto session = std::make_shared<Session>(std::move(source), owner, m_clock, m_lifetime);
    {
        std::lock_guard lock(m_sessionLock);
        m_session = session;
    }
    m_thread = std::thread(&CCoursePlayer::PlayThread, std::move(session));
    return true;
}

void CCoursePlayer::Close()
{
    const std::shared_ptr<Session> session = Current();
    if (!session || !session->active.exchange(false))
        return;
    {
        std::lock_guard lock(session->eventLock);
        session->stop = true;
        session->run = true;
    }
    session->events.notify_all();
    if (m_thread.joinable()) {
        bool ended = false;
        if (m_thread.get_id() != std::this_thread::get_id()) {
            std::unique_lock lock(session->eventLock);
            ended = session->events.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                                             [&] { return session->finished; });
        }
        // A reader still busy in a replay ends by itself; it holds the session until then.
        if (ended)
            m_thread.join();
        else
            m_thread.detach();
    }
    if (session->owner)
        session->owner->StopAllVoiceChannels();
    std::lock_guard lock(m_sessionLock);
    m_session.reset();
}

bool CCoursePlayer::IsPlaying() const
{
    const std::shared_ptr<Session> session = Current();
    return session && session->active.load();
}

bool CCoursePlayer::IsPaused() const
{
    const std::shared_ptr<Session> session = Current();
    return session && !session->playing.load();
}

void CCoursePlayer::SetPlaying(bool playing)
{
    const std::shared_ptr<Session> session = Current();
    if (!session)
        return;
    {
        std::lock_guard lock(session->eventLock);
        session->run = playing;
        session->playing = playing;
    }
    session->events.notify_all();
}

void CCoursePlayer::SeekPercent(int position)
{
    const std::shared_ptr<Session> session = Current();
    if (!session)
        return;
    std::lock_guard lock(session->fileLock);
    session->reader.SeekPercent(position, kSeekRange);
}

uint32_t CCoursePlayer::Duration() const
{
    const std::shared_ptr<Session> session = Current();
    return session ? session->duration.load() : kNoDuration;
}

int32_t CCoursePlayer::PaceDelay(uint32_t time, uint32_t nextTime, int32_t carry, bool nextIsVoice,
                                 uint32_t queuedBytes, int& voiceCountdown)
{
    int32_t delay = int32_t(nextTime - time) - carry;
    uint32_t queued = 0;
    if (nextIsVoice) {
        queued = queuedBytes / kVoiceFrameBytes;
        if (delay <= 0 || queued <= 10)
            delay = 15;
        else if (delay >= 300)
            delay = 15;
        if (queued > 10)
            delay += 30;
        voiceCountdown = 10;
    } else {
        --voiceCountdown;
    }
    if (voiceCountdown > 0 && queued < 10 && delay > 30)
        delay = 25;
    return delay;
}

int32_t CCoursePlayer::NextCarry(int32_t delay, uint32_t elapsed)
{
    if (delay <= 0)
        return 0;
    const int64_t carry = int64_t(elapsed) - (int64_t(delay) - kWaitLeadMs);
    return carry < 0 || carry > 2000 ? 0 : int32_t(carry);
}

void CCoursePlayer::Pause(Session& session)
{
    std::lock_guard lock(session.eventLock);
    session.playing = false;
    session.run = false;
}

void CCoursePlayer::PlayThread(std::shared_ptr<Session> s)
{
    int32_t carry = 0;
    while (s->active) {
        const uint32_t t0 = s->clock->Now();
        {
            std::unique_lock lock(s->eventLock);
            if (!s->events.wait_for(lock, std::chrono::milliseconds(kRunWaitMs), [&] { return s->run || s->stop; }))
                continue;
        }
        if (!s->active)
            break;

        ChunkHeader header;
        ChunkHeader next;
        bool hasNext = false;
        std::unique_ptr<CourseChunk> chunk;
        CLessonReader::Result result;
        {
            std::lock_guard lock(s->fileLock);
            result = s->reader.Next(header, chunk);
            if (result == CLessonReader::Result::Chunk)
                hasNext = s->reader.PeekNext(next);
            else if (result == CLessonReader::Result::End)
                s->reader.Rewind();
        }
        if (result == CLessonReader::Result::Damaged) {
            Pause(*s);
            if (s->owner)
                s->owner->OnPlayStateChanged();
            continue;
        }
        if (result == CLessonReader::Result::End) {
            Pause(*s);
            if (!s->owner)
                continue;
            s->owner->OnPlayStateChanged();
            if (!s->owner->PlayLoop()) {
                s->owner->PostPlayChunk(kChunkEnd, CourseChunk::EndMarker(), nullptr);
                continue;
            }
            std::unique_lock lock(s->eventLock);
            s->clock->Wait(lock, s->events, kLoopPauseMs, [&] { return s->stop; });
            if (!s->stop) {
                s->run = true;
                s->playing = true;
                lock.unlock();
                s->owner->OnPlayStateChanged();
            }
            continue;
        }

        const CourseChunkType type = header.type;
        Deliver(s, type, std::move(chunk));
        // A replay that outlasted a close: nothing of the owner is used any more.
        if (!s->active)
            break;
        if (type == kChunkDuration || !hasNext)
            continue;
        const bool nextIsVoice = IsVoiceChunk(next.type);
        const uint32_t queued = nextIsVoice && s->owner ? s->owner->GetMaxQueuedVoiceBytes() : 0;
        int countdown = s->lifetime->voiceCountdown.load();
        const int32_t delay = PaceDelay(header.time, next.time, carry, nextIsVoice, queued, countdown);
        s->lifetime->voiceCountdown.store(countdown);
        if (delay > kWaitLeadMs) {
            std::unique_lock lock(s->eventLock);
            s->clock->Wait(lock, s->events, uint32_t(delay - kWaitLeadMs), [&] { return s->stop; });
        }
        carry = NextCarry(delay, s->clock->Now() - t0);
    }
    std::lock_guard lock(s->eventLock);
    s->finished = true;
    s->events.notify_all();
}

void CCoursePlayer::Deliver(const std::shared_ptr<Session>& s, CourseChunkType type, std::unique_ptr<CourseChunk> chunk)
{
    if (type == kChunkDuration) {
        // A duration chunk shorter than its field leaves the duration unknown.
        if (chunk->length >= 4)
            s->duration = ReadU32(chunk->data.get());
        return;
    }
    const std::optional<ReplayCommand> replay = ChunkTypeToCommand(type);
    // The closing chunk and types this client does not know are not replayed.
    if (!s->owner || !replay || !s->active)
        return;
    if (replay->onReaderThread) {
        s->owner->OnPlayChunk(type, std::move(chunk));
        return;
    }
    if (type != kChunkCoursePage || !s->lifetime->firstPage.exchange(false)) {
        s->owner->PostPlayChunk(type, std::move(chunk), nullptr);
        return;
    }
    // The first page: the reader goes on once the UI thread has shown it, or once the player closes.
    uint64_t ticket = 0;
    {
        std::lock_guard lock(s->eventLock);
        ticket = ++s->handOverSent;
    }
    auto handOver = std::make_unique<CChunkHandOver>([weak = std::weak_ptr<Session>(s), ticket] {
        if (const std::shared_ptr<Session> session = weak.lock()) {
            std::lock_guard lock(session->eventLock);
            session->handOverDone = std::max(session->handOverDone, ticket);
            session->events.notify_all();
        }
    });
    s->owner->PostPlayChunk(type, std::move(chunk), std::move(handOver));
    std::unique_lock lock(s->eventLock);
    s->events.wait(lock, [&] { return s->handOverDone >= ticket || s->stop; });
}
