#include "classroom/PackageUnpacker.h"

#include <utility>

CPackageUnpacker::CPackageUnpacker(UnpackFunction unpack, Done done)
    : m_unpack(std::move(unpack)), m_done(std::move(done))
{
}

CPackageUnpacker::~CPackageUnpacker()
{
    Stop(3000);
}

uint64_t CPackageUnpacker::Unpack(std::string path)
{
    const uint64_t id = m_nextJob++;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return 0;
        m_jobs.push_back({id, m_generation.load(), std::move(path)});
    }
    m_wake.notify_one();
    if (!m_started)
        m_started = m_thread.Start([this] { Run(); });
    return m_started ? id : 0;
}

void CPackageUnpacker::Cancel()
{
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
    ++m_generation;
}

bool CPackageUnpacker::Stop(uint32_t timeoutMs)
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
        ++m_generation;
    }
    m_wake.notify_all();
    return m_thread.Wait(timeoutMs);
}

void CPackageUnpacker::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Result result;
        result.job = job.id;
        result.path = job.path;
        result.unpacked = m_unpack && m_unpack(job.path, &result.folder);
        if (job.generation == m_generation.load() && m_done)
            m_done(std::move(result));
    }
}
