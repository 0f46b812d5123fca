#pragma once

#include "player/MpgComObject.h"

#include <atomic>

class CMpgAllocatorBase;

// One media sample over a buffer of its allocator. Released to a count of 0 it goes back to the
// allocator's free list; only the allocator deletes it.
class CMpgSample : public IMediaSample2
{
public:
    CMpgSample(CMpgAllocatorBase* allocator, uint8_t* buffer, int32_t size);
    virtual ~CMpgSample();
    CMpgSample(const CMpgSample&) = delete;
    CMpgSample& operator=(const CMpgSample&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetPointer(uint8_t** buffer) override;
    int32_t GetSize() override { return m_size; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override { return Flag(AM_SAMPLE_SPLICEPOINT); }
    HRESULT SetSyncPoint(int on) override { return SetFlag(AM_SAMPLE_SPLICEPOINT, on); }
    HRESULT IsPreroll() override { return Flag(AM_SAMPLE_PREROLL); }
    HRESULT SetPreroll(int on) override { return SetFlag(AM_SAMPLE_PREROLL, on); }
    int32_t GetActualDataLength() override { return m_actual; }
    HRESULT SetActualDataLength(int32_t length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override { return Flag(AM_SAMPLE_DATADISCONTINUITY); }
    HRESULT SetDiscontinuity(int on) override { return SetFlag(AM_SAMPLE_DATADISCONTINUITY, on); }
    HRESULT GetMediaTime(int64_t* start, int64_t* end) override;
    HRESULT SetMediaTime(const int64_t* start, const int64_t* end) override;
    HRESULT GetProperties(uint32_t size, uint8_t* properties) override;
    HRESULT SetProperties(uint32_t size, const uint8_t* properties) override;

    uint32_t RefCount() const { return m_refs.load(); }

    CMpgSample* m_next = nullptr; // free-list link, under the allocator's lock

private:
    static constexpr uint32_t kMediaTimeValid = AM_SAMPLE_MEDIATIMEVALID;
    static constexpr uint32_t kDefinedFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY |
                                              AM_SAMPLE_TYPECHANGED | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID |
                                              AM_SAMPLE_MEDIATIMEVALID;

    HRESULT Flag(uint32_t f) const { return (m_flags & f) ? S_OK : S_FALSE; }
    HRESULT SetFlag(uint32_t f, int on)
    {
        if (on)
            m_flags |= f;
        else
            m_flags &= ~f;
        return S_OK;
    }
    void ClearType();

    CMpgAllocatorBase* m_allocator;
    uint8_t* m_buffer;
    int32_t m_size;
    int32_t m_actual = 0;
    uint32_t m_flags = 0;
    uint32_t m_typeFlags = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    int64_t m_mediaStart = 0;
    int64_t m_mediaLength = 0;
    AM_MEDIA_TYPE* m_type = nullptr;
    uint32_t m_streamId = 0;
    std::atomic<uint32_t> m_refs{0};
};
