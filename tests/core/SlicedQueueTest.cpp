// The queue of work for the UI thread: however long a burst, at most one token for it waits in the
// event loop; the work runs in arrival order, in slices; a piece of work that runs a nested event
// loop (a modal box) does not hold the rest up.

#include "core/session/SlicedQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The event loop as the queue sees it: the tokens posted to it, run in turn.
struct FakeLoop
{
    CSlicedQueue<int> queue;
    size_t tokens = 0;     // waiting in the loop
    size_t mostTokens = 0; // waiting at once, at the most
    size_t tokensRun = 0;
    std::vector<int> done;
    std::function<void(int)> onItem; // besides recording it

    void Push(int item)
    {
        if (queue.Push(item))
            Post();
    }
    void Post()
    {
        ++tokens;
        mostTokens = std::max(mostTokens, tokens);
    }
    // Runs the tokens waiting now (not those they post), as one pass of the loop does.
    void Pass()
    {
        for (size_t n = tokens; n > 0 && tokens > 0; --n)
            RunToken();
    }
    void RunToken()
    {
        --tokens;
        ++tokensRun;
        queue.OnToken(
            [this](int item) {
                done.push_back(item);
                if (onItem)
                    onItem(item);
                return true;
            },
            [this] { Post(); });
    }
};

TEST(SlicedQueue, ABurstKeepsOneTokenInTheLoopAndRunsInOrder)
{
    FakeLoop loop;
    for (int i = 0; i < 100000; ++i)
        loop.Push(i);
    EXPECT_EQ(loop.tokens, 1u);
    while (loop.tokens > 0)
        loop.Pass();
    EXPECT_EQ(loop.mostTokens, 1u);
    ASSERT_EQ(loop.done.size(), 100000u);
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(loop.done[size_t(i)], i);
    EXPECT_EQ(loop.queue.Size(), 0u);
    // Pushed after the queue ran dry: a token again.
    loop.Push(7);
    EXPECT_EQ(loop.tokens, 1u);
}

// Work that takes its time ends the slice after kSliceMs; the rest comes with the next token, behind
// what the loop has queued meanwhile.
TEST(SlicedQueue, ASliceEndsOnceItsTimeIsUp)
{
    FakeLoop loop;
    loop.onItem = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    for (int i = 0; i < 12; ++i)
        loop.Push(i);
    std::vector<size_t> perToken;
    while (loop.tokens > 0) {
        const size_t before = loop.done.size();
        loop.RunToken();
        perToken.push_back(loop.done.size() - before);
    }
    ASSERT_EQ(loop.done.size(), 12u);
    // A token may find nothing left: the one posted for the rest of a slice that then ran it all.
    for (size_t n : perToken)
        EXPECT_LE(n, size_t(CSlicedQueue<int>::kSliceMs.count() / 10 + 1));
}

// A piece of work that opens a modal box runs the loop inside it: the queue goes on there.
TEST(SlicedQueue, WorkThatRunsANestedLoopDoesNotHoldTheRestUp)
{
    FakeLoop loop;
    bool nested = false;
    std::vector<int> ranInside;
    loop.onItem = [&](int item) {
        if (nested) {
            ranInside.push_back(item);
            return;
        }
        if (item != 0)
            return;
        nested = true;
        while (loop.tokens > 0)
            loop.Pass();
        nested = false;
    };
    for (int i = 0; i < 50; ++i)
        loop.Push(i);
    loop.Pass();
    EXPECT_EQ(ranInside.size(), 49u);
    ASSERT_EQ(loop.done.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(loop.done[size_t(i)], i);
    EXPECT_LE(loop.mostTokens, 1u);
}

// Work that ends the queue's owner stops the run there; what is left stays queued.
TEST(SlicedQueue, WorkThatEndsTheOwnerStopsTheRun)
{
    CSlicedQueue<int> queue;
    for (int i = 0; i < 10; ++i)
        queue.Push(i);
    std::vector<int> done;
    queue.OnToken(
        [&](int item) {
            done.push_back(item);
            return item != 3;
        },
        [] {});
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(queue.Size(), 6u);
    // A token that drops everything instead: the next push posts one again.
    queue.DropAll();
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_TRUE(queue.Push(1));
}

} // namespace
