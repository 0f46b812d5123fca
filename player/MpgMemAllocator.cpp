#include "player/MpgMemAllocator.h"

#include "player/MpgSample.h"

#include <new>

CMpgMemAllocator::CMpgMemAllocator() : CMpgAllocatorBase(true) {}

CMpgMemAllocator::~CMpgMemAllocator()
{
    // Only reached with the self-reference gone, that is decommitted with every sample back.
    m_committed = false;
    ReallyFree();
}

void CMpgMemAllocator::ReallyFree()
{
    std::lock_guard lk(m_lock);
    while (CMpgSample* s = TakeFree())
        delete s;
    m_allocated = 0;
    m_block.reset();
}

HRESULT CMpgMemAllocator::Alloc()
{
    std::lock_guard lk(m_lock);
    HRESULT hr = CMpgAllocatorBase::Alloc();
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE)
        return S_OK;
    if (m_block)
        ReallyFree();
    const int64_t slot = static_cast<int64_t>(m_props.cbBuffer) + m_props.cbPrefix;
    const int64_t total = slot * m_props.cBuffers;
    // Counts and sizes whose product passes what one block may hold are refused, never wrapped.
    if (total <= 0 || total > kMaxBlock)
        return E_OUTOFMEMORY;
    m_block.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]);
    if (!m_block)
        return E_OUTOFMEMORY;
    for (int32_t i = 0; i < m_props.cBuffers; ++i) {
        uint8_t* buffer = m_block.get() + slot * i + m_props.cbPrefix;
        auto* sample = new (std::nothrow) CMpgSample(this, buffer, m_props.cbBuffer);
        if (!sample) {
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        AddFree(sample);
        ++m_allocated;
    }
    m_changed = false;
    return S_OK;
}
