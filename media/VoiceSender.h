#pragma once

#include "core/services/MediaServices.h"
#include "platform/framework/Event.h"
#include "platform/framework/WorkerThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CUDPCastSocket;
class CVoiceEncoderSet;

// The own voice on its way out: captured frames queue here (16 at most, 480 ms) and the send thread
// encodes each with the stream's codec and sends it as one voice packet by UDP, to the server for the
// whole class or a send group, or straight to one peer.
//
// Every voice feature starts a stream of its own and stops only that stream, so ending one feature
// never redirects the voice to another's listeners nor stops another's talk: the newest running
// stream is the one sent to, and when it stops the previous one takes over again. The send thread
// runs while any stream runs.
//
// The coders keep state from frame to frame and their receivers start with new decoders, so
// whenever the voice goes to other ears (a new stream, the one before taking over, a new
// destination) the stream's encoder starts afresh: an encoder carried on from an earlier talk puts a
// new decoder out of step, and on a steady sound G.723.1 then plays full-scale noise.
//
// Threads: Start, Stop and SetDestination on the UI thread, PutPcm on the capture thread, the send
// thread alone reads the ring. m_lock guards the streams, and the queued count with the event.
class CVoiceSender : public IVoiceSender
{
public:
    static constexpr int kRingFrames = 16;
    static constexpr int kFrameBytes = 480;
    static constexpr int kSlotBytes = 580;
    static constexpr uint32_t kStopWaitMs = 2000;

    // What the send thread needs of the rest of the client: the own user id for the headers, the
    // voice window's encoders, and the lesson recorder's chunk writer while the own user is a
    // teacher (may be empty).
    struct Context
    {
        std::function<uint32_t()> ownId;
        CVoiceEncoderSet* encoders = nullptr;
        std::function<void(const uint8_t* payload, uint32_t length)> record;
    };
    // Where a packet goes; the socket sender by default, replaced by tests.
    using Transport = std::function<void(CUDPCastSocket* socket, const std::vector<uint32_t>& addresses,
                                         const std::vector<uint32_t>& ports, const uint8_t* packet, int length)>;

    CVoiceSender();
    ~CVoiceSender() override;

    void SetContext(Context context);
    void SetTransport(Transport transport);

    // ---- IVoiceSender ----
    StreamKey Start(CUDPCastSocket* socket, uint32_t address, uint32_t port, int32_t target, uint32_t codec) override;
    StreamKey StartToList(CUDPCastSocket* socket, const std::vector<uint32_t>& addresses,
                          const std::vector<uint32_t>& ports, int32_t target, uint32_t codec) override;
    void SetDestination(uint32_t address, uint32_t port, int32_t target) override;
    void Stop(StreamKey key) override;
    void PutPcm(const uint8_t* frame) override;
    bool IsRunning() const override { return m_running.load(); }

    // ---- what tests look at ----
    size_t StreamCount() const;
    int Queued() const;
    uint32_t PacketsSent() const { return m_sent.load(); }

    // Builds the packet of one encoded frame: the header (group header to the target, or the short
    // header for target -1) with the voice word, then codec, 1, the frame's size and the frame.
    static std::vector<uint8_t> BuildPacket(uint32_t ownId, int32_t target, uint8_t codec, const uint8_t* frame,
                                            uint16_t size);

private:
    struct Stream
    {
        StreamKey key = kNoStream;
        CUDPCastSocket* socket = nullptr;
        std::vector<uint32_t> addresses;
        std::vector<uint32_t> ports;
        int32_t target = -3;
        uint32_t codec = 0;
        // Counts the destination's changes, so the send thread sees a redirected stream as new.
        uint32_t redirects = 0;
    };
    void SendThread();
    void StopThread();

    mutable std::mutex m_lock;
    std::vector<Stream> m_streams; // oldest first; the last is sent to
    StreamKey m_nextKey = 1;
    int m_queued = 0;
    Context m_context;
    Transport m_transport;

    // The ring: written by PutPcm only, read by the send thread only.
    std::unique_ptr<std::array<std::array<uint8_t, kSlotBytes>, kRingFrames>> m_ring;
    std::atomic<bool> m_ringReady{false};
    int m_writeIndex = 0;
    int m_readIndex = 0;
    std::atomic<bool> m_running{false};
    std::unique_ptr<Event> m_frameEvent;
    CWorkerThread m_thread;
    std::atomic<uint32_t> m_sent{0};
};
