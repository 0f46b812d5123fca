#include "player/MpgTypeEnum.h"

#include "player/MpgPinBase.h"

CMpgTypeEnum::CMpgTypeEnum(CMpgPinBase* pin, const CMpgTypeEnum* from) : m_pin(pin)
{
    m_pin->AddRef();
    m_position = from ? from->m_position : 0;
    m_version = from ? from->m_version : m_pin->GetMediaTypeVersion();
}

CMpgTypeEnum::~CMpgTypeEnum()
{
    m_pin->Release();
}

HRESULT CMpgTypeEnum::NonDelegatingQueryInterface(const IID& iid, void** out)
{
    if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
    return CMpgComObject::NonDelegatingQueryInterface(iid, out);
}

bool CMpgTypeEnum::OutOfSync() const
{
    return m_version != m_pin->GetMediaTypeVersion();
}

HRESULT CMpgTypeEnum::Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched)
{
    if (!types)
        return E_POINTER;
    if (count > 1 && !fetched)
        return E_INVALIDARG;
    if (fetched)
        *fetched = 0;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    uint32_t got = 0;
    while (got < count) {
        CMpgMediaType type;
        if (m_pin->GetMediaType(m_position, &type) != S_OK)
            break;
        ++m_position;
        AM_MEDIA_TYPE* copy = type.CreateCopy();
        if (!copy)
            break;
        types[got++] = copy;
    }
    if (fetched)
        *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT CMpgTypeEnum::Skip(uint32_t count)
{
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    for (uint32_t i = 0; i < count; ++i) {
        CMpgMediaType type;
        if (m_pin->GetMediaType(m_position, &type) != S_OK)
            return S_FALSE;
        ++m_position;
    }
    return S_OK;
}

HRESULT CMpgTypeEnum::Reset()
{
    m_position = 0;
    m_version = m_pin->GetMediaTypeVersion();
    return S_OK;
}

HRESULT CMpgTypeEnum::Clone(IEnumMediaTypes** out)
{
    if (!out)
        return E_POINTER;
    if (OutOfSync()) {
        *out = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *out = new CMpgTypeEnum(m_pin, this);
    (*out)->AddRef();
    return S_OK;
}
