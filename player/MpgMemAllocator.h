#pragma once

#include "player/MpgAllocatorBase.h"

#include <memory>

// The allocator with one block of memory for all its samples. Buffers stay until they are
// reallocated or the allocator goes.
class CMpgMemAllocator : public CMpgAllocatorBase
{
public:
    // Largest block one allocator commits.
    static constexpr int64_t kMaxBlock = int64_t(256) << 20;

    CMpgMemAllocator();
    ~CMpgMemAllocator() override;

protected:
    void Free() override {}
    HRESULT Alloc() override;

private:
    void ReallyFree();

    std::unique_ptr<uint8_t[]> m_block;
};
