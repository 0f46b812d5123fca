#pragma once

#include "platform/mediagraph/MediaGraphHooks.h"
#include "tests/common/WaitUntil.h"
#include "tests/player/TestStreams.h"

#include <mutex>

// Watches what the stream player shows, with the sound going nowhere: how many pictures, and the
// number the last one shows (the test streams number their pictures). Pictures come on the
// player's own threads.
class CPictureCounter
{
public:
    CPictureCounter()
    {
        mediagraph::SetAudioSinkChoice(mediagraph::AudioSinkChoice::Null);
        mediagraph::SetVideoFrameObserver([this](const QImage& frame, int64_t) {
            const int n = teststreams::FrameNumber(frame);
            std::lock_guard lk(m_mutex);
            m_last = n;
            ++m_count;
        });
    }
    ~CPictureCounter() { mediagraph::SetVideoFrameObserver({}); }
    CPictureCounter(const CPictureCounter&) = delete;
    CPictureCounter& operator=(const CPictureCounter&) = delete;

    int Last()
    {
        std::lock_guard lk(m_mutex);
        return m_last;
    }
    int Count()
    {
        std::lock_guard lk(m_mutex);
        return m_count;
    }
    // After a pause was sent: once the pictures on their way are shown, no more come for a second.
    bool HoldsStill()
    {
        WaitUntil([] { return false; }, 1500);
        const int paused = Count();
        WaitUntil([] { return false; }, 1000);
        return Count() <= paused + 1;
    }

private:
    std::mutex m_mutex;
    int m_last = -1;
    int m_count = 0;
};
