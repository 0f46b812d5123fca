#pragma once

#include "player/MpgComObject.h"

#include <vector>

class CMpgFilterBase;

// Walks a filter's pins; gives each pin out at most once and goes out of step when the pins change.
class CMpgPinEnum : public CMpgComObject, public IEnumPins
{
public:
    // from: the enumerator being cloned, or none.
    CMpgPinEnum(CMpgFilterBase* filter, const CMpgPinEnum* from);
    ~CMpgPinEnum() override;

    MPG_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

    HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** out) override;

private:
    bool OutOfSync() const;

    CMpgFilterBase* m_filter; // reference held
    int m_position = 0;
    int m_pinCount = 0;
    int m_version = 0;
    std::vector<IPin*> m_given; // pins already handed out (no references)
};
