#include "player/MpgStreamPlayer.h"

#include "player/MpgMemStream.h"
#include "player/MpgRingBuffer.h"
#include "player/MpgSourceFilter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace {

constexpr auto kRingRetry = std::chrono::milliseconds(10);
constexpr double kStepSeconds = 5.0;
constexpr uint32_t kEventWaitMs = 10;

// Seeks of all players in the process run one at a time. A seek that finds another running waits
// for it instead of being dropped, so an open's seek and a queued seek both take effect.
std::mutex g_seekGuard;

std::atomic<int> g_liveGraphs{0};

// The player whose open thread this is, if any.
thread_local const CMpgStreamPlayer* t_openThreadOf = nullptr;

struct ExtensionType
{
    const char* extension;
    const Guid* subtype;
};

constexpr ExtensionType kExtensions[] = {
    {"mpg", &MEDIASUBTYPE_MPEG1System},  {"mpa", &MEDIASUBTYPE_MPEG1Audio}, {"mpv", &MEDIASUBTYPE_MPEG1Video},
    {"dat", &MEDIASUBTYPE_MPEG1VideoCD}, {"avi", &MEDIASUBTYPE_Avi},        {"mov", &MEDIASUBTYPE_QTMovie},
    {"wav", &MEDIASUBTYPE_WAVE},         {"mp3", &MEDIASUBTYPE_MPEG1Audio},
};

bool SameLetters(const char* a, const char* b)
{
    for (int i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <class T> void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The initial media type: an MPEG-1 system stream read as fixed-size samples of one byte.
void InitStreamType(CMpgMediaType& type)
{
    type.Free();
    type.Init();
    type.majortype = MEDIATYPE_Stream;
    type.subtype = MEDIASUBTYPE_MPEG1System;
    type.bFixedSizeSamples = 1;
    type.bTemporalCompression = 0;
    type.lSampleSize = 1;
    type.formattype = GUID_NULL;
}

} // namespace

CMpgStreamPlayer::CMpgStreamPlayer()
{
    InitStreamType(m_mediaType);
    m_ring = std::make_unique<CMpgRingBuffer>();
    if (!m_ring->SetCapacity(kRingCapacity))
        m_ring.reset();
    m_head = std::make_unique<uint8_t[]>(kHeadSize);
    m_stream = std::make_unique<CMpgMemStream>(this);
    m_filter = new CMpgSourceFilter(m_stream.get(), &m_mediaType);
    m_filter->AddRef();
    m_commandThread = std::thread([this] { CommandThread(); });
}

CMpgStreamPlayer::~CMpgStreamPlayer()
{
    EndOpenThread();
    {
        std::lock_guard lk(m_commandLock);
        m_stopCommands = true;
    }
    m_commandWake.notify_all();
    if (m_commandThread.joinable())
        m_commandThread.join();
    CloseVideo();
    ReleaseAndClear(m_filter);
    m_stream.reset();
    m_ring.reset();
}

int CMpgStreamPlayer::LiveGraphs()
{
    return g_liveGraphs.load();
}

// ---- media type and head ----

void CMpgStreamPlayer::SetFileExt(const char* text)
{
    if (!text || std::strlen(text) >= kExtensionSize)
        return;
    std::strcpy(m_extension, text);
}

int CMpgStreamPlayer::SetMediaType(const char* text)
{
    InitStreamType(m_mediaType);
    m_shortHead.store(false);
    if (!text)
        return 0;
    const size_t n = std::strlen(text);
    if (n < 4 || text[n - 4] != '.')
        return 0;
    const char* letters = text + n - 3;
    for (const ExtensionType& e : kExtensions) {
        if (SameLetters(letters, e.extension)) {
            m_mediaType.subtype = *e.subtype;
            m_shortHead.store(*e.subtype != MEDIASUBTYPE_MPEG1System);
            return 1;
        }
    }
    return 0;
}

void CMpgStreamPlayer::SetHead(const unsigned char* data, int length)
{
    if (!data || length <= 0)
        return;
    std::memcpy(m_head.get(), data, static_cast<size_t>(std::min(length, kHeadSize)));
}

void CMpgStreamPlayer::SetMPEGHead(const unsigned char* data, int length)
{
    SetHead(data, length);
}

void CMpgStreamPlayer::SetOpenPos(int position)
{
    m_openPos.store(static_cast<uint32_t>(position));
}

// ---- the ring ----

void CMpgStreamPlayer::AddBuffer(const unsigned char* data, int length)
{
    if (m_ring)
        m_ring->Write(data, length);
}

void CMpgStreamPlayer::EmptyBuffer()
{
    if (m_ring)
        m_ring->Reset();
}

int CMpgStreamPlayer::WillFull()
{
    return m_ring && m_ring->Fill() >= 3 * (m_ring->Capacity() / 4) ? 1 : 0;
}

int CMpgStreamPlayer::WillEmpty()
{
    return m_ring && m_ring->Fill() <= m_ring->Capacity() / 4 ? 1 : 0;
}

int CMpgStreamPlayer::IsEmpty()
{
    return !m_ring || m_ring->IsEmpty() ? 1 : 0;
}

void CMpgStreamPlayer::GetMpegStream(void* buffer, unsigned long& length, unsigned long position)
{
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t limit = m_shortHead.load() ? kShortHeadLimit : kHeadSize;
    if (static_cast<uint64_t>(position) + length <= limit) {
        std::memcpy(out, m_head.get() + position, length);
        return;
    }
    const int32_t want = static_cast<int32_t>(std::min<unsigned long>(length, kRingCapacity));
    length = 0;
    if (!m_ring || want <= 0)
        return;
    // The position is not used: every read past the head takes the ring's next bytes.
    if (m_ring->Read(out, want) == want) {
        length = static_cast<unsigned long>(want);
        return;
    }
    // The write that brings the bytes ends the wait at once; the retry period bounds it, so that a
    // cleared read-wait flag, an abort or an interrupt ends it too.
    while (m_readWait.load() && !m_abort.load() && !m_stream->IsInterrupted()) {
        m_ring->WaitForFill(want, kRingRetry);
        if (m_ring->Read(out, want) == want) {
            length = static_cast<unsigned long>(want);
            return;
        }
    }
}

// ---- graph access ----

template <class T> T* CMpgStreamPlayer::Take(T* const& member)
{
    std::lock_guard lk(m_graphLock);
    if (member)
        member->AddRef();
    return member;
}

bool CMpgStreamPlayer::HasGraph()
{
    std::lock_guard lk(m_graphLock);
    return m_graph != nullptr;
}

// ---- open ----

int CMpgStreamPlayer::OpenVideo(const QRect& rectangle, QWidget* owner)
{
    {
        std::lock_guard lk(m_windowLock);
        if (owner)
            m_owner = owner;
        m_videoRect = rectangle;
    }
    std::lock_guard lk(m_openLock);
    if (m_openThread.joinable()) {
        m_abort.store(true);
        m_openThread.join();
        m_abort.store(false);
    }
    m_opening.store(true);
    m_openThread = std::thread([this] {
        t_openThreadOf = this;
        QRect rect;
        {
            std::lock_guard lk(m_windowLock);
            rect = m_videoRect;
        }
        OpenVideoDirect(rect, nullptr);
        m_opening.store(false);
    });
    return 1;
}

void CMpgStreamPlayer::EndOpenThread()
{
    std::lock_guard lk(m_openLock);
    if (m_openThread.joinable()) {
        m_abort.store(true);
        m_openThread.join();
        m_abort.store(false);
    }
}

int CMpgStreamPlayer::OpenVideoDirect(const QRect& rectangle, QWidget* owner)
{
    QWidget* useOwner = nullptr;
    QRect useRect;
    {
        std::lock_guard lk(m_windowLock);
        if (owner)
            m_owner = owner;
        m_videoRect = rectangle;
        useOwner = m_owner;
        useRect = m_videoRect;
    }
    CloseVideo();
    m_readWait.store(true);
    SetMediaType(m_extension);
    CoInitialize(nullptr);
    m_filter->SetMediaTypeRecord(m_mediaType);

    auto fail = [this] {
        ReleaseGraph();
        m_opened.store(false);
        return 0;
    };
    if (m_abort.load())
        return fail();
    IFilterGraph* graph = nullptr;
    HRESULT hr = SelectAndRender(m_filter, reinterpret_cast<void**>(&graph));
    if (FAILED(hr) || m_abort.load())
        return fail();
    // The open's own reference, so a close on another thread never frees the graph under it.
    graph = Take(m_graph);
    if (!graph)
        return fail();
    hr = PlayFileWait(graph, useOwner, useRect);
    graph->Release();
    if (FAILED(hr) || m_abort.load())
        return fail();
    SeekVideo(m_openPos.load());
    if (m_abort.load())
        return fail();
    PlayVideo();
    m_opened.store(true);
    return 1;
}

long CMpgStreamPlayer::SelectAndRender(void* sourceFilter, void** graphOut)
{
    auto* filter = static_cast<CMpgSourceFilter*>(sourceFilter);
    if (!filter || !graphOut)
        return E_POINTER;
    IFilterGraph* graph = nullptr;
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IFilterGraph, reinterpret_cast<void**>(&graph));
    if (FAILED(hr))
        return hr;
    ++g_liveGraphs;
    {
        std::lock_guard lk(m_graphLock);
        m_graph = graph;
    }
    *graphOut = graph;
    hr = graph->AddFilter(filter, nullptr);
    if (FAILED(hr))
        return hr;
    IGraphBuilder* builder = nullptr;
    hr = graph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder));
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard lk(m_graphLock);
        m_builder = builder;
    }
    return builder->Render(filter->GetPin(0));
}

long CMpgStreamPlayer::PlayFileWait(void* graphPtr, QWidget* owner, QRect rectangle)
{
    auto* graph = static_cast<IFilterGraph*>(graphPtr);
    if (!graph)
        return E_POINTER;
    IMediaControl* control = nullptr;
    HRESULT hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard lk(m_graphLock);
        m_control = control;
    }
    if (owner) {
        IVideoWindow* window = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
            {
                std::lock_guard lk(m_graphLock);
                m_videoWindow = window;
            }
            window->put_Owner(owner);
            window->put_WindowStyle(WS_CHILD);
            window->SetWindowPosition(rectangle.left(), rectangle.top(), rectangle.width(), rectangle.height());
            window->put_MessageDrain(owner);
        }
    }
    return hr;
}

// ---- play control ----

void CMpgStreamPlayer::PlayVideo()
{
    if (IMediaControl* control = Take(m_control)) {
        control->Run();
        control->Release();
    }
}

void CMpgStreamPlayer::ResumeVideo()
{
    PlayVideo();
}

void CMpgStreamPlayer::PauseVideo()
{
    if (IMediaControl* control = Take(m_control)) {
        control->Pause();
        control->Release();
    }
}

void CMpgStreamPlayer::Seek(unsigned long position)
{
    QueueSeek(position);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSeekSleepMs));
}

void CMpgStreamPlayer::QueueSeek(unsigned long position)
{
    QueueCommand(kCommandSeekPlay, static_cast<uint32_t>(position), true);
}

void CMpgStreamPlayer::SeekVideo(unsigned long position)
{
    std::lock_guard guard(g_seekGuard);
    IFilterGraph* graph = Take(m_graph);
    if (!graph)
        return;
    IMediaSeeking* seeking = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
        {
            std::lock_guard lk(m_graphLock);
            m_seeking = seeking;
            seeking->AddRef();
        }
        seeking->SetTimeFormat(TIME_FORMAT_BYTE);
        int64_t current = 0, stop = 0;
        seeking->GetPositions(&current, &stop);
        int64_t target = static_cast<int64_t>(position);
        seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
        {
            std::lock_guard lk(m_graphLock);
            ReleaseAndClear(m_seeking);
        }
        seeking->Release();
        PauseVideo();
    }
    graph->Release();
}

void CMpgStreamPlayer::TreateCommand(const void* packet, unsigned long length)
{
    // An empty packet carries no code.
    if (!packet || length == 0)
        return;
    const int32_t code = static_cast<int8_t>(*static_cast<const uint8_t*>(packet));
    QueueCommand(code, 0, false);
}

void CMpgStreamPlayer::QueueCommand(int32_t code, uint32_t position, bool setPosition)
{
    {
        std::lock_guard lk(m_commandLock);
        m_command = code;
        if (setPosition)
            m_seekPos = position;
    }
    m_commandWake.notify_all();
}

void CMpgStreamPlayer::CommandThread()
{
    for (;;) {
        int32_t code = kCommandNone;
        uint32_t position = 0;
        {
            std::unique_lock lk(m_commandLock);
            m_commandWake.wait(lk, [this] { return m_stopCommands || m_command != kCommandNone; });
            if (m_stopCommands)
                return;
            code = m_command;
            position = m_seekPos;
            m_command = kCommandNone;
        }
        CarryOut(code, position);
    }
}

void CMpgStreamPlayer::CarryOut(int32_t code, uint32_t position)
{
    switch (code) {
    case kCommandPause:
        PauseVideo();
        break;
    case kCommandPlay:
        PlayVideo();
        break;
    case kCommandStop:
        if (IMediaControl* control = Take(m_control)) {
            control->Stop();
            control->Release();
        }
        break;
    case kCommandSeekPlay:
        if (HasGraph()) {
            SeekVideo(position);
            PlayVideo();
        }
        break;
    case kCommandClose:
        CloseVideo();
        break;
    default:
        break;
    }
}

void CMpgStreamPlayer::StopVideo()
{
    if (!HasGraph())
        return;
    Seek(0);
    PauseVideo();
    EmptyBuffer();
}

// ---- close ----

void CMpgStreamPlayer::ReleaseGraph()
{
    IFilterGraph* graph = nullptr;
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IVideoWindow* window = nullptr;
    IMediaSeeking* seeking = nullptr;
    {
        std::lock_guard lk(m_graphLock);
        std::swap(graph, m_graph);
        std::swap(builder, m_builder);
        std::swap(control, m_control);
        std::swap(window, m_videoWindow);
        std::swap(seeking, m_seeking);
    }
    // Outside the lock: the last release stops the graph and waits for its threads.
    ReleaseAndClear(seeking);
    if (graph)
        --g_liveGraphs;
    ReleaseAndClear(graph);
    if (control) {
        control->Stop();
        control->Release();
    }
    if (window) {
        long mode = OAFALSE;
        window->get_FullScreenMode(&mode);
        if (mode != OAFALSE)
            window->put_FullScreenMode(OAFALSE);
        window->put_Visible(OAFALSE);
        window->put_Owner(nullptr);
        window->Release();
    }
    ReleaseAndClear(builder);
}

void CMpgStreamPlayer::CloseVideo()
{
    // A close while an open runs on another thread ends that open first, so the close is not lost.
    if (t_openThreadOf != this)
        EndOpenThread();
    if (!m_opened.load())
        return;
    m_readWait.store(false);
    {
        std::lock_guard lk(m_commandLock);
        m_seekPos = 0;
    }
    m_openPos.store(kDefaultOpenPos);
    ReleaseGraph();
    m_opened.store(false);
}

// ---- window ----

void CMpgStreamPlayer::FullScreenVideo(int full)
{
    m_readWait.store(false);
    if (IVideoWindow* window = Take(m_videoWindow)) {
        long mode = OAFALSE;
        window->get_FullScreenMode(&mode);
        const bool on = mode != OAFALSE;
        if (on != (full != 0)) {
            window->put_FullScreenMode(full ? OATRUE : OAFALSE);
            if (!full && HasGraph()) {
                QWidget* owner = nullptr;
                QRect rect;
                {
                    std::lock_guard lk(m_windowLock);
                    owner = m_owner;
                    rect = m_videoRect;
                }
                window->put_Visible(OAFALSE);
                window->put_Visible(OATRUE);
                window->put_Owner(owner);
                window->put_WindowStyle(WS_CHILD);
                window->SetWindowPosition(0, 0, 0, 0);
                window->SetWindowPosition(rect.left(), rect.top(), rect.width(), rect.height());
            }
        }
        window->Release();
    }
    m_readWait.store(true);
}

int CMpgStreamPlayer::IsFullScreen()
{
    IVideoWindow* window = Take(m_videoWindow);
    if (!window)
        return 0;
    long mode = OAFALSE;
    const HRESULT hr = window->get_FullScreenMode(&mode);
    window->Release();
    return SUCCEEDED(hr) && mode == OATRUE ? 1 : 0;
}

void CMpgStreamPlayer::OnSize(const QRect& rectangle)
{
    if (IVideoWindow* window = Take(m_videoWindow)) {
        window->SetWindowPosition(rectangle.left(), rectangle.top(), rectangle.width(), rectangle.height());
        window->Release();
    }
}

void CMpgStreamPlayer::ForwardVideo()
{
    IFilterGraph* graph = Take(m_graph);
    if (!graph)
        return;
    IMediaPosition* position = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)))) {
        double now = 0;
        position->get_CurrentPosition(&now);
        position->put_CurrentPosition(now + kStepSeconds);
        position->Release();
    }
    graph->Release();
}

void CMpgStreamPlayer::BackwardVideo()
{
    IFilterGraph* graph = Take(m_graph);
    if (!graph)
        return;
    IMediaPosition* position = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)))) {
        double now = 0;
        position->get_CurrentPosition(&now);
        position->put_CurrentPosition(std::max(0.0, now - kStepSeconds));
        position->Release();
    }
    graph->Release();
}

int CMpgStreamPlayer::IsEnd()
{
    IFilterGraph* graph = Take(m_graph);
    if (!graph)
        return 0;
    int end = 0;
    IMediaEvent* events = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)))) {
        long code = 0;
        intptr_t p1 = 0, p2 = 0;
        if (SUCCEEDED(events->GetEvent(&code, &p1, &p2, kEventWaitMs)) && (code == EC_COMPLETE || code == EC_USERABORT))
            end = 1;
        events->Release();
    }
    graph->Release();
    return end;
}

int CMpgStreamPlayer::SetDualMode(int mode)
{
    IFilterGraph* graph = Take(m_graph);
    if (!graph)
        return 0;
    const uint32_t dual = mode == 0   ? AM_MPEG_AUDIO_DUAL_MERGE
                          : mode == 2 ? AM_MPEG_AUDIO_DUAL_RIGHT
                                      : AM_MPEG_AUDIO_DUAL_LEFT;
    int took = 0;
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(graph->FindFilterByName(L"MPEG Audio Decoder", &filter)) && filter) {
        IMpegAudioDecoder* decoder = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_IMpegAudioDecoder, reinterpret_cast<void**>(&decoder)))) {
            took = SUCCEEDED(decoder->put_DualMode(dual)) ? 1 : 0;
            decoder->Release();
        }
        filter->Release();
    }
    graph->Release();
    return took;
}
