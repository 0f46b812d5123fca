#include "player/MpgReaderFilter.h"

CMpgReaderFilter::CMpgReaderFilter(CMpgStreamBase* stream, const AM_MEDIA_TYPE* type)
    : CMpgFilterBase(CLSID_AsyncReader, m_filterLock), m_queue(stream), m_pin(this, m_filterLock, &m_queue)
{
    if (type)
        m_mt.CopyFrom(*type);
}

CMpgReaderFilter::~CMpgReaderFilter() = default;

HRESULT CMpgReaderFilter::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    std::lock_guard lk(m_filterLock);
    if (m_pin.IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return m_pin.ConnectPin(receivePin, type);
}

void CMpgReaderFilter::SetMediaTypeRecord(const AM_MEDIA_TYPE& type)
{
    std::lock_guard lk(m_filterLock);
    m_mt.CopyFrom(type);
}
