#pragma once

#include "player/MpgPinBase.h"

class CMpgReaderFilter;
class CMpgReadQueue;

// The reader filter's output pin, named "Output": it offers the filter's one media type and lets
// its peer read the stream by position, at once or through the read queue.
class CMpgReaderPin : public CMpgPinBase, public IAsyncReader
{
public:
    CMpgReaderPin(CMpgReaderFilter* filter, std::recursive_mutex& lock, CMpgReadQueue* queue);

    MPG_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IAsyncReader
    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override;
    HRESULT Request(IMediaSample* sample, uintptr_t user) override;
    HRESULT WaitForNext(uint32_t timeoutMs, IMediaSample** sample, uintptr_t* user) override;
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) override;
    HRESULT Length(int64_t* total, int64_t* available) override;

    // Pin rules of its own.
    HRESULT GetMediaType(int position, CMpgMediaType* type) override;
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;

    // The base's Connect, for the filter to call under its lock.
    HRESULT ConnectPin(IPin* receivePin, const AM_MEDIA_TYPE* type) { return CMpgPinBase::Connect(receivePin, type); }

private:
    HRESULT InitAllocator(IMemAllocator** out);
    // The byte range a sample's times name, clipped at the end of the stream, and its buffer.
    HRESULT SampleRange(IMediaSample* sample, int64_t* position, int32_t* length, uint8_t** buffer);
    // Shortens a read that reaches past the end of the stream; false when nothing is left to read.
    void ClipToLength(int64_t position, int32_t& length, IMediaSample* sample);

    CMpgReaderFilter* m_reader;
    CMpgReadQueue* m_queue;
    bool m_queriedForReader = false;
};
