#include "media/VoiceSender.h"

#include "core/wire/Protocol.h"
#include "media/VoiceEncoderSet.h"
#include "media/VoicePacket.h"
#include "platform/net/UDPSocket.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

void SendBySocket(CUDPCastSocket* socket, const std::vector<uint32_t>& addresses, const std::vector<uint32_t>& ports,
                  const uint8_t* packet, int length)
{
    if (!socket || addresses.empty() || addresses.size() != ports.size())
        return;
    socket->Send(addresses, ports, packet, length, 1, 1, 0);
}

} // namespace

CVoiceSender::CVoiceSender() : m_transport(SendBySocket) {}

CVoiceSender::~CVoiceSender()
{
    {
        std::lock_guard lock(m_lock);
        m_streams.clear();
    }
    StopThread();
    // The thread object waits for a thread that outlived the bounded wait before the ring goes.
    m_thread.Wait(Event::kInfinite);
}

void CVoiceSender::SetContext(Context context)
{
    std::lock_guard lock(m_lock);
    m_context = std::move(context);
}

void CVoiceSender::SetTransport(Transport transport)
{
    std::lock_guard lock(m_lock);
    m_transport = transport ? std::move(transport) : Transport(SendBySocket);
}

IVoiceSender::StreamKey CVoiceSender::Start(CUDPCastSocket* socket, uint32_t address, uint32_t port, int32_t target,
                                            uint32_t codec)
{
    return StartToList(socket, {address}, {port}, target, codec);
}

IVoiceSender::StreamKey CVoiceSender::StartToList(CUDPCastSocket* socket, const std::vector<uint32_t>& addresses,
                                                  const std::vector<uint32_t>& ports, int32_t target, uint32_t codec)
{
    StreamKey key = kNoStream;
    {
        std::lock_guard lock(m_lock);
        key = m_nextKey++;
        if (m_nextKey == kNoStream)
            ++m_nextKey;
        Stream s;
        s.key = key;
        s.socket = socket;
        s.addresses = addresses;
        s.ports = ports;
        s.target = target;
        s.codec = codec;
        m_streams.push_back(std::move(s));
    }
    if (m_running.load())
        return key;
    // A thread that outlived an earlier stop ends before a new one starts.
    if (m_thread.IsRunning() && !m_thread.Wait(kStopWaitMs))
        return key;
    {
        std::lock_guard lock(m_lock);
        m_writeIndex = 0;
        m_readIndex = 0;
        m_queued = 0;
        if (!m_ring)
            m_ring = std::make_unique<std::array<std::array<uint8_t, kSlotBytes>, kRingFrames>>();
        m_frameEvent = std::make_unique<Event>(true, false);
        m_ringReady.store(true);
    }
    m_running.store(true);
    if (!m_thread.Start([this] { SendThread(); }))
        m_running.store(false);
    return key;
}

void CVoiceSender::SetDestination(uint32_t address, uint32_t port, int32_t target)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_streams.rbegin(); it != m_streams.rend(); ++it) {
        if (it->target != kPeerTarget)
            continue;
        if (it->addresses != std::vector<uint32_t>{address} || it->ports != std::vector<uint32_t>{port} ||
            it->target != target)
            ++it->redirects;
        it->addresses = {address};
        it->ports = {port};
        it->target = target;
        return;
    }
}

void CVoiceSender::Stop(StreamKey key)
{
    if (key == kNoStream)
        return;
    {
        std::lock_guard lock(m_lock);
        const auto it =
            std::find_if(m_streams.begin(), m_streams.end(), [key](const Stream& s) { return s.key == key; });
        if (it == m_streams.end())
            return;
        m_streams.erase(it);
        if (!m_streams.empty())
            return;
    }
    StopThread();
}

void CVoiceSender::StopThread()
{
    if (!m_running.exchange(false))
        return;
    {
        std::lock_guard lock(m_lock);
        m_ringReady.store(false);
        if (m_frameEvent)
            m_frameEvent->Set();
    }
    if (!WaitThreadOrTerminate(&m_thread, kStopWaitMs))
        return; // the ring and the event stay until the thread has ended
    std::lock_guard lock(m_lock);
    m_ring.reset();
    m_frameEvent.reset();
    m_queued = 0;
}

void CVoiceSender::PutPcm(const uint8_t* frame)
{
    if (!frame)
        return;
    std::lock_guard lock(m_lock);
    if (!m_ringReady.load() || !m_ring || m_queued >= kRingFrames)
        return; // not sending, or the ring is full: the frame is dropped
    std::memcpy((*m_ring)[static_cast<size_t>(m_writeIndex)].data(), frame, kFrameBytes);
    m_writeIndex = (m_writeIndex + 1) % kRingFrames;
    ++m_queued;
    m_frameEvent->Set();
}

size_t CVoiceSender::StreamCount() const
{
    std::lock_guard lock(m_lock);
    return m_streams.size();
}

int CVoiceSender::Queued() const
{
    std::lock_guard lock(m_lock);
    return m_queued;
}

std::vector<uint8_t> CVoiceSender::BuildPacket(uint32_t ownId, int32_t target, uint8_t codec, const uint8_t* frame,
                                               uint16_t size)
{
    ByteWriter w(CommandHeader::kSize + kVoicePacketHeadBytes + size);
    if (target != kPeerTarget)
        CommandHeader::ToGroup(static_cast<GroupId>(target), ownId, CommandWord(kCmdVoiceFrames)).Write(w);
    else
        ShortCommandHeader{CommandWord(kCmdVoiceFrames), ownId}.Write(w);
    WriteVoicePayload(w, codec, 1, size, frame);
    return w.Take();
}

void CVoiceSender::SendThread()
{
    std::array<uint8_t, kSlotBytes> encoded{};
    // The stream the last frame went to.
    StreamKey sentKey = kNoStream;
    uint32_t sentRedirects = 0;
    Event* event = nullptr;
    {
        std::lock_guard lock(m_lock);
        event = m_frameEvent.get();
    }
    while (m_running.load()) {
        event->Wait(Event::kInfinite);
        if (!m_running.load())
            break;
        Stream stream;
        Context context;
        Transport transport;
        const uint8_t* frame = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (m_queued == 0 || m_streams.empty()) {
                frame = nullptr;
            } else {
                frame = (*m_ring)[static_cast<size_t>(m_readIndex)].data();
                stream = m_streams.back();
                context = m_context;
                transport = m_transport;
            }
        }
        if (!frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (context.encoders && (stream.key != sentKey || stream.redirects != sentRedirects))
            context.encoders->Reset(stream.codec);
        sentKey = stream.key;
        sentRedirects = stream.redirects;
        // The slot is not written again until the count below frees it.
        const uint32_t n =
            context.encoders ? context.encoders->Encode(stream.codec, frame, kFrameBytes, encoded.data()) : 0;
        m_readIndex = (m_readIndex + 1) % kRingFrames;
        {
            std::lock_guard lock(m_lock);
            if (--m_queued == 0)
                event->Reset();
        }
        // A frame that failed to encode is not sent.
        if (n == 0)
            continue;
        const uint32_t ownId = context.ownId ? context.ownId() : 0;
        const std::vector<uint8_t> packet = BuildPacket(ownId, stream.target, static_cast<uint8_t>(stream.codec),
                                                        encoded.data(), static_cast<uint16_t>(n));
        if (transport)
            transport(stream.socket, stream.addresses, stream.ports, packet.data(), static_cast<int>(packet.size()));
        m_sent.fetch_add(1);
        if (context.record) {
            const size_t header = stream.target != kPeerTarget ? CommandHeader::kSize : ShortCommandHeader::kSize;
            context.record(packet.data() + header, static_cast<uint32_t>(packet.size() - header));
        }
    }
}
