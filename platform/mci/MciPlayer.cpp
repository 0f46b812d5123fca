#include "platform/mci/MciPlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace mci {

namespace {

// playbin's flags: which streams it plays.
constexpr guint kPlayVideo = 1u << 0;
constexpr guint kPlayAudio = 1u << 1;
constexpr guint kPlaySoftVolume = 1u << 4;

constexpr size_t kCdxaReadChunk = 16 * kCdxaSectorPayload;

bool InitGStreamer()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = gst_init_check(nullptr, nullptr, nullptr) != FALSE; });
    return ok;
}

uint32_t LoadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The sound server's sink when a server answers, else a sink that only keeps the clock.
GstElement* MakeAudioSink(std::string& name)
{
    if (GstElement* pulse = gst_element_factory_make("pulsesink", nullptr)) {
        // Reaching READY means the sink is connected to a server.
        if (gst_element_set_state(pulse, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS) {
            gst_element_set_state(pulse, GST_STATE_NULL);
            name = "pulsesink";
            return pulse;
        }
        gst_element_set_state(pulse, GST_STATE_NULL);
        gst_object_unref(pulse);
    }
    GstElement* fake = gst_element_factory_make("fakesink", nullptr);
    if (fake)
        g_object_set(fake, "sync", TRUE, nullptr);
    name = "fakesink";
    return fake;
}

} // namespace

bool ReadCdxaLayout(const uint8_t* head, size_t length, uint64_t fileSize, CdxaLayout& out)
{
    if (length < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "CDXA", 4) != 0)
        return false;
    size_t at = 12;
    while (at + 8 <= length) {
        const uint32_t size = LoadLe32(head + at + 4);
        if (std::memcmp(head + at, "data", 4) == 0) {
            out.dataOffset = at + 8;
            const uint64_t available = fileSize > out.dataOffset ? fileSize - out.dataOffset : 0;
            out.sectors = std::min<uint64_t>(size, available) / kCdxaSectorSize;
            return out.sectors > 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// The playbin and, for a video-CD file, the reader that hands the MPEG stream inside its sectors to
// the player's source.
struct CMciPlayer::Impl
{
    CMciPlayer* owner = nullptr;
    GstElement* pipeline = nullptr;

    // Video-CD reading, on the source's streaming thread.
    std::mutex cdxaMutex;
    std::ifstream cdxaFile;
    CdxaLayout cdxa;
    uint64_t cdxaOffset = 0; // in stream bytes

    uint64_t CdxaStreamSize() const { return cdxa.sectors * kCdxaSectorPayload; }

    static void OnSourceSetup(GstElement*, GstElement* source, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        if (!GST_IS_APP_SRC(source))
            return;
        GstAppSrc* src = GST_APP_SRC(source);
        gst_app_src_set_stream_type(src, GST_APP_STREAM_TYPE_SEEKABLE);
        gst_app_src_set_size(src, static_cast<gint64>(self->CdxaStreamSize()));
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = &Impl::OnNeedData;
        callbacks.seek_data = &Impl::OnSeekData;
        gst_app_src_set_callbacks(src, &callbacks, self, nullptr);
    }

    static void OnNeedData(GstAppSrc* src, guint, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->cdxaMutex);
        const uint64_t total = self->CdxaStreamSize();
        if (self->cdxaOffset >= total) {
            gst_app_src_end_of_stream(src);
            return;
        }
        std::vector<uint8_t> out;
        out.reserve(kCdxaReadChunk);
        while (out.size() < kCdxaReadChunk && self->cdxaOffset < total) {
            const uint64_t sector = self->cdxaOffset / kCdxaSectorPayload;
            const uint64_t within = self->cdxaOffset % kCdxaSectorPayload;
            const size_t n = static_cast<size_t>(kCdxaSectorPayload - within);
            const uint64_t at = self->cdxa.dataOffset + sector * kCdxaSectorSize + kCdxaSectorHeader + within;
            const size_t old = out.size();
            out.resize(old + n);
            self->cdxaFile.clear();
            self->cdxaFile.seekg(static_cast<std::streamoff>(at));
            self->cdxaFile.read(reinterpret_cast<char*>(out.data() + old), static_cast<std::streamsize>(n));
            if (self->cdxaFile.gcount() != static_cast<std::streamsize>(n)) {
                out.resize(old + static_cast<size_t>(std::max<std::streamsize>(0, self->cdxaFile.gcount())));
                self->cdxaOffset = total;
                break;
            }
            self->cdxaOffset += n;
        }
        if (out.empty()) {
            gst_app_src_end_of_stream(src);
            return;
        }
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, out.size(), nullptr);
        gst_buffer_fill(buffer, 0, out.data(), out.size());
        gst_app_src_push_buffer(src, buffer);
    }

    static gboolean OnSeekData(GstAppSrc*, guint64 offset, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->cdxaMutex);
        if (offset > self->CdxaStreamSize())
            return FALSE;
        self->cdxaOffset = offset;
        return TRUE;
    }

    static GstFlowReturn OnNewSample(GstAppSink* sink, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        int width = 0;
        int height = 0;
        GstMapInfo map;
        if (s && buffer && gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) &&
            width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            auto frame = std::make_shared<VideoFrame>();
            frame->width = width;
            frame->height = height;
            frame->stride = width * 4;
            const size_t bytes = static_cast<size_t>(frame->stride) * static_cast<size_t>(height);
            if (map.size >= bytes) {
                frame->bgrx.assign(map.data, map.data + bytes);
                if (self->owner->m_onFrame)
                    self->owner->m_onFrame(std::move(frame));
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // Streaming threads post here; only the end of a play and errors are passed on.
    static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            if (self->owner->m_onEnd)
                self->owner->m_onEnd(true);
            break;
        case GST_MESSAGE_ERROR:
            // Errors while opening are read from the bus by Open itself.
            if (self->owner->m_onEnd && self->playing)
                self->owner->m_onEnd(false);
            return GST_BUS_PASS;
        default:
            break;
        }
        return GST_BUS_PASS;
    }

    std::atomic<bool> playing{false};
};

CMciPlayer::CMciPlayer() = default;

CMciPlayer::~CMciPlayer()
{
    Close();
}

bool CMciPlayer::IsOpen() const
{
    return m_impl && m_impl->pipeline;
}

void CMciPlayer::Close()
{
    if (!m_impl)
        return;
    if (m_impl->pipeline) {
        m_impl->playing = false;
        // Joins the streaming threads: no callback runs once this returns.
        gst_element_set_state(m_impl->pipeline, GST_STATE_NULL);
        if (GstBus* bus = gst_element_get_bus(m_impl->pipeline)) {
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        gst_object_unref(m_impl->pipeline);
    }
    m_impl.reset();
    m_durationNs = 0;
    m_frameRate = 0;
    m_videoWidth = 0;
    m_videoHeight = 0;
}

uint32_t CMciPlayer::Open(const std::string& path, bool video, int timeoutMs)
{
    Close();
    m_errorText.clear();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        m_errorText = "The specified file was not found.";
        return kErrorFileNotFound;
    }
    if (!InitGStreamer()) {
        m_errorText = "The media framework could not be started.";
        return kErrorNoDevice;
    }
    auto impl = std::make_unique<Impl>();
    impl->owner = this;
    impl->pipeline = gst_element_factory_make("playbin", nullptr);
    if (!impl->pipeline) {
        m_errorText = "The media framework could not be started.";
        return kErrorNoDevice;
    }

    // A video-CD file holds its MPEG stream inside CD sectors: the player reads it unwrapped.
    bool cdxa = false;
    {
        std::ifstream file(path, std::ios::binary);
        uint8_t head[512] = {};
        file.read(reinterpret_cast<char*>(head), sizeof head);
        const uint64_t size = std::filesystem::file_size(path, ec);
        if (!ec &&
            ReadCdxaLayout(head, static_cast<size_t>(std::max<std::streamsize>(0, file.gcount())), size, impl->cdxa)) {
            impl->cdxaFile.open(path, std::ios::binary);
            cdxa = impl->cdxaFile.is_open();
        }
    }
    if (cdxa) {
        g_object_set(impl->pipeline, "uri", "appsrc://", nullptr);
        g_signal_connect(impl->pipeline, "source-setup", G_CALLBACK(&Impl::OnSourceSetup), impl.get());
    } else {
        gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
        if (!uri) {
            m_errorText = "The specified file was not found.";
            gst_object_unref(impl->pipeline);
            return kErrorFileNotFound;
        }
        g_object_set(impl->pipeline, "uri", uri, nullptr);
        g_free(uri);
    }

    g_object_set(impl->pipeline, "flags", (video ? kPlayVideo : 0u) | kPlayAudio | kPlaySoftVolume, nullptr);
    if (GstElement* audio = MakeAudioSink(m_audioSink))
        g_object_set(impl->pipeline, "audio-sink", audio, nullptr);
    if (video) {
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (sink) {
            GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
            gst_app_sink_set_caps(GST_APP_SINK(sink), caps);
            gst_caps_unref(caps);
            g_object_set(sink, "sync", TRUE, "max-buffers", 2, "drop", TRUE, nullptr);
            GstAppSinkCallbacks callbacks{};
            callbacks.new_sample = &Impl::OnNewSample;
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, impl.get(), nullptr);
            g_object_set(impl->pipeline, "video-sink", sink, nullptr);
        }
    }
    GstBus* bus = gst_element_get_bus(impl->pipeline);
    gst_bus_set_sync_handler(bus, &Impl::OnBusMessage, impl.get(), nullptr);

    // Preroll: the file is read and its streams known, as an opened device is.
    GstStateChangeReturn result = gst_element_set_state(impl->pipeline, GST_STATE_PAUSED);
    if (result != GST_STATE_CHANGE_FAILURE)
        result = gst_element_get_state(impl->pipeline, nullptr, nullptr, GstClockTime(timeoutMs) * GST_MSECOND);
    if (result == GST_STATE_CHANGE_FAILURE || result == GST_STATE_CHANGE_ASYNC) {
        m_errorText = "The specified file cannot be played on the specified MCI device.";
        if (GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* err = nullptr;
            gst_message_parse_error(error, &err, nullptr);
            if (err && err->message)
                m_errorText += std::string(" ") + err->message;
            g_clear_error(&err);
            gst_message_unref(error);
        }
        gst_element_set_state(impl->pipeline, GST_STATE_NULL);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(impl->pipeline);
        return kErrorCannotPlay;
    }
    gst_object_unref(bus);

    gint64 duration = 0;
    if (gst_element_query_duration(impl->pipeline, GST_FORMAT_TIME, &duration) && duration > 0)
        m_durationNs = static_cast<uint64_t>(duration);
    if (video) {
        GstPad* pad = nullptr;
        g_signal_emit_by_name(impl->pipeline, "get-video-pad", 0, &pad);
        if (pad) {
            if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
                const GstStructure* s = gst_caps_get_structure(caps, 0);
                int num = 0;
                int den = 1;
                if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
                    m_frameRate = double(num) / double(den);
                gst_structure_get_int(s, "width", &m_videoWidth);
                gst_structure_get_int(s, "height", &m_videoHeight);
                gst_caps_unref(caps);
            }
            gst_object_unref(pad);
        }
    }
    m_impl = std::move(impl);
    return kErrorNone;
}

bool CMciPlayer::Play(uint64_t fromNs, uint64_t toNs)
{
    if (!IsOpen())
        return false;
    const bool toEnd = m_durationNs == 0 || toNs >= m_durationNs;
    const gboolean seeked = gst_element_seek(
        m_impl->pipeline, 1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        GST_SEEK_TYPE_SET, static_cast<gint64>(fromNs), toEnd ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
        toEnd ? GST_CLOCK_TIME_NONE : static_cast<gint64>(toNs));
    if (!seeked && fromNs != 0)
        return false;
    m_impl->playing = true;
    return gst_element_set_state(m_impl->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void CMciPlayer::Stop()
{
    if (!IsOpen())
        return;
    m_impl->playing = false;
    gst_element_set_state(m_impl->pipeline, GST_STATE_PAUSED);
}

uint64_t CMciPlayer::PositionNs() const
{
    gint64 position = 0;
    if (IsOpen() && gst_element_query_position(m_impl->pipeline, GST_FORMAT_TIME, &position) && position > 0)
        return static_cast<uint64_t>(position);
    return 0;
}

} // namespace mci
