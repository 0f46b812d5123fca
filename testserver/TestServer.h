#pragma once

#include "platform/net/ListenSocket.h"
#include "platform/net/UDPSocket.h"
#include "testserver/ClassroomServer.h"
#include "testserver/HttpFileServer.h"
#include "testserver/LinkAdmission.h"
#include "testserver/ServerConfig.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The test classroom server on the project's socket layer: a listener for the session links and a
// UDP socket, both feeding one CClassroomServer under one lock. Runs in-process for tests and in
// the orvanta-testserver program. Every method may be called from any thread.
//
// Links that have not logged in are held as CLinkAdmission decides (places, probation beyond them,
// and which link goes for a newcomer); a member's session and the links bound to it count in
// neither (an account holds one session and a few bound links, and the descriptor limit caps
// everything), so members never keep another member out. The probation room is cut to what the
// process's descriptor limit leaves (see AdmissionLimitsFor).
//
// It bounds what waits for members that read slowly (see ServerConfig): media frames are left out
// for a member behind, and a link is closed only when it stays behind without writing anything or
// past its share. Writing never waits for a member, so nothing one member leaves unread holds up
// another; the event log says once when a member falls behind, how many frames it lost once it has
// caught up, and why its link is closed. A housekeeping worker has the links closed that the server
// finds past their deadlines; and a store worker does the server's slow file work (storing and
// unpacking an upload) away from the lock.
class CTestServer : private IServerLinks
{
public:
    explicit CTestServer(ServerConfig config);
    ~CTestServer() override;
    CTestServer(const CTestServer&) = delete;
    CTestServer& operator=(const CTestServer&) = delete;

    // Listens on the configured address and port (0: the system chooses). False with a reason.
    bool Start(std::string* error);
    void Stop();
    uint16_t Port() const { return m_port; }
    uint16_t UdpPort() const { return m_udpPort; }
    // The HTTP file server's port, and the folder it serves the uploaded files from.
    uint16_t HttpPort() const { return m_http ? m_http->Port() : 0; }
    const std::string& FileFolder() const { return m_config.fileFolder; }

    // Switches for tests.
    void SetKeepAliveSilent(bool on);
    void SetRefuseVersion(bool on);
    void SetForceUpdate(uint16_t newestVersion);
    void SetStampSender(bool on);
    // Hands the quiz file's bytes to the students of classroom as a test paper (CQuizRelay).
    void SetTestPaper(uint32_t classroom, const std::string& fileName, std::vector<uint8_t> bytes);
    // Where the server's event lines go (logins, entries, logouts, closed links); any thread.
    void SetEventLog(std::function<void(const std::string&)> log);
    // Closes the user's session link as the network would drop it (the others get the leave
    // notice). True once it is closed; false when the user is not logged in.
    bool DropUser(uint32_t userId);
    // Bytes queued for all links together, and media frames left out for links behind.
    uint64_t QueuedBytes() const;
    uint64_t MediaFramesLeftOut() const;
    // Links held that have not logged in nor been bound to a member's session, in places and on
    // probation, and of those on probation.
    size_t WaitingLinks() const;
    size_t LinksOnProbation() const;
    // The admission's limits from config: the probation room cut to half the descriptors the process
    // may open, less the places. Those of this server, set at its construction.
    static CLinkAdmission::Limits AdmissionLimitsFor(const ServerConfig& config);
    const CLinkAdmission::Limits& AdmissionLimits() const { return m_admission.GetLimits(); }

    // Runs fn with the server's state under its lock, for queries.
    template <class F> auto Inspect(F&& fn) const
    {
        std::lock_guard lk(m_mutex);
        return std::forward<F>(fn)(std::as_const(*m_server));
    }

private:
    using Clock = std::chrono::steady_clock;
    // One accepted link and what is queued on it, as far as the server knows: the sizes of the
    // frames it sent that the link has not written yet, oldest first.
    struct LinkSlot
    {
        CAcceptedLink* link = nullptr;
        uint32_t address = 0;
        Clock::time_point opened;
        bool waiting = true; // not a member's: held as the admission decides
        // A frame queued on the link: its bytes, and the link of the student that relayed it (0 for
        // anything else).
        struct Queued
        {
            uint32_t bytes = 0;
            uint32_t from = 0;
        };
        std::deque<Queued> queued;
        uint64_t queuedBytes = 0;
        // Of queuedBytes, what each student relayed, and all of them together.
        std::map<uint32_t, uint64_t> bytesFrom;
        uint64_t classmateBytes = 0;
        uint64_t sentBytes = 0;         // handed to the link in all
        uint64_t takenBytes = 0;        // of those, taken by the member when last looked at
        Clock::time_point lastProgress; // when the member last took something or had nothing waiting
        // Media frames, and packets students relayed past the member's share, left out since the
        // member fell behind, told in the log once it catches up.
        bool behind = false;
        uint64_t leftOut = 0;
        uint64_t classmateLeftOut = 0;
        // The newest packet left out of each student, sent once the member has caught up, so that it
        // ends with what each sent last.
        std::map<uint32_t, std::vector<uint8_t>> newestLeftOut;
        bool closing = false;
    };
    struct Job
    {
        std::function<bool()> work;
        std::function<void(bool)> done;
    };

    IServerLinks& Links() { return *this; }
    void SendToLink(uint32_t link, const std::vector<uint8_t>& packet) override;
    void SendMediaToLink(uint32_t link, const std::vector<uint8_t>& packet) override;
    void SendClassmateToLink(uint32_t link, const std::vector<uint8_t>& packet, uint32_t from) override;
    void SendUdp(uint32_t address, uint16_t port, const std::vector<uint8_t>& packet) override;
    void RunOutside(std::function<bool()> work, std::function<void(bool)> done) override;
    // from: the link of the student that relayed the packet, 0 for anything else.
    void Send(uint32_t link, const std::vector<uint8_t>& packet, bool media, uint32_t from = 0);
    // Forgets the frames the link has written since.
    void Trim(LinkSlot& slot);
    // Hands the packet to the link and counts it as waiting there.
    void Queue(LinkSlot& slot, const std::vector<uint8_t>& packet, uint32_t from);
    // Notes whether the member has taken anything since the last look.
    void NoteProgress(LinkSlot& slot, Clock::time_point now);
    // Ends the member's time behind, in the log, once it has taken what waited for it.
    void NoteCaughtUp(uint32_t link, LinkSlot& slot);
    // The link is closed on the I/O thread soon; nothing more is queued on it. why, when given, is
    // told in the event log with what was waiting for the member.
    void CloseLater(uint32_t link, LinkSlot& slot, const std::string& why = {});
    // Closes the links marked for closing and those past their deadlines; on the I/O thread.
    void CloseDueLinks(bool housekeeping);
    void Forget(std::map<uint32_t, LinkSlot>::iterator it);
    // Closes the link now, on the I/O thread.
    void CloseNow(std::map<uint32_t, LinkSlot>::iterator it);
    // Holds the link as the admission decides, closing the link let go for it; false when refused.
    bool Admit(uint32_t link, uint32_t address, Clock::time_point now);
    // Follows the link in and out of the admission as it becomes a member's and stops being one, and
    // tells it when a login begins on it.
    void Recount(uint32_t link);
    // The member the link belongs to, for the event log.
    std::string Who(uint32_t link) const;
    void Log(const std::string& line) const;
    void StoreWorker();

    void OnAccept(CNetSocket* socket, uint32_t address, uint16_t port);
    void OnTcp(const uint8_t* data, int32_t length, CNetSocket* socket);
    void OnUdp(const uint8_t* data, int32_t length);
    void OnWake();
    void Housekeeping();

    ServerConfig m_config;
    bool m_netStarted = false;
    uint16_t m_port = 0;
    uint16_t m_udpPort = 0;
    uint16_t m_wakePort = 0;
    CListenSocket m_listen;
    CUDPCastSocket m_udp;
    // Wakes the I/O thread for work that must run there: links are only closed from inside a
    // callback, where the layer neither waits nor frees them under us.
    CUDPCastSocket m_wake;
    std::unique_ptr<CHttpFileServer> m_http;
    std::string m_ownFolder; // the temporary file folder this server made, removed with it

    mutable std::mutex m_mutex; // guards everything below and the server's state
    std::unique_ptr<CClassroomServer> m_server;
    std::map<CNetSocket*, uint32_t> m_linkIds;
    std::map<uint32_t, LinkSlot> m_links;
    CLinkAdmission m_admission;
    uint64_t m_totalQueued = 0;
    uint64_t m_mediaLeftOut = 0;
    uint32_t m_nextLink = 1;
    std::vector<uint32_t> m_pendingDrops;
    std::condition_variable m_dropsDone;
    std::function<void(const std::string&)> m_log;

    // The housekeeping worker: wakes the I/O thread a few times a second to close expired links.
    std::thread m_housekeeper;
    std::mutex m_housekeepMutex;
    std::condition_variable m_housekeepCv;
    bool m_stopHousekeeping = false; // guarded by m_housekeepMutex

    // The store worker: runs the jobs of RunOutside in order, each one's done under m_mutex.
    std::thread m_storeWorker;
    std::mutex m_jobMutex;
    std::condition_variable m_jobCv;
    std::deque<Job> m_jobs;     // guarded by m_jobMutex
    bool m_stopJobs = false;    // guarded by m_jobMutex
    bool m_jobsRunning = false; // guarded by m_mutex: the worker takes jobs
};
