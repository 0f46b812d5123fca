#pragma once

#include <cstdint>
#include <string>

struct MHD_Daemon;

// Serves the files of one folder over HTTP on loopback, below the path /Tempdir/, for the members
// that fetch a distributed file by its address. Only GET and HEAD of a plain file are answered; a
// path with an empty, "." or ".." component, or one that names a link or a folder, is not found.
// Runs its own thread (libmicrohttpd); Start and Stop from one thread.
class CHttpFileServer
{
public:
    static constexpr const char* kPathPrefix = "/Tempdir/";

    explicit CHttpFileServer(std::string folder);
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
    std::string m_folder;
    MHD_Daemon* m_daemon = nullptr;
    uint16_t m_port = 0;
};
