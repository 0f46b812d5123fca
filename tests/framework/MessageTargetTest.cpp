#include "platform/framework/MessageTarget.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Runs the event loop until done() holds or a generous time-out passes.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

std::atomic<int> g_payloadsFreed{0};

class CountedPayload : public CMessagePayload
{
public:
    explicit CountedPayload(int v) : value(v) {}
    ~CountedPayload() override { ++g_payloadsFreed; }
    int value;
};

constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_KEEP = WM_USER + 2;

struct Received
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    int payload;
};

class CRecorder : public CMessageTarget
{
public:
    std::vector<Received> messages;
    std::vector<UINT> commands;
    std::vector<UINT> timers;
    std::vector<std::unique_ptr<CMessagePayload>> kept;
    std::function<void(UINT)> onTimer;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, CMessagePayload* payload) override
    {
        const auto* counted = dynamic_cast<CountedPayload*>(payload);
        messages.push_back({msg, wParam, lParam, counted ? counted->value : -1});
        if (msg == WM_KEEP)
            kept.push_back(TakeMessagePayload());
        return LRESULT(wParam * 2);
    }
    bool OnCommand(UINT id) override
    {
        commands.push_back(id);
        return true;
    }
    void OnTimer(UINT id) override
    {
        timers.push_back(id);
        if (onTimer)
            onTimer(id);
    }
};

} // namespace

TEST(MessageTarget, DeliversInPostingOrderFromSeveralThreads)
{
    CRecorder target;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&target, t] {
            for (int i = 0; i < kEach; ++i)
                target.PostMessage(WM_TEST, WPARAM(i), LPARAM(t));
        });
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(PumpUntil([&] { return target.messages.size() == size_t(kThreads * kEach); }));
    std::vector<WPARAM> next(kThreads, 0);
    for (const Received& r : target.messages) {
        ASSERT_EQ(r.msg, WM_TEST);
        ASSERT_EQ(r.wParam, next[size_t(r.lParam)]) << "thread " << r.lParam;
        ++next[size_t(r.lParam)];
    }
}

TEST(MessageTarget, PayloadIsFreedOnceUnlessTheHandlerTakesIt)
{
    g_payloadsFreed = 0;
    {
        CRecorder target;
        for (int i = 0; i < 10; ++i)
            target.PostMessage(i % 2 ? WM_KEEP : WM_TEST, 0, 0, std::make_unique<CountedPayload>(i));
        ASSERT_TRUE(PumpUntil([&] { return target.messages.size() == 10; }));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(target.messages[size_t(i)].payload, i);
        EXPECT_EQ(g_payloadsFreed.load(), 5);
        ASSERT_EQ(target.kept.size(), 5u);
        EXPECT_EQ(static_cast<CountedPayload*>(target.kept[0].get())->value, 1);
    }
    EXPECT_EQ(g_payloadsFreed.load(), 10);
}

TEST(MessageTarget, MessagesToADestroyedTargetAreDroppedSafely)
{
    g_payloadsFreed = 0;
    auto target = std::make_unique<CRecorder>();
    const CMessageTargetRef ref = target->MessageRef();
    EXPECT_TRUE(ref.IsAlive());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ref.PostMessage(WM_TEST, 0, 0, std::make_unique<CountedPayload>(i)));
    target.reset(); // three messages still queued
    EXPECT_EQ(g_payloadsFreed.load(), 3);
    EXPECT_FALSE(ref.IsAlive());
    EXPECT_FALSE(ref.PostMessage(WM_TEST, 0, 0, std::make_unique<CountedPayload>(9)));
    EXPECT_FALSE(ref.PostCommand(5));
    EXPECT_EQ(g_payloadsFreed.load(), 4);
    QCoreApplication::processEvents();
    EXPECT_FALSE(CMessageTargetRef().PostMessage(WM_TEST));
}

TEST(MessageTarget, SendIsADirectCallOnlyOnTheOwnerThread)
{
    CRecorder target;
    CountedPayload borrowed(7);
    EXPECT_EQ(target.SendMessage(WM_TEST, 21, 0, &borrowed), 42);
    ASSERT_EQ(target.messages.size(), 1u);
    EXPECT_EQ(target.messages[0].payload, 7);

    LRESULT fromWorker = -1;
    std::thread([&] { fromWorker = target.SendMessage(WM_TEST, 5); }).join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(target.messages.size(), 1u);

    EXPECT_EQ(target.SendMessage(WM_COMMAND, 0x20001), 1);
    EXPECT_EQ(target.commands, std::vector<UINT>{1});
}

TEST(MessageTarget, CommandsReachOnCommandOfAWidget)
{
    class CButtonPane : public QWidget, public CMessageTarget
    {
    public:
        std::vector<UINT> commands;

    protected:
        bool OnCommand(UINT id) override
        {
            commands.push_back(id);
            return true;
        }
    };
    CButtonPane pane;
    pane.PostCommand(32771);
    pane.PostMessage(WM_COMMAND, 32772);
    ASSERT_TRUE(PumpUntil([&] { return pane.commands.size() == 2; }));
    EXPECT_EQ(pane.commands, (std::vector<UINT>{32771, 32772}));
}

TEST(MessageTarget, EngineMadeOnAnotherThreadGetsMessagesThere)
{
    class CWorkerLoop : public QThread
    {
    public:
        std::atomic<CMessageTarget*> target{nullptr};
        std::atomic<bool> deliveredHere{false};

    protected:
        void run() override
        {
            class CEngine : public CMessageTarget
            {
            public:
                explicit CEngine(CWorkerLoop& loop) : m_loop(loop) {}

            protected:
                LRESULT OnMessage(UINT, WPARAM, LPARAM, CMessagePayload*) override
                {
                    m_loop.deliveredHere = QThread::currentThread() == &m_loop;
                    m_loop.quit();
                    return 0;
                }

            private:
                CWorkerLoop& m_loop;
            } engine(*this);
            target = &engine;
            exec();
            target = nullptr;
        }
    } loop;
    loop.start();
    ASSERT_TRUE(PumpUntil([&] { return loop.target.load() != nullptr; }));
    loop.target.load()->PostMessage(WM_TEST);
    ASSERT_TRUE(loop.wait(10000));
    // Read after the thread's end, so that its last write is seen as before what follows (the race
    // checker cannot see the join inside the thread library).
    EXPECT_EQ(loop.target.load(), nullptr);
    EXPECT_TRUE(loop.deliveredHere.load());
}

TEST(MessageTarget, TimersById)
{
    CRecorder target;
    EXPECT_FALSE(target.KillTimer(3));
    int ones = 0, twos = 0;
    target.onTimer = [&](UINT id) {
        if (id == 1 && ++ones == 3)
            target.KillTimer(1);
        if (id == 2)
            ++twos;
    };
    ASSERT_TRUE(target.SetTimer(1, 10));
    ASSERT_TRUE(target.SetTimer(2, 15));
    ASSERT_TRUE(PumpUntil([&] { return ones >= 3 && twos >= 6; }));
    EXPECT_EQ(ones, 3);
    for (UINT id : target.timers)
        EXPECT_TRUE(id == 1 || id == 2);
    EXPECT_TRUE(target.KillTimer(2));
    const size_t fired = target.timers.size();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(target.timers.size(), fired);

    bool fromWorker = true;
    std::thread([&] { fromWorker = target.SetTimer(4, 10); }).join();
    EXPECT_FALSE(fromWorker);
}
