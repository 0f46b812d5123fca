#include "testserver/NetMovieCaster.h"

#include "core/wire/NetMoviePacket.h"
#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoginWord = 0x01210000;
constexpr uint32_t kLoginReply = 0x01210100;
constexpr uint32_t kEnterWord = 0x01210300;
constexpr uint32_t kEntryReply = 0x01210401;
constexpr uint32_t kKeepAliveWord = 0x01211100;
constexpr uint32_t kRouteGroup = 0x01230000;
constexpr uint32_t kWholeClass = 0xFFFFFFFD;
constexpr uint32_t kDefaultRate = 176400; // a video CD's 1.4 Mbit/s
constexpr size_t kRawSector = 2352;
constexpr size_t kSectorData = 2324;
constexpr auto kTick = std::chrono::milliseconds(20);
constexpr auto kKeepAlive = std::chrono::seconds(5);

} // namespace

CNetMovieCaster::CNetMovieCaster(Options options) : m_options(std::move(options)) {}

CNetMovieCaster::~CNetMovieCaster()
{
    Stop();
}

uint8_t CNetMovieCaster::KindOf(const std::string& path)
{
    std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".mp3")
        return NetMovieKindMp3;
    if (ext == ".dat")
        return NetMovieKindVideoCd;
    return NetMovieKindProgramStream;
}

std::vector<uint8_t> CNetMovieCaster::DataStream(const std::vector<uint8_t>& file, uint8_t kind)
{
    if (kind != NetMovieKindVideoCd)
        return file;
    std::vector<uint8_t> out;
    out.reserve(file.size() / kRawSector * kSectorData);
    for (size_t at = 0; at + kRawSector <= file.size(); at += kRawSector)
        out.insert(out.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + kSectorData));
    return out;
}

uint32_t CNetMovieCaster::StreamRate(const std::vector<uint8_t>& data, uint8_t kind)
{
    if (kind == NetMovieKindMp3) {
        static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        for (size_t i = 0; i + 4 <= data.size() && i < 65536; ++i) {
            if (data[i] == 0xFF && (data[i + 1] & 0xFE) == 0xFA) {
                const int kbps = kKbps[data[i + 2] >> 4];
                if (kbps)
                    return static_cast<uint32_t>(kbps * 125);
            }
        }
        return 16000;
    }
    // MPEG-1 pack headers: 00 00 01 BA, '0010' and the system clock reference, then the mux rate
    // in units of 50 B/s. The clock of the first and the last pack gives the stream's own rate; the
    // mux rate is only its peak.
    auto isPack = [&](size_t i) {
        return data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xBA &&
               (data[i + 4] & 0xF0) == 0x20;
    };
    auto scr = [&](size_t i) {
        return (uint64_t((data[i + 4] >> 1) & 7) << 30) | (uint64_t(data[i + 5]) << 22) |
               (uint64_t(data[i + 6] >> 1) << 15) | (uint64_t(data[i + 7]) << 7) | (data[i + 8] >> 1);
    };
    size_t first = data.size(), last = data.size();
    for (size_t i = 0; i + 12 <= data.size() && i < 65536; ++i)
        if (isPack(i)) {
            first = i;
            break;
        }
    for (size_t i = data.size() >= 12 ? data.size() - 12 : 0; i > 0 && data.size() - i < 262144; --i)
        if (isPack(i)) {
            last = i;
            break;
        }
    if (first < data.size() && last < data.size() && last > first) {
        // Clocks that run backwards, or far apart for the bytes between them, give no usable rate.
        const uint64_t ticks = scr(last) - scr(first);
        if (ticks > 45000) {
            const auto rate =
                static_cast<uint32_t>(static_cast<double>(last - first) * 90000.0 / static_cast<double>(ticks));
            if (rate)
                return rate;
        }
    }
    if (first < data.size()) {
        const size_t i = first;
        const uint32_t mux = ((data[i + 9] & 0x7F) << 15) | (data[i + 10] << 7) | (data[i + 11] >> 1);
        if (mux)
            return mux * 50;
    }
    return kDefaultRate;
}

bool CNetMovieCaster::Start(std::string* error)
{
    std::ifstream in(m_options.file, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + m_options.file;
        return false;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    m_kind = KindOf(m_options.file);
    m_data = DataStream(file, m_kind);
    if (m_data.size() < kNetMovieHeadSize) {
        if (error)
            *error = "the movie is shorter than its head";
        return false;
    }
    m_rate = m_options.bytesPerSecond ? m_options.bytesPerSecond : StreamRate(m_data, m_kind);
    if (m_options.pieceSize < 384 || m_options.pieceSize > 60000)
        m_options.pieceSize = 2048;
    if (!Connect(error))
        return false;
    m_run.store(true);
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CNetMovieCaster::Stop()
{
    m_run.store(false);
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CNetMovieCaster::Connect(std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    };
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_options.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot reach the server on 127.0.0.1:" + std::to_string(m_options.port));
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ByteWriter login(77);
    login.U32(kLoginWord).FixedText(m_options.login, 32).FixedText(m_options.password, 32).U8(0xFF).U8(0x01);
    login.U32(0x0100007F).U16(0).U8(4);
    std::vector<uint8_t> reply;
    if (!SendPacket(login.Buffer()) || !WaitFor(kLoginReply, 0xFFFFFF00, &reply) || reply[0] != 0 || reply.size() < 11)
        return fail("the server refused the caster's login " + m_options.login);
    ByteReader r(reply.data() + 7, 4);
    m_ownId = r.U32();
    ByteWriter enter(8);
    enter.U32(kEnterWord).U32(m_options.classroom);
    if (!SendPacket(enter.Buffer()) || !WaitFor(kEntryReply, 0xFFFFFFFF, &reply))
        return fail("the caster could not enter classroom " + std::to_string(m_options.classroom));
    return true;
}

bool CNetMovieCaster::SendPacket(const std::vector<uint8_t>& packet)
{
    std::lock_guard lk(m_sendLock);
    if (m_fd < 0)
        return false;
    ByteWriter frame(packet.size() + 4);
    frame.U32(static_cast<uint32_t>(packet.size())).Bytes(packet.data(), packet.size());
    const auto& bytes = frame.Buffer();
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool CNetMovieCaster::SendToClass(uint32_t inner, const std::vector<uint8_t>& payload)
{
    ByteWriter w(20 + payload.size());
    w.U32(kRouteGroup).U32(kWholeClass).U32(m_ownId).U32(inner).U32(m_ownId).Bytes(payload.data(), payload.size());
    return SendPacket(w.Buffer());
}

bool CNetMovieCaster::ReadPacket(std::vector<uint8_t>* packet, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_in.size() >= 4) {
            ByteReader r(m_in.data(), 4);
            const uint32_t n = r.U32();
            if (n > (16u << 20))
                return false;
            if (m_in.size() >= 4 + n) {
                packet->assign(m_in.begin() + 4, m_in.begin() + 4 + n);
                m_in.erase(m_in.begin(), m_in.begin() + 4 + n);
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buf[65536];
        const ssize_t got = ::recv(m_fd, buf, sizeof buf, 0);
        if (got <= 0)
            return false;
        m_in.insert(m_in.end(), buf, buf + got);
    }
}

bool CNetMovieCaster::WaitFor(uint32_t word, uint32_t mask, std::vector<uint8_t>* packet)
{
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        if (!ReadPacket(packet, 1000))
            continue;
        if (packet->size() >= 4) {
            ByteReader r(packet->data(), 4);
            if ((r.U32() & mask) == word)
                return true;
        }
    }
    return false;
}

void CNetMovieCaster::Drain()
{
    // What the server sends the caster (rosters, relayed packets) is read and dropped.
    std::vector<uint8_t> packet;
    while (ReadPacket(&packet, 0)) {
    }
}

void CNetMovieCaster::SendHead(uint32_t position)
{
    static const char kExtensions[3][kNetMovieExtensionSize] = {".mpg", ".dat", ".mp3"};
    const uint32_t size = m_options.pieceSize;
    for (uint32_t offset = 0; offset < kNetMovieHeadSize; offset += size) {
        const uint32_t n = std::min(size, kNetMovieHeadSize - offset);
        SendToClass(kNetMovieDataWord,
                    NetMoviePacket::HeadPiece(offset, m_kind, static_cast<uint32_t>(m_data.size()), position,
                                              kExtensions[m_kind], {m_data.data() + offset, n}));
    }
}

void CNetMovieCaster::Play()
{
    m_paused.store(false);
    m_stopped.store(false);
    SendToClass(kNetMovieControlWord, NetMoviePacket::Control(NetMovieOpPlay, 0));
}

void CNetMovieCaster::Pause()
{
    m_paused.store(true);
    SendToClass(kNetMovieControlWord, NetMoviePacket::Control(NetMovieOpPause, 0));
}

void CNetMovieCaster::SeekTo(uint32_t position)
{
    position = std::min<uint32_t>(position, static_cast<uint32_t>(m_data.size()));
    m_position.store(position);
    SendToClass(kNetMovieControlWord, NetMoviePacket::Control(NetMovieOpSeek, position));
}

void CNetMovieCaster::StopMovie()
{
    // Stopped means stopped: the movie starts again from its beginning at the next play.
    m_stopped.store(true);
    m_restart.store(true);
}

void CNetMovieCaster::Loop()
{
    SendToClass(kNetMovieOnWord, {});
    auto lastHead = Clock::now() - std::chrono::hours(1);
    auto lastKeepAlive = Clock::now();
    auto lastOn = Clock::now();
    double credit = 0; // bytes due and not yet sent
    auto lastTick = Clock::now();
    while (m_run.load()) {
        Drain();
        const auto now = Clock::now();
        if (now - lastKeepAlive >= kKeepAlive) {
            ByteWriter w(4);
            w.U32(kKeepAliveWord);
            SendPacket(w.Buffer());
            lastKeepAlive = now;
        }
        // Students who enter late are told the movie is on as well.
        if (now - lastOn >= std::chrono::seconds(2)) {
            SendToClass(kNetMovieOnWord, {});
            lastOn = now;
        }
        // After a pause of the cast: the head again at once, and no credit built up meanwhile.
        const auto afterPause = [&] {
            lastHead = Clock::now() - std::chrono::hours(1);
            credit = 0;
            lastTick = Clock::now();
        };
        if (m_restart.exchange(false) || m_position.load() >= m_data.size()) {
            SendToClass(kNetMovieControlWord, NetMoviePacket::Control(NetMovieOpStop, 0));
            m_position.store(0);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            afterPause();
            continue;
        }
        if (m_stopped.load()) {
            std::this_thread::sleep_for(kTick);
            afterPause();
            continue;
        }
        if (now - lastHead >= std::chrono::milliseconds(m_options.headRepeatMs)) {
            SendHead(m_position.load());
            lastHead = now;
        }
        credit += std::chrono::duration<double>(now - lastTick).count() * m_rate;
        lastTick = now;
        if (m_paused.load())
            credit = 0;
        while (credit >= m_options.pieceSize && m_position.load() < m_data.size() && m_run.load()) {
            const uint32_t pos = m_position.load();
            const uint32_t n = std::min<uint32_t>(m_options.pieceSize, static_cast<uint32_t>(m_data.size() - pos));
            SendToClass(kNetMovieDataWord, NetMoviePacket::DataPiece(pos, {m_data.data() + pos, n}));
            m_position.store(pos + n);
            credit -= n;
        }
        std::this_thread::sleep_for(kTick);
    }
    SendToClass(kNetMovieOffWord, {});
}
