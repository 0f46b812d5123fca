#pragma once

#include "player/MpgComObject.h"
#include "player/MpgMediaType.h"

#include <mutex>
#include <string>

class CMpgFilterBase;

// The generic pin. Its references are its filter's: a pin lives as long as the filter that owns it.
class CMpgPinBase : public CMpgComObject, public IPin, public IQualityControl
{
public:
    CMpgPinBase(const wchar_t* name, CMpgFilterBase* filter, std::recursive_mutex& lock, PIN_DIRECTION dir);
    ~CMpgPinBase() override;

    MPG_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;
    uint32_t NonDelegatingAddRef() override;
    uint32_t NonDelegatingRelease() override;

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(wchar_t** id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // IQualityControl
    HRESULT Notify(IBaseFilter* self, Quality q) override;
    HRESULT SetSink(IQualityControl* sink) override;

    virtual int GetMediaTypeVersion();
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT RunPin(REFERENCE_TIME start);
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* receivePin);
    virtual HRESULT GetMediaType(int position, CMpgMediaType* type) = 0;

    bool IsConnected() const { return m_connected != nullptr; }
    const wchar_t* Name() const { return m_name.c_str(); }
    CMpgFilterBase* Filter() const { return m_filter; }

protected:
    // Type agreement: one try of a type, then the lists of types of the peer and of this pin.
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* type);
    HRESULT TryMediaTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types);
    HRESULT AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* partial);
    bool IsStopped() const;

    std::wstring m_name;
    CMpgFilterBase* m_filter;
    std::recursive_mutex& m_lock;
    IPin* m_connected = nullptr; // reference held
    PIN_DIRECTION m_dir;
    CMpgMediaType m_mt;
    IQualityControl* m_qualitySink = nullptr;
    int m_typeVersion = 1;
    bool m_runTimeError = false;
    REFERENCE_TIME m_segmentStart = 0;
    REFERENCE_TIME m_segmentStop = INT64_MAX;
    double m_segmentRate = 1.0;
};
