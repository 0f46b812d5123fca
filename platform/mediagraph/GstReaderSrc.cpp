#include "platform/mediagraph/GstReaderSrc.h"

#include <gst/base/gstbasesrc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr REFERENCE_TIME kUnitsPerByte = 10000000; // byte positions travel as sample times
constexpr auto kRetryPause = std::chrono::milliseconds(10);

struct OrvReaderSrc
{
    GstBaseSrc parent;
    IAsyncReader* reader;
    IMemAllocator* allocator;
    std::atomic<bool>* flushing;
};

struct OrvReaderSrcClass
{
    GstBaseSrcClass parent;
};

G_DEFINE_TYPE(OrvReaderSrc, orv_reader_src, GST_TYPE_BASE_SRC)

OrvReaderSrc* Self(gpointer p)
{
    return reinterpret_cast<OrvReaderSrc*>(p);
}

void ReleaseSample(gpointer data)
{
    static_cast<IMediaSample*>(data)->Release();
}

gboolean Start(GstBaseSrc*)
{
    return TRUE;
}

gboolean Stop(GstBaseSrc*)
{
    return TRUE;
}

gboolean IsSeekable(GstBaseSrc*)
{
    return TRUE;
}

gboolean GetSize(GstBaseSrc* src, guint64* size)
{
    int64_t total = 0, available = 0;
    if (FAILED(Self(src)->reader->Length(&total, &available)) || total <= 0)
        return FALSE;
    *size = static_cast<guint64>(total);
    return TRUE;
}

// Push mode only: in pull mode a demuxer reads the end of the stream first, and every such read
// would take bytes of the ring meant for playing.
gboolean Query(GstBaseSrc* src, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_SCHEDULING) {
        gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
        gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(orv_reader_src_parent_class)->query(src, query);
}

gboolean Unlock(GstBaseSrc* src)
{
    Self(src)->flushing->store(true);
    Self(src)->reader->BeginFlush();
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* src)
{
    Self(src)->flushing->store(false);
    Self(src)->reader->EndFlush();
    return TRUE;
}

GstFlowReturn Create(GstBaseSrc* base, guint64 offset, guint size, GstBuffer** out)
{
    OrvReaderSrc* src = Self(base);
    for (;;) {
        if (src->flushing->load())
            return GST_FLOW_FLUSHING;
        IMediaSample* sample = nullptr;
        HRESULT hr = src->allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT);
        if (hr == VFW_E_TIMEOUT) {
            // Every sample is still downstream; one comes back as soon as a buffer is let go.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (FAILED(hr) || !sample)
            return GST_FLOW_FLUSHING;
        const int32_t length =
            std::min<int32_t>(static_cast<int32_t>(std::min<guint>(size, 1u << 30)), sample->GetSize());
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(offset) * kUnitsPerByte;
        REFERENCE_TIME stop = start + static_cast<REFERENCE_TIME>(length) * kUnitsPerByte;
        sample->SetTime(&start, &stop);
        // Read at once on this streaming thread: a queued request would only hand the same read to
        // the reader's worker thread and wait for it.
        hr = src->reader->SyncReadAligned(sample);
        if (FAILED(hr)) {
            sample->Release();
            if (src->flushing->load() || hr == VFW_E_WRONG_STATE)
                return GST_FLOW_FLUSHING;
            return GST_FLOW_ERROR;
        }
        const int32_t got = sample->GetActualDataLength();
        bool whole = hr == S_OK;
        if (hr == S_FALSE) {
            // Short: whole only at the end of the stream.
            int64_t total = 0, available = 0;
            src->reader->Length(&total, &available);
            whole = static_cast<int64_t>(offset) + got == total;
        }
        if (whole && got > 0) {
            uint8_t* data = nullptr;
            sample->GetPointer(&data);
            GstBuffer* buffer =
                gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, data, static_cast<gsize>(sample->GetSize()), 0,
                                            static_cast<gsize>(got), sample, ReleaseSample);
            GST_BUFFER_OFFSET(buffer) = offset;
            GST_BUFFER_OFFSET_END(buffer) = offset + static_cast<guint64>(got);
            if (sample->IsDiscontinuity() == S_OK)
                GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
            *out = buffer;
            return GST_FLOW_OK;
        }
        sample->Release();
        if (src->flushing->load())
            return GST_FLOW_FLUSHING;
        // Nothing came (no data while reads did not wait): ask again shortly, never push stale bytes.
        std::this_thread::sleep_for(kRetryPause);
    }
}

void Finalize(GObject* object)
{
    OrvReaderSrc* src = Self(object);
    if (src->reader)
        src->reader->Release();
    if (src->allocator)
        src->allocator->Release();
    delete src->flushing;
    G_OBJECT_CLASS(orv_reader_src_parent_class)->finalize(object);
}

void orv_reader_src_class_init(OrvReaderSrcClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    object->finalize = Finalize;
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Stream player reader", "Source",
                                          "Reads a source filter's asynchronous reader", "Orvanta");
    base->start = Start;
    base->stop = Stop;
    base->is_seekable = IsSeekable;
    base->get_size = GetSize;
    base->query = Query;
    base->unlock = Unlock;
    base->unlock_stop = UnlockStop;
    base->create = Create;
}

void orv_reader_src_init(OrvReaderSrc* src)
{
    src->reader = nullptr;
    src->allocator = nullptr;
    src->flushing = new std::atomic<bool>(false);
    gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_BYTES);
}

} // namespace

GstElement* CreateReaderSrc(IAsyncReader* reader, IMemAllocator* allocator, guint blockSize)
{
    auto* element = static_cast<GstElement*>(g_object_new(orv_reader_src_get_type(), nullptr));
    OrvReaderSrc* src = Self(element);
    reader->AddRef();
    allocator->AddRef();
    src->reader = reader;
    src->allocator = allocator;
    gst_base_src_set_blocksize(GST_BASE_SRC(element), blockSize);
    return element;
}
