#pragma once

#include "player/MpgFilterBase.h"
#include "player/MpgMediaType.h"
#include "player/MpgReadQueue.h"
#include "player/MpgReaderPin.h"

#include <mutex>

// A filter with one output pin that reads a byte stream by position.
class CMpgReaderFilter : public CMpgFilterBase
{
public:
    // type: the one type the pin offers (copied).
    CMpgReaderFilter(CMpgStreamBase* stream, const AM_MEDIA_TYPE* type);
    ~CMpgReaderFilter() override;

    int GetPinCount() override { return 1; }
    CMpgPinBase* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    const void* GetSetupData() override { return nullptr; }

    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type);

    // The type the pin offers, replaced by the player at each open.
    const CMpgMediaType& MediaType() const { return m_mt; }
    void SetMediaTypeRecord(const AM_MEDIA_TYPE& type);
    CMpgReaderPin& OutputPin() { return m_pin; }
    CMpgReadQueue& ReadQueue() { return m_queue; }

protected:
    std::recursive_mutex m_filterLock;
    CMpgReadQueue m_queue;
    CMpgReaderPin m_pin;
    CMpgMediaType m_mt;
};
