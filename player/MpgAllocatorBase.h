#pragma once

#include "player/MpgComObject.h"

#include <climits>
#include <memory>
#include <mutex>
#include <semaphore>

class CMpgSample;

// The generic allocator: properties, commit state, the free list of samples and the callers
// waiting for one. While committed it holds a reference on itself, dropped once decommitted with
// every sample back.
class CMpgAllocatorBase : public CMpgComObject, public IMemAllocator
{
public:
    // Granularity that alignments must divide.
    static constexpr int32_t kAllocationGranularity = 65536;

    explicit CMpgAllocatorBase(bool withSemaphore = true);
    ~CMpgAllocatorBase() override;

    MPG_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, uint32_t flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    int FreeCount() const;
    int AllocatedCount() const;
    bool IsCommitted() const;

protected:
    virtual void Free() = 0;
    // Validates the properties: VFW_E_SIZENOTSET, S_FALSE when nothing changed, else S_OK.
    virtual HRESULT Alloc();
    // Under m_lock.
    void AddFree(CMpgSample* sample);
    CMpgSample* TakeFree();
    void ReleaseWaiters();

    mutable std::recursive_mutex m_lock;
    CMpgSample* m_freeHead = nullptr;
    int m_freeCount = 0;
    int m_waiting = 0;
    std::unique_ptr<std::counting_semaphore<INT_MAX>> m_semaphore;
    ALLOCATOR_PROPERTIES m_props;
    int m_allocated = 0;
    bool m_changed = false;
    bool m_committed = false;
    bool m_decommitPending = false;
};
