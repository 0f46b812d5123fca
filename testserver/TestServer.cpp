#include "testserver/TestServer.h"

#include "core/wire/Protocol.h"
#include "platform/net/DescriptorLimit.h"
#include "platform/net/NetEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>


namespace {

constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1 in network order
constexpr uint8_t kWakeDatagram[4] = {0, 0, 0, 0};
constexpr auto kHousekeepingPeriod = std::chrono::milliseconds(250);

} // namespace

CTestServer::CTestServer(ServerConfig config) : m_config(std::move(config)), m_admission(AdmissionLimitsFor(m_config))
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
    {
        std::lock_guard jobs(m_jobMutex);
        m_stopJobs = false;
    }
    m_storeWorker = std::thread([this] { StoreWorker(); });
    {
        std::lock_guard lk(m_mutex);
        m_jobsRunning = true;
    }
    return true;
}

void CTestServer::StoreWorker()
{
    std::unique_lock jobs(m_jobMutex);
    for (;;) {
        m_jobCv.wait(jobs, [this] { return m_stopJobs || !m_jobs.empty(); });
        if (m_stopJobs)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        jobs.unlock();
        const bool ok = job.work();
        bool wake = false;
        {
            std::lock_guard lk(m_mutex);
            job.done(ok);
            wake = !m_pendingDrops.empty();
        }
        if (wake)
            m_wake.Send(kLoopback, m_wakePort, kWakeDatagram, sizeof kWakeDatagram);
        jobs.lock();
    }
}

void CTestServer::RunOutside(std::function<bool()> work, std::function<void(bool)> done)
{
    // Called under m_mutex. Without the worker (not started) the work is done at once.
    if (!m_jobsRunning) {
        done(work());
        return;
    }
    std::lock_guard jobs(m_jobMutex);
    m_jobs.push_back(Job{std::move(work), std::move(done)});
    m_jobCv.notify_one();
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
    // A store in progress ends first; those still queued are dropped (their uploads are gone
    // with the server's state below). No job outlives the server that asked for it.
    {
        std::lock_guard lk(m_mutex);
        m_jobsRunning = false;
    }
    {
        std::lock_guard jobs(m_jobMutex);
        m_stopJobs = true;
        m_jobs.clear();
    }
    m_jobCv.notify_all();
    if (m_storeWorker.joinable())
        m_storeWorker.join();
    // First forget every link under the lock, so that no callback still running for one link can
    // reach another one that the listener's close frees. Closing then waits for callbacks in
    // progress, which take m_mutex: it must not be held there.
    {
        std::lock_guard lk(m_mutex);
        m_linkIds.clear();
        m_links.clear();
        m_admission.Clear();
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
        m_admission.Clear();
        m_totalQueued = 0;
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

uint64_t CTestServer::QueuedBytes() const
{
    std::lock_guard lk(m_mutex);
    return m_totalQueued;
}

uint64_t CTestServer::MediaFramesLeftOut() const
{
    std::lock_guard lk(m_mutex);
    return m_mediaLeftOut;
}

size_t CTestServer::WaitingLinks() const
{
    std::lock_guard lk(m_mutex);
    return m_admission.Waiting();
}

size_t CTestServer::LinksOnProbation() const
{
    std::lock_guard lk(m_mutex);
    return m_admission.OnProbation();
}

CLinkAdmission::Limits CTestServer::AdmissionLimitsFor(const ServerConfig& config)
{
    CLinkAdmission::Limits limits;
    limits.places = config.maxLinks;
    limits.placesPerAddress = config.maxLinksPerAddress;
    limits.probation = config.maxProbationLinks;
    limits.probationPerAddress = config.maxProbationLinksPerAddress;
    limits.grace = std::chrono::milliseconds(config.loginGraceMs);
    // Links that wait take at most half the descriptors: members, their bound links, the file server
    // and the stored files need the rest. A flood then fills the probation room, not the process.
    if (const std::optional<size_t> files = net::DescriptorLimit()) {
        const size_t half = *files / 2;
        limits.probation = std::min(limits.probation, half > limits.places ? half - limits.places : 0);
    }
    limits.probationPerAddress = std::min(limits.probationPerAddress, limits.probation);
    return limits;
}

void CTestServer::Log(const std::string& line) const
{
    if (m_log)
        m_log(line);
}

std::string CTestServer::Who(uint32_t link) const
{
    for (const ServerAccount& account : m_config.accounts) {
        uint32_t session = 0;
        if (m_server->FindLinkOfUser(account.id, &session) && session == link)
            return account.login;
    }
    // A link bound to a member's session (the media go down the second link) tells only its address.
    const auto it = m_links.find(link);
    return "link " + std::to_string(link) +
           (it == m_links.end() ? "" : " from " + net::AddressText(it->second.address));
}

void CTestServer::SendToLink(uint32_t link, const std::vector<uint8_t>& packet)
{
    Send(link, packet, false);
}

void CTestServer::SendMediaToLink(uint32_t link, const std::vector<uint8_t>& packet)
{
    Send(link, packet, true);
}

void CTestServer::SendClassmateToLink(uint32_t link, const std::vector<uint8_t>& packet, uint32_t from)
{
    Send(link, packet, false, from);
}

void CTestServer::Trim(LinkSlot& slot)
{
    const auto remain = static_cast<size_t>(std::max(0, slot.link->GetRemainSize()));
    while (slot.queued.size() > remain) {
        const LinkSlot::Queued& written = slot.queued.front();
        slot.queuedBytes -= written.bytes;
        m_totalQueued -= written.bytes;
        if (written.from != 0) {
            slot.classmateBytes -= written.bytes;
            const auto from = slot.bytesFrom.find(written.from);
            if ((from->second -= written.bytes) == 0)
                slot.bytesFrom.erase(from);
        }
        slot.queued.pop_front();
    }
}

void CTestServer::NoteProgress(LinkSlot& slot, Clock::time_point now)
{
    // Progress is any byte the member took: a reader that keeps reading keeps its link, however
    // slowly it reads and however large the frame it is reading.
    const uint64_t waiting = std::min<uint64_t>(slot.link->GetRemainBytes(), slot.sentBytes);
    const uint64_t taken = slot.sentBytes - waiting;
    if (waiting == 0 || taken != slot.takenBytes) {
        slot.takenBytes = taken;
        slot.lastProgress = now;
    }
}

void CTestServer::NoteCaughtUp(uint32_t link, LinkSlot& slot)
{
    // Caught up when the member has taken what waited for it, not when the system's buffer takes
    // more of it.
    if (!slot.behind || slot.link->GetRemainBytes() > m_config.mediaBacklogBytes)
        return;
    Log(Who(link) + " caught up: " + std::to_string(slot.leftOut) + " media frames were left out for it" +
        (slot.classmateLeftOut
             ? ", and " + std::to_string(slot.classmateLeftOut) + " packets classmates relayed past its share"
             : ""));
    slot.behind = false;
    slot.leftOut = 0;
    slot.classmateLeftOut = 0;
    for (const auto& [from, packet] : std::exchange(slot.newestLeftOut, {}))
        Queue(slot, packet, from);
}

void CTestServer::CloseLater(uint32_t link, LinkSlot& slot, const std::string& why)
{
    if (slot.closing)
        return;
    if (!why.empty())
        Log(Who(link) + "'s link is closed: " + why + ", " + std::to_string(slot.link->GetRemainBytes()) +
            " bytes waiting" +
            (slot.leftOut ? ", " + std::to_string(slot.leftOut) + " media frames left out since it fell behind" : ""));
    slot.closing = true;
    m_totalQueued -= slot.queuedBytes;
    slot.queuedBytes = 0;
    slot.queued.clear();
    slot.bytesFrom.clear();
    slot.classmateBytes = 0;
    slot.newestLeftOut.clear();
    m_pendingDrops.push_back(link);
}

void CTestServer::Send(uint32_t link, const std::vector<uint8_t>& packet, bool media, uint32_t from)
{
    auto it = m_links.find(link);
    if (it == m_links.end() || it->second.closing)
        return;
    LinkSlot& slot = it->second;
    Trim(slot);
    const uint64_t bytes = packet.size() + 4;
    // A frame that may be lost is left out for a member that lags behind, the log told once a
    // member falls behind and once it catches up, not at every frame.
    if (media || from != 0)
        NoteCaughtUp(link, slot);
    if (media &&
        (slot.queuedBytes > m_config.mediaBacklogBytes || m_totalQueued + bytes > m_config.maxTotalBacklogBytes)) {
        ++m_mediaLeftOut;
        if (!slot.behind)
            Log(Who(link) + " is behind (" + std::to_string(slot.link->GetRemainBytes()) +
                " bytes waiting for it): its media frames are left out until it catches up");
        slot.behind = true;
        ++slot.leftOut;
        return;
    }
    // Anything else waits for the member, up to its share. What students relay has a share of its own,
    // as large as the media's: past it, or past the whole share, what they relay is left out (the
    // newest of each student's still comes once the member has caught up). A classmate's flood thus
    // costs the member the flood and little time behind it, not its place in the class, and the
    // teacher's and the server's own packets keep their share. A member that holds more of those
    // reads too slowly to follow the class.
    if (from != 0 && (slot.classmateBytes + bytes > m_config.mediaBacklogBytes ||
                      slot.queuedBytes + bytes > m_config.maxBacklogBytes)) {
        if (!slot.behind || slot.classmateLeftOut == 0) {
            const auto most = std::max_element(slot.bytesFrom.begin(), slot.bytesFrom.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            Log(Who(link) + " is behind (" + std::to_string(slot.link->GetRemainBytes()) + " bytes waiting for it" +
                (most == slot.bytesFrom.end()
                     ? ""
                     : ", " + std::to_string(most->second) + " of them from " + Who(most->first)) +
                "): what classmates relay to it is left out until it catches up");
        }
        slot.behind = true;
        ++slot.classmateLeftOut;
        slot.newestLeftOut[from] = packet;
        return;
    }
    if (slot.queuedBytes - slot.classmateBytes + bytes > m_config.maxBacklogBytes) {
        CloseLater(link, slot, "more would wait for it than its share of " + std::to_string(m_config.maxBacklogBytes));
        return;
    }
    if (m_totalQueued + bytes > m_config.maxTotalBacklogBytes) {
        auto furthest = std::max_element(m_links.begin(), m_links.end(), [](const auto& a, const auto& b) {
            return a.second.queuedBytes < b.second.queuedBytes;
        });
        CloseLater(furthest->first, furthest->second,
                   "furthest behind when all links would hold more than " +
                       std::to_string(m_config.maxTotalBacklogBytes));
        if (furthest == it)
            return;
    }
    Queue(slot, packet, from);
}

void CTestServer::Queue(LinkSlot& slot, const std::vector<uint8_t>& packet, uint32_t from)
{
    if (slot.link->Send(packet.data(), static_cast<int>(packet.size()), 1) <= 0)
        return;
    const uint64_t bytes = packet.size() + 4;
    slot.queued.push_back({static_cast<uint32_t>(bytes), from});
    if (from != 0) {
        slot.bytesFrom[from] += bytes;
        slot.classmateBytes += bytes;
    }
    slot.queuedBytes += bytes;
    slot.sentBytes += bytes;
    m_totalQueued += bytes;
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
    const Clock::time_point now = Clock::now();
    const uint32_t id = m_nextLink++;
    // Inside the callback the close neither waits nor calls back; the link is never known here.
    if (!Admit(id, address, now)) {
        link->Close();
        return;
    }
    m_linkIds[socket] = id;
    LinkSlot& slot = m_links[id];
    slot.link = link;
    slot.address = address;
    slot.opened = slot.lastProgress = now;
    m_server->OnLinkOpened(id, address, port);
    link->SetMaxMessageSize(m_server->MaxPacketSize(id));
}

bool CTestServer::Admit(uint32_t id, uint32_t address, Clock::time_point now)
{
    const CLinkAdmission::Verdict verdict = m_admission.Admit(id, address, now);
    if (verdict.close)
        if (const auto it = m_links.find(*verdict.close); it != m_links.end())
            CloseNow(it);
    return verdict.spot != CLinkAdmission::Spot::Refused;
}

void CTestServer::Forget(std::map<uint32_t, LinkSlot>::iterator it)
{
    m_totalQueued -= it->second.queuedBytes;
    if (it->second.waiting)
        m_admission.Leave(it->first);
    m_linkIds.erase(it->second.link);
    m_links.erase(it);
}

void CTestServer::CloseNow(std::map<uint32_t, LinkSlot>::iterator it)
{
    const uint32_t id = it->first;
    CAcceptedLink* link = it->second.link;
    Forget(it);
    // On the I/O thread the close neither waits nor calls back.
    link->Close();
    m_server->OnLinkClosed(id);
}

void CTestServer::Recount(uint32_t id)
{
    auto it = m_links.find(id);
    if (it == m_links.end() || it->second.closing)
        return;
    LinkSlot& slot = it->second;
    const bool waiting = !m_server->IsMemberLink(id);
    if (waiting != slot.waiting) {
        slot.waiting = waiting;
        if (!waiting) {
            m_admission.Leave(id);
            return;
        }
        // A member logged out and its link stays open: it waits again, as a newcomer would.
        if (!Admit(id, slot.address, Clock::now())) {
            slot.waiting = false;
            CloseLater(id, slot);
            return;
        }
    }
    if (waiting && m_server->LoginBegun(id))
        m_admission.LoginBegun(id);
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
        if (auto slot = m_links.find(id); slot != m_links.end())
            Forget(slot);
        else
            m_linkIds.erase(it);
        m_server->OnLinkClosed(id);
        CloseDueLinks(false);
        return;
    }
    m_server->OnLinkPacket(id, data, static_cast<size_t>(length));
    // A login lifts the limit from the next packet on; a logout sets it again.
    if (auto link = m_links.find(id); link != m_links.end())
        link->second.link->SetMaxMessageSize(m_server->MaxPacketSize(id));
    Recount(id);
    CloseDueLinks(false);
}

void CTestServer::OnUdp(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return;
    const net::PacketSource source = net::CurrentPacketSource();
    std::lock_guard lk(m_mutex);
    m_server->OnUdpPacket(data, static_cast<size_t>(length), source.address, source.port);
    CloseDueLinks(false);
}

void CTestServer::OnWake()
{
    {
        std::lock_guard lk(m_mutex);
        CloseDueLinks(true);
    }
    m_dropsDone.notify_all();
}

void CTestServer::CloseDueLinks(bool housekeeping)
{
    std::vector<uint32_t> closing = m_server->TakeLinksToClose();
    if (housekeeping) {
        const std::vector<uint32_t> expired = m_server->ExpiredLinks(CClassroomServer::Clock::now());
        closing.insert(closing.end(), expired.begin(), expired.end());
        // A member that stays behind the class and writes nothing at all for too long is dropped;
        // one that reads, however slowly, only loses media frames.
        const auto limit = std::chrono::milliseconds(m_config.behindLimitMs);
        const Clock::time_point now = Clock::now();
        for (auto& [id, slot] : m_links) {
            if (slot.closing)
                continue;
            Trim(slot);
            NoteProgress(slot, now);
            NoteCaughtUp(id, slot);
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - slot.lastProgress);
            if (slot.queuedBytes > m_config.mediaBacklogBytes && idle > limit)
                CloseLater(id, slot, "it took nothing for " + std::to_string(idle.count()) + " ms");
        }
    }
    if (closing.empty() && m_pendingDrops.empty())
        return;
    // Telling the class that a member left may find another member to close.
    while (!closing.empty() || !m_pendingDrops.empty()) {
        closing.insert(closing.end(), m_pendingDrops.begin(), m_pendingDrops.end());
        m_pendingDrops.clear();
        for (uint32_t id : std::exchange(closing, {})) {
            if (auto it = m_links.find(id); it != m_links.end())
                CloseNow(it);
        }
        const std::vector<uint32_t> more = m_server->TakeLinksToClose();
        closing.insert(closing.end(), more.begin(), more.end());
    }
    m_dropsDone.notify_all();
}
