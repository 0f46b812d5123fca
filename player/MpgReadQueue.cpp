#include "player/MpgReadQueue.h"

#include "platform/mediagraph/MediaGraph.h"

HRESULT CMpgReadRequest::Complete()
{
    stream->Lock();
    HRESULT hr = stream->SetPointer(position);
    int32_t read = 0;
    if (hr == S_OK)
        hr = stream->Read(buffer, length, aligned ? 1 : 0, &read);
    stream->Unlock();
    if (hr == OLE_S_FIRST) {
        if (context)
            context->SetDiscontinuity(1);
        hr = S_OK;
    }
    if (FAILED(hr)) {
        result = hr;
        return hr;
    }
    if (hr != S_OK) {
        // The pointer could not be set: nothing was read.
        length = 0;
        result = S_FALSE;
        return result;
    }
    if (read < length) {
        length = read;
        result = S_FALSE;
    } else {
        result = S_OK;
    }
    return result;
}

CMpgReadQueue::CMpgReadQueue(CMpgStreamBase* stream) : m_stream(stream) {}

CMpgReadQueue::~CMpgReadQueue()
{
    BeginFlush();
    {
        std::lock_guard lk(m_listLock);
        m_stop = true;
    }
    m_workWake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard lk(m_listLock);
    while (void* p = m_done.RemoveHead())
        delete static_cast<CMpgReadRequest*>(p);
    while (void* p = m_work.RemoveHead())
        delete static_cast<CMpgReadRequest*>(p);
}

bool CMpgReadQueue::IsAligned(int64_t value) const
{
    const long alignment = m_stream->Alignment();
    return alignment <= 1 || value % alignment == 0;
}

HRESULT CMpgReadQueue::Request(int64_t position, int32_t length, bool aligned, uint8_t* buffer, IMediaSample* context,
                               uintptr_t user)
{
    if (aligned && (!IsAligned(position) || !IsAligned(length) || !IsAligned(reinterpret_cast<intptr_t>(buffer))))
        return VFW_E_BADALIGN;
    auto* request = new CMpgReadRequest{this, m_stream, position, aligned, length, buffer, context, user};
    std::lock_guard lk(m_listLock);
    if (m_flushing) {
        delete request;
        return VFW_E_WRONG_STATE;
    }
    if (!m_work.AddTail(request)) {
        delete request;
        return E_OUTOFMEMORY;
    }
    if (!m_worker.joinable())
        m_worker = std::thread([this] { WorkerLoop(); });
    m_workWake.notify_one();
    return S_OK;
}

void CMpgReadQueue::WorkerLoop()
{
    for (;;) {
        {
            std::unique_lock lk(m_listLock);
            m_workWake.wait(lk, [this] { return m_stop || !m_work.IsEmpty(); });
            if (m_stop)
                return;
        }
        ServeRequests();
    }
}

void CMpgReadQueue::ServeRequests()
{
    for (;;) {
        CMpgReadRequest* request = nullptr;
        {
            std::lock_guard lk(m_listLock);
            request = static_cast<CMpgReadRequest*>(m_work.RemoveHead());
            if (!request)
                return;
            ++m_inProgress;
        }
        // Never under the list lock: a read may wait for data.
        request->Complete();
        std::lock_guard lk(m_listLock);
        if (!m_done.AddTail(request))
            delete request;
        m_doneEvent.Set();
        if (--m_inProgress == 0 && m_waiting)
            m_allDoneEvent.Set();
    }
}

HRESULT CMpgReadQueue::WaitForNext(uint32_t timeoutMs, IMediaSample** context, uintptr_t* user, int32_t* bytes)
{
    if (context)
        *context = nullptr;
    if (user)
        *user = 0;
    if (bytes)
        *bytes = 0;
    for (;;) {
        if (!m_doneEvent.Wait(timeoutMs))
            return VFW_E_TIMEOUT;
        CMpgReadRequest* request = nullptr;
        {
            std::lock_guard lk(m_listLock);
            request = static_cast<CMpgReadRequest*>(m_done.RemoveHead());
            if (m_done.IsEmpty() && (!m_flushing || m_waiting))
                m_doneEvent.Reset();
            if (!request) {
                if (m_flushing && m_work.IsEmpty() && m_inProgress == 0)
                    return VFW_E_WRONG_STATE;
                continue;
            }
        }
        HRESULT hr = request->result;
        if (hr == S_FALSE) {
            int64_t available = 0;
            const int64_t total = m_stream->Size(&available);
            hr = request->position + request->length == total ? S_OK : E_FAIL;
        }
        if (context)
            *context = request->context;
        if (user)
            *user = request->user;
        if (bytes)
            *bytes = request->length;
        delete request;
        return hr;
    }
}

HRESULT CMpgReadQueue::SyncReadAligned(int64_t position, int32_t length, uint8_t* buffer, int32_t* bytes,
                                       IMediaSample* context)
{
    if (!IsAligned(position) || !IsAligned(length) || !IsAligned(reinterpret_cast<intptr_t>(buffer)))
        return VFW_E_BADALIGN;
    std::lock_guard lk(m_readerLock);
    CMpgReadRequest request{this, m_stream, position, true, length, buffer, context, 0};
    const HRESULT hr = request.Complete();
    if (bytes)
        *bytes = request.length;
    return hr;
}

HRESULT CMpgReadQueue::SyncRead(int64_t position, int32_t length, uint8_t* buffer)
{
    const bool aligned = IsAligned(position) && IsAligned(length) && IsAligned(reinterpret_cast<intptr_t>(buffer));
    std::lock_guard lk(m_readerLock);
    CMpgReadRequest request{this, m_stream, position, aligned, length, buffer, nullptr, 0};
    return request.Complete();
}

HRESULT CMpgReadQueue::Length(int64_t* total, int64_t* available)
{
    int64_t avail = 0;
    const int64_t size = m_stream->Size(&avail);
    if (total)
        *total = size;
    if (available)
        *available = avail;
    return S_OK;
}

HRESULT CMpgReadQueue::BeginFlush()
{
    std::unique_lock lk(m_listLock);
    m_flushing = true;
    // Queued requests go back unread before the stream is interrupted, so the worker cannot take
    // one of them into an interrupted read.
    while (void* p = m_work.RemoveHead()) {
        if (!m_done.AddTail(p))
            delete static_cast<CMpgReadRequest*>(p);
    }
    // A read waiting for data must give up, or the wait below would never end.
    lk.unlock();
    m_stream->Interrupt(true);
    lk.lock();
    while (m_inProgress > 0) {
        m_waiting = true;
        lk.unlock();
        m_allDoneEvent.Wait();
        lk.lock();
    }
    m_waiting = false;
    m_doneEvent.Set();
    return S_OK;
}

HRESULT CMpgReadQueue::EndFlush()
{
    std::lock_guard lk(m_listLock);
    m_flushing = false;
    m_stream->Interrupt(false);
    if (!m_done.IsEmpty())
        m_doneEvent.Set();
    else
        m_doneEvent.Reset();
    return S_OK;
}

bool CMpgReadQueue::IsFlushing() const
{
    std::lock_guard lk(m_listLock);
    return m_flushing;
}

int CMpgReadQueue::QueuedRequests() const
{
    std::lock_guard lk(m_listLock);
    return m_work.GetCount();
}
