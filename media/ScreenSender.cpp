#include "media/ScreenSender.h"

#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "core/wire/ClassCommands.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "platform/jpeg/Jpeg.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace {

constexpr uint32_t kWorkerWaitMs = 20000;
constexpr uint32_t kEventWaitMs = 1000;
constexpr uint32_t kReconnectPauseMs = 100;

// The block codec entry points, process-wide as the codec library is.
std::mutex s_codecLock;
CBlockCodec& SharedCodec()
{
    static CBlockCodec codec;
    return codec;
}

uint32_t TickMs()
{
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void StoreU32At(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

std::string DottedAddress(uint32_t networkOrder)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// The screen links, UDP socket and multicast socket of the network object.
class CNetLinkScreenTransport : public IScreenTransport
{
public:
    bool ConnectLink(int index, const std::string& host, uint16_t port) override
    {
        const CClientEnv* env = g_env;
        if (!env || index < 0 || index > 1)
            return false;
        return g_netLink.m_screenLinks[index].Create(
                   NetReceiveCallback, host.c_str(), htons16(port), env->Connect, env->ProxyServerIP.c_str(),
                   htons16(uint16_t(env->ProxyServerPort)), env->ProxyServerUSERNAME.c_str(),
                   env->ProxyServerPASSWORD.c_str()) != 0;
    }
    bool IsLinkConnected(int index) override
    {
        return index >= 0 && index <= 1 && g_netLink.m_screenLinks[index].IsConnected();
    }
    void SendOnLink(int index, const uint8_t* data, size_t length) override
    {
        if (index >= 0 && index <= 1)
            g_netLink.m_screenLinks[index].Send(data, int(length), 1);
    }
    void CloseLink(int index) override
    {
        if (index >= 0 && index <= 1)
            g_netLink.m_screenLinks[index].Close();
    }
    void SendUdp(uint32_t address, uint32_t port, const uint8_t* data, size_t length, int bandwidth) override
    {
        g_netLink.m_udpCast.Send(address, port, data, int(length), 1, 1, bandwidth);
    }
    void SendMulticast(const uint8_t* data, size_t length) override
    {
        const CClientEnv* env = g_env;
        if (env)
            g_netLink.m_classMulticast.Send(uint16_t(env->m_multicastPort.load()), data, int(length), 1, 1);
    }

private:
    static uint16_t htons16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }
};

// Writes the pixels of one decoded block (bottom row first) into image at (x, y).
void PutBlock(QImage& image, int x, int y, int w, int h, int bitCount, const uint8_t* bits,
              const std::vector<uint32_t>& palette)
{
    const int stride = DibStride(w, bitCount);
    const int x0 = std::max(0, x);
    const int x1 = std::min(image.width(), x + w);
    if (x1 <= x0)
        return;
    for (int row = 0; row < h; ++row) {
        const int iy = y + (h - 1 - row);
        if (iy < 0 || iy >= image.height())
            continue;
        const uint8_t* s = bits + size_t(row) * size_t(stride);
        auto* d = reinterpret_cast<uint32_t*>(image.scanLine(iy));
        for (int ix = x0; ix < x1; ++ix) {
            const int c = ix - x;
            uint32_t rgb = 0;
            switch (bitCount) {
            case 24:
                rgb = uint32_t(s[c * 3 + 2]) << 16 | uint32_t(s[c * 3 + 1]) << 8 | s[c * 3];
                break;
            case 16: {
                const uint16_t v = uint16_t(s[c * 2] | s[c * 2 + 1] << 8);
                const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                rgb = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
                break;
            }
            default: {
                const uint8_t index = s[c];
                rgb = index < palette.size() ? palette[index] & 0xFFFFFF : 0;
                break;
            }
            }
            d[ix] = 0xFF000000u | rgb;
        }
    }
}

struct ParsedBlock
{
    int x, y, w, h;
    uint32_t length;
    const uint8_t* data;
};

struct ParsedFrame
{
    uint8_t style = 0;
    BitmapInfoHeader header;
    std::vector<uint32_t> palette;
    std::vector<ParsedBlock> blocks;
};

// An area a real screen can have.
bool AreaAccepted(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= CScreenSender::kMaxFrameDimension &&
           height <= CScreenSender::kMaxFrameDimension && width * height <= CScreenSender::kMaxFramePixels;
}

// Reads and checks a whole payload before anything is drawn.
std::optional<ParsedFrame> ParseFrame(const uint8_t* payload, size_t length)
{
    ByteReader r(payload, length);
    ParsedFrame f;
    f.style = r.U8();
    f.header = ReadBitmapHeader(r);
    if (!r.Ok() || f.style > kScreenStyleJpeg)
        return std::nullopt;
    const BitmapInfoHeader& h = f.header;
    if (!AreaAccepted(h.biWidth, h.biHeight))
        return std::nullopt;
    if (f.style == kScreenStyleBlockCodec && h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24)
        return std::nullopt;
    if (h.biBitCount != 24) {
        const int count = CGetMotionScreen::PaletteColorCount(h);
        if (count < 0)
            return std::nullopt;
        for (int i = 0; i < count; ++i)
            f.palette.push_back(r.U32());
    }
    const uint8_t n = r.U8();
    if (!r.Ok() || n == 0 || n > CGetMotionScreen::kMaxBlocks)
        return std::nullopt;
    // A sender's blocks never overlap, so together they cover at most the area: what a frame makes
    // the receiver decode is bounded by the screen it announces.
    int64_t covered = 0;
    for (int i = 0; i < n; ++i) {
        ParsedBlock b{};
        b.x = r.U16();
        b.y = r.U16();
        b.w = r.U16();
        b.h = r.U16();
        b.length = r.U32();
        if (!r.Ok() || b.w == 0 || b.h == 0 || int64_t(b.x) + b.w > h.biWidth || int64_t(b.y) + b.h > h.biHeight)
            return std::nullopt;
        covered += int64_t(b.w) * b.h;
        if (covered > int64_t(h.biWidth) * h.biHeight)
            return std::nullopt;
        b.data = r.Current();
        if (b.length == 0 || !r.Has(b.length))
            return std::nullopt;
        r.Skip(b.length);
        f.blocks.push_back(b);
    }
    return f;
}

} // namespace

// ---- settings ----

ScreenCastSettings ScreenCastSettings::FromEnv(const CClientEnv& env)
{
    ScreenCastSettings s;
    s.ownId = env.m_self.id;
    s.receiveProtocol = env.ReceiveProtocol;
    s.blockByBlock = env.SendScrBlockByBlock;
    s.fastCapture = env.FastCapScr;
    s.bandwidth = env.ScrBandWidth;
    s.serverAddress = env.m_serverAddr.load();
    s.serverScreenPort = uint16_t(env.m_serverScreenPort);
    s.serverHost = env.ServerListenIP;
    s.serverPort = uint16_t(env.ServerListenPort);
    s.multicast = g_netLink.m_classMulticast.IsOpen();
    return s;
}

// ---- construction ----

CScreenSender::CScreenSender(std::shared_ptr<IScreenDevice> device, const std::string& programFolder)
    : CGetMotionScreen(std::move(device))
{
    std::string folder = programFolder;
    if (folder.empty())
        folder = g_env ? g_env->m_programDir : QCoreApplication::applicationDirPath().toStdString() + "/";
    std::lock_guard lock(s_codecLock);
    if (!SharedCodec().IsLoaded())
        SharedCodec().Load(folder);
}

CScreenSender::~CScreenSender()
{
    StopScreenCast();
}

bool CScreenSender::HasBlockCodec() const
{
    std::lock_guard lock(s_codecLock);
    return SharedCodec().IsLoaded();
}

bool CScreenSender::LoadBlockCodec(const std::string& folder)
{
    std::lock_guard lock(s_codecLock);
    return SharedCodec().IsLoaded() || SharedCodec().Load(folder);
}

void CScreenSender::SetTransport(std::shared_ptr<IScreenTransport> transport)
{
    m_transport = std::move(transport);
}

void CScreenSender::SetSettings(const ScreenCastSettings& settings)
{
    m_settings = settings;
    m_haveSettings = true;
}

void CScreenSender::SetPeerAddress(uint32_t address, uint16_t port)
{
    m_peerTcpAddress = address;
    m_peerTcpPort = port;
}

void CScreenSender::QualityFormat(int quality, int style, int& depthCode, int& percentage)
{
    depthCode = style == kScreenStyleJpeg ? 4 : quality / 20;
    percentage = (quality % 20) * 100 / 20;
}

int CScreenSender::FullRefreshEvery(int intervalMs)
{
    return std::max(1, kFullRefreshMs / std::max(1, intervalMs));
}

// ---- start and stop ----

bool CScreenSender::StartScreenCast(int targetMode, uint32_t target, int style, int quality, int intervalMs,
                                    int areaMode, const QRect& rect, ScreenWindow window, uint32_t peerUserId)
{
    if (m_running.load())
        return false;
    if (!m_haveSettings && g_env)
        m_settings = ScreenCastSettings::FromEnv(*g_env);
    if (!m_transport)
        m_transport = CreateNetLinkScreenTransport();
    if (m_ownRecorder && !m_chunkWriter && g_env)
        m_chunkWriter = dynamic_cast<ICourseChunkWriter*>(g_env->m_recorder.get());
    m_targetMode = targetMode;
    m_target = target;
    m_style = style;
    m_interval = std::max(1, intervalMs);
    m_quality = quality;
    m_peerUdpAddress = 0;
    m_peerUdpPort = 0;
    if (g_env && peerUserId != 0) {
        if (const UserPtr peer = g_env->m_userList.FindUser(peerUserId)) {
            m_peerUdpAddress = peer->address;
            m_peerUdpPort = peer->port;
        }
    }

    int depth = 0, percentage = 0;
    QualityFormat(quality, style, depth, percentage);
    SetFormat(depth, percentage);
    SetHeadersOnly(style == kScreenStyleJpeg);
    // The screen first: without it nothing else is worth opening.
    if (!StartGetScreen())
        return false;

    if (m_settings.receiveProtocol == 0 && (targetMode != ScreenTargetPeer || (m_peerTcpAddress && m_peerTcpPort))) {
        if (!ConnectLink(0)) {
            EndGetScreen();
            LangMessageBox(nullptr, "Failed to connect the server!", "Information", MB_OK | MB_ICONINFORMATION);
            return false;
        }
        if (!ConnectLink(1)) {
            m_transport->CloseLink(0);
            EndGetScreen();
            LangMessageBox(nullptr, "Failed to connect the server!", "Information", MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    SetArea(areaMode, rect, window);

    m_frameCounter = 0;
    m_captureIndex = m_sendIndex = m_ready = 0;
    for (auto& buffer : m_buffers)
        buffer.assign(kFrameBufferSize, 0);
    m_lengths = {};
    m_freeEvent = std::make_unique<Event>(true, true);
    m_readyEvent = std::make_unique<Event>(true, false);
    m_stop.Reset();
    m_running.store(true);
    m_cursorThread.Start([this] { CursorThread(); });
    m_captureThread.Start([this] { CaptureThread(); });
    m_sendThread.Start([this] { SendThread(); });
    return true;
}

void CScreenSender::StopScreenCast()
{
    if (!m_running.exchange(false))
        return;
    m_stop.Set();
    m_freeEvent->Set();
    m_readyEvent->Set();
    WaitThreadOrTerminate(&m_cursorThread, kWorkerWaitMs);
    WaitThreadOrTerminate(&m_captureThread, kWorkerWaitMs);
    WaitThreadOrTerminate(&m_sendThread, kWorkerWaitMs);
    for (auto& buffer : m_buffers)
        std::vector<uint8_t>().swap(buffer);
    EndGetScreen();
    if (m_settings.receiveProtocol == 0 && m_transport) {
        m_transport->CloseLink(0);
        m_transport->CloseLink(1);
    }
    m_haveSettings = false;
}

bool CScreenSender::ConnectLink(int index)
{
    std::string host;
    uint16_t port = 0;
    if (m_targetMode == ScreenTargetPeer) {
        host = DottedAddress(m_peerTcpAddress);
        port = m_peerTcpPort;
    } else {
        host = m_settings.serverHost;
        port = m_settings.serverPort;
    }
    if (!m_transport->ConnectLink(index, host, port))
        return false;
    if (m_targetMode != ScreenTargetPeer) {
        // The server learns whose link this is, as from the second link.
        ByteWriter w(8);
        w.U32(kCmdScreenLinkGreeting).U32(m_settings.ownId);
        m_transport->SendOnLink(index, w.Buffer().data(), w.Size());
    }
    return true;
}

void CScreenSender::SetArea(int areaMode, const QRect& rect, ScreenWindow window)
{
    std::lock_guard lock(m_areaLock);
    m_areaMode = areaMode;
    if (areaMode == 0)
        m_areaRect = QRect();
    else if (areaMode == 1)
        m_areaRect = rect;
    else
        m_window = window;
}

// ---- routing ----

size_t CScreenSender::WriteHeader(uint8_t* out, uint32_t word) const
{
    ByteWriter w(20);
    if (m_targetMode == ScreenTargetPeer)
        ShortCommandHeader{CommandWord(word), m_settings.ownId}.Write(w);
    else if (m_targetMode == ScreenTargetUser)
        CommandHeader::ToUser(m_target, m_settings.ownId, CommandWord(word)).Write(w);
    else
        CommandHeader::ToGroup(m_target, m_settings.ownId, CommandWord(word)).Write(w);
    std::memcpy(out, w.Buffer().data(), w.Size());
    return w.Size();
}

void CScreenSender::Route(const uint8_t* packet, size_t length, bool singleBlock)
{
    const int bandwidth = singleBlock ? m_settings.bandwidth : 0;
    if (m_targetMode != ScreenTargetPeer) {
        if (m_settings.receiveProtocol == 0) {
            SendOnLinks(packet, length);
        } else if (m_settings.receiveProtocol == 2 && m_targetMode == ScreenTargetGroup &&
                   m_target == kGroupWholeClass && m_settings.multicast) {
            // The whole class listens on its multicast group: one datagram reaches everyone.
            m_transport->SendMulticast(packet, length);
        } else {
            m_transport->SendUdp(m_settings.serverAddress, m_settings.serverScreenPort, packet, length, bandwidth);
        }
        return;
    }
    if (m_settings.receiveProtocol == 0 && m_peerTcpAddress && m_peerTcpPort)
        SendOnLinks(packet, length);
    else
        m_transport->SendUdp(m_peerUdpAddress, m_peerUdpPort, packet, length, bandwidth);
}

void CScreenSender::SendOnLinks(const uint8_t* packet, size_t length)
{
    std::lock_guard lock(m_linkLock);
    if (m_transport->IsLinkConnected(0))
        m_transport->SendOnLink(0, packet, length);
    else if (m_transport->IsLinkConnected(1))
        m_transport->SendOnLink(1, packet, length);
    for (int i = 0; i < 2 && m_running.load(); ++i) {
        if (!m_transport->IsLinkConnected(i) && !ConnectLink(i))
            m_stop.Wait(kReconnectPauseMs);
    }
}

void CScreenSender::Record(uint32_t chunkType, const uint8_t* data, size_t length)
{
    if (m_chunkWriter && m_chunkWriter->IsRecording())
        m_chunkWriter->WriteChunk(chunkType, data, uint32_t(length));
}

// ---- threads ----

void CScreenSender::CursorThread()
{
    QPoint last(0, 0);
    while (m_running.load()) {
        QPoint pos;
        bool send = Device().CursorPos(pos);
        ScreenWindow window = 0;
        int areaMode = 0;
        {
            std::lock_guard lock(m_areaLock);
            window = m_window;
            areaMode = m_areaMode;
        }
        if (send && areaMode == 2 && window) {
            QRect r;
            if (Device().WindowRect(window, r) && r.contains(pos))
                pos -= r.topLeft();
            else
                send = false;
        }
        if (send && pos != last) {
            last = pos;
            uint8_t packet[20 + RemoteInputEvent::kSize];
            const size_t hl = WriteHeader(packet, kCmdScreenCursor);
            RemoteInputEvent e;
            e.message = WM_MOUSEMOVE;
            e.lParam = uint32_t(uint16_t(pos.x())) | uint32_t(uint16_t(pos.y())) << 16;
            ByteWriter w(RemoteInputEvent::kSize);
            e.Write(w);
            std::memcpy(packet + hl, w.Buffer().data(), w.Size());
            Route(packet, hl + w.Size(), false);
            if (m_targetMode != ScreenTargetPeer)
                Record(kChunkCursor, packet + hl, RemoteInputEvent::kSize);
        }
        m_stop.Wait(uint32_t(std::max(1, m_interval / 4)));
    }
}

void CScreenSender::CaptureThread()
{
    const int refreshEvery = FullRefreshEvery(m_interval);
    while (m_running.load()) {
        const uint32_t t0 = TickMs();
        if (!m_freeEvent->Wait(kEventWaitMs))
            continue;
        if (!m_running.load())
            break;
        int index = 0;
        {
            std::lock_guard lock(m_bufferLock);
            index = m_ready < 2 ? m_captureIndex : -1;
        }
        if (index >= 0) {
            std::vector<uint8_t>& buffer = m_buffers[size_t(index)];
            const size_t hl = WriteHeader(buffer.data(), kCmdScreenFrame);
            int full = 0;
            if (++m_frameCounter >= refreshEvery) {
                m_frameCounter = 0;
                full = 1;
            }
            const uint32_t n = CaptureFrame(buffer.data() + hl, buffer.size() - hl, full);
            if (n > 0) {
                std::lock_guard lock(m_bufferLock);
                m_lengths[size_t(index)] = hl + n;
                m_captureIndex = 1 - m_captureIndex;
                if (++m_ready == 2)
                    m_freeEvent->Reset();
                m_readyEvent->Set();
            }
        }
        const int elapsed = int(TickMs() - t0);
        const int pause = std::min(m_interval - elapsed, 1000);
        if (pause > 0)
            m_stop.Wait(uint32_t(pause));
    }
}

void CScreenSender::SendThread()
{
    std::vector<uint8_t> packet;
    while (m_running.load()) {
        if (!m_readyEvent->Wait(kEventWaitMs))
            continue;
        int index = -1;
        {
            std::lock_guard lock(m_bufferLock);
            if (m_ready > 0)
                index = m_sendIndex;
        }
        if (index < 0 || !m_running.load())
            continue;
        const std::vector<uint8_t>& buffer = m_buffers[size_t(index)];
        const size_t length = m_lengths[size_t(index)];
        const size_t hl = HeaderLength();
        ByteReader r(buffer.data() + hl, length - hl);
        r.U8();
        const BitmapInfoHeader header = ReadBitmapHeader(r);
        const size_t paletteBytes = header.biBitCount != 24 ? size_t(std::max(0, PaletteColorCount(header))) * 4 : 0;
        const size_t countOffset = hl + kFramePaletteOffset + paletteBytes;
        const uint8_t n = countOffset < length ? buffer[countOffset] : 0;
        if (n > 0) {
            if (m_settings.blockByBlock == 0) {
                Route(buffer.data(), length, false);
                Record(kChunkScreen, buffer.data() + hl, length - hl);
            } else {
                // One packet per block: the same head, a count of 1 and that block.
                size_t at = countOffset + 1;
                for (int i = 0; i < n && at + kBlockHeadSize <= length; ++i) {
                    const uint32_t blockLength = LoadU32(buffer.data() + at + 8);
                    const size_t blockSize = kBlockHeadSize + blockLength;
                    if (at + blockSize > length)
                        break;
                    packet.assign(buffer.data(), buffer.data() + countOffset);
                    packet.push_back(1);
                    packet.insert(packet.end(), buffer.data() + at, buffer.data() + at + blockSize);
                    Route(packet.data(), packet.size(), true);
                    Record(kChunkScreen, packet.data() + hl, packet.size() - hl);
                    at += blockSize;
                }
            }
        }
        std::lock_guard lock(m_bufferLock);
        m_sendIndex = 1 - m_sendIndex;
        if (--m_ready == 0)
            m_readyEvent->Reset();
        m_freeEvent->Set();
    }
}

// ---- frames ----

uint32_t CScreenSender::CaptureFrame(uint8_t* out, size_t capacity, int fullRefresh)
{
    QRect area;
    {
        std::lock_guard lock(m_areaLock);
        if (m_areaMode == 2) {
            // Nothing is cast while the window is not in front: the active window, or one that no
            // other window covers (a program that never takes the keyboard is never the active one).
            const ScreenWindow front = Device().ForegroundWindow();
            const bool inFront =
                m_window && (Device().IsWindowOrChildOf(front, m_window) || Device().IsWindowUncovered(m_window));
            if (!inFront || !Device().WindowRect(m_window, m_areaRect))
                return 0;
        }
        area = m_areaRect;
    }
    QRect rects[kMaxBlocks];
    DibBlock* blocks[kMaxBlocks] = {};
    rects[0] = area;
    int count = 0;
    GetScreen(rects, blocks, count, fullRefresh, m_settings.fastCapture, m_settings.blockByBlock);
    if (count == 0)
        return 0;
    const QSize size = area.isEmpty() ? AreaSize() : area.size();
    BitmapInfoHeader header = blocks[0]->header;
    header.biWidth = size.width();
    header.biHeight = size.height();
    ByteWriter w(kFramePaletteOffset + 1024);
    w.U8(uint8_t(m_style));
    WriteBitmapHeader(w, header);
    if (header.biBitCount != 24)
        for (uint32_t entry : blocks[0]->palette)
            w.U32(entry);
    const size_t headSize = w.Size() + 1;
    uint32_t written = 0;
    if (headSize <= capacity) {
        std::memcpy(out, w.Buffer().data(), w.Size());
        size_t at = headSize;
        int sent = 0;
        for (int i = 0; i < count; ++i) {
            const DibBlock& b = *blocks[i];
            if (at + kBlockHeadSize >= capacity)
                break;
            uint8_t* data = out + at + kBlockHeadSize;
            const size_t room = capacity - at - kBlockHeadSize;
            uint32_t length = 0;
            if (m_style == kScreenStyleJpeg) {
                // Straight from the captured picture: no conversion to a bitmap first.
                const ScreenFrame& frame = CurrentFrame();
                const uint8_t* pixels =
                    frame.Data() + size_t(rects[i].top()) * size_t(frame.Stride()) + size_t(rects[i].left()) * 4;
                length =
                    uint32_t(CJpeg::BGRX2Jpeg(data, pixels, unsigned(rects[i].width()), unsigned(rects[i].height()),
                                              size_t(frame.Stride()), m_quality, room));
            } else {
                length = EncodeBlock(b.bits.data(), uint32_t(b.bits.size()), data, room);
            }
            // A block that does not fit is left out; the next full refresh brings it.
            if (length == 0)
                continue;
            uint8_t* head = out + at;
            StoreU16(head, uint16_t(rects[i].left()));
            StoreU16(head + 2, uint16_t(rects[i].top()));
            StoreU16(head + 4, uint16_t(rects[i].width()));
            StoreU16(head + 6, uint16_t(rects[i].height()));
            StoreU32At(head + 8, length);
            at += kBlockHeadSize + length;
            ++sent;
        }
        if (sent > 0) {
            out[headSize - 1] = uint8_t(sent);
            written = uint32_t(at);
        }
    }
    for (int i = 0; i < count; ++i)
        Free(blocks[i]);
    return written;
}

uint32_t CScreenSender::EncodeBlock(const uint8_t* source, uint32_t length, uint8_t* destination, size_t capacity)
{
    if (length == 0 || capacity < length)
        return 0;
    size_t n = 0;
    {
        std::lock_guard lock(s_codecLock);
        // Only a result shorter than the bits is worth sending.
        n = SharedCodec().Encode(destination, length - 1, source, length);
    }
    if (n > 0 && n < length)
        return uint32_t(n);
    std::memcpy(destination, source, length);
    return length;
}

uint32_t CScreenSender::DecodeBlock(const uint8_t* source, uint32_t encodedLength, uint8_t* destination,
                                    size_t capacity, uint32_t imageSize)
{
    if (imageSize == 0 || capacity < imageSize)
        return 0;
    if (encodedLength >= imageSize) {
        std::memcpy(destination, source, imageSize);
        return imageSize;
    }
    int64_t n = 0;
    {
        std::lock_guard lock(s_codecLock);
        n = SharedCodec().Decode(destination, imageSize, source, encodedLength);
    }
    return n == int64_t(imageSize) ? imageSize : 0;
}

QSize CScreenSender::GetFrameSize(const uint8_t* payload, size_t length)
{
    ByteReader r(payload, length);
    r.U8();
    const BitmapInfoHeader h = ReadBitmapHeader(r);
    if (!r.Ok() || !AreaAccepted(h.biWidth, h.biHeight))
        return {};
    return QSize(h.biWidth, h.biHeight);
}

QRect CScreenSender::DecodeFrame(QImage& image, const uint8_t* payload, size_t length, double xScale, double yScale,
                                 const std::function<void(const QRect&)>& beforeDrawing)
{
    const std::optional<ParsedFrame> frame = ParseFrame(payload, length);
    if (!frame || (image.isNull() && !beforeDrawing))
        return {};
    // Every block is decoded before anything is drawn, so a bad one leaves the picture untouched.
    struct Decoded
    {
        const ParsedBlock* block;
        std::vector<uint8_t> bits;
        int bitCount;
    };
    std::vector<Decoded> decoded;
    for (const ParsedBlock& b : frame->blocks) {
        Decoded d{&b, {}, 24};
        if (frame->style == kScreenStyleJpeg) {
            // The picture's own size is read first: only one of the block's size is expanded.
            int width = 0, height = 0;
            if (!CJpeg::QuerySize(b.data, b.length, width, height) || width != b.w || height != b.h)
                return {};
            BitmapInfoHeader h;
            h.biWidth = b.w;
            h.biHeight = b.h;
            h.biBitCount = 24;
            h.biSizeImage = uint32_t(b.w) * b.h * 3;
            d.bits.resize(size_t(b.w) * b.h * 3 + CJpeg::kDecodeSlack);
            if (!CJpeg::Jpeg2RGB(b.data, int(b.length), &h, d.bits.data()))
                return {};
        } else {
            d.bitCount = frame->header.biBitCount;
            const int64_t size = ImageSize(b.w, b.h, d.bitCount);
            if (size <= 0 || size > std::numeric_limits<uint32_t>::max())
                return {};
            d.bits.resize(size_t(size));
            if (DecodeBlock(b.data, b.length, d.bits.data(), d.bits.size(), uint32_t(size)) != uint32_t(size))
                return {};
        }
        decoded.push_back(std::move(d));
    }
    QRect changed;
    for (const ParsedBlock& b : frame->blocks)
        changed |= QRect(b.x, b.y, b.w, b.h);
    if (beforeDrawing)
        beforeDrawing(changed);
    if (image.isNull())
        return {};
    const bool scaled = xScale != 1.0 || yScale != 1.0;
    for (const Decoded& d : decoded) {
        const ParsedBlock& b = *d.block;
        if (!scaled) {
            PutBlock(image, b.x, b.y, b.w, b.h, d.bitCount, d.bits.data(), frame->palette);
        } else {
            QImage block(b.w, b.h, QImage::Format_RGB32);
            PutBlock(block, 0, 0, b.w, b.h, d.bitCount, d.bits.data(), frame->palette);
            QPainter painter(&image);
            painter.drawImage(QRectF(b.x * xScale, b.y * yScale, b.w * xScale, b.h * yScale), block);
        }
    }
    return changed;
}

std::unique_ptr<IScreenTransport> CreateNetLinkScreenTransport()
{
    return std::make_unique<CNetLinkScreenTransport>();
}
