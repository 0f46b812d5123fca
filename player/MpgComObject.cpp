#include "player/MpgComObject.h"

std::atomic<long> CMpgComObject::s_live{0};

CMpgComObject::CMpgComObject(IUnknown* outer) : m_outer(outer)
{
    ++s_live;
}

CMpgComObject::~CMpgComObject()
{
    --s_live;
}

long CMpgComObject::LiveObjects()
{
    return s_live.load();
}

HRESULT CMpgComObject::NonDelegatingQueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
        // Only objects that are an IUnknown themselves answer; the derived classes do.
        return E_NOINTERFACE;
    }
    return E_NOINTERFACE;
}

uint32_t CMpgComObject::NonDelegatingAddRef()
{
    const uint32_t n = ++m_refs;
    return n ? n : 1;
}

uint32_t CMpgComObject::NonDelegatingRelease()
{
    const uint32_t n = --m_refs;
    if (n == 0) {
        delete this;
        return 0;
    }
    return n;
}

HRESULT CMpgComObject::OuterQueryInterface(const IID& iid, void** out)
{
    return m_outer ? m_outer->QueryInterface(iid, out) : NonDelegatingQueryInterface(iid, out);
}

uint32_t CMpgComObject::OuterAddRef()
{
    return m_outer ? m_outer->AddRef() : NonDelegatingAddRef();
}

uint32_t CMpgComObject::OuterRelease()
{
    return m_outer ? m_outer->Release() : NonDelegatingRelease();
}

HRESULT CMpgComObject::GetInterface(IUnknown* iface, void** out)
{
    if (!out)
        return E_POINTER;
    *out = iface;
    iface->AddRef();
    return S_OK;
}
