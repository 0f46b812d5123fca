#pragma once

#include "platform/mediagraph/MediaGraph.h"
#include "platform/mediagraph/VideoOutput.h"

#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CGraphReaderPin;
class CMpegAudioDecoderFilter;

// The filter graph on GStreamer. Render connects a source filter's output pin to the graph's own
// reader pin (which asks it for its asynchronous reader and allocator) and builds the pipeline:
// our reader element, a decoder bin, video to an appsink that feeds the video window, sound through
// the dual-channel and volume stage to the sound server or a null sink. One lock guards the pipeline
// pointers; it is never held while a state change may wait for a blocked read.
constexpr uint32_t kDualModeNone = 0xFFFFFFFFu;

class CFilterGraph final : public IGraphBuilder,
                           public IMediaControl,
                           public IMediaSeeking,
                           public IMediaPosition,
                           public IMediaEvent,
                           public IVideoWindow
{
public:
    CFilterGraph();

    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IFilterGraph / IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT FindFilterByName(const wchar_t* name, IBaseFilter** filter) override;
    HRESULT Render(IPin* pin) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;

    // IMediaSeeking
    HRESULT SetTimeFormat(const Guid& format) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;

    // IMediaPosition
    HRESULT get_CurrentPosition(double* seconds) override;
    HRESULT put_CurrentPosition(double seconds) override;

    // IMediaEvent
    HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs) override;

    // IVideoWindow
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT SetWindowPosition(long left, long top, long width, long height) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT put_Visible(long visible) override;
    HRESULT get_FullScreenMode(long* mode) override;
    HRESULT put_FullScreenMode(long mode) override;

    // Streaming threads of the pipeline.
    void OnPadAdded(GstPad* pad);
    void OnElementAdded(GstElement* element);
    void OnVideoSample(GstSample* sample);
    // change: the samples are rewritten, and buffer was made writable for it.
    void OnAudioBuffer(GstBuffer* buffer, bool change);
    // The volume or the channel mode asks for the samples to be rewritten.
    bool ChangesAudio() const;
    uint32_t DualMode() const { return m_dualMode.load(); }
    void SetDualMode(uint32_t mode) { m_dualMode.store(mode); }

private:
    ~CFilterGraph();
    bool BuildPipeline(IAsyncReader* reader, IMemAllocator* allocator, const AM_MEDIA_TYPE& type);
    void TearDown();
    GstElement* Pipeline();
    HRESULT SetFilterStates(FILTER_STATE state);
    HRESULT ChangeState(GstState state);

    std::atomic<uint32_t> m_refs{1};
    std::mutex m_lock; // guards the members below but the atomics
    struct Member
    {
        IBaseFilter* filter;
        std::wstring name;
    };
    std::vector<Member> m_filters;
    unsigned m_nameCounter = 0;
    CGraphReaderPin* m_readerPin = nullptr;
    IMemAllocator* m_allocator = nullptr;
    GstElement* m_pipeline = nullptr;
    GstElement* m_source = nullptr;
    GstBus* m_bus = nullptr;
    CMpegAudioDecoderFilter* m_audioDecoder = nullptr;
    bool m_byteFormat = false;
    std::shared_ptr<CVideoOutput> m_video;
    // Stereo passes as it is until a dual-channel mode is chosen.
    std::atomic<uint32_t> m_dualMode{kDualModeNone};
    std::atomic<bool> m_hasMpegAudio{false};
};
