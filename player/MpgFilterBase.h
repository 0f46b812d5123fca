#pragma once

#include "player/MpgComObject.h"

#include <mutex>
#include <string>

class CMpgPinBase;

// The generic filter: state, clock, graph membership and name, pins by index.
class CMpgFilterBase : public CMpgComObject, public IBaseFilter, public IAMovieSetup
{
public:
    // lock is the derived filter's; it guards state and connections.
    CMpgFilterBase(const CLSID& clsid, std::recursive_mutex& lock, IUnknown* outer = nullptr);
    ~CMpgFilterBase() override;

    MPG_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;
    // IMediaFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins** out) override;
    HRESULT FindPin(const wchar_t* id, IPin** out) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const wchar_t* name) override;
    HRESULT QueryVendorInfo(wchar_t** info) override;
    // IAMovieSetup: the generic filter has no setup data to register.
    HRESULT Register() override;
    HRESULT Unregister() override;

    virtual HRESULT StreamTime(REFERENCE_TIME* time);
    virtual int GetPinVersion();
    virtual int GetPinCount() = 0;
    virtual CMpgPinBase* GetPin(int n) = 0;
    virtual const void* GetSetupData();

    FILTER_STATE State() const { return m_state; }
    IFilterGraph* Graph() const { return m_graph; }
    std::recursive_mutex& FilterLock() { return m_lock; }

protected:
    FILTER_STATE m_state = State_Stopped;
    REFERENCE_TIME m_start = 0;
    IReferenceClock* m_clock = nullptr;
    std::recursive_mutex& m_lock;
    CLSID m_clsid;
    IFilterGraph* m_graph = nullptr; // no reference held
    std::wstring m_name;
    int m_pinVersion = 1;
};
