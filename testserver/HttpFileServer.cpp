#include "testserver/HttpFileServer.h"

#include "platform/archive/ConfinedFolder.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace {

MHD_Result Answer(MHD_Connection* connection, unsigned status, const char* text)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char*, size_t* uploadSize, void**)
{
    const auto* server = static_cast<const CHttpFileServer*>(cls);
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed\n");
    if (*uploadSize != 0)
        return Answer(connection, MHD_HTTP_BAD_REQUEST, "bad request\n");
    const std::string path = server->FileOf(url ? url : "");
    if (path.empty())
        return Answer(connection, MHD_HTTP_NOT_FOUND, "not found\n");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return Answer(connection, MHD_HTTP_NOT_FOUND, "not found\n");
    }
    // The response owns the descriptor from here.
    MHD_Response* response = MHD_create_response_from_fd(static_cast<uint64_t>(st.st_size), fd);
    if (!response) {
        ::close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/octet-stream");
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

} // namespace

CHttpFileServer::CHttpFileServer(std::string folder) : m_folder(std::move(folder)) {}

CHttpFileServer::~CHttpFileServer()
{
    Stop();
}

std::string CHttpFileServer::FileOf(const std::string& urlPath) const
{
    // The daemon hands the path over decoded; a query or fragment is no part of a name.
    std::string_view path(urlPath);
    const std::string_view prefix(kPathPrefix);
    if (!path.starts_with(prefix))
        return {};
    path.remove_prefix(prefix.size());
    if (const size_t q = path.find_first_of("?#"); q != std::string_view::npos)
        path = path.substr(0, q);
    return CConfinedFolder(m_folder).PathOf(path);
}

bool CHttpFileServer::Start(const std::string& address, uint16_t port, std::string* error)
{
    Stop();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + address;
        return false;
    }
    m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, port, nullptr, nullptr, &OnRequest,
                                this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&sa),
                                MHD_OPTION_CONNECTION_LIMIT, 64u, MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
    if (!m_daemon) {
        if (error)
            *error = "cannot listen for HTTP on " + address + ":" + std::to_string(port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : port;
    return true;
}

void CHttpFileServer::Stop()
{
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_port = 0;
}
