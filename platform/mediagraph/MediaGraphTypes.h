#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The media graph's vocabulary as the stream player speaks it: result codes, identifiers of
// interfaces and media types, and the records that filters, pins, allocators and samples exchange.
// The values of the codes are the graph's own; the identifiers are ours.

using HRESULT = int32_t;
using REFERENCE_TIME = int64_t; // 100 ns units

constexpr HRESULT MakeCode(uint32_t v)
{
    return static_cast<HRESULT>(v);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeCode(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeCode(0x80004002);
constexpr HRESULT E_POINTER = MakeCode(0x80004003);
constexpr HRESULT E_FAIL = MakeCode(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeCode(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = MakeCode(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeCode(0x80070057);
constexpr HRESULT OLE_S_FIRST = MakeCode(0x00040000);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeCode(0x00040103);
constexpr HRESULT VFW_S_NO_STOP_TIME = MakeCode(0x00040270);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeCode(0x80040203);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeCode(0x80040204);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeCode(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeCode(0x80040208);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeCode(0x80040209);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeCode(0x8004020D);
constexpr HRESULT VFW_E_BADALIGN = MakeCode(0x8004020E);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeCode(0x8004020F);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeCode(0x80040210);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeCode(0x80040211);
constexpr HRESULT VFW_E_SIZENOTSET = MakeCode(0x80040212);
constexpr HRESULT VFW_E_NO_CLOCK = MakeCode(0x80040213);
constexpr HRESULT VFW_E_NOT_FOUND = MakeCode(0x80040216);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeCode(0x80040224);
constexpr HRESULT VFW_E_WRONG_STATE = MakeCode(0x80040227);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeCode(0x8004022A);
constexpr HRESULT VFW_E_TIMEOUT = MakeCode(0x8004022E);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeCode(0x80040249);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeCode(0x80040251);
constexpr HRESULT VFW_E_NO_TRANSPORT = MakeCode(0x80040266);

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

struct Guid
{
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const Guid& o) const
    {
        return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
    }
    bool operator!=(const Guid& o) const { return !(*this == o); }
    bool IsNull() const { return *this == Guid{}; }
};
using IID = Guid;
using CLSID = Guid;

constexpr Guid GUID_NULL{};

// Interfaces (identifiers of our own; only equality matters).
constexpr Guid MakeIid(uint32_t n)
{
    return Guid{0x6f72760a, 0x0001, static_cast<uint16_t>(n), {0x9a, 0x3c, 0x00, 0x10, 0x5a, 0x71, 0x11, 0x00}};
}
constexpr IID IID_IUnknown = MakeIid(1);
constexpr IID IID_IPersist = MakeIid(2);
constexpr IID IID_IMediaFilter = MakeIid(3);
constexpr IID IID_IBaseFilter = MakeIid(4);
constexpr IID IID_IAMovieSetup = MakeIid(5);
constexpr IID IID_IPin = MakeIid(6);
constexpr IID IID_IQualityControl = MakeIid(7);
constexpr IID IID_IAsyncReader = MakeIid(8);
constexpr IID IID_IEnumPins = MakeIid(9);
constexpr IID IID_IEnumMediaTypes = MakeIid(10);
constexpr IID IID_IMemAllocator = MakeIid(11);
constexpr IID IID_IMediaSample = MakeIid(12);
constexpr IID IID_IMediaSample2 = MakeIid(13);
constexpr IID IID_IFilterGraph = MakeIid(14);
constexpr IID IID_IGraphBuilder = MakeIid(15);
constexpr IID IID_IMediaControl = MakeIid(16);
constexpr IID IID_IVideoWindow = MakeIid(17);
constexpr IID IID_IMediaSeeking = MakeIid(18);
constexpr IID IID_IMediaPosition = MakeIid(19);
constexpr IID IID_IMediaEvent = MakeIid(20);
constexpr IID IID_IMpegAudioDecoder = MakeIid(21);
constexpr IID IID_IReferenceClock = MakeIid(22);

constexpr CLSID CLSID_FilterGraph = MakeIid(0x100);
// The asynchronous file reader's class, which the player's source filter reports.
constexpr CLSID CLSID_AsyncReader{0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Media types.
constexpr Guid MakeMediaGuid(uint32_t n)
{
    return Guid{0x6f72760b, 0x0002, static_cast<uint16_t>(n), {0x9a, 0x3c, 0x00, 0x10, 0x5a, 0x71, 0x22, 0x00}};
}
constexpr Guid MEDIATYPE_Stream = MakeMediaGuid(1);
constexpr Guid MEDIATYPE_Video = MakeMediaGuid(2);
constexpr Guid MEDIATYPE_Audio = MakeMediaGuid(3);
constexpr Guid MEDIASUBTYPE_MPEG1System = MakeMediaGuid(0x10);
constexpr Guid MEDIASUBTYPE_MPEG1Audio = MakeMediaGuid(0x11);
constexpr Guid MEDIASUBTYPE_MPEG1Video = MakeMediaGuid(0x12);
constexpr Guid MEDIASUBTYPE_MPEG1VideoCD = MakeMediaGuid(0x13);
constexpr Guid MEDIASUBTYPE_Avi = MakeMediaGuid(0x14);
constexpr Guid MEDIASUBTYPE_QTMovie = MakeMediaGuid(0x15);
constexpr Guid MEDIASUBTYPE_WAVE = MakeMediaGuid(0x16);

struct IUnknown;

struct AM_MEDIA_TYPE
{
    Guid majortype;
    Guid subtype;
    int bFixedSizeSamples = 0;
    int bTemporalCompression = 0;
    uint32_t lSampleSize = 0;
    Guid formattype;
    IUnknown* pUnk = nullptr;
    uint32_t cbFormat = 0;
    uint8_t* pbFormat = nullptr;
};

struct ALLOCATOR_PROPERTIES
{
    int32_t cBuffers = 0;
    int32_t cbBuffer = 0;
    int32_t cbAlign = 0;
    int32_t cbPrefix = 0;
};

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

constexpr size_t kMaxFilterName = 128;

struct IBaseFilter;
struct IFilterGraph;

struct PIN_INFO
{
    IBaseFilter* pFilter = nullptr;
    PIN_DIRECTION dir = PINDIR_INPUT;
    wchar_t achName[kMaxFilterName] = {};
};

struct FILTER_INFO
{
    wchar_t achName[kMaxFilterName] = {};
    IFilterGraph* pGraph = nullptr;
};

struct Quality
{
    int type = 0;
    int32_t proportion = 0;
    REFERENCE_TIME late = 0;
    REFERENCE_TIME timeStamp = 0;
};

// Sample flags of AM_SAMPLE2_PROPERTIES.
constexpr uint32_t AM_SAMPLE_SPLICEPOINT = 0x01;
constexpr uint32_t AM_SAMPLE_PREROLL = 0x02;
constexpr uint32_t AM_SAMPLE_DATADISCONTINUITY = 0x04;
constexpr uint32_t AM_SAMPLE_TYPECHANGED = 0x08;
constexpr uint32_t AM_SAMPLE_TIMEVALID = 0x10;
constexpr uint32_t AM_SAMPLE_STOPVALID = 0x100;
constexpr uint32_t AM_SAMPLE_MEDIATIMEVALID = 0x20;

// The sample's properties in the order the platform defines them.
struct AM_SAMPLE2_PROPERTIES
{
    uint32_t cbData = 0;
    uint32_t dwTypeSpecificFlags = 0;
    uint32_t dwSampleFlags = 0;
    int32_t lActual = 0;
    REFERENCE_TIME tStart = 0;
    REFERENCE_TIME tStop = 0;
    uint32_t dwStreamId = 0;
    AM_MEDIA_TYPE* pMediaType = nullptr;
    uint8_t* pbBuffer = nullptr;
    int32_t cbBuffer = 0;
};

// GetBuffer flag: answer at once instead of waiting for a free sample.
constexpr uint32_t AM_GBF_NOWAIT = 4;

// Seeking.
constexpr Guid TIME_FORMAT_BYTE = MakeMediaGuid(0x40);
constexpr Guid TIME_FORMAT_MEDIA_TIME = MakeMediaGuid(0x41);
constexpr uint32_t AM_SEEKING_NoPositioning = 0;
constexpr uint32_t AM_SEEKING_AbsolutePositioning = 1;

// Graph events.
constexpr long EC_COMPLETE = 1;
constexpr long EC_USERABORT = 3;

// Boolean values of the automation properties.
constexpr long OATRUE = -1;
constexpr long OAFALSE = 0;
constexpr long WS_CHILD = 0x40000000;

// Dual-channel modes of the MPEG audio decoder.
constexpr uint32_t AM_MPEG_AUDIO_DUAL_MERGE = 0;
constexpr uint32_t AM_MPEG_AUDIO_DUAL_LEFT = 1;
constexpr uint32_t AM_MPEG_AUDIO_DUAL_RIGHT = 2;

constexpr uint32_t INFINITE = 0xFFFFFFFF;
