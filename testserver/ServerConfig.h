#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Accounts, classrooms and server settings of the test classroom server, read from a small ini file.
//
// [Server]      Address, Port, UdpPort, KeepAlive (ms), PackSize, NewestVersion, ForceUpdate,
//               ClientVersion (the login request's last byte that is accepted), StampSender,
//               LoginTimeout (ms a new link has to log in), IdleTimeout (ms a link may stay silent,
//               0 = for ever), MaxLinks (places for links that have not logged in),
//               MaxLinksPerAddress (of those, from one address), ProbationLinks (room for such
//               links beyond the places), ProbationLinksPerAddress (of it, from one address),
//               LoginGrace (ms a link on probation is kept against newcomers from other
//               addresses), HttpPort (the file server's port,
//               0: the system chooses), FileFolder (where uploaded files are kept and served from;
//               empty: a private temporary folder)
// [Account...]  Id, Login, Password, Name, Role (1 teacher, 2 student, 3 assistant); no two logins
//               may share an upload folder (their short file names)
// [Classroom...] Id, Name, Owner (login name of an account), Capacity, GroupAddress, GroupPort,
//               Bandwidth (kbps), Welcome, FileServer, Params (initial class parameter text)

struct ServerAccount
{
    uint32_t id = 0;
    std::string login;
    std::string password; // test data; compared in constant time, never logged
    std::string displayName;
    uint32_t role = 2;
};

struct ServerClassroom
{
    uint32_t id = 0;
    std::string name;
    std::string ownerLogin;
    uint32_t ownerId = 0; // 0 when the owner names no account
    uint32_t capacity = 0;
    uint32_t groupAddress = 0; // IPv4, the four address bytes in network order
    uint16_t groupPort = 0;
    int32_t bandwidth = 0;
    std::string welcome;
    std::string fileServerUrl;
    std::string params;
};

struct ServerConfig
{
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 11015;
    uint16_t udpPort = 0; // 0: the system chooses
    uint32_t keepAliveMs = 30000;
    uint16_t packSize = 1400;
    uint16_t newestVersion = 1; // not above the client's own version: no update offered
    bool forceUpdate = false;
    uint8_t clientVersion = 4;
    bool stampSender = true;
    uint32_t loginTimeoutMs = 10000;
    // Clients send a keep-alive at their own period (30 s by default): well above it.
    uint32_t idleTimeoutMs = 300000;
    // Places for links that have not logged in (nor been bound to a member's session), held until
    // the login deadline. Members' links do not count: each account holds at most one session and
    // its few bound links.
    uint32_t maxLinks = 256;
    // Of those, from one address: however many members sit behind one address, their links do not
    // count once logged in.
    uint32_t maxLinksPerAddress = 64;
    // Room for newcomers that find no free place, many more than the places: a link waiting there
    // costs a descriptor and a small buffer. Cut to what the descriptor limit leaves (see
    // CTestServer::AdmissionLimitsFor).
    uint32_t maxProbationLinks = 2048;
    uint32_t maxProbationLinksPerAddress = 256;
    // A link on probation younger than this is a login in flight: no newcomer from another address
    // takes its place (see CLinkAdmission).
    uint32_t loginGraceMs = 5000;
    // What is queued for members that read slowly: media frames are left out for a link with more
    // than mediaBacklogBytes waiting, and what students relay once more than mediaBacklogBytes of it
    // waits; a link with more than maxBacklogBytes of the rest waiting, or with more
    // than mediaBacklogBytes waiting that writes nothing at all for behindLimitMs, is closed; and all
    // links together hold at most maxTotalBacklogBytes (the link furthest behind is closed to stay
    // within it).
    uint32_t mediaBacklogBytes = 1u << 20;
    uint32_t maxBacklogBytes = 8u << 20;
    uint64_t maxTotalBacklogBytes = 64u << 20;
    uint32_t behindLimitMs = 5000;
    uint16_t httpPort = 0;
    std::string fileFolder;

    std::vector<ServerAccount> accounts;
    std::vector<ServerClassroom> classrooms;

    // Reads file over the defaults. False with a reason when the file is missing or an account or
    // classroom is unusable (missing or duplicate id or login, reserved ids, two logins whose
    // uploads would share a folder).
    bool Load(const std::string& file, std::string* error);

    const ServerAccount* FindAccount(const std::string& login) const;
    const ServerAccount* FindAccountById(uint32_t id) const;
    const ServerClassroom* FindClassroom(uint32_t id) const;
};
