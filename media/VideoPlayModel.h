#pragma once

#include <cstdint>
#include <string>

// The arithmetic of a play window, apart from any window: the pacing of the decode thread, the
// watchdog that ends a stalled watch, and the statistics line.

// The play interval after a packet was queued: n packets wait now, rcvBufSize is RcvBufSize. Each
// division truncates toward zero.
int32_t AdaptPlayInterval(int32_t meanInterval, int n, int rcvBufSize);

// How long the decode thread waits before it shows the next frame; 0 for no wait (waits below
// 1 ms and of 200 ms or more are skipped).
int32_t PlayWaitMs(int32_t playInterval, int64_t sinceLastShownMs);

// The watchdog of one play window, ticked every 6 s on the UI thread.
class CVideoWatchdog
{
public:
    struct Tick
    {
        bool stop = false;            // end the watch
        bool removeMonitored = false; // and take the user off the monitored list
    };

    // frameArrived is read and cleared on the sampling phase.
    Tick OnTimer(bool& frameArrived, bool parentVisible, bool mainMinimised, bool fullScreen, bool autoStop);
    void Reset();
    bool Phase() const { return m_phase; }
    bool ActivitySample() const { return m_sample; }

private:
    bool m_phase = true;
    bool m_sample = false;
};

// The statistics of a 2-second period: frames per second and kbit/s (bytes x 8 / 2000).
struct VideoRates
{
    int fps = 0;
    int kbps = 0;
};
VideoRates VideoRatesOfPeriod(uint32_t frames, uint64_t bytes);
