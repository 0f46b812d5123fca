#include "testserver/TestServer.h"

#include "core/Protocol.h"
#include "platform/net/NetEngine.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 in network order
constexpr uint8_t kWakeDatagram[4] = {0, 0, 0, 0};
constexpr auto kHousekeepingPeriod = std::chrono::milliseconds(250);

} // namespace

CTestServer::CTestServer(ServerConfig config) : m_config(std::move(config))
{
    if (m_config.fileFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvanta-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_ownFolder = m_config.fileFolder = pattern;
    }
    m_server = std::make_unique<CClassroomServer>(m_config, Links());
}

CTestServer::~CTestServer()
{
    Stop();
    if (!m_ownFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_ownFolder, ec);
    }
}

bool CTestServer::Start(std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        Stop();
        return false;
    };
    if (m_netStarted)
        return fail("already started");
    if (!net::Startup())
        return fail("the network engine did not start");
    m_netStarted = true;

    const char* bind = m_config.bindAddress.c_str();
    if (!m_udp.Create([this](const uint8_t* d, int32_t n, CNetSocket*) { OnUdp(d, n); }, nullptr, m_config.udpPort,
                      nullptr, net::kConnectDirect, nullptr, 0, nullptr, nullptr, bind))
        return fail("cannot open UDP port " + std::to_string(m_config.udpPort) + " on " + m_config.bindAddress);
    m_udp.Init(kUserIdServer);
    m_udpPort = m_udp.GetLocalPort();

    if (!m_wake.Create([this](const uint8_t*, int32_t, CNetSocket*) { OnWake(); }, nullptr, 0, nullptr,
                       net::kConnectDirect, nullptr, 0, nullptr, nullptr, "127.0.0.1"))
        return fail("cannot open the control socket");
    m_wakePort = m_wake.GetLocalPort();

    {
        std::lock_guard lk(m_mutex);
        m_server->SetUdpPort(m_udpPort);
    }
    if (!m_listen.Create([this](const uint8_t* d, int32_t n, CNetSocket* s) { OnTcp(d, n, s); },
                         net::HostToNet16(m_config.port),
                         [this](CNetSocket* s, uint32_t a, uint16_t p) { OnAccept(s, a, p); }, bind))
        return fail("cannot listen on " + m_config.bindAddress + ":" + std::to_string(m_config.port));
    m_port = m_listen.GetLocalPort();

    m_http = std::make_unique<CHttpFileServer>(m_config.fileFolder);
    std::string httpError;
    if (!m_http->Start(m_config.bindAddress, m_config.httpPort, &httpError))
        return fail(httpError);
    {
        std::lock_guard lk(m_mutex);
        m_server->SetFileServerUrl("http://" + m_config.bindAddress + ":" + std::to_string(m_http->Port()) +
                                   CHttpFileServer::kPathPrefix);
    }
    {
        std::lock_guard lk(m_housekeepMutex);
        m_stopHousekeeping = false;
    }
    m_housekeeper = std::thread([this] { Housekeeping(); });
    return true;
}

void CTestServer::Housekeeping()
{
    std::unique_lock lk(m_housekeepMutex);
    while (!m_housekeepCv.wait_for(lk, kHousekeepingPeriod, [this] { return m_stopHousekeeping; })) {
        lk.unlock();
        m_wake.Send(kLoopback, m_wakePort, kWakeDatagram, sizeof kWakeDatagram);
        lk.lock();
    }
}

void CTestServer::Stop()
{
    {
        std::lock_guard lk(m_housekeepMutex);
        m_stopHousekeeping = true;
    }
    m_housekeepCv.notify_all();
    if (m_housekeeper.joinable())
        m_housekeeper.join();
    // First forget every link under the lock, so that no callback still running for one link can
    // reach another one that the listener's close frees. Closing then waits for callbacks in
    // progress, which take m_mutex: it must not be held there.
    {
        std::lock_guard lk(m_mutex);
        m_linkIds.clear();
        m_links.clear();
    }
    if (m_http)
        m_http->Stop();
    m_listen.Close();
    m_udp.Close();
    m_wake.Close();
    {
        std::lock_guard lk(m_mutex);
        m_linkIds.clear();
        m_links.clear();
        m_pendingDrops.clear();
        m_server = std::make_unique<CClassroomServer>(m_config, Links());
        m_server->SetEventLog(m_log);
    }
    m_dropsDone.notify_all();
    if (m_netStarted) {
        net::Cleanup();
        m_netStarted = false;
    }
}

void CTestServer::SetKeepAliveSilent(bool on)
{
    std::lock_guard lk(m_mutex);
    m_server->SetKeepAliveSilent(on);
}

void CTestServer::SetRefuseVersion(bool on)
{
    std::lock_guard lk(m_mutex);
    m_server->SetRefuseVersion(on);
}

void CTestServer::SetForceUpdate(uint16_t newestVersion)
{
    std::lock_guard lk(m_mutex);
    m_server->SetForceUpdate(newestVersion);
}

void CTestServer::SetStampSender(bool on)
{
    std::lock_guard lk(m_mutex);
    m_server->SetStampSender(on);
}

void CTestServer::SetTestPaper(uint32_t classroom, const std::string& fileName, std::vector<uint8_t> bytes)
{
    std::lock_guard lk(m_mutex);
    m_server->SetTestPaper(std::make_unique<CQuizRelay>(classroom, fileName, std::move(bytes)));
}

void CTestServer::SetEventLog(std::function<void(const std::string&)> log)
{
    std::lock_guard lk(m_mutex);
    m_log = std::move(log);
    m_server->SetEventLog(m_log);
}

bool CTestServer::DropUser(uint32_t userId)
{
    std::unique_lock lk(m_mutex);
    uint32_t link = 0;
    if (!m_server->FindLinkOfUser(userId, &link))
        return false;
    m_pendingDrops.push_back(link);
    lk.unlock();
    m_wake.Send(kLoopback, m_wakePort, kWakeDatagram, sizeof kWakeDatagram);
    lk.lock();
    // A lost wake datagram is sent again.
    for (int i = 0; i < 50 && m_links.count(link); ++i) {
        if (m_dropsDone.wait_for(lk, std::chrono::milliseconds(200), [&] { return !m_links.count(link); }))
            break;
        lk.unlock();
        m_wake.Send(kLoopback, m_wakePort, kWakeDatagram, sizeof kWakeDatagram);
        lk.lock();
    }
    return !m_links.count(link);
}

void CTestServer::SendToLink(uint32_t link, const std::vector<uint8_t>& packet)
{
    auto it = m_links.find(link);
    if (it != m_links.end())
        it->second->Send(packet.data(), static_cast<int>(packet.size()), 1);
}

void CTestServer::SendUdp(uint32_t address, uint16_t port, const std::vector<uint8_t>& packet)
{
    if (address != 0 && port != 0)
        m_udp.Send(address, port, packet.data(), static_cast<int>(packet.size()));
}

void CTestServer::OnAccept(CNetSocket* socket, uint32_t address, uint16_t port)
{
    auto* link = dynamic_cast<CAcceptedLink*>(socket);
    if (!link)
        return;
    std::lock_guard lk(m_mutex);
    if (m_links.size() >= m_config.maxLinks) {
        // Inside the callback the close neither waits nor calls back; the link is never known here.
        link->Close();
        return;
    }
    const uint32_t id = m_nextLink++;
    m_linkIds[socket] = id;
    m_links[id] = link;
    m_server->OnLinkOpened(id, address, port);
    link->SetMaxMessageSize(m_server->MaxPacketSize(id));
}

void CTestServer::OnTcp(const uint8_t* data, int32_t length, CNetSocket* socket)
{
    std::lock_guard lk(m_mutex);
    auto it = m_linkIds.find(socket);
    if (it == m_linkIds.end())
        return;
    const uint32_t id = it->second;
    if (!data || length <= 0) {
        // The far side closed the link or it broke; the layer frees the link after this call.
        m_linkIds.erase(it);
        m_links.erase(id);
        m_server->OnLinkClosed(id);
        return;
    }
    m_server->OnLinkPacket(id, data, static_cast<size_t>(length));
    // A login lifts the limit from the next packet on; a logout sets it again.
    if (auto link = m_links.find(id); link != m_links.end())
        link->second->SetMaxMessageSize(m_server->MaxPacketSize(id));
}

void CTestServer::OnUdp(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return;
    const net::PacketSource source = net::CurrentPacketSource();
    std::lock_guard lk(m_mutex);
    m_server->OnUdpPacket(data, static_cast<size_t>(length), source.address, source.port);
}

void CTestServer::OnWake()
{
    {
        std::lock_guard lk(m_mutex);
        std::vector<uint32_t> closing = m_server->ExpiredLinks(CClassroomServer::Clock::now());
        closing.insert(closing.end(), m_pendingDrops.begin(), m_pendingDrops.end());
        for (uint32_t id : closing) {
            auto it = m_links.find(id);
            if (it == m_links.end())
                continue;
            CAcceptedLink* link = it->second;
            m_links.erase(it);
            m_linkIds.erase(link);
            // On the I/O thread the close neither waits nor calls back.
            link->Close();
            m_server->OnLinkClosed(id);
        }
        m_pendingDrops.clear();
    }
    m_dropsDone.notify_all();
}
