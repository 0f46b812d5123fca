#include "media/VideoPlayModel.h"

int32_t AdaptPlayInterval(int32_t interval, int n, int rcvBufSize)
{
    if (n < 3)
        interval = static_cast<int32_t>(interval / 0.8);
    if (n > rcvBufSize) {
        for (int i = 0; i < (n - rcvBufSize) / 5; ++i)
            interval = static_cast<int32_t>(interval / 1.1);
    }
    return static_cast<int32_t>(interval / (n / 20.0 + 1.0));
}

int32_t PlayWaitMs(int32_t playInterval, int64_t sinceLastShownMs)
{
    const int64_t wait = int64_t(playInterval) - sinceLastShownMs;
    return wait > 0 && wait < 200 ? static_cast<int32_t>(wait) : 0;
}

CVideoWatchdog::Tick CVideoWatchdog::OnTimer(bool& frameArrived, bool parentVisible, bool mainMinimised,
                                             bool fullScreen, bool autoStop)
{
    Tick t;
    // A watched video whose bar was hidden is no longer watched.
    if (m_sample && !parentVisible && !mainMinimised && !fullScreen) {
        t.removeMonitored = true;
        t.stop = true;
    }
    if (m_phase) {
        m_sample = frameArrived;
        frameArrived = false;
    } else if (m_sample && !frameArrived && autoStop) {
        t.stop = true;
    }
    m_phase = !m_phase;
    return t;
}

void CVideoWatchdog::Reset()
{
    m_phase = true;
    m_sample = false;
}

VideoRates VideoRatesOfPeriod(uint32_t frames, uint64_t bytes)
{
    return {static_cast<int>(frames / 2), static_cast<int>(bytes * 8 / 2000)};
}
