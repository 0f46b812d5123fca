#include "platform/mediagraph/FilterGraph.h"

#include "platform/mediagraph/GstReaderSrc.h"
#include "platform/mediagraph/MediaGraphHooks.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr int32_t kSampleCount = 128;
constexpr int32_t kSampleSize = 16384;
constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kUnitsPerByte = 10000000;

std::mutex g_hookMutex;
mediagraph::VideoFrameObserver g_videoObserver;
mediagraph::AudioBlockObserver g_audioObserver;
std::atomic<mediagraph::AudioSinkChoice> g_sinkChoice{mediagraph::AudioSinkChoice::Automatic};
std::atomic<uint32_t> g_waveOutVolume{0xFFFFFFFFu};

void EnsureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The caps our reader element announces for a subtype; none lets the decoder bin find the type.
GstCaps* CapsForType(const AM_MEDIA_TYPE& type)
{
    const Guid& s = type.subtype;
    if (s == MEDIASUBTYPE_MPEG1System)
        return gst_caps_from_string("video/mpeg, systemstream=(boolean)true, mpegversion=(int)1");
    if (s == MEDIASUBTYPE_MPEG1Audio)
        return gst_caps_from_string("audio/mpeg, mpegversion=(int)1");
    if (s == MEDIASUBTYPE_MPEG1Video)
        return gst_caps_from_string("video/mpeg, systemstream=(boolean)false, mpegversion=(int)1");
    if (s == MEDIASUBTYPE_Avi)
        return gst_caps_from_string("video/x-msvideo");
    if (s == MEDIASUBTYPE_QTMovie)
        return gst_caps_from_string("video/quicktime");
    if (s == MEDIASUBTYPE_WAVE)
        return gst_caps_from_string("audio/x-wav");
    return nullptr;
}

// A sound server sink when one answers, else a null sink that keeps real time.
GstElement* MakeAudioSink()
{
    if (g_sinkChoice.load() == mediagraph::AudioSinkChoice::Automatic) {
        if (GstElement* pulse = gst_element_factory_make("pulsesink", nullptr)) {
            if (gst_element_set_state(pulse, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
                gst_element_set_state(pulse, GST_STATE_NULL);
                return pulse;
            }
            gst_element_set_state(pulse, GST_STATE_NULL);
            gst_object_unref(pulse);
        }
    }
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

// The graph's input pin that takes a source filter's reader.
} // namespace

class CGraphReaderPin final : public IPin
{
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPin) {
            *out = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override
    {
        if (!connector || !type)
            return E_POINTER;
        if (m_connector)
            return VFW_E_ALREADY_CONNECTED;
        if (type->majortype != MEDIATYPE_Stream)
            return VFW_E_TYPE_NOT_ACCEPTED;
        IAsyncReader* reader = nullptr;
        if (FAILED(connector->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))))
            return VFW_E_NO_TRANSPORT;
        connector->AddRef();
        m_connector = connector;
        m_reader = reader;
        FreeMediaType(m_type);
        CopyMediaType(&m_type, type);
        return S_OK;
    }
    HRESULT Disconnect() override
    {
        if (!m_connector)
            return S_FALSE;
        m_reader->Release();
        m_connector->Release();
        m_reader = nullptr;
        m_connector = nullptr;
        return S_OK;
    }
    HRESULT ConnectedTo(IPin** pin) override
    {
        if (!pin)
            return E_POINTER;
        *pin = m_connector;
        if (!m_connector)
            return VFW_E_NOT_CONNECTED;
        m_connector->AddRef();
        return S_OK;
    }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override
    {
        if (!type)
            return E_POINTER;
        if (!m_connector)
            return VFW_E_NOT_CONNECTED;
        return CopyMediaType(type, &m_type);
    }
    HRESULT QueryPinInfo(PIN_INFO* info) override
    {
        if (!info)
            return E_POINTER;
        *info = PIN_INFO{};
        info->dir = PINDIR_INPUT;
        std::wcsncpy(info->achName, L"Input", kMaxFilterName - 1);
        return S_OK;
    }
    HRESULT QueryDirection(PIN_DIRECTION* dir) override
    {
        if (!dir)
            return E_POINTER;
        *dir = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT QueryId(wchar_t** id) override
    {
        if (!id)
            return E_POINTER;
        *id = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof(L"Input")));
        std::memcpy(*id, L"Input", sizeof(L"Input"));
        return S_OK;
    }
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override
    {
        return type && type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // The graph's reader pin prefers no type of its own: the source's one is taken.
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT QueryInternalConnections(IPin**, uint32_t*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    IAsyncReader* Reader() const { return m_reader; }
    IPin* Connector() const { return m_connector; }
    const AM_MEDIA_TYPE& Type() const { return m_type; }

private:
    ~CGraphReaderPin()
    {
        Disconnect();
        FreeMediaType(m_type);
    }

    std::atomic<uint32_t> m_refs{1};
    IPin* m_connector = nullptr;
    IAsyncReader* m_reader = nullptr;
    AM_MEDIA_TYPE m_type{};
};

// Stands for the graph's MPEG audio decoder: found by name while an MPEG audio stream plays, it sets
// the dual-channel mode of the sound stage.
class CMpegAudioDecoderFilter final : public IBaseFilter, public IMpegAudioDecoder
{
public:
    explicit CMpegAudioDecoderFilter(CFilterGraph& graph) : m_graph(graph) {}

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
            *out = static_cast<IBaseFilter*>(this);
        } else if (iid == IID_IMpegAudioDecoder) {
            *out = static_cast<IMpegAudioDecoder*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = GUID_NULL;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT GetState(uint32_t, FILTER_STATE* state) override
    {
        if (state)
            *state = State_Stopped;
        return S_OK;
    }
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock** clock) override
    {
        if (clock)
            *clock = nullptr;
        return S_OK;
    }
    HRESULT EnumPins(IEnumPins** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindPin(const wchar_t*, IPin** out) override
    {
        if (out)
            *out = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT QueryFilterInfo(FILTER_INFO* info) override
    {
        if (!info)
            return E_POINTER;
        *info = FILTER_INFO{};
        std::wcsncpy(info->achName, L"MPEG Audio Decoder", kMaxFilterName - 1);
        return S_OK;
    }
    HRESULT JoinFilterGraph(IFilterGraph*, const wchar_t*) override { return S_OK; }
    HRESULT QueryVendorInfo(wchar_t**) override { return E_NOTIMPL; }
    HRESULT put_DualMode(uint32_t mode) override
    {
        if (mode > AM_MPEG_AUDIO_DUAL_RIGHT)
            return E_INVALIDARG;
        m_graph.SetDualMode(mode);
        return S_OK;
    }
    HRESULT get_DualMode(uint32_t* mode) override
    {
        if (!mode)
            return E_POINTER;
        const uint32_t current = m_graph.DualMode();
        *mode = current == kDualModeNone ? AM_MPEG_AUDIO_DUAL_MERGE : current;
        return S_OK;
    }

private:
    ~CMpegAudioDecoderFilter() = default;

    std::atomic<uint32_t> m_refs{1};
    CFilterGraph& m_graph;
};

// ---- task memory, media types, creation ----

void* CoTaskMemAlloc(size_t bytes)
{
    return std::malloc(bytes ? bytes : 1);
}

void CoTaskMemFree(void* p)
{
    std::free(p);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source)
        return E_POINTER;
    *target = *source;
    target->pbFormat = nullptr;
    target->cbFormat = 0;
    if (source->cbFormat && source->pbFormat) {
        target->pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
        target->cbFormat = source->cbFormat;
    }
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    if (type.pbFormat)
        CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk)
        type.pUnk->Release();
    type.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return E_NOINTERFACE;
    if (clsid != CLSID_FilterGraph)
        return E_NOINTERFACE;
    EnsureGstreamer();
    auto* graph = new CFilterGraph();
    const HRESULT hr = graph->QueryInterface(iid, out);
    graph->Release();
    return hr;
}

uint32_t WaveOutGetVolume()
{
    return g_waveOutVolume.load();
}

void WaveOutSetVolume(uint32_t volume)
{
    g_waveOutVolume.store(volume);
}

namespace mediagraph {

void SetVideoFrameObserver(VideoFrameObserver observer)
{
    std::lock_guard lk(g_hookMutex);
    g_videoObserver = std::move(observer);
}

void SetAudioBlockObserver(AudioBlockObserver observer)
{
    std::lock_guard lk(g_hookMutex);
    g_audioObserver = std::move(observer);
}

void SetAudioSinkChoice(AudioSinkChoice choice)
{
    g_sinkChoice.store(choice);
}

} // namespace mediagraph

// ---- the graph ----

CFilterGraph::CFilterGraph() : m_video(CVideoOutput::Make())
{
    m_audioDecoder = new CMpegAudioDecoderFilter(*this);
}

CFilterGraph::~CFilterGraph()
{
    TearDown();
    m_audioDecoder->Release();
}

HRESULT CFilterGraph::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
        *out = static_cast<IGraphBuilder*>(this);
    else if (iid == IID_IMediaControl)
        *out = static_cast<IMediaControl*>(this);
    else if (iid == IID_IMediaSeeking)
        *out = static_cast<IMediaSeeking*>(this);
    else if (iid == IID_IMediaPosition)
        *out = static_cast<IMediaPosition*>(this);
    else if (iid == IID_IMediaEvent)
        *out = static_cast<IMediaEvent*>(this);
    else if (iid == IID_IVideoWindow)
        *out = static_cast<IVideoWindow*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

uint32_t CFilterGraph::AddRef()
{
    return ++m_refs;
}

uint32_t CFilterGraph::Release()
{
    const uint32_t n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const wchar_t* name)
{
    if (!filter)
        return E_POINTER;
    std::wstring given;
    {
        std::lock_guard lk(m_lock);
        for (const Member& m : m_filters)
            if (m.filter == filter)
                return S_FALSE;
        given = name && *name ? std::wstring(name) : L"Source " + std::to_wstring(++m_nameCounter);
    }
    const HRESULT hr = filter->JoinFilterGraph(this, given.c_str());
    if (FAILED(hr))
        return hr;
    filter->AddRef();
    std::lock_guard lk(m_lock);
    m_filters.push_back({filter, given});
    return S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter)
{
    IBaseFilter* found = nullptr;
    {
        std::lock_guard lk(m_lock);
        auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Member& m) { return m.filter == filter; });
        if (it == m_filters.end())
            return VFW_E_NOT_FOUND;
        found = it->filter;
        m_filters.erase(it);
    }
    found->JoinFilterGraph(nullptr, nullptr);
    found->Release();
    return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(const wchar_t* name, IBaseFilter** filter)
{
    if (!name || !filter)
        return E_POINTER;
    *filter = nullptr;
    if (std::wcscmp(name, L"MPEG Audio Decoder") == 0 && m_hasMpegAudio.load()) {
        m_audioDecoder->AddRef();
        *filter = m_audioDecoder;
        return S_OK;
    }
    std::lock_guard lk(m_lock);
    for (const Member& m : m_filters) {
        if (m.name == name) {
            m.filter->AddRef();
            *filter = m.filter;
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::Render(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    CGraphReaderPin* readerPin = nullptr;
    {
        std::lock_guard lk(m_lock);
        if (m_readerPin)
            return VFW_E_ALREADY_CONNECTED;
        m_readerPin = new CGraphReaderPin();
        readerPin = m_readerPin;
    }
    HRESULT hr = pin->Connect(readerPin, nullptr);
    if (FAILED(hr))
        return hr;
    IAsyncReader* reader = readerPin->Reader();
    ALLOCATOR_PROPERTIES props;
    props.cBuffers = kSampleCount;
    props.cbBuffer = kSampleSize;
    props.cbAlign = 1;
    props.cbPrefix = 0;
    IMemAllocator* allocator = nullptr;
    hr = reader->RequestAllocator(nullptr, &props, &allocator);
    if (FAILED(hr))
        return hr;
    hr = allocator->Commit();
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    {
        std::lock_guard lk(m_lock);
        m_allocator = allocator;
    }
    if (!BuildPipeline(reader, allocator, readerPin->Type()))
        return E_FAIL;
    return S_OK;
}

namespace {

void PadAddedThunk(GstElement*, GstPad* pad, gpointer graph)
{
    static_cast<CFilterGraph*>(graph)->OnPadAdded(pad);
}

void ElementAddedThunk(GstBin*, GstBin*, GstElement* element, gpointer graph)
{
    static_cast<CFilterGraph*>(graph)->OnElementAdded(element);
}

GstFlowReturn NewSampleThunk(GstAppSink* sink, gpointer graph)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_FLUSHING;
    static_cast<CFilterGraph*>(graph)->OnVideoSample(sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstPadProbeReturn AudioProbeThunk(GstPad*, GstPadProbeInfo* info, gpointer graph)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    // At full volume on both sides with both channels as they are, the samples stay untouched: the
    // buffer is neither copied nor rewritten.
    // Decided once: the volume or the channel mode may change before the buffer is mapped, and a
    // buffer that was not made writable cannot be mapped for writing.
    const bool change = static_cast<CFilterGraph*>(graph)->ChangesAudio();
    if (change) {
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    static_cast<CFilterGraph*>(graph)->OnAudioBuffer(buffer, change);
    return GST_PAD_PROBE_OK;
}

} // namespace

bool CFilterGraph::BuildPipeline(IAsyncReader* reader, IMemAllocator* allocator, const AM_MEDIA_TYPE& type)
{
    GstElement* pipeline = gst_pipeline_new("zuqplayer");
    GstElement* source = CreateReaderSrc(reader, allocator, kSampleSize);
    GstElement* decoder = gst_element_factory_make("decodebin", "decoder");
    if (!pipeline || !source || !decoder) {
        if (pipeline)
            gst_object_unref(pipeline);
        if (source)
            gst_object_unref(source);
        if (decoder)
            gst_object_unref(decoder);
        return false;
    }
    gst_bin_add_many(GST_BIN(pipeline), source, decoder, nullptr);
    bool linked = false;
    if (GstCaps* caps = CapsForType(type)) {
        linked = gst_element_link_filtered(source, decoder, caps);
        gst_caps_unref(caps);
    } else {
        linked = gst_element_link(source, decoder);
    }
    if (!linked) {
        gst_object_unref(pipeline);
        return false;
    }
    g_signal_connect(decoder, "pad-added", G_CALLBACK(PadAddedThunk), this);
    g_signal_connect(decoder, "deep-element-added", G_CALLBACK(ElementAddedThunk), this);
    gst_element_set_state(pipeline, GST_STATE_READY);
    std::lock_guard lk(m_lock);
    m_pipeline = pipeline;
    m_source = source;
    m_bus = gst_element_get_bus(pipeline);
    m_byteFormat = false;
    return true;
}

void CFilterGraph::OnElementAdded(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (!klass || !std::strstr(klass, "Decoder") || !std::strstr(klass, "Audio"))
        return;
    GstCaps* mpeg = gst_caps_from_string("audio/mpeg, mpegversion=(int)1");
    if (gst_element_factory_can_sink_any_caps(factory, mpeg))
        m_hasMpegAudio.store(true);
    gst_caps_unref(mpeg);
}

void CFilterGraph::OnPadAdded(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const gchar* media = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    const bool video = g_str_has_prefix(media, "video/");
    const bool audio = g_str_has_prefix(media, "audio/");
    gst_caps_unref(caps);
    if (!video && !audio)
        return;
    GstElement* parent = GST_ELEMENT(gst_pad_get_parent(pad));
    GstElement* bin = parent ? GST_ELEMENT(gst_element_get_parent(parent)) : nullptr;
    if (parent)
        gst_object_unref(parent);
    if (!bin)
        return;
    std::vector<GstElement*> chain;
    if (video) {
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* bgrx = gst_caps_from_string("video/x-raw, format=(string)BGRx");
        g_object_set(filter, "caps", bgrx, nullptr);
        gst_caps_unref(bgrx);
        g_object_set(sink, "sync", TRUE, "max-buffers", 2, "drop", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = NewSampleThunk;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        chain = {convert, filter, sink};
    } else {
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstCaps* s16 =
            gst_caps_from_string("audio/x-raw, format=(string)S16LE, channels=(int)2, layout=(string)interleaved");
        g_object_set(filter, "caps", s16, nullptr);
        gst_caps_unref(s16);
        GstPad* out = gst_element_get_static_pad(filter, "src");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, AudioProbeThunk, this, nullptr);
        gst_object_unref(out);
        chain = {convert, resample, filter, MakeAudioSink()};
    }
    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(bin), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        gst_element_link(chain[i], chain[i + 1]);
    // The sink goes to PAUSED and prerolls; the pipeline takes it on from there. A sink brought
    // straight to the pipeline's state while it changes would count as prerolled and go on playing
    // after a pause.
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        gst_element_sync_state_with_parent(chain[i]);
    gst_element_set_state(chain.back(), GST_STATE_PAUSED);
    GstPad* sinkPad = gst_element_get_static_pad(chain.front(), "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_object_unref(bin);
}

namespace {

// A decoded picture lent to a QImage: the buffer stays mapped and referenced until the last copy
// of the image goes (any thread), so no picture is copied on its way to the window.
struct LentPicture
{
    GstBuffer* buffer;
    GstMapInfo map;
};

void ReturnPicture(void* info)
{
    auto* lent = static_cast<LentPicture*>(info);
    gst_buffer_unmap(lent->buffer, &lent->map);
    gst_buffer_unref(lent->buffer);
    delete lent;
}

} // namespace

void CFilterGraph::OnVideoSample(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return;
    auto* lent = new LentPicture{gst_buffer_ref(buffer), {}};
    if (!gst_buffer_map(buffer, &lent->map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        delete lent;
        return;
    }
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    if (width <= 0 || height <= 0 || stride < width * 4 ||
        lent->map.size < static_cast<gsize>(stride) * static_cast<gsize>(height)) {
        ReturnPicture(lent);
        return;
    }
    // Read-only to Qt: nothing writes into the decoder's buffer.
    const QImage frame(static_cast<const uchar*>(lent->map.data), width, height, stride, QImage::Format_RGB32,
                       ReturnPicture, lent);
    const int64_t pts = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer)) : -1;
    {
        std::lock_guard lk(g_hookMutex);
        if (g_videoObserver)
            g_videoObserver(frame, pts);
    }
    m_video->PushFrame(frame);
}

bool CFilterGraph::ChangesAudio() const
{
    const uint32_t mode = m_dualMode.load();
    const bool asTheyAre =
        mode != AM_MPEG_AUDIO_DUAL_MERGE && mode != AM_MPEG_AUDIO_DUAL_LEFT && mode != AM_MPEG_AUDIO_DUAL_RIGHT;
    return !asTheyAre || g_waveOutVolume.load() != 0xFFFFFFFFu;
}

void CFilterGraph::OnAudioBuffer(GstBuffer* buffer, bool change)
{
    {
        std::lock_guard lk(g_hookMutex);
        if (!change && !g_audioObserver)
            return;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, change ? GST_MAP_READWRITE : GST_MAP_READ))
        return;
    auto* samples = reinterpret_cast<int16_t*>(map.data);
    const size_t frames = map.size / 4;
    const uint32_t mode = m_dualMode.load();
    const uint32_t volume = g_waveOutVolume.load();
    const int32_t left = static_cast<int32_t>(volume & 0xFFFF);
    const int32_t right = static_cast<int32_t>(volume >> 16);
    for (size_t i = 0; change && i < frames; ++i) {
        int32_t l = samples[2 * i];
        int32_t r = samples[2 * i + 1];
        if (mode == AM_MPEG_AUDIO_DUAL_MERGE)
            l = r = (l + r) / 2;
        else if (mode == AM_MPEG_AUDIO_DUAL_LEFT)
            r = l;
        else if (mode == AM_MPEG_AUDIO_DUAL_RIGHT)
            l = r;
        samples[2 * i] = static_cast<int16_t>(l * left / 65535);
        samples[2 * i + 1] = static_cast<int16_t>(r * right / 65535);
    }
    const int64_t pts = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer)) : -1;
    {
        std::lock_guard lk(g_hookMutex);
        if (g_audioObserver)
            g_audioObserver(samples, frames, pts);
    }
    gst_buffer_unmap(buffer, &map);
}

GstElement* CFilterGraph::Pipeline()
{
    std::lock_guard lk(m_lock);
    return m_pipeline ? GST_ELEMENT(gst_object_ref(m_pipeline)) : nullptr;
}

HRESULT CFilterGraph::SetFilterStates(FILTER_STATE state)
{
    std::vector<IBaseFilter*> filters;
    {
        std::lock_guard lk(m_lock);
        for (const Member& m : m_filters) {
            m.filter->AddRef();
            filters.push_back(m.filter);
        }
    }
    HRESULT result = S_OK;
    for (IBaseFilter* f : filters) {
        HRESULT hr = state == State_Stopped ? f->Stop() : state == State_Paused ? f->Pause() : f->Run(0);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        f->Release();
    }
    return result;
}

HRESULT CFilterGraph::ChangeState(GstState state)
{
    GstElement* pipeline = Pipeline();
    if (!pipeline)
        return VFW_E_WRONG_STATE;
    const GstStateChangeReturn r = gst_element_set_state(pipeline, state);
    gst_object_unref(pipeline);
    return r == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
}

HRESULT CFilterGraph::Run()
{
    SetFilterStates(State_Running);
    return ChangeState(GST_STATE_PLAYING);
}

HRESULT CFilterGraph::Pause()
{
    SetFilterStates(State_Paused);
    return ChangeState(GST_STATE_PAUSED);
}

HRESULT CFilterGraph::Stop()
{
    const HRESULT hr = ChangeState(GST_STATE_READY);
    SetFilterStates(State_Stopped);
    return hr;
}

HRESULT CFilterGraph::GetState(uint32_t timeoutMs, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    GstElement* pipeline = Pipeline();
    *state = State_Stopped;
    if (!pipeline)
        return S_OK;
    GstState current = GST_STATE_NULL, pending = GST_STATE_NULL;
    const GstStateChangeReturn r =
        gst_element_get_state(pipeline, &current, &pending, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND);
    gst_object_unref(pipeline);
    const GstState s = pending != GST_STATE_VOID_PENDING ? pending : current;
    *state = s == GST_STATE_PLAYING ? State_Running : s == GST_STATE_PAUSED ? State_Paused : State_Stopped;
    return r == GST_STATE_CHANGE_ASYNC ? S_FALSE : S_OK;
}

HRESULT CFilterGraph::SetTimeFormat(const Guid& format)
{
    if (format != TIME_FORMAT_BYTE && format != TIME_FORMAT_MEDIA_TIME)
        return E_INVALIDARG;
    std::lock_guard lk(m_lock);
    m_byteFormat = format == TIME_FORMAT_BYTE;
    return S_OK;
}

HRESULT CFilterGraph::GetPositions(int64_t* current, int64_t* stop)
{
    GstElement* source = nullptr;
    IAsyncReader* reader = nullptr;
    bool bytes = false;
    {
        std::lock_guard lk(m_lock);
        if (m_source)
            source = GST_ELEMENT(gst_object_ref(m_source));
        if (m_readerPin && m_readerPin->Reader()) {
            reader = m_readerPin->Reader();
            reader->AddRef();
        }
        bytes = m_byteFormat;
    }
    if (!source) {
        if (reader)
            reader->Release();
        return VFW_E_WRONG_STATE;
    }
    gint64 position = 0;
    int64_t total = 0, available = 0;
    if (bytes) {
        if (!gst_element_query_position(source, GST_FORMAT_BYTES, &position))
            position = 0;
        if (reader)
            reader->Length(&total, &available);
    } else {
        GstElement* pipeline = Pipeline();
        if (pipeline) {
            if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position))
                position /= 100; // to 100 ns units
            gint64 duration = 0;
            if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration))
                total = duration / 100;
            gst_object_unref(pipeline);
        }
    }
    gst_object_unref(source);
    if (reader)
        reader->Release();
    if (current)
        *current = position;
    if (stop)
        *stop = total;
    return S_OK;
}

HRESULT CFilterGraph::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags)
{
    GstElement* source = nullptr;
    bool bytes = false;
    {
        std::lock_guard lk(m_lock);
        if (m_source)
            source = GST_ELEMENT(gst_object_ref(m_source));
        bytes = m_byteFormat;
    }
    if (!source)
        return VFW_E_WRONG_STATE;
    HRESULT hr = S_OK;
    if (bytes) {
        // A demuxer fed in push mode refuses byte seeks: they go to our reader element itself, which
        // restarts its reads at the new position.
        const bool setStart = current && currentFlags == AM_SEEKING_AbsolutePositioning && *current >= 0;
        const bool setStop = stop && stopFlags == AM_SEEKING_AbsolutePositioning && *stop > 0 &&
                             *stop < static_cast<int64_t>(0xFFFFFFFFu);
        GstEvent* seek = gst_event_new_seek(1.0, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH,
                                            setStart ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, setStart ? *current : 0,
                                            setStop ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, setStop ? *stop : -1);
        if (!gst_element_send_event(source, seek))
            hr = E_FAIL;
    } else if (current && currentFlags == AM_SEEKING_AbsolutePositioning) {
        GstElement* pipeline = Pipeline();
        if (!pipeline ||
            !gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                     std::max<int64_t>(0, *current) * 100))
            hr = E_FAIL;
        if (pipeline)
            gst_object_unref(pipeline);
    }
    gst_object_unref(source);
    return hr;
}

HRESULT CFilterGraph::get_CurrentPosition(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    *seconds = 0;
    GstElement* pipeline = Pipeline();
    if (!pipeline)
        return VFW_E_WRONG_STATE;
    gint64 position = 0;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position))
        *seconds = static_cast<double>(position) / kNsPerSecond;
    gst_object_unref(pipeline);
    return S_OK;
}

HRESULT CFilterGraph::put_CurrentPosition(double seconds)
{
    GstElement* pipeline = Pipeline();
    if (!pipeline)
        return VFW_E_WRONG_STATE;
    const gint64 ns = static_cast<gint64>(std::max(0.0, seconds) * kNsPerSecond);
    const bool ok = gst_element_seek_simple(
        pipeline, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), ns);
    gst_object_unref(pipeline);
    return ok ? S_OK : E_FAIL;
}

HRESULT CFilterGraph::GetEvent(long* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs)
{
    if (!code)
        return E_POINTER;
    *code = 0;
    if (param1)
        *param1 = 0;
    if (param2)
        *param2 = 0;
    GstBus* bus = nullptr;
    {
        std::lock_guard lk(m_lock);
        if (m_bus)
            bus = GST_BUS(gst_object_ref(m_bus));
    }
    if (!bus)
        return E_FAIL;
    GstMessage* message = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    if (!message)
        return E_FAIL;
    *code = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? EC_COMPLETE : EC_USERABORT;
    gst_message_unref(message);
    return S_OK;
}

HRESULT CFilterGraph::put_Owner(OAHWND owner)
{
    m_video->SetOwner(owner);
    return S_OK;
}

HRESULT CFilterGraph::put_WindowStyle(long)
{
    return S_OK;
}

HRESULT CFilterGraph::SetWindowPosition(long left, long top, long width, long height)
{
    m_video->SetPosition(
        QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height)));
    return S_OK;
}

HRESULT CFilterGraph::put_MessageDrain(OAHWND drain)
{
    m_video->SetDrain(drain);
    return S_OK;
}

HRESULT CFilterGraph::put_Visible(long visible)
{
    m_video->SetVisible(visible != OAFALSE);
    return S_OK;
}

HRESULT CFilterGraph::get_FullScreenMode(long* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = m_video->IsFullScreen() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT CFilterGraph::put_FullScreenMode(long mode)
{
    m_video->SetFullScreen(mode != OAFALSE);
    return S_OK;
}

void CFilterGraph::TearDown()
{
    GstElement* pipeline = nullptr;
    GstBus* bus = nullptr;
    {
        std::lock_guard lk(m_lock);
        pipeline = m_pipeline;
        bus = m_bus;
        m_pipeline = nullptr;
        m_source = nullptr;
        m_bus = nullptr;
    }
    if (pipeline) {
        // Stopping releases a read blocked in the reader element (its unlock flushes the reader).
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    if (bus)
        gst_object_unref(bus);
    m_video->Destroy();
    SetFilterStates(State_Stopped);
    CGraphReaderPin* readerPin = nullptr;
    IMemAllocator* allocator = nullptr;
    std::vector<Member> filters;
    {
        std::lock_guard lk(m_lock);
        readerPin = m_readerPin;
        allocator = m_allocator;
        m_readerPin = nullptr;
        m_allocator = nullptr;
        filters.swap(m_filters);
    }
    if (readerPin) {
        if (IPin* source = readerPin->Connector()) {
            source->AddRef();
            source->Disconnect();
            readerPin->Disconnect();
            source->Release();
        }
        readerPin->Release();
    }
    if (allocator) {
        allocator->Decommit();
        allocator->Release();
    }
    for (Member& m : filters) {
        m.filter->JoinFilterGraph(nullptr, nullptr);
        m.filter->Release();
    }
}
