#pragma once

#include "platform/mediagraph/MediaGraph.h"
#include "player/MpgMediaType.h"

#include <QRect>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CMpgMemStream;
class CMpgRingBuffer;
class CMpgSourceFilter;

// Plays a movie or sound stream that its caller feeds in pieces: the first bytes into the head
// area, the rest through the ring. OpenVideo builds the media graph on an open thread and returns at
// once; play, pause, seek, full screen and close are safe before, during and after an open. Video
// goes into a child window of the owner at the given rectangle, or full screen.
//
// Threads: the caller's (every member), the open thread, the command thread (queued commands), and
// the graph's, which read the stream through GetMpegStream. The graph's interfaces are guarded by
// one lock that is never held across a call into the graph; a read waiting for ring data gives up
// when the read-wait flag goes off, an abort is asked or the reader is flushed.
class CMpgStreamPlayer
{
public:
    static constexpr int32_t kRingCapacity = 2097152;
    static constexpr int32_t kHeadSize = 0x18000;
    static constexpr int32_t kShortHeadLimit = 1024;
    static constexpr uint32_t kDefaultOpenPos = 0x10000;
    static constexpr size_t kExtensionSize = 128;
    static constexpr int kSeekSleepMs = 300;
    // Command codes of the command slot.
    static constexpr int32_t kCommandNone = -1;
    static constexpr int32_t kCommandPause = 2;
    static constexpr int32_t kCommandPlay = 3;
    static constexpr int32_t kCommandStop = 4;
    static constexpr int32_t kCommandNothing = 5;
    static constexpr int32_t kCommandSeekPlay = 6;
    static constexpr int32_t kCommandClose = 7;

    CMpgStreamPlayer();
    ~CMpgStreamPlayer();
    CMpgStreamPlayer(const CMpgStreamPlayer&) = delete;
    CMpgStreamPlayer& operator=(const CMpgStreamPlayer&) = delete;

    void SetFileExt(const char* text);
    int SetMediaType(const char* text);
    void SetHead(const unsigned char* data, int length);
    void SetMPEGHead(const unsigned char* data, int length);
    void SetOpenPos(int position);

    void AddBuffer(const unsigned char* data, int length);
    void EmptyBuffer();
    int WillFull();
    int WillEmpty();
    int IsEmpty();
    // One read of the memory stream; length comes back as the bytes delivered (0 when none came).
    void GetMpegStream(void* buffer, unsigned long& length, unsigned long position);

    int OpenVideo(const QRect& rectangle, QWidget* owner);
    int OpenVideoDirect(const QRect& rectangle, QWidget* owner);
    long SelectAndRender(void* sourceFilter, void** graphOut);
    long PlayFileWait(void* graph, QWidget* owner, QRect rectangle);

    void PlayVideo();
    void ResumeVideo();
    void PauseVideo();
    // Hands a seek and play to the command thread and waits kSeekSleepMs for it to be carried out.
    void Seek(unsigned long position);
    // The same seek and play without the wait, for a caller that must not block (the thread that
    // receives the stream): a seek the command thread has not yet taken gives way to a newer one.
    void QueueSeek(unsigned long position);
    void SeekVideo(unsigned long position);
    void TreateCommand(const void* packet, unsigned long length);
    void StopVideo();
    void CloseVideo();
    void FullScreenVideo(int full);
    int IsFullScreen();
    void OnSize(const QRect& rectangle);
    void ForwardVideo();
    void BackwardVideo();
    int IsEnd();
    int SetDualMode(int mode);

    // State the tests read back.
    bool IsOpened() const { return m_opened.load(); }
    bool IsReadWaitOn() const { return m_readWait.load(); }
    uint32_t OpenPos() const { return m_openPos.load(); }
    const char* FileExt() const { return m_extension; }
    const CMpgMediaType& MediaTypeRecord() const { return m_mediaType; }
    const uint8_t* HeadArea() const { return m_head.get(); }
    CMpgRingBuffer* Ring() const { return m_ring.get(); }
    CMpgSourceFilter* SourceFilter() const { return m_filter; }
    // True while an open thread runs.
    bool IsOpening() const { return m_opening.load(); }
    // Number of media graphs that exist in the process (tests).
    static int LiveGraphs();

private:
    void QueueCommand(int32_t code, uint32_t position, bool setPosition);
    void CommandThread();
    void CarryOut(int32_t code, uint32_t position);
    void EndOpenThread();
    // Takes a reference on one of the graph's interfaces under the lock; nullptr while none.
    template <class T> T* Take(T* const& member);
    bool HasGraph();
    void ReleaseGraph();

    // Command slot: the code, its position and the stop are set and read under m_commandLock, and
    // the command thread waits on m_commandWake for a code or the stop, so neither can be missed.
    std::mutex m_commandLock;
    std::condition_variable m_commandWake;
    int32_t m_command = kCommandNone;
    uint32_t m_seekPos = 0;
    bool m_stopCommands = false;
    std::thread m_commandThread;

    // Open thread.
    std::mutex m_openLock; // serialises starting and ending the open thread
    std::thread m_openThread;
    std::atomic<bool> m_opening{false};
    std::atomic<bool> m_abort{false};

    // Graph objects, guarded by m_graphLock.
    std::mutex m_graphLock;
    IFilterGraph* m_graph = nullptr;
    IGraphBuilder* m_builder = nullptr;
    IMediaControl* m_control = nullptr;
    IVideoWindow* m_videoWindow = nullptr;
    IMediaSeeking* m_seeking = nullptr;

    std::unique_ptr<CMpgMemStream> m_stream;
    CMpgSourceFilter* m_filter = nullptr; // the player's own reference
    std::unique_ptr<CMpgRingBuffer> m_ring;
    std::unique_ptr<uint8_t[]> m_head;
    CMpgMediaType m_mediaType;
    std::atomic<bool> m_shortHead{false}; // the head limit is 1,024 bytes (not an MPEG-1 system stream)
    char m_extension[kExtensionSize] = ".mpg";

    std::mutex m_windowLock;    // owner and rectangle
    QWidget* m_owner = nullptr; // borrowed: the caller closes the player before the window goes
    QRect m_videoRect;
    std::atomic<uint32_t> m_openPos{kDefaultOpenPos};
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_readWait{true};
};
