#include "player/MpgPinBase.h"

#include "player/MpgFilterBase.h"
#include "player/MpgTypeEnum.h"
#include "player/WideString.h"

CMpgPinBase::CMpgPinBase(const wchar_t* name, CMpgFilterBase* filter, std::recursive_mutex& lock, PIN_DIRECTION dir)
    : CMpgComObject(nullptr), m_name(name ? name : L""), m_filter(filter), m_lock(lock), m_dir(dir)
{
}

CMpgPinBase::~CMpgPinBase()
{
    if (m_connected)
        m_connected->Release();
}

HRESULT CMpgPinBase::NonDelegatingQueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), out);
    if (iid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), out);
    return CMpgComObject::NonDelegatingQueryInterface(iid, out);
}

uint32_t CMpgPinBase::NonDelegatingAddRef()
{
    return m_filter->AddRef();
}

uint32_t CMpgPinBase::NonDelegatingRelease()
{
    return m_filter->Release();
}

bool CMpgPinBase::IsStopped() const
{
    return m_filter->State() == State_Stopped;
}

HRESULT CMpgPinBase::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (!receivePin)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return AgreeMediaType(receivePin, type);
}

HRESULT CMpgPinBase::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    if (hr == S_OK) {
        receivePin->AddRef();
        m_connected = receivePin;
        hr = SetMediaType(type);
        if (SUCCEEDED(hr))
            hr = receivePin->ReceiveConnection(this, type);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            receivePin->Disconnect();
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    BreakConnect();
    if (m_connected) {
        m_connected->Release();
        m_connected = nullptr;
    }
    return hr;
}

HRESULT CMpgPinBase::TryMediaTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types)
{
    if (!types)
        return E_POINTER;
    types->Reset();
    HRESULT first = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        uint32_t fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type)
            break;
        HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
        const CMpgMediaType candidate(*type);
        if (!partial || candidate.Matches(*partial))
            hr = AttemptConnection(receivePin, type);
        DeleteMediaType(type);
        if (SUCCEEDED(hr))
            return S_OK;
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES && first == VFW_E_NO_ACCEPTABLE_TYPES)
            first = hr;
    }
    return first;
}

HRESULT CMpgPinBase::AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* partial)
{
    if (partial && !CMpgMediaType(*partial).IsPartiallySpecified())
        return AttemptConnection(receivePin, partial);
    HRESULT first = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; ++i) {
        IEnumMediaTypes* types = nullptr;
        const HRESULT got = i == 0 ? receivePin->EnumMediaTypes(&types) : EnumMediaTypes(&types);
        if (SUCCEEDED(got) && types) {
            const HRESULT hr = TryMediaTypes(receivePin, partial, types);
            types->Release();
            if (SUCCEEDED(hr))
                return S_OK;
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES && first == VFW_E_NO_ACCEPTABLE_TYPES)
                first = hr;
        }
    }
    return first;
}

HRESULT CMpgPinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    if (m_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(type);
        if (hr == S_OK) {
            connector->AddRef();
            m_connected = connector;
            hr = SetMediaType(type);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(connector);
                if (SUCCEEDED(hr))
                    return S_OK;
            }
            m_connected->Release();
            m_connected = nullptr;
        } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
            hr = VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    BreakConnect();
    return hr;
}

HRESULT CMpgPinBase::Disconnect()
{
    std::lock_guard lk(m_lock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_connected)
        return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_connected->Release();
    m_connected = nullptr;
    return S_OK;
}

HRESULT CMpgPinBase::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    *pin = m_connected;
    if (!m_connected)
        return VFW_E_NOT_CONNECTED;
    m_connected->AddRef();
    return S_OK;
}

HRESULT CMpgPinBase::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    if (!m_connected) {
        CMpgMediaType empty;
        *type = AM_MEDIA_TYPE{};
        CopyMediaType(type, &empty);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT CMpgPinBase::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = m_filter;
    m_filter->AddRef();
    info->dir = m_dir;
    mpgwide::CopyN(info->achName, m_name.c_str(), kMaxFilterName);
    return S_OK;
}

HRESULT CMpgPinBase::QueryDirection(PIN_DIRECTION* dir)
{
    if (!dir)
        return E_POINTER;
    *dir = m_dir;
    return S_OK;
}

HRESULT CMpgPinBase::QueryId(wchar_t** id)
{
    if (!id)
        return E_POINTER;
    *id = mpgwide::TaskMemCopy(m_name.c_str());
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMpgPinBase::QueryAccept(const AM_MEDIA_TYPE* type)
{
    return CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

HRESULT CMpgPinBase::EnumMediaTypes(IEnumMediaTypes** out)
{
    if (!out)
        return E_POINTER;
    *out = new CMpgTypeEnum(this, nullptr);
    (*out)->AddRef();
    return S_OK;
}

HRESULT CMpgPinBase::QueryInternalConnections(IPin**, uint32_t*)
{
    return E_NOTIMPL;
}

HRESULT CMpgPinBase::EndOfStream()
{
    return S_FALSE;
}

HRESULT CMpgPinBase::BeginFlush()
{
    return S_OK;
}

HRESULT CMpgPinBase::EndFlush()
{
    return S_OK;
}

HRESULT CMpgPinBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_segmentStart = start;
    m_segmentStop = stop;
    m_segmentRate = rate;
    return S_OK;
}

HRESULT CMpgPinBase::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

HRESULT CMpgPinBase::SetSink(IQualityControl* sink)
{
    std::lock_guard lk(m_lock);
    m_qualitySink = sink;
    return S_OK;
}

int CMpgPinBase::GetMediaTypeVersion()
{
    return m_typeVersion;
}

HRESULT CMpgPinBase::Active()
{
    return S_OK;
}

HRESULT CMpgPinBase::Inactive()
{
    m_runTimeError = false;
    return S_OK;
}

HRESULT CMpgPinBase::RunPin(REFERENCE_TIME)
{
    return S_OK;
}

HRESULT CMpgPinBase::SetMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    return m_mt.CopyFrom(*type);
}

HRESULT CMpgPinBase::CheckConnect(IPin* pin)
{
    PIN_DIRECTION dir = PINDIR_INPUT;
    const HRESULT hr = pin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CMpgPinBase::BreakConnect()
{
    return S_OK;
}

HRESULT CMpgPinBase::CompleteConnect(IPin*)
{
    return S_OK;
}
