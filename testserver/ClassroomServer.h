#pragma once

#include "testserver/FileRelay.h"
#include "testserver/PasswordStore.h"
#include "testserver/QuizRelay.h"
#include "testserver/ServerConfig.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct UserRecord;
struct ClassroomRecord;

// Where the server's packets go; the transport implements it. Links are numbered by the transport.
class IServerLinks
{
public:
    virtual ~IServerLinks() = default;
    virtual void SendToLink(uint32_t link, const std::vector<uint8_t>& packet) = 0;
    // A media frame that may be lost: the transport may leave it out for a receiver that lags behind.
    virtual void SendMediaToLink(uint32_t link, const std::vector<uint8_t>& packet) { SendToLink(link, packet); }
    // What a student relays to a classmate (from: the student's link): the transport may leave it out
    // for a receiver that is behind, rather than drop the receiver.
    virtual void SendClassmateToLink(uint32_t link, const std::vector<uint8_t>& packet, uint32_t from)
    {
        (void)from;
        SendToLink(link, packet);
    }
    // address in network order, port a host-order number
    virtual void SendUdp(uint32_t address, uint16_t port, const std::vector<uint8_t>& packet) = 0;
    // Runs work away from the lock that serialises the server, then done with its result under that
    // lock again (here: both at once).
    virtual void RunOutside(std::function<bool()> work, std::function<void(bool)> done) { done(work()); }
};

// The classroom server's logic, apart from any socket: it takes whole packets from numbered links
// and answers through IServerLinks. Not thread-safe; the transport serialises every call.
//
// Every packet is checked against its own counts and dropped whole when short or inconsistent.
// Routed packets are stamped with the sender's user id (both sender dwords) unless stamping is off,
// so no member can pose as another. A sender is what its path proves: the session link proves the
// login; a datagram, and a link that only names its user (the second, screen and video links),
// prove no more than an address. Those links are bound to the session they name, as tightly as the
// wire lets a server tell them apart: one second link per session, taken only while the session has
// none, carrying nothing in; two screen links, only while the session has a screen view announced;
// two video links, whose first frame is a video frame to a viewer group the session made; all closed
// with the session. From them, and from datagrams, only media frames are taken (voice, video,
// screen, cursor, net movie data; screen and cursor by datagram only while the session has a screen
// view or a voice cast announced), and what came by datagram goes on to the receivers' media paths
// (their second link or their UDP port), never onto a session link. Flag requests are applied as
// the roles allow (see HandleFlags). Nobody kicks out or bans the classroom's teacher, and a ban
// follows only a kick-out by the classroom's teacher. No member can make the server slow or large
// for the others: a link that has not logged in may send only a login-sized packet (a media frame
// from a member's address) and has a short deadline, a silent link is closed, send groups hold only
// members of the creator's classroom, and users are looked up by id.
class CClassroomServer
{
public:
    using Clock = std::chrono::steady_clock;

    CClassroomServer(ServerConfig config, IServerLinks& links);

    // The UDP port told to clients in the login reply.
    void SetUdpPort(uint16_t port) { m_udpPort = port; }

    // A line for each login, entry, logout and closed link ("teacher entered classroom 1").
    void SetEventLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

    void OnLinkOpened(uint32_t link, uint32_t peerAddress, uint16_t peerPort);
    void OnLinkPacket(uint32_t link, const uint8_t* data, size_t length);
    void OnLinkClosed(uint32_t link);
    // A packet that came by UDP (the socket layer answers path-opening calls by itself) from
    // address (network order) and port. A routed packet is routed like one from its sender's
    // session link, but only when it comes from the UDP address the server holds for that sender.
    void OnUdpPacket(const uint8_t* data, size_t length, uint32_t address = 0, uint16_t port = 0);
    // The largest packet the link may send now: a login request until it has logged in, or until a
    // second or screen link has named a logged-in user; a media frame from the address of a
    // logged-in user (the video links send frames without naming their user first).
    uint32_t MaxPacketSize(uint32_t link) const;
    // The link is a member's: logged in, or bound to a logged-in member's session. The transport
    // makes room among the others (see CTestServer).
    bool IsMemberLink(uint32_t link) const;
    // The link has sent a whole login request, taken or refused: someone is logging in on it.
    bool LoginBegun(uint32_t link) const;
    // The largest first packet of a link from a member's address that has not named its user.
    static constexpr uint32_t kMaxUnnamedMediaFrame = 1u << 20;
    // Links to close at now: not logged in past the login deadline, silent past the idle limit,
    // or bound to a session that has gone. The transport closes them and reports OnLinkClosed.
    std::vector<uint32_t> ExpiredLinks(Clock::time_point now) const;
    // Links the server refused or unbound since the last call (a greeting it does not take, the
    // screen links of a screen view that ended, the links of a session that ended); the transport
    // closes them at once.
    std::vector<uint32_t> TakeLinksToClose() { return std::exchange(m_toClose, {}); }

    // Switches for tests.
    void SetKeepAliveSilent(bool on) { m_keepAliveSilent = on; }
    void SetRefuseVersion(bool on) { m_refuseVersion = on; }
    // Offers newestVersion with the force byte in every later login reply; 0 restores the settings.
    void SetForceUpdate(uint16_t newestVersion) { m_forceVersion = newestVersion; }
    void SetStampSender(bool on) { m_stampSender = on; }
    // The address of the file server told in entry replies of classrooms that name none.
    void SetFileServerUrl(std::string url) { m_fileServerUrl = std::move(url); }
    // Hands a test paper to the students of its classroom (see CQuizRelay); none stops it.
    void SetTestPaper(std::unique_ptr<CQuizRelay> paper) { m_testPaper = std::move(paper); }

    // Queries for tests and the transport.
    bool FindLinkOfUser(uint32_t userId, uint32_t* link) const;
    bool IsLoggedIn(uint32_t userId) const;
    uint32_t ClassroomOf(uint32_t userId) const; // 0 when in none
    uint32_t UserFlags(uint32_t userId) const;
    uint32_t UserScore(uint32_t userId) const;
    std::string ClassParams(uint32_t classroom) const;
    // Seconds left of a user's ban from a classroom (0 when none).
    uint32_t BanSecondsLeft(const std::string& login, uint32_t classroom) const;
    // Members of the creator's send group, or -1 when no such group exists.
    int GroupSize(uint32_t creator, uint32_t group) const;
    uint64_t DroppedPackets() const { return m_dropped; }
    const CFileRelay& FileRelay() const { return *m_fileRelay; }
    CFileRelay& FileRelay() { return *m_fileRelay; }

private:
    // What a link that has not logged in itself is to the server.
    enum class LinkKind : uint8_t {
        Open,   // nothing yet: a login, a greeting or a video link's first frame may come
        Second, // the session's second link: media go down it, nothing comes in on it
        Screen, // a screen link: screen frames and cursor of the session's screen view
        Video,  // a video link: video frames to the session's viewer groups
    };
    struct Link
    {
        uint32_t peerAddress = 0;
        uint16_t peerPort = 0;
        bool loggedIn = false;
        bool loginSent = false; // a whole login request came, taken or refused
        // A link of a logged-in user that proves only its address, bound to that user's session.
        LinkKind kind = LinkKind::Open;
        uint32_t sessionLink = 0; // the session link it is bound to
        bool closing = false;     // handed to the transport to close
        Clock::time_point opened;
        Clock::time_point lastSeen; // the last packet from the link
        const ServerAccount* account = nullptr;
        uint32_t flags = 0;
        uint8_t speed = 0;
        uint8_t connection = 0;  // Connect << 4 | ReceiveProtocol
        uint32_t udpAddress = 0; // the client's own UDP address, from the login request
        uint16_t udpPort = 0;
        uint32_t seenAddress = 0; // as the server sees it
        uint16_t seenPort = 0;
        uint32_t classroom = 0;
        // Of a session: its second link (0: none), and what its member announced to the class
        // that lets its address links and datagrams carry screen frames.
        uint32_t secondLink = 0;
        bool screenViewOn = false; // a screen view (0x0A sub-code 1) not yet ended
        bool voiceCastOn = false;  // a voice cast (0x09 sub-code 1), which a replayed lesson
                                   // announces before its screen frames
    };
    struct Room
    {
        const ServerClassroom* config = nullptr;
        std::string params;
        std::map<std::string, Clock::time_point> bans; // login name -> end of the ban
        // Members the classroom's teacher kicked out, with the minutes it named, until they
        // acknowledge.
        std::map<uint32_t, uint32_t> kickedOut; // user id -> minutes
    };
    using GroupKey = std::pair<uint32_t, uint32_t>; // creator, group id
    // Where a routed packet came from: the session link proves its sender; a link that names its user
    // and a datagram prove only an address.
    enum class Intake { Session, AddressLink, Datagram };

    void Drop() { ++m_dropped; }
    void Log(const std::string& line) const
    {
        if (m_log)
            m_log(line);
    }
    // The logged-in session of userId when its link comes from the address of link; its link id in
    // sessionId.
    Link* SessionAt(const Link& link, uint32_t userId, uint32_t* sessionId);
    // The session a bound link belongs to, while it lasts.
    Link* BoundSession(const Link& link, uint32_t* sessionId = nullptr);
    const Link* BoundSession(const Link& link, uint32_t* sessionId = nullptr) const;
    size_t BoundLinks(uint32_t sessionId, LinkKind kind) const;
    // A greeting {0x01211E00, id} on a link that has not logged in: the named session's second link,
    // or one of its screen links, or refused.
    void TakeGreeting(uint32_t linkId, Link& link, const uint8_t* data, size_t length);
    // A routed packet on a link that has not logged in: a video link's frames, a screen link's.
    void TakeAddressLinkFrame(Link& link, const uint8_t* data, size_t length);
    // Hands the link to the transport to close; it takes nothing more.
    void CloseSoon(uint32_t linkId, Link& link);
    // Closes the session's bound links of kind (every kind when none is given).
    void CloseBoundLinks(uint32_t sessionId, std::optional<LinkKind> kind = std::nullopt);
    // What a routed feature command from the session announces: a screen view or a voice cast that
    // starts or ends.
    void NoteAnnouncement(uint32_t linkId, Link& link, uint32_t innerWord);
    // The member is the teacher of its classroom (the classroom's owner).
    bool IsClassroomTeacher(const Link& link) const;
    void HandleSession(uint32_t linkId, Link& link, uint32_t word, const uint8_t* data, size_t length);
    void HandleRouted(uint32_t linkId, Link& link, const uint8_t* data, size_t length, Intake intake = Intake::Session);
    // Sends a media frame that came by datagram to one member the way it receives media: on its
    // second link when it receives by TCP and has one, else to its UDP port.
    void SendOnMediaPath(const Link& to, const std::vector<uint8_t>& packet);
    // A logged-in user's session link comes from address.
    bool IsMemberAddress(uint32_t address) const;
    void HandleLogin(uint32_t linkId, Link& link, const uint8_t* data, size_t length);
    void HandleEnter(uint32_t linkId, Link& link, const uint8_t* data, size_t length);
    void HandleFlags(Link& link, uint32_t word, const uint8_t* data, size_t length);
    void HandleGroup(Link& link, uint8_t command, const uint8_t* data, size_t length);
    void HandleUserUpdate(Link& link, const uint8_t* data, size_t length);
    void HandlePasswordChange(Link& link, const uint8_t* data, size_t length);
    void HandleKickOutAck(Link& link, const uint8_t* data, size_t length);
    void HandleClassParams(Link& link, const uint8_t* data, size_t length);
    void HandleClassText(Link& link, const uint8_t* data, size_t length);
    CFileRelay::Sinks FileRelaySinks();
    void LogOut(uint32_t linkId, Link& link);
    void LeaveClassroom(uint32_t linkId, Link& link);
    // The member on linkId entered: the test paper goes to it, or, when it is the teacher, to every
    // student already in.
    void OfferTestPaper(uint32_t linkId, const Link& link);

    Link* FindLink(uint32_t linkId);
    Link* FindUser(uint32_t userId, uint32_t* linkId = nullptr);
    const Link* FindUser(uint32_t userId, uint32_t* linkId = nullptr) const;
    uint32_t UserId(const Link& link) const { return link.account ? link.account->id : 0; }
    // Role inside the classroom: a teacher-role account is the teacher (1) of its own classroom and
    // an assistant (3) elsewhere.
    uint32_t RoleIn(const Link& link) const;
    bool IsTeacherRole(const Link& link) const;
    UserRecord MakeUserRecord(const Link& link) const;
    ClassroomRecord MakeClassroomRecord(const Room& room) const;
    // Links of a classroom's members in the order they entered.
    const std::vector<uint32_t>& Members(uint32_t classroom) const;
    void SendToClassroom(uint32_t classroom, const std::vector<uint8_t>& packet, uint32_t exceptLink);
    void SendToAll(const std::vector<uint8_t>& packet);
    void BroadcastClassroomChanged(uint32_t classroom);
    void BroadcastRoomsOwnedBy(uint32_t userId);

    ServerConfig m_config;
    IServerLinks& m_links;
    std::map<uint32_t, Link> m_linkStates;
    std::map<uint32_t, uint32_t> m_userLinks;            // logged-in user id -> link
    std::map<uint32_t, std::vector<uint32_t>> m_members; // classroom -> member links in entry order
    std::map<uint32_t, Room> m_rooms;
    std::map<GroupKey, std::set<uint32_t>> m_groups;
    std::map<uint32_t, uint32_t> m_scores; // user id -> score, kept across logins
    CPasswordStore m_passwords;            // changed passwords, kept across logins
    uint64_t m_dropped = 0;
    uint16_t m_udpPort = 0;
    bool m_keepAliveSilent = false;
    bool m_refuseVersion = false;
    uint16_t m_forceVersion = 0;
    bool m_stampSender = true;
    std::function<void(const std::string&)> m_log;
    std::unique_ptr<CFileRelay> m_fileRelay;
    std::string m_fileServerUrl;
    std::unique_ptr<CQuizRelay> m_testPaper;
    std::vector<uint32_t> m_toClose;
};
