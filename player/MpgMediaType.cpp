#include "player/MpgMediaType.h"

#include <cstring>

CMpgMediaType::CMpgMediaType(const AM_MEDIA_TYPE& other)
{
    Init();
    CopyFrom(other);
}

CMpgMediaType::CMpgMediaType(const CMpgMediaType& other) : AM_MEDIA_TYPE()
{
    Init();
    CopyFrom(other);
}

CMpgMediaType& CMpgMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    if (&other != this)
        CopyFrom(other);
    return *this;
}

CMpgMediaType& CMpgMediaType::operator=(const CMpgMediaType& other)
{
    if (&other != this)
        CopyFrom(other);
    return *this;
}

void CMpgMediaType::Init()
{
    static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
    bFixedSizeSamples = 1;
    lSampleSize = 1;
}

void CMpgMediaType::Free()
{
    FreeMediaType(*this);
}

HRESULT CMpgMediaType::CopyFrom(const AM_MEDIA_TYPE& other)
{
    Free();
    return CopyMediaType(this, &other);
}

bool CMpgMediaType::Matches(const AM_MEDIA_TYPE& receiving) const
{
    if (!receiving.majortype.IsNull() && receiving.majortype != majortype)
        return false;
    if (!receiving.subtype.IsNull() && receiving.subtype != subtype)
        return false;
    if (receiving.formattype != formattype || receiving.cbFormat != cbFormat)
        return false;
    return cbFormat == 0 || std::memcmp(receiving.pbFormat, pbFormat, cbFormat) == 0;
}

AM_MEDIA_TYPE* CMpgMediaType::CreateCopy() const
{
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy)
        return nullptr;
    *copy = AM_MEDIA_TYPE{};
    if (FAILED(CopyMediaType(copy, this))) {
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}
