#pragma once

#include "platform/mediagraph/MediaGraph.h"

#include <atomic>
#include <cstdint>

// Base of the library's reference-counted objects: the count, the outer object when aggregated,
// and the process-wide count of live objects. Derived classes answer their interfaces in
// NonDelegatingQueryInterface and route IUnknown through MPG_DECLARE_IUNKNOWN.
class CMpgComObject
{
public:
    explicit CMpgComObject(IUnknown* outer = nullptr);
    virtual HRESULT NonDelegatingQueryInterface(const IID& iid, void** out);
    virtual uint32_t NonDelegatingAddRef();
    virtual uint32_t NonDelegatingRelease();
    virtual ~CMpgComObject();
    CMpgComObject(const CMpgComObject&) = delete;
    CMpgComObject& operator=(const CMpgComObject&) = delete;

    static long LiveObjects();

protected:
    HRESULT OuterQueryInterface(const IID& iid, void** out);
    uint32_t OuterAddRef();
    uint32_t OuterRelease();
    // Hands out iface with a reference.
    static HRESULT GetInterface(IUnknown* iface, void** out);
    uint32_t RefCount() const { return m_refs.load(); }

private:
    std::atomic<uint32_t> m_refs{0};
    IUnknown* m_outer;
    static std::atomic<long> s_live;
};

#define MPG_DECLARE_IUNKNOWN                                                                                           \
    HRESULT QueryInterface(const IID& iid, void** out) override                                                        \
    {                                                                                                                  \
        return OuterQueryInterface(iid, out);                                                                          \
    }                                                                                                                  \
    uint32_t AddRef() override                                                                                         \
    {                                                                                                                  \
        return OuterAddRef();                                                                                          \
    }                                                                                                                  \
    uint32_t Release() override                                                                                        \
    {                                                                                                                  \
        return OuterRelease();                                                                                         \
    }
