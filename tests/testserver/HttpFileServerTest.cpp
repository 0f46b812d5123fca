#include "testserver/HttpFileServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A connection to the server on loopback from source (network order; 0: the system's choice), its
// reads bounded so that a stalled answer fails the test instead of hanging it; -1 when refused.
int Open(uint16_t port, uint32_t source = 0)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval wait{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (source != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = source;
        if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(s);
            return -1;
        }
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

uint32_t Loopback(uint8_t last)
{
    return htonl(0x7F000000u | last);
}

bool SendAll(int s, const std::string& bytes)
{
    return ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Everything the server sends until it closes the connection (or stops sending for the read bound).
std::string ReadAll(int s)
{
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    return answer;
}

// True once the server has closed the connection, within timeoutMs; what it sent is dropped.
bool ClosedWithin(int s, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{s, POLLIN, 0};
        if (::poll(&pfd, 1, int(left)) <= 0)
            continue;
        char buffer[4096];
        if (::recv(s, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return true;
    }
}

// One request on a fresh connection; the whole answer as it came.
std::string Ask(uint16_t port, const std::string& request, uint32_t source = 0)
{
    const int s = Open(port, source);
    if (s < 0)
        return {};
    SendAll(s, request);
    std::string answer = ReadAll(s);
    ::close(s);
    return answer;
}

std::string Get(uint16_t port, const std::string& path, const std::string& range = {}, uint32_t source = 0)
{
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!range.empty())
        request += "Range: " + range + "\r\n";
    return Ask(port, request + "\r\n", source);
}

std::string Body(const std::string& answer)
{
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// The value of a header of the answer's head; none when it has no such header.
std::optional<std::string> HeaderOf(const std::string& answer, const std::string& name)
{
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t from = at + key.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

class HttpFileServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("orv-http-" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "teacher");
        for (int i = 0; i < 1000; ++i)
            m_movie += char('A' + i % 26);
        std::ofstream(m_dir / "teacher" / "movie.mpg", std::ios::binary) << m_movie;
        std::ofstream(m_dir / "teacher" / "page.htm", std::ios::binary) << "<html>page</html>";
        std::ofstream(m_dir / "teacher" / "notes.bin", std::ios::binary) << "x";
        Start({});
    }
    void TearDown() override
    {
        m_server.reset();
        fs::remove_all(m_dir);
    }

    // A server with these limits in place of the running one.
    void Start(HttpServerLimits limits)
    {
        m_server.reset();
        m_server = std::make_unique<CHttpFileServer>(m_dir.string(), limits);
        std::string error;
        ASSERT_TRUE(m_server->Start("127.0.0.1", 0, &error)) << error;
    }

    fs::path m_dir;
    std::string m_movie;
    std::unique_ptr<CHttpFileServer> m_server;
};

// A browser shows a page and hands a movie to its player only by their types.
TEST_F(HttpFileServerTest, FilesGoOutWithTheTypeTheirNameGives)
{
    const struct
    {
        const char* path;
        const char* type;
    } cases[] = {{"/Tempdir/teacher/movie.mpg", "video/mpeg"},
                 {"/Tempdir/teacher/page.htm", "text/html"},
                 {"/Tempdir/teacher/notes.bin", "application/octet-stream"}};
    for (const auto& c : cases) {
        const std::string answer = Get(m_server->Port(), c.path);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << c.path;
        EXPECT_NE(answer.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos) << c.path;
        EXPECT_NE(answer.find("Accept-Ranges: bytes"), std::string::npos) << c.path;
    }
}

// A player that seeks reads a piece from where it seeks to; a range it cannot use gets the whole
// file from its first byte, one past the end is refused, and every answer is as long as it says.
TEST_F(HttpFileServerTest, ARangeIsAnsweredWithThatPieceAndAnUnusableOneWithTheWholeFile)
{
    const struct
    {
        const char* range;
        const char* status;
        size_t first;
        size_t length;
        const char* contentRange; // none: the answer has no Content-Range
    } cases[] = {
        {"bytes=100-199", "206", 100, 100, "bytes 100-199/1000"},
        {"bytes=999-999", "206", 999, 1, "bytes 999-999/1000"},
        {"bytes=0-", "206", 0, 1000, "bytes 0-999/1000"},
        {"bytes=990-", "206", 990, 10, "bytes 990-999/1000"},
        {"bytes=900-5000", "206", 900, 100, "bytes 900-999/1000"},
        {"bytes=-5", "206", 995, 5, "bytes 995-999/1000"},
        {"bytes=-5000", "206", 0, 1000, "bytes 0-999/1000"},
        {"bytes=5-4", "200", 0, 1000, nullptr},
        {"bytes=900-100", "200", 0, 1000, nullptr},
        {"bytes=1000-900", "200", 0, 1000, nullptr},
        {"bytes=1-2-3", "200", 0, 1000, nullptr},
        {"bytes=7-x", "200", 0, 1000, nullptr},
        {"bytes=x-9", "200", 0, 1000, nullptr},
        {"bytes=5", "200", 0, 1000, nullptr},
        {"bytes=-", "200", 0, 1000, nullptr},
        {"bytes=0-0,5-9", "200", 0, 1000, nullptr},
        {"lines=1-2", "200", 0, 1000, nullptr},
        {"bytes=1000-", "416", 0, 0, "bytes */1000"},
        {"bytes=5000-6000", "416", 0, 0, "bytes */1000"},
        {"bytes=-0", "416", 0, 0, "bytes */1000"},
    };
    for (const auto& c : cases) {
        const std::string answer = Get(m_server->Port(), "/Tempdir/teacher/movie.mpg", c.range);
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.range << "\n" << answer.substr(0, 200);
        EXPECT_EQ(HeaderOf(answer, "Content-Length"), std::to_string(c.length)) << c.range;
        EXPECT_EQ(HeaderOf(answer, "Content-Range"),
                  c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt)
            << c.range;
        EXPECT_EQ(Body(answer), m_movie.substr(c.first, c.length)) << c.range;
    }
}

// An address that opens every connection it can holds its share and no more: another address still
// downloads.
TEST_F(HttpFileServerTest, OneAddressHoldsItsShareOfTheConnectionsAndNoMore)
{
    HttpServerLimits limits;
    limits.connections = 4;
    limits.perAddress = 3;
    limits.requestDeadline = std::chrono::minutes(1); // only the share closes them here
    Start(limits);
    std::vector<int> hoard;
    for (int i = 0; i < 10; ++i) {
        const int s = Open(m_server->Port(), Loopback(2));
        ASSERT_GE(s, 0);
        hoard.push_back(s);
    }
    // Those beyond the share are closed; the share stays open.
    size_t closed = 0;
    for (size_t i = limits.perAddress; i < hoard.size(); ++i)
        closed += ClosedWithin(hoard[i], 10000) ? 1 : 0;
    EXPECT_EQ(closed, hoard.size() - limits.perAddress);

    const std::string answer = Get(m_server->Port(), "/Tempdir/teacher/movie.mpg", {}, Loopback(1));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_EQ(Body(answer), m_movie);
    for (size_t i = 0; i < limits.perAddress; ++i) {
        pollfd pfd{hoard[i], POLLIN, 0};
        EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "a connection within the share was closed: " << i;
    }
    for (int s : hoard)
        ::close(s);
}

// A connection that sends nothing, one that sends its request a byte at a time, and one that idles
// after its answer are closed at the deadline; an answer that takes longer than it goes out whole.
TEST_F(HttpFileServerTest, AConnectionWithoutARequestIsClosedAtTheDeadline)
{
    HttpServerLimits limits;
    limits.requestDeadline = std::chrono::milliseconds(300);
    Start(limits);
    std::string large(16u << 20, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 4096);
    std::ofstream(m_dir / "teacher" / "large.bin", std::ios::binary) << large;

    const int idle = Open(m_server->Port());
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(ClosedWithin(idle, 20000));
    ::close(idle);

    // A header that never ends, a byte every 50 ms: each byte is activity, none a request.
    const int trickle = Open(m_server->Port());
    ASSERT_GE(trickle, 0);
    ASSERT_TRUE(SendAll(trickle, "GET /Tempdir/teacher/movie.mpg HTTP/1.1\r\nX-Slow: "));
    bool closed = false;
    for (const auto end = Clock::now() + std::chrono::seconds(20); !closed && Clock::now() < end;)
        closed = !SendAll(trickle, "a") || ClosedWithin(trickle, 50);
    EXPECT_TRUE(closed) << "a request sent a byte at a time held its connection";
    ::close(trickle);

    // Read slowly through a small window: the answer is still being sent well past the deadline.
    const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int window = 64 << 10;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    const timeval wait{10, 0};
    ::setsockopt(slow, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_server->Port());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_TRUE(SendAll(slow, "GET /Tempdir/teacher/large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string answer;
    std::vector<char> buffer(64 << 10);
    for (size_t head = std::string::npos; head == std::string::npos || answer.size() < head + 4 + large.size();) {
        const ssize_t n = ::recv(slow, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        answer.append(buffer.data(), size_t(n));
        if (head == std::string::npos)
            head = answer.find("\r\n\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(Body(answer) == large) << "the answer was cut after " << Body(answer).size() << " bytes";
    // Kept alive, the connection then waits for a next request that does not come.
    EXPECT_TRUE(ClosedWithin(slow, 20000));
    ::close(slow);
}

} // namespace
