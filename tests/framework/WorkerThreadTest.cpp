#include "platform/framework/Event.h"
#include "platform/framework/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(Event, AutoResetReleasesOneWaiterAndClears)
{
    Event event;
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(20000))
                ++released;
        });
    for (int i = 0; i < 3; ++i) {
        event.Set();
        // Each Set releases at most one waiter: wait until that one has counted before the next.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (released.load() < i + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(released.load(), i + 1);
    }
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_FALSE(event.IsSet());
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset)
{
    Event event(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait())
                ++released;
        });
    event.Set();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(10));
    EXPECT_TRUE(Event(true, true).Wait(0));
}

TEST(WorkerThread, WaitReportsEndOrTimeOutAndNeverKills)
{
    EXPECT_TRUE(WaitThreadOrTerminate(nullptr, 0));
    CWorkerThread never;
    EXPECT_TRUE(WaitThreadOrTerminate(&never, 0));

    Event stop(true);
    std::atomic<bool> finished{false};
    CWorkerThread worker;
    ASSERT_TRUE(worker.Start([&] {
        stop.Wait();
        finished = true;
    }));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_FALSE(worker.Start([] {}));
    EXPECT_FALSE(WaitThreadOrTerminate(&worker, 30));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_FALSE(finished.load());

    stop.Set();
    EXPECT_TRUE(WaitThreadOrTerminate(&worker, 20000));
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(WaitThreadOrTerminate(&worker, 0));

    // It can be started again once ended.
    std::atomic<int> runs{0};
    ASSERT_TRUE(worker.Start([&] { ++runs; }));
    EXPECT_TRUE(WaitThreadOrTerminate(&worker, 20000));
    EXPECT_EQ(runs.load(), 1);
}

TEST(WorkerThread, WaitOnItselfDoesNotHang)
{
    CWorkerThread worker;
    std::atomic<int> selfWait{-1};
    ASSERT_TRUE(worker.Start([&] { selfWait = WaitThreadOrTerminate(&worker, 20000) ? 1 : 0; }));
    EXPECT_TRUE(WaitThreadOrTerminate(&worker, 20000));
    EXPECT_EQ(selfWait.load(), 0);
}

TEST(WorkerThread, DestructorWaitsForARunningWorker)
{
    Event stop(true);
    std::atomic<bool> finished{false};
    std::thread stopper;
    {
        CWorkerThread worker;
        ASSERT_TRUE(worker.Start([&] {
            stop.Wait();
            finished = true;
        }));
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stop.Set();
        });
    } // must not return before the worker has ended
    EXPECT_TRUE(finished.load());
    stopper.join();
}
