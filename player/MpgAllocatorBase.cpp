#include "player/MpgAllocatorBase.h"

#include "player/MpgSample.h"

CMpgAllocatorBase::CMpgAllocatorBase(bool withSemaphore)
{
    if (withSemaphore)
        m_semaphore = std::make_unique<std::counting_semaphore<INT_MAX>>(0);
}

CMpgAllocatorBase::~CMpgAllocatorBase() = default;

HRESULT CMpgAllocatorBase::NonDelegatingQueryInterface(const IID& iid, void** out)
{
    if (iid == IID_IUnknown || iid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), out);
    return CMpgComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMpgAllocatorBase::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!actual || !request)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    if (request->cbAlign <= 0 || kAllocationGranularity % request->cbAlign != 0)
        return VFW_E_BADALIGN;
    // A negative prefix would place buffers before their slot.
    if (request->cbPrefix < 0)
        return E_INVALIDARG;
    if (m_committed)
        return VFW_E_ALREADY_COMMITTED;
    if (m_freeCount < m_allocated)
        return VFW_E_BUFFERS_OUTSTANDING;
    const int64_t padded = static_cast<int64_t>(request->cbBuffer) + request->cbPrefix;
    const int64_t rounded = (padded + request->cbAlign - 1) / request->cbAlign * request->cbAlign;
    if (rounded - request->cbPrefix > INT32_MAX)
        return E_INVALIDARG;
    m_props.cbBuffer = static_cast<int32_t>(rounded - request->cbPrefix);
    m_props.cBuffers = request->cBuffers;
    m_props.cbAlign = request->cbAlign;
    m_props.cbPrefix = request->cbPrefix;
    m_changed = true;
    *actual = m_props;
    return S_OK;
}

HRESULT CMpgAllocatorBase::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (!props)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    *props = m_props;
    return S_OK;
}

HRESULT CMpgAllocatorBase::Commit()
{
    std::lock_guard lk(m_lock);
    if (m_committed)
        return S_OK;
    m_committed = true;
    if (m_decommitPending) {
        m_decommitPending = false;
        return S_OK;
    }
    const HRESULT hr = Alloc();
    if (FAILED(hr)) {
        m_committed = false;
        return hr;
    }
    AddRef();
    return S_OK;
}

HRESULT CMpgAllocatorBase::Decommit()
{
    bool release = false;
    {
        std::lock_guard lk(m_lock);
        if (!m_committed)
            return S_OK;
        m_committed = false;
        if (m_freeCount == m_allocated) {
            Free();
            release = true;
        } else {
            m_decommitPending = true;
        }
        ReleaseWaiters();
    }
    if (release)
        Release();
    return S_OK;
}

HRESULT CMpgAllocatorBase::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, uint32_t flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    for (;;) {
        {
            std::lock_guard lk(m_lock);
            if (!m_committed)
                return VFW_E_NOT_COMMITTED;
            if (CMpgSample* s = TakeFree()) {
                s->AddRef();
                *sample = s;
                return S_OK;
            }
            if ((flags & AM_GBF_NOWAIT) || !m_semaphore)
                return VFW_E_TIMEOUT;
            ++m_waiting;
        }
        m_semaphore->acquire();
    }
}

HRESULT CMpgAllocatorBase::ReleaseBuffer(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    bool release = false;
    {
        std::lock_guard lk(m_lock);
        AddFree(static_cast<CMpgSample*>(sample));
        ReleaseWaiters();
        if (m_decommitPending && m_freeCount == m_allocated) {
            m_decommitPending = false;
            Free();
            release = true;
        }
    }
    if (release)
        Release();
    return S_OK;
}

HRESULT CMpgAllocatorBase::Alloc()
{
    if (m_props.cBuffers < 1 || m_props.cbBuffer < 1 || m_props.cbAlign < 1)
        return VFW_E_SIZENOTSET;
    return m_changed ? S_OK : S_FALSE;
}

void CMpgAllocatorBase::AddFree(CMpgSample* sample)
{
    sample->m_next = m_freeHead;
    m_freeHead = sample;
    ++m_freeCount;
}

CMpgSample* CMpgAllocatorBase::TakeFree()
{
    CMpgSample* s = m_freeHead;
    if (s) {
        m_freeHead = s->m_next;
        s->m_next = nullptr;
        --m_freeCount;
    }
    return s;
}

void CMpgAllocatorBase::ReleaseWaiters()
{
    if (m_waiting > 0 && m_semaphore) {
        m_semaphore->release(m_waiting);
        m_waiting = 0;
    }
}

int CMpgAllocatorBase::FreeCount() const
{
    std::lock_guard lk(m_lock);
    return m_freeCount;
}

int CMpgAllocatorBase::AllocatedCount() const
{
    std::lock_guard lk(m_lock);
    return m_allocated;
}

bool CMpgAllocatorBase::IsCommitted() const
{
    std::lock_guard lk(m_lock);
    return m_committed;
}
