#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct MHD_Connection;
struct MHD_Daemon;

// How many connections the file server holds, and for how long one may wait before its request.
struct HttpServerLimits
{
    unsigned connections = 256; // at once, in all
    unsigned perAddress = 64;   // at once from one address: a class behind one NAT fetches together
    // A connection that has not sent a whole request this long after it opened, or after its last
    // answer went out, is closed: idle or trickling connections hold no place for long.
    std::chrono::milliseconds requestDeadline{5000};
};

// Serves the files of one folder over HTTP on loopback, below the path /Tempdir/, for the members
// that fetch a distributed file by its address. Only GET and HEAD of a plain file are answered; a
// path with an empty, "." or ".." component, or one that names a link or a folder, is not found.
// Each address holds at most its share of the connections, and none waits for its request past the
// deadline (see HttpServerLimits); an answer being sent has no deadline but libmicrohttpd's idle
// limit. Runs its own threads (libmicrohttpd's and a watch over the deadlines); Start and Stop from
// one thread.
class CHttpFileServer
{
public:
    static constexpr const char* kPathPrefix = "/Tempdir/";

    explicit CHttpFileServer(std::string folder, HttpServerLimits limits = {});
    ~CHttpFileServer();
    CHttpFileServer(const CHttpFileServer&) = delete;
    CHttpFileServer& operator=(const CHttpFileServer&) = delete;

    // Listens on address:port (0: a free port); false with a reason when it cannot.
    bool Start(const std::string& address, uint16_t port, std::string* error);
    void Stop();
    uint16_t Port() const { return m_port; }
    const std::string& Folder() const { return m_folder; }

    // The file of a request's path below the folder; empty when the path names none.
    std::string FileOf(const std::string& urlPath) const;

private:
    struct Hooks; // libmicrohttpd's callbacks
    // A connection as the watch sees it: waiting for its request since a time, or answering one.
    struct Connection
    {
        int fd = -1;
        bool answering = false;
        std::chrono::steady_clock::time_point waitingSince;
        bool cut = false; // shut down by the watch; libmicrohttpd closes it next
    };
    void Watch();

    std::string m_folder;
    HttpServerLimits m_limits;
    MHD_Daemon* m_daemon = nullptr;
    uint16_t m_port = 0;

    // Shared by libmicrohttpd's thread and the watch, guarded by m_watchMutex. libmicrohttpd tells
    // a connection's end before it closes its descriptor, so a descriptor held here is still open.
    std::mutex m_watchMutex;
    std::condition_variable m_watchCv;
    std::map<const MHD_Connection*, Connection> m_connections;
    bool m_stopWatch = false;
    std::thread m_watch;
};
