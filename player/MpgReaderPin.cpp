#include "player/MpgReaderPin.h"

#include "player/MpgMemAllocator.h"
#include "player/MpgReadQueue.h"
#include "player/MpgReaderFilter.h"

namespace {

constexpr REFERENCE_TIME kUnitsPerByte = 10000000;

} // namespace

CMpgReaderPin::CMpgReaderPin(CMpgReaderFilter* filter, std::recursive_mutex& lock, CMpgReadQueue* queue)
    : CMpgPinBase(L"Output", filter, lock, PINDIR_OUTPUT), m_reader(filter), m_queue(queue)
{
}

HRESULT CMpgReaderPin::NonDelegatingQueryInterface(const IID& iid, void** out)
{
    if (iid == IID_IAsyncReader) {
        m_queriedForReader = true;
        return GetInterface(static_cast<IAsyncReader*>(this), out);
    }
    return CMpgPinBase::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMpgReaderPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    return m_reader->Connect(receivePin, type);
}

HRESULT CMpgReaderPin::BeginFlush()
{
    return m_queue->BeginFlush();
}

HRESULT CMpgReaderPin::EndFlush()
{
    return m_queue->EndFlush();
}

HRESULT CMpgReaderPin::GetMediaType(int position, CMpgMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    return type->CopyFrom(m_reader->MediaType());
}

HRESULT CMpgReaderPin::CheckMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lk(m_lock);
    const CMpgMediaType& own = m_reader->MediaType();
    if (type->majortype != own.majortype)
        return S_FALSE;
    if (own.subtype.IsNull() || own.subtype == type->subtype)
        return S_OK;
    return S_FALSE;
}

HRESULT CMpgReaderPin::CheckConnect(IPin* pin)
{
    m_queriedForReader = false;
    return CMpgPinBase::CheckConnect(pin);
}

HRESULT CMpgReaderPin::CompleteConnect(IPin* receivePin)
{
    if (!m_queriedForReader)
        return VFW_E_NO_TRANSPORT;
    return CMpgPinBase::CompleteConnect(receivePin);
}

HRESULT CMpgReaderPin::BreakConnect()
{
    m_queriedForReader = false;
    return CMpgPinBase::BreakConnect();
}

HRESULT CMpgReaderPin::InitAllocator(IMemAllocator** out)
{
    auto* allocator = new (std::nothrow) CMpgMemAllocator();
    if (!allocator)
        return E_OUTOFMEMORY;
    allocator->NonDelegatingAddRef();
    const HRESULT hr = allocator->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(out));
    allocator->NonDelegatingRelease();
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CMpgReaderPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual)
{
    if (!props || !actual)
        return E_POINTER;
    *actual = nullptr;
    const long alignment = m_queue->Alignment();
    if (props->cbAlign == 0 || props->cbAlign % alignment != 0)
        props->cbAlign = alignment;
    ALLOCATOR_PROPERTIES got;
    HRESULT hr = S_OK;
    if (preferred) {
        hr = preferred->SetProperties(props, &got);
        if (SUCCEEDED(hr) && got.cbAlign % alignment == 0) {
            preferred->AddRef();
            *actual = preferred;
            return S_OK;
        }
    }
    IMemAllocator* own = nullptr;
    hr = InitAllocator(&own);
    if (FAILED(hr))
        return hr;
    hr = own->SetProperties(props, &got);
    if (SUCCEEDED(hr) && got.cbAlign % alignment == 0) {
        *actual = own;
        return S_OK;
    }
    own->Release();
    return FAILED(hr) ? hr : VFW_E_BADALIGN;
}

void CMpgReaderPin::ClipToLength(int64_t position, int32_t& length, IMediaSample* sample)
{
    int64_t total = 0, available = 0;
    m_queue->Length(&total, &available);
    if (position + length <= total)
        return;
    const long alignment = m_queue->Alignment();
    const int64_t raised = alignment > 1 ? (total + alignment - 1) / alignment * alignment : total;
    if (position + length > raised) {
        // A position past the end leaves nothing to read, never a negative length.
        length = position >= raised ? 0 : static_cast<int32_t>(raised - position);
        if (sample) {
            REFERENCE_TIME start = position * kUnitsPerByte;
            REFERENCE_TIME stop = raised * kUnitsPerByte;
            sample->SetTime(&start, &stop);
        }
    }
}

HRESULT CMpgReaderPin::SampleRange(IMediaSample* sample, int64_t* position, int32_t* length, uint8_t** buffer)
{
    if (!sample)
        return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    *position = start / kUnitsPerByte;
    *length = static_cast<int32_t>((stop - start) / kUnitsPerByte);
    ClipToLength(*position, *length, sample);
    return sample->GetPointer(buffer);
}

HRESULT CMpgReaderPin::Request(IMediaSample* sample, uintptr_t user)
{
    int64_t position = 0;
    int32_t length = 0;
    uint8_t* buffer = nullptr;
    const HRESULT hr = SampleRange(sample, &position, &length, &buffer);
    if (FAILED(hr))
        return hr;
    return m_queue->Request(position, length, true, buffer, sample, user);
}

HRESULT CMpgReaderPin::WaitForNext(uint32_t timeoutMs, IMediaSample** sample, uintptr_t* user)
{
    if (!sample)
        return E_POINTER;
    int32_t bytes = 0;
    IMediaSample* context = nullptr;
    const HRESULT hr = m_queue->WaitForNext(timeoutMs, &context, user, &bytes);
    *sample = context;
    if (SUCCEEDED(hr) && context)
        context->SetActualDataLength(bytes);
    return hr;
}

HRESULT CMpgReaderPin::SyncReadAligned(IMediaSample* sample)
{
    int64_t position = 0;
    int32_t length = 0;
    uint8_t* buffer = nullptr;
    HRESULT hr = SampleRange(sample, &position, &length, &buffer);
    if (FAILED(hr))
        return hr;
    int32_t bytes = 0;
    hr = m_queue->SyncReadAligned(position, length, buffer, &bytes, sample);
    sample->SetActualDataLength(bytes);
    return hr;
}

HRESULT CMpgReaderPin::SyncRead(int64_t position, int32_t length, uint8_t* buffer)
{
    return m_queue->SyncRead(position, length, buffer);
}

HRESULT CMpgReaderPin::Length(int64_t* total, int64_t* available)
{
    return m_queue->Length(total, available);
}
