#pragma once

#include "platform/mediagraph/MediaGraphTypes.h"

#include <cstdint>

class QWidget;

// The media graph's interfaces: what a source filter of the stream player implements (filter, pin,
// asynchronous reader, allocator, samples) and what the graph offers its user (builder, control,
// seeking, position, events, video window). Reference counted like the platform's objects: every
// interface pointer handed out carries a reference that its receiver releases.
//
// The graph itself is built on GStreamer (MediaGraph.cpp): rendering the source filter's output pin
// connects it to the graph's own reader pin and plays what it reads through our source element.

using OAHWND = QWidget*; // the window a video window is attached to

struct IUnknown
{
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IReferenceClock : IUnknown
{
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

struct IPersist : IUnknown
{
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist
{
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;

struct IBaseFilter : IMediaFilter
{
    virtual HRESULT EnumPins(IEnumPins** out) = 0;
    virtual HRESULT FindPin(const wchar_t* id, IPin** out) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const wchar_t* name) = 0;
    virtual HRESULT QueryVendorInfo(wchar_t** info) = 0;
};

struct IAMovieSetup : IUnknown
{
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;
};

struct IPin : IUnknown
{
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    virtual HRESULT QueryId(wchar_t** id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IQualityControl : IUnknown
{
    virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

struct IEnumPins : IUnknown
{
    virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** out) = 0;
};

struct IEnumMediaTypes : IUnknown
{
    virtual HRESULT Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
};

struct IMediaSample : IUnknown
{
    virtual HRESULT GetPointer(uint8_t** buffer) = 0;
    virtual int32_t GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(int on) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(int on) = 0;
    virtual int32_t GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(int32_t length) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(int on) = 0;
    virtual HRESULT GetMediaTime(int64_t* start, int64_t* end) = 0;
    virtual HRESULT SetMediaTime(const int64_t* start, const int64_t* end) = 0;
};

struct IMediaSample2 : IMediaSample
{
    virtual HRESULT GetProperties(uint32_t size, uint8_t* properties) = 0;
    virtual HRESULT SetProperties(uint32_t size, const uint8_t* properties) = 0;
};

struct IMemAllocator : IUnknown
{
    virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, uint32_t flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IAsyncReader : IUnknown
{
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) = 0;
    virtual HRESULT Request(IMediaSample* sample, uintptr_t user) = 0;
    virtual HRESULT WaitForNext(uint32_t timeoutMs, IMediaSample** sample, uintptr_t* user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    virtual HRESULT SyncRead(int64_t position, int32_t length, uint8_t* buffer) = 0;
    virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

// ---- the graph as its user sees it ----

struct IFilterGraph : IUnknown
{
    virtual HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // The graph's filter of that name (the platform's "MPEG Audio Decoder" while one plays).
    virtual HRESULT FindFilterByName(const wchar_t* name, IBaseFilter** filter) = 0;
};

struct IGraphBuilder : IFilterGraph
{
    // Connects the output pin to a chain of filters that plays what it delivers.
    virtual HRESULT Render(IPin* pin) = 0;
};

struct IMediaControl : IUnknown
{
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) = 0;
};

struct IMediaSeeking : IUnknown
{
    virtual HRESULT SetTimeFormat(const Guid& format) = 0;
    virtual HRESULT GetPositions(int64_t* current, int64_t* stop) = 0;
    virtual HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) = 0;
};

struct IMediaPosition : IUnknown
{
    // Seconds.
    virtual HRESULT get_CurrentPosition(double* seconds) = 0;
    virtual HRESULT put_CurrentPosition(double seconds) = 0;
};

struct IMediaEvent : IUnknown
{
    virtual HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs) = 0;
};

// The video renderer's window. Calls from any thread; the window itself lives on the user-interface
// thread, where every change is carried out in the order it was asked for.
struct IVideoWindow : IUnknown
{
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT put_WindowStyle(long style) = 0;
    virtual HRESULT SetWindowPosition(long left, long top, long width, long height) = 0;
    virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT put_Visible(long visible) = 0;
    virtual HRESULT get_FullScreenMode(long* mode) = 0;
    virtual HRESULT put_FullScreenMode(long mode) = 0;
};

struct IMpegAudioDecoder : IUnknown
{
    virtual HRESULT put_DualMode(uint32_t mode) = 0;
    virtual HRESULT get_DualMode(uint32_t* mode) = 0;
};

// Creates an object of the graph's classes (CLSID_FilterGraph) and answers the asked interface.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid, void** out);
constexpr uint32_t CLSCTX_INPROC = 3;
// COM initialisation of a thread: nothing to do here, kept for the callers' order of steps.
inline HRESULT CoInitialize(void*)
{
    return S_OK;
}
inline void CoUninitialize() {}

// Task memory for media types and strings handed across interfaces.
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* p);

// Copies, frees and compares the platform's media type records.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
void FreeMediaType(AM_MEDIA_TYPE& type);
void DeleteMediaType(AM_MEDIA_TYPE* type);

// Process-wide wave-out volume of the movie sound: low word left, high word right, 0..65535 each.
// Every graph's audio follows it at once. 0xFFFFFFFF at start.
uint32_t WaveOutGetVolume();
void WaveOutSetVolume(uint32_t volume);
