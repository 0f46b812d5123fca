#pragma once

#include "core/services/MediaServices.h"
#include "media/ScreenPayload.h"
#include "platform/blockcodec/BlockCodec.h"
#include "platform/capture/GetMotionScreen.h"
#include "platform/framework/Event.h"
#include "platform/framework/WorkerThread.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CClientEnv;
class ICourseChunkWriter;

// The paths a screen cast leaves by. The real one is the network object's screen links, UDP socket
// and class multicast socket; tests give their own. Every call may come from any sender thread.
class IScreenTransport
{
public:
    virtual ~IScreenTransport() = default;
    // Screen link index 0 or 1; host in dotted form, port a host-order number.
    virtual bool ConnectLink(int index, const std::string& host, uint16_t port) = 0;
    virtual bool IsLinkConnected(int index) = 0;
    virtual void SendOnLink(int index, const uint8_t* data, size_t length) = 0;
    virtual void CloseLink(int index) = 0;
    // address in network order, port a host-order number, bandwidth in kbit/s (0 = no limit).
    virtual void SendUdp(uint32_t address, uint32_t port, const uint8_t* data, size_t length, int bandwidth) = 0;
    virtual void SendMulticast(const uint8_t* data, size_t length) = 0;
};

// The network object's screen paths.
std::unique_ptr<IScreenTransport> CreateNetLinkScreenTransport();

// What a cast reads of the settings when it starts.
struct ScreenCastSettings
{
    uint32_t ownId = 0;
    int receiveProtocol = 0; // 0 TCP links, 1 UDP, 2 multicast
    int blockByBlock = 1;
    int fastCapture = 0;
    int bandwidth = 0;          // ScrBandWidth, kbit/s
    uint32_t serverAddress = 0; // network order
    uint16_t serverScreenPort = 0;
    std::string serverHost; // ServerListenIP
    uint16_t serverPort = 0;
    bool multicast = false; // the class multicast group is joined

    static ScreenCastSettings FromEnv(const CClientEnv& env);
};

// Turns what is on this machine's screen into screen frames (command 0x05) and pointer positions
// (0x07) for one peer, one user, a send group or the whole class, and decodes received frames.
//
// Threads: StartScreenCast and StopScreenCast on the UI thread; while a cast runs, the cursor,
// capture and send threads. The capture and send threads hand the two frame buffers over under
// m_bufferLock with the free and ready events; the cursor and send threads share the screen links
// under m_linkLock. DecodeFrame touches only the image it is given and the process-wide codec.
class CScreenSender : public IScreenSender, public CGetMotionScreen
{
public:
    static constexpr size_t kFrameBufferSize = 0x200000;
    // A viewer who missed datagrams or joined late has a whole screen within this time.
    static constexpr int kFullRefreshMs = 3000;
    // Largest screen a received frame may announce: a side as wide as four screens in a row, an area
    // as large as an 8K screen (or four 4K screens side by side or in a square).
    static constexpr int kMaxFrameDimension = 16384;
    static constexpr int64_t kMaxFramePixels = int64_t(7680) * 4320;

    // programFolder: where the block codec library is (empty: the running program's folder).
    explicit CScreenSender(std::shared_ptr<IScreenDevice> device = {}, const std::string& programFolder = {});
    ~CScreenSender() override;

    bool HasBlockCodec() const override;
    // Loads the process-wide block codec from folder (tests; the constructor does it once).
    static bool LoadBlockCodec(const std::string& folder);

    // Replaces the paths and the recorder (tests); the defaults are the network object's and the
    // environment's.
    void SetTransport(std::shared_ptr<IScreenTransport> transport);
    void SetChunkWriter(ICourseChunkWriter* writer) { m_chunkWriter = writer; }
    // The settings the next cast uses instead of the environment's (tests).
    void SetSettings(const ScreenCastSettings& settings);

    // Peer TCP address and port (network-order address, host-order port) for a peer-mode cast.
    void SetPeerAddress(uint32_t address, uint16_t port);
    // Starts the cast; false when one already runs, the screen cannot be captured (LastError) or
    // the links cannot be connected (the user was told).
    bool StartScreenCast(int targetMode, uint32_t target, int style, int quality, int intervalMs, int areaMode,
                         const QRect& rect, ScreenWindow window, uint32_t peerUserId);
    void StopScreenCast();
    bool IsCasting() const { return m_running.load(); }
    int Interval() const { return m_interval; }
    int Quality() const { return m_quality; }
    int Style() const { return m_style; }
    // The depth code and percentage a quality code gives.
    static void QualityFormat(int quality, int style, int& depthCode, int& percentage);
    // How many capture attempts apart the full refreshes are.
    static int FullRefreshEvery(int intervalMs);

    void SetArea(int areaMode, const QRect& rect, ScreenWindow window);
    // One frame's payload into out (capacity bytes); 0 when nothing is to be sent.
    uint32_t CaptureFrame(uint8_t* out, size_t capacity, int fullRefresh);

    // Block codec on one block: the encoded bytes when shorter, else the raw bits (never nothing:
    // without a codec the block travels raw). 0 only when the bits do not fit capacity.
    static uint32_t EncodeBlock(const uint8_t* source, uint32_t length, uint8_t* destination, size_t capacity);
    // imageSize bytes into destination (capacity bytes): copied when the data is raw, else decoded;
    // 0 when the data does not decode to exactly imageSize bytes.
    static uint32_t DecodeBlock(const uint8_t* source, uint32_t encodedLength, uint8_t* destination, size_t capacity,
                                uint32_t imageSize);

    // Decodes every block of one payload into image (32 bits per pixel) and returns the union of
    // the block rectangles. A payload that does not hold together (blocks outside the announced
    // area, blocks that together cover more than it, lengths past the end, a palette over 256
    // entries, a block that decodes to the wrong size) is dropped whole: nothing is drawn and the
    // rectangle is empty. beforeDrawing, when given, sees the union once every block has decoded and
    // before any is drawn (a caller that grows its image as blocks arrive).
    static QRect DecodeFrame(QImage& image, const uint8_t* payload, size_t length, double xScale = 1.0,
                             double yScale = 1.0, const std::function<void(const QRect&)>& beforeDrawing = {});
    // The area size a payload announces; empty when it announces none within bounds.
    static QSize GetFrameSize(const uint8_t* payload, size_t length);

private:
    void CursorThread();
    void CaptureThread();
    void SendThread();
    // Sends a packet by the cast's route; singleBlock packets are paced by the screen bandwidth.
    void Route(const uint8_t* packet, size_t length, bool singleBlock);
    bool ConnectLink(int index);
    void SendOnLinks(const uint8_t* packet, size_t length);
    size_t WriteHeader(uint8_t* out, uint32_t word) const;
    size_t HeaderLength() const { return m_targetMode == ScreenTargetPeer ? 8 : 20; }
    void Record(uint32_t chunkType, const uint8_t* data, size_t length);

    std::shared_ptr<IScreenTransport> m_transport;
    ICourseChunkWriter* m_chunkWriter = nullptr;
    bool m_ownRecorder = true;
    ScreenCastSettings m_settings;
    bool m_haveSettings = false;

    int m_style = 0;
    int m_interval = 300;
    int m_quality = 50;
    int m_frameCounter = 0;
    int m_targetMode = ScreenTargetGroup;
    uint32_t m_target = 0;
    // Area of the cast; read by the cursor thread, refreshed by the capture thread.
    std::mutex m_areaLock;
    int m_areaMode = 0;
    QRect m_areaRect;
    ScreenWindow m_window = 0;
    uint32_t m_peerTcpAddress = 0;
    uint16_t m_peerTcpPort = 0;
    uint32_t m_peerUdpAddress = 0;
    uint32_t m_peerUdpPort = 0;

    std::atomic<bool> m_running{false};
    Event m_stop{true, false};
    std::array<std::vector<uint8_t>, 2> m_buffers;
    std::array<size_t, 2> m_lengths{};
    int m_captureIndex = 0;
    int m_sendIndex = 0;
    int m_ready = 0;
    std::mutex m_bufferLock;
    std::unique_ptr<Event> m_freeEvent;
    std::unique_ptr<Event> m_readyEvent;
    std::mutex m_linkLock;
    CWorkerThread m_cursorThread;
    CWorkerThread m_captureThread;
    CWorkerThread m_sendThread;
};
