#pragma once

#include "platform/framework/WorkerThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// Unpacks received course packages on a worker thread of its own, one after another, so that the
// window stays responsive while a large package is unpacked. Each result goes to the owner's
// callback, which is called on the worker thread: the owner posts it on to its own thread.
//
// Threads: Unpack, Cancel and Stop are called on the owner's thread; the worker runs the unpack
// function and the callback. They share only the queue of jobs and the stop flag, guarded by
// m_mutex, and the generation, which tells a result of a cancelled job from a wanted one.
class CPackageUnpacker
{
public:
    struct Result
    {
        uint64_t job = 0;
        std::string path; // the package
        bool unpacked = false;
        std::string folder; // where it went, when it was unpacked
    };
    // path -> folder; false when the package was refused or could not be unpacked.
    using UnpackFunction = std::function<bool(const std::string& path, std::string* folder)>;
    using Done = std::function<void(Result result)>;

    CPackageUnpacker(UnpackFunction unpack, Done done);
    // Stops the worker (bounded wait; see Stop).
    ~CPackageUnpacker();
    CPackageUnpacker(const CPackageUnpacker&) = delete;
    CPackageUnpacker& operator=(const CPackageUnpacker&) = delete;

    // Queues a package; the job's number, which its result carries. 0 when the worker is stopped.
    uint64_t Unpack(std::string path);
    // Jobs not yet begun are dropped and the running one's result is not reported.
    void Cancel();
    // Asks the worker to end after the package it is unpacking (none more is begun, no result
    // reported) and waits up to timeoutMs; false when it still runs then.
    bool Stop(uint32_t timeoutMs);

private:
    struct Job
    {
        uint64_t id = 0;
        uint64_t generation = 0;
        std::string path;
    };
    void Run();

    UnpackFunction m_unpack;
    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs; // guarded by m_mutex
    bool m_stop = false;    // guarded by m_mutex
    bool m_started = false; // owner's thread only
    uint64_t m_nextJob = 1; // owner's thread only
    std::atomic<uint64_t> m_generation{0};
    CWorkerThread m_thread;
};
