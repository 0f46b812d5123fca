#pragma once

#include "player/MpgComObject.h"

class CMpgPinBase;

// Walks a pin's media types, handing out task-memory copies.
class CMpgTypeEnum : public CMpgComObject, public IEnumMediaTypes
{
public:
    CMpgTypeEnum(CMpgPinBase* pin, const CMpgTypeEnum* from);
    ~CMpgTypeEnum() override;

    MPG_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

    HRESULT Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** out) override;

private:
    bool OutOfSync() const;

    CMpgPinBase* m_pin; // reference held
    int m_position = 0;
    int m_version = 0;
};
