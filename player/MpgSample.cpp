#include "player/MpgSample.h"

#include "player/MpgAllocatorBase.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

CMpgSample::CMpgSample(CMpgAllocatorBase* allocator, uint8_t* buffer, int32_t size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size)
{
}

CMpgSample::~CMpgSample()
{
    ClearType();
}

HRESULT CMpgSample::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaSample || iid == IID_IMediaSample2) {
        *out = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t CMpgSample::AddRef()
{
    return ++m_refs;
}

uint32_t CMpgSample::Release()
{
    uint32_t n = 0;
    if (m_refs.load() == 1)
        m_refs.store(0);
    else
        n = --m_refs;
    if (n == 0) {
        ClearType();
        m_flags = 0;
        m_typeFlags = 0;
        m_streamId = 0;
        m_allocator->ReleaseBuffer(this);
    }
    return n;
}

void CMpgSample::ClearType()
{
    if (m_type)
        DeleteMediaType(m_type);
    m_type = nullptr;
}

HRESULT CMpgSample::GetPointer(uint8_t** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = m_buffer;
    return S_OK;
}

HRESULT CMpgSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!start || !stop)
        return E_POINTER;
    if (m_flags & AM_SAMPLE_STOPVALID) {
        *start = m_start;
        *stop = m_stop;
        return S_OK;
    }
    if (m_flags & AM_SAMPLE_TIMEVALID) {
        *start = m_start;
        *stop = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    return VFW_E_SAMPLE_TIME_NOT_SET;
}

HRESULT CMpgSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop)
{
    if (!start) {
        m_flags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_start = *start;
    m_flags |= AM_SAMPLE_TIMEVALID;
    if (stop) {
        m_stop = *stop;
        m_flags |= AM_SAMPLE_STOPVALID;
    } else {
        m_flags &= ~AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT CMpgSample::SetActualDataLength(int32_t length)
{
    if (length < 0 || length > m_size)
        return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

HRESULT CMpgSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;
    if (!(m_flags & AM_SAMPLE_TYPECHANGED) || !m_type)
        return S_FALSE;
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy)
        return E_OUTOFMEMORY;
    *copy = AM_MEDIA_TYPE{};
    if (FAILED(CopyMediaType(copy, m_type))) {
        CoTaskMemFree(copy);
        return E_OUTOFMEMORY;
    }
    *type = copy;
    return S_OK;
}

HRESULT CMpgSample::SetMediaType(const AM_MEDIA_TYPE* type)
{
    ClearType();
    if (!type) {
        m_flags &= ~AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!copy)
        return E_OUTOFMEMORY;
    *copy = AM_MEDIA_TYPE{};
    if (FAILED(CopyMediaType(copy, type))) {
        CoTaskMemFree(copy);
        return E_OUTOFMEMORY;
    }
    m_type = copy;
    m_flags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT CMpgSample::GetMediaTime(int64_t* start, int64_t* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!(m_flags & kMediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_mediaStart;
    *end = m_mediaStart + m_mediaLength;
    return S_OK;
}

HRESULT CMpgSample::SetMediaTime(const int64_t* start, const int64_t* end)
{
    if (!start || !end) {
        m_flags &= ~kMediaTimeValid;
        return S_OK;
    }
    m_mediaStart = *start;
    m_mediaLength = *end - *start;
    m_flags |= kMediaTimeValid;
    return S_OK;
}

HRESULT CMpgSample::GetProperties(uint32_t size, uint8_t* properties)
{
    if (size == 0)
        return S_OK;
    if (!properties)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES p;
    p.cbData = static_cast<uint32_t>(std::min<size_t>(size, sizeof p));
    p.dwTypeSpecificFlags = m_typeFlags;
    p.dwSampleFlags = m_flags & ~kMediaTimeValid;
    p.lActual = m_actual;
    p.tStart = m_start;
    p.tStop = m_stop;
    p.dwStreamId = m_streamId;
    p.pMediaType = (m_flags & AM_SAMPLE_TYPECHANGED) ? m_type : nullptr;
    p.pbBuffer = m_buffer;
    p.cbBuffer = m_size;
    std::memcpy(properties, &p, p.cbData);
    return S_OK;
}

HRESULT CMpgSample::SetProperties(uint32_t size, const uint8_t* properties)
{
    AM_SAMPLE2_PROPERTIES p;
    if (size < sizeof p.cbData)
        return S_OK;
    if (!properties)
        return E_POINTER;
    const size_t covered = std::min<size_t>(size, sizeof p);
    std::memcpy(&p, properties, covered);
    auto covers = [&](size_t offset, size_t bytes) { return offset + bytes <= covered; };
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), sizeof p.pbBuffer) && p.pbBuffer != m_buffer)
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer), sizeof p.cbBuffer) && p.cbBuffer != m_size)
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof p.lActual) && (p.lActual > m_size || p.lActual < 0))
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), sizeof p.dwSampleFlags) &&
        (p.dwSampleFlags & ~kDefinedFlags))
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags), sizeof p.dwTypeSpecificFlags))
        m_typeFlags = p.dwTypeSpecificFlags;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), sizeof p.dwSampleFlags))
        m_flags = (m_flags & kMediaTimeValid) | (p.dwSampleFlags & ~kMediaTimeValid);
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof p.lActual))
        m_actual = p.lActual;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStart), sizeof p.tStart))
        m_start = p.tStart;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop), sizeof p.tStop))
        m_stop = p.tStop;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), sizeof p.dwStreamId))
        m_streamId = p.dwStreamId;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType), sizeof p.pMediaType) && (m_flags & AM_SAMPLE_TYPECHANGED) &&
        p.pMediaType != m_type) {
        const AM_MEDIA_TYPE* type = p.pMediaType;
        AM_MEDIA_TYPE* copy = nullptr;
        if (type) {
            copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            if (copy) {
                *copy = AM_MEDIA_TYPE{};
                CopyMediaType(copy, type);
            }
        }
        ClearType();
        m_type = copy;
    }
    return S_OK;
}
