#include "testserver/HttpFileServer.h"

#include "platform/archive/ConfinedFolder.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The type a browser needs to show a page or hand a movie to its player; a file of any other kind
// downloads.
const char* ContentTypeOf(const std::string& path)
{
    static const struct
    {
        const char* ext;
        const char* type;
    } kTypes[] = {
        {".htm", "text/html"},       {".html", "text/html"},     {".xml", "text/xml"},   {".txt", "text/plain"},
        {".css", "text/css"},        {".js", "text/javascript"}, {".gif", "image/gif"},  {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},     {".png", "image/png"},      {".bmp", "image/bmp"},  {".mpg", "video/mpeg"},
        {".mpeg", "video/mpeg"},     {".mpe", "video/mpeg"},     {".dat", "video/mpeg"}, {".avi", "video/x-msvideo"},
        {".mp3", "audio/mpeg"},      {".wav", "audio/x-wav"},    {".mid", "audio/midi"}, {".midi", "audio/midi"},
        {".vmz", "application/zip"},
    };
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return "application/octet-stream";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& t : kTypes)
        if (ext == t.ext)
            return t.type;
    return "application/octet-stream";
}

// One byte range of a "Range: bytes=..." header against a file of size bytes: first and last byte.
// A header that is not one plain range answers the whole file from its first byte; a range that
// begins past the end is refused. first and last change only for a part.
enum class RangeKind { Whole, Part, Unsatisfiable };
RangeKind ParseRange(const char* header, uint64_t size, uint64_t& first, uint64_t& last)
{
    first = 0;
    last = size == 0 ? 0 : size - 1;
    if (!header)
        return RangeKind::Whole;
    std::string_view h(header);
    if (!h.starts_with("bytes="))
        return RangeKind::Whole;
    h.remove_prefix(6);
    if (h.find(',') != std::string_view::npos)
        return RangeKind::Whole;
    const size_t dash = h.find('-');
    if (dash == std::string_view::npos)
        return RangeKind::Whole;
    const auto number = [](std::string_view text, uint64_t& out) {
        if (text.empty() || text.size() > 19)
            return false;
        out = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + uint64_t(c - '0');
        }
        return true;
    };
    const std::string_view a = h.substr(0, dash);
    const std::string_view b = h.substr(dash + 1);
    uint64_t x = 0, y = 0;
    if (a.empty()) {
        // The last y bytes.
        if (!number(b, y))
            return RangeKind::Whole;
        if (y == 0 || size == 0)
            return RangeKind::Unsatisfiable;
        first = y >= size ? 0 : size - y;
        return RangeKind::Part;
    }
    if (!number(a, x))
        return RangeKind::Whole;
    // An end before the start (or one that is no number) makes the header unusable, whatever the
    // start: the whole file goes out.
    const bool open = b.empty();
    if (!open && (!number(b, y) || y < x))
        return RangeKind::Whole;
    if (x >= size)
        return RangeKind::Unsatisfiable;
    first = x;
    if (!open)
        last = std::min(y, size - 1);
    return RangeKind::Part;
}

MHD_Result Answer(MHD_Connection* connection, unsigned status, const char* text)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result Serve(const CHttpFileServer& server, MHD_Connection* connection, const char* url, const char* method,
                 const size_t* uploadSize)
{
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed\n");
    if (*uploadSize != 0)
        return Answer(connection, MHD_HTTP_BAD_REQUEST, "bad request\n");
    const std::string path = server.FileOf(url ? url : "");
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
    // A player reads a movie in pieces, from where it seeks to.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t first = 0, last = 0;
    const RangeKind range =
        ParseRange(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE), size, first, last);
    if (range == RangeKind::Unsatisfiable) {
        ::close(fd);
        MHD_Response* refused = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        const std::string whole = "bytes */" + std::to_string(size);
        MHD_add_response_header(refused, MHD_HTTP_HEADER_CONTENT_RANGE, whole.c_str());
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_RANGE_NOT_SATISFIABLE, refused);
        MHD_destroy_response(refused);
        return result;
    }
    const bool part = range == RangeKind::Part;
    // The response owns the descriptor from here.
    MHD_Response* response =
        MHD_create_response_from_fd_at_offset64(part ? last - first + 1 : size, fd, part ? first : 0);
    if (!response) {
        ::close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, ContentTypeOf(path));
    MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    unsigned status = MHD_HTTP_OK;
    if (part) {
        const std::string piece =
            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, piece.c_str());
        status = MHD_HTTP_PARTIAL_CONTENT;
    }
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

} // namespace

struct CHttpFileServer::Hooks
{
    static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                                const char*, size_t* uploadSize, void**)
    {
        auto& server = *static_cast<CHttpFileServer*>(cls);
        SetAnswering(server, connection, true);
        return Serve(server, connection, url, method, uploadSize);
    }
    // The answer went out (or the connection ended): the next request has its deadline from now.
    static void OnCompleted(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode)
    {
        SetAnswering(*static_cast<CHttpFileServer*>(cls), connection, false);
    }
    static void OnConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
    {
        auto& server = *static_cast<CHttpFileServer*>(cls);
        std::lock_guard lk(server.m_watchMutex);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            server.m_connections.erase(connection);
            return;
        }
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        Connection& c = server.m_connections[connection];
        c.fd = info->connect_fd;
        c.waitingSince = std::chrono::steady_clock::now();
    }
    static void SetAnswering(CHttpFileServer& server, const MHD_Connection* connection, bool answering)
    {
        std::lock_guard lk(server.m_watchMutex);
        auto it = server.m_connections.find(connection);
        if (it == server.m_connections.end())
            return;
        it->second.answering = answering;
        it->second.waitingSince = std::chrono::steady_clock::now();
    }
};

CHttpFileServer::CHttpFileServer(std::string folder, HttpServerLimits limits)
    : m_folder(std::move(folder)), m_limits(limits)
{
}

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
    // libmicrohttpd's own time-out ends a connection that neither sends nor takes anything for as
    // long; the watch ends one that sends too slowly to make a request.
    const unsigned idleSeconds = 30;
    m_daemon =
        MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, port, nullptr, nullptr, &Hooks::OnRequest,
                         this, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&sa), MHD_OPTION_CONNECTION_LIMIT,
                         m_limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, m_limits.perAddress,
                         MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_NOTIFY_CONNECTION, &Hooks::OnConnection,
                         this, MHD_OPTION_NOTIFY_COMPLETED, &Hooks::OnCompleted, this, MHD_OPTION_END);
    if (!m_daemon) {
        if (error)
            *error = "cannot listen for HTTP on " + address + ":" + std::to_string(port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : port;
    {
        std::lock_guard lk(m_watchMutex);
        m_stopWatch = false;
    }
    m_watch = std::thread([this] { Watch(); });
    return true;
}

void CHttpFileServer::Watch()
{
    const auto deadline = m_limits.requestDeadline;
    const auto period = std::clamp<std::chrono::milliseconds>(deadline / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(500));
    std::unique_lock lk(m_watchMutex);
    while (!m_watchCv.wait_for(lk, period, [this] { return m_stopWatch; })) {
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, c] : m_connections) {
            if (c.answering || c.cut || now - c.waitingSince < deadline)
                continue;
            // libmicrohttpd reads the end of the stream and closes the connection itself.
            ::shutdown(c.fd, SHUT_RDWR);
            c.cut = true;
        }
    }
}

void CHttpFileServer::Stop()
{
    {
        std::lock_guard lk(m_watchMutex);
        m_stopWatch = true;
    }
    m_watchCv.notify_all();
    if (m_watch.joinable())
        m_watch.join();
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    m_port = 0;
    std::lock_guard lk(m_watchMutex);
    m_connections.clear();
}
