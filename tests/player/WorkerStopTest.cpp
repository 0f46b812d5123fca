#include "player/MpgReadQueue.h"
#include "player/MpgStreamPlayer.h"
#include "tests/common/Watchdog.h"
#include "tests/player/GatedStream.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Runs pass() again and again, for at most kPasses passes or kBudget, whichever ends first, under a
// watchdog: a pass that never returns (a worker that missed its stop, and the join that waits for
// it) cannot be undone from here, so the watchdog ends the whole program with the count of passes
// that went through.
constexpr int kPasses = 20000;
constexpr auto kBudget = 1500ms;
constexpr auto kStalled = 60s;

template <class F> int Repeat(const char* what, F pass)
{
    CWatchdog dog(what, kStalled);
    const auto until = std::chrono::steady_clock::now() + kBudget;
    int n = 0;
    while (n < kPasses && std::chrono::steady_clock::now() < until) {
        pass();
        dog.Passed(++n);
    }
    return n;
}

void Spin(std::chrono::microseconds span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The command thread wakes for a command and then meets the destructor's stop: whichever comes
// first, the stop is never lost and the destructor returns.
TEST(WorkerStop, APlayerDestroyedJustAfterACommandAlwaysEnds)
{
    int pass = 0;
    const int passes = Repeat("player command thread", [&] {
        CMpgStreamPlayer player;
        const uint8_t code = static_cast<uint8_t>(CMpgStreamPlayer::kCommandNothing);
        player.TreateCommand(&code, 1);
        // The stop comes at a different moment of the thread's wake-up at every pass.
        Spin(std::chrono::microseconds(++pass % 80));
    });
    RecordProperty("passes", passes);
}

// The read queue's worker finishes the read its owner's flush interrupted and looks for more work
// while the owner asks it to stop.
TEST(WorkerStop, AReadQueueDestroyedDuringARequestAlwaysEnds)
{
    const int passes = Repeat("read queue worker", [] {
        // The read is held until the owner's flush interrupts it.
        CGatedStream stream;
        CMpgReadQueue queue(&stream);
        uint8_t buffer[16];
        queue.Request(0, sizeof buffer, false, buffer, nullptr, 1);
    });
    RecordProperty("passes", passes);
}

} // namespace
