#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// A call that runs at most once a gap: at once when it last ran longer ago, else once when the gap
// is over, however often it was asked for meanwhile. A burst of requests (a sound for each of a
// classmate's flood of messages) so runs at its start and once after it. The thread that made it
// only.
class CSpacedCall
{
public:
    CSpacedCall(int gapMs, std::function<void()> call);
    CSpacedCall(const CSpacedCall&) = delete;
    CSpacedCall& operator=(const CSpacedCall&) = delete;

    void Request();
    // A request waits for the gap to end.
    bool IsWaiting() const { return m_later.isActive(); }
    // What waits runs no more.
    void Cancel() { m_later.stop(); }

private:
    void Run();

    int m_gapMs;
    std::function<void()> m_call;
    QElapsedTimer m_last; // since the call last ran
    QTimer m_later;
};
