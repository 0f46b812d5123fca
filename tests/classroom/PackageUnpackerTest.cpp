#include "classroom/PackageUnpacker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An unpack that holds each package until the test lets it go, and the results as they come.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    int open = 0; // packages that may finish
    std::vector<std::string> begun;
    std::vector<std::thread::id> threads;
    std::vector<CPackageUnpacker::Result> results;

    bool Unpack(const std::string& path, std::string* folder)
    {
        std::unique_lock lock(mutex);
        begun.push_back(path);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, [&] { return open > 0; });
        --open;
        *folder = path + ".folder";
        return path.find("refused") == std::string::npos;
    }
    void Done(CPackageUnpacker::Result result)
    {
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
        changed.notify_all();
    }
    void Release(int n = 1)
    {
        std::lock_guard lock(mutex);
        open += n;
        changed.notify_all();
    }
    template <typename Pred> bool WaitFor(Pred pred)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return pred(); });
    }
};

TEST(PackageUnpacker, UnpacksOnItsOwnThreadOneAfterAnotherWhileTheCallerGoesOn)
{
    Gate gate;
    CPackageUnpacker unpacker([&](const std::string& p, std::string* f) { return gate.Unpack(p, f); },
                              [&](CPackageUnpacker::Result r) { gate.Done(std::move(r)); });
    const uint64_t first = unpacker.Unpack("a.vmz");
    const uint64_t second = unpacker.Unpack("refused.vmz");
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // Both calls came back while the first package is still held.
    ASSERT_TRUE(gate.WaitFor([&] { return gate.begun.size() == 1; }));
    EXPECT_NE(gate.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(gate.results.empty());
    gate.Release(2);
    ASSERT_TRUE(gate.WaitFor([&] { return gate.results.size() == 2; }));
    EXPECT_EQ(gate.results[0].job, first);
    EXPECT_TRUE(gate.results[0].unpacked);
    EXPECT_EQ(gate.results[0].folder, "a.vmz.folder");
    EXPECT_EQ(gate.results[1].job, second);
    EXPECT_EQ(gate.results[1].path, "refused.vmz");
    EXPECT_FALSE(gate.results[1].unpacked);
}

TEST(PackageUnpacker, CancelledAndStoppedJobsReportNothing)
{
    Gate gate;
    auto unpacker =
        std::make_unique<CPackageUnpacker>([&](const std::string& p, std::string* f) { return gate.Unpack(p, f); },
                                           [&](CPackageUnpacker::Result r) { gate.Done(std::move(r)); });
    unpacker->Unpack("running.vmz");
    unpacker->Unpack("queued.vmz");
    ASSERT_TRUE(gate.WaitFor([&] { return gate.begun.size() == 1; }));
    unpacker->Cancel();
    gate.Release();
    // After a cancel the worker still takes new packages.
    unpacker->Unpack("later.vmz");
    gate.Release();
    ASSERT_TRUE(gate.WaitFor([&] { return gate.results.size() == 1; }));
    EXPECT_EQ(gate.results[0].path, "later.vmz");
    EXPECT_EQ(gate.begun, (std::vector<std::string>{"running.vmz", "later.vmz"}));

    // A stop waits a bounded time for the package in hand, then reports nothing of it.
    unpacker->Unpack("last.vmz");
    ASSERT_TRUE(gate.WaitFor([&] { return gate.begun.size() == 3; }));
    EXPECT_FALSE(unpacker->Stop(50));
    EXPECT_EQ(unpacker->Unpack("after-stop.vmz"), 0u);
    gate.Release();
    EXPECT_TRUE(unpacker->Stop(10000));
    unpacker.reset();
    EXPECT_EQ(gate.results.size(), 1u);
    EXPECT_EQ(gate.begun.size(), 3u);
}

} // namespace
