#include "player/MpgFilterBase.h"

#include "player/MpgPinBase.h"
#include "player/MpgPinEnum.h"
#include "player/WideString.h"

CMpgFilterBase::CMpgFilterBase(const CLSID& clsid, std::recursive_mutex& lock, IUnknown* outer)
    : CMpgComObject(outer), m_lock(lock), m_clsid(clsid)
{
}

CMpgFilterBase::~CMpgFilterBase()
{
    if (m_clock)
        m_clock->Release();
}

HRESULT CMpgFilterBase::NonDelegatingQueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), out);
    if (iid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), out);
    return CMpgComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMpgFilterBase::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CMpgFilterBase::Stop()
{
    std::lock_guard lk(m_lock);
    HRESULT result = S_OK;
    if (m_state != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CMpgPinBase* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_state = State_Stopped;
    return result;
}

HRESULT CMpgFilterBase::Pause()
{
    std::lock_guard lk(m_lock);
    if (m_state == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CMpgPinBase* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CMpgFilterBase::Run(REFERENCE_TIME start)
{
    std::lock_guard lk(m_lock);
    m_start = start;
    if (m_state == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_state != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CMpgPinBase* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                const HRESULT hr = pin->RunPin(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT CMpgFilterBase::GetState(uint32_t, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_state;
    return S_OK;
}

HRESULT CMpgFilterBase::SetSyncSource(IReferenceClock* clock)
{
    std::lock_guard lk(m_lock);
    if (clock)
        clock->AddRef();
    if (m_clock)
        m_clock->Release();
    m_clock = clock;
    return S_OK;
}

HRESULT CMpgFilterBase::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    *clock = m_clock;
    if (m_clock)
        m_clock->AddRef();
    return S_OK;
}

HRESULT CMpgFilterBase::EnumPins(IEnumPins** out)
{
    if (!out)
        return E_POINTER;
    *out = new CMpgPinEnum(this, nullptr);
    (*out)->AddRef();
    return S_OK;
}

HRESULT CMpgFilterBase::FindPin(const wchar_t* id, IPin** out)
{
    if (!id || !out)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CMpgPinBase* pin = GetPin(i);
        if (pin && mpgwide::Compare(pin->Name(), id) == 0) {
            *out = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CMpgFilterBase::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    mpgwide::CopyN(info->achName, m_name.c_str(), kMaxFilterName);
    info->pGraph = m_graph;
    if (m_graph)
        m_graph->AddRef();
    return S_OK;
}

HRESULT CMpgFilterBase::JoinFilterGraph(IFilterGraph* graph, const wchar_t* name)
{
    std::lock_guard lk(m_lock);
    m_graph = graph;
    m_name = name ? name : L"";
    return S_OK;
}

HRESULT CMpgFilterBase::QueryVendorInfo(wchar_t**)
{
    return E_NOTIMPL;
}

HRESULT CMpgFilterBase::Register()
{
    return GetSetupData() ? E_NOTIMPL : S_FALSE;
}

HRESULT CMpgFilterBase::Unregister()
{
    return GetSetupData() ? E_NOTIMPL : S_FALSE;
}

HRESULT CMpgFilterBase::StreamTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    if (!m_clock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    const HRESULT hr = m_clock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    *time = now - m_start;
    return S_OK;
}

int CMpgFilterBase::GetPinVersion()
{
    return m_pinVersion;
}

const void* CMpgFilterBase::GetSetupData()
{
    return nullptr;
}
