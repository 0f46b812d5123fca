#pragma once

#include "platform/mediagraph/MediaGraph.h"

// A media type record that owns its format block and its object reference.
class CMpgMediaType : public AM_MEDIA_TYPE
{
public:
    CMpgMediaType() { Init(); }
    CMpgMediaType(const AM_MEDIA_TYPE& other);
    CMpgMediaType(const CMpgMediaType& other);
    CMpgMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMpgMediaType& operator=(const CMpgMediaType& other);
    ~CMpgMediaType() { Free(); }

    // All zero, then fixed-size samples on and sample size 1.
    void Init();
    void Free();
    HRESULT CopyFrom(const AM_MEDIA_TYPE& other);
    // Major, sub and format type equal (a null major or subtype of receiving matches anything),
    // format blocks of equal length and content.
    bool Matches(const AM_MEDIA_TYPE& receiving) const;
    bool IsPartiallySpecified() const { return majortype.IsNull() || formattype.IsNull(); }
    // A task-memory copy for handing across an interface.
    AM_MEDIA_TYPE* CreateCopy() const;
};
