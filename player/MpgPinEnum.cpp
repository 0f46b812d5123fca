#include "player/MpgPinEnum.h"

#include "player/MpgFilterBase.h"
#include "player/MpgPinBase.h"

#include <algorithm>

CMpgPinEnum::CMpgPinEnum(CMpgFilterBase* filter, const CMpgPinEnum* from) : m_filter(filter)
{
    m_filter->AddRef();
    if (from) {
        m_position = from->m_position;
        m_pinCount = from->m_pinCount;
        m_version = from->m_version;
        m_given = from->m_given;
    } else {
        m_pinCount = m_filter->GetPinCount();
        m_version = m_filter->GetPinVersion();
    }
}

CMpgPinEnum::~CMpgPinEnum()
{
    m_filter->Release();
}

HRESULT CMpgPinEnum::NonDelegatingQueryInterface(const IID& iid, void** out)
{
    if (iid == IID_IUnknown || iid == IID_IEnumPins)
        return GetInterface(static_cast<IEnumPins*>(this), out);
    return CMpgComObject::NonDelegatingQueryInterface(iid, out);
}

bool CMpgPinEnum::OutOfSync() const
{
    return m_version != m_filter->GetPinVersion();
}

HRESULT CMpgPinEnum::Next(uint32_t count, IPin** pins, uint32_t* fetched)
{
    if (!pins)
        return E_POINTER;
    if (count > 1 && !fetched)
        return E_INVALIDARG;
    if (fetched)
        *fetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    uint32_t got = 0;
    while (got < count && m_position < m_pinCount) {
        CMpgPinBase* pin = m_filter->GetPin(m_position++);
        if (!pin)
            break;
        IPin* iface = pin;
        if (std::find(m_given.begin(), m_given.end(), iface) != m_given.end())
            continue;
        m_given.push_back(iface);
        iface->AddRef();
        pins[got++] = iface;
    }
    if (fetched)
        *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT CMpgPinEnum::Skip(uint32_t count)
{
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    const int left = m_pinCount - m_position;
    if (static_cast<int64_t>(count) > left)
        return S_FALSE;
    m_position += static_cast<int>(count);
    return S_OK;
}

HRESULT CMpgPinEnum::Reset()
{
    m_version = m_filter->GetPinVersion();
    m_pinCount = m_filter->GetPinCount();
    m_position = 0;
    m_given.clear();
    return S_OK;
}

HRESULT CMpgPinEnum::Clone(IEnumPins** out)
{
    if (!out)
        return E_POINTER;
    if (OutOfSync()) {
        *out = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *out = new CMpgPinEnum(m_filter, this);
    (*out)->AddRef();
    return S_OK;
}
