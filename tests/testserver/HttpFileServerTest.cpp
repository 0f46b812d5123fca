#include "testserver/HttpFileServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// One request on a fresh connection; the whole answer as it came.
std::string Ask(uint16_t port, const std::string& request)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        return {};
    }
    ::send(s, request.data(), request.size(), 0);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(s);
    return answer;
}

std::string Get(uint16_t port, const std::string& path, const std::string& range = {})
{
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!range.empty())
        request += "Range: " + range + "\r\n";
    return Ask(port, request + "\r\n");
}

std::string Body(const std::string& answer)
{
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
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
        m_server = std::make_unique<CHttpFileServer>(m_dir.string());
        std::string error;
        ASSERT_TRUE(m_server->Start("127.0.0.1", 0, &error)) << error;
    }
    void TearDown() override
    {
        m_server.reset();
        fs::remove_all(m_dir);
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

// A player that seeks reads a piece from where it seeks to.
TEST_F(HttpFileServerTest, ARangeIsAnsweredWithThatPieceAndARangeOutsideIsRefused)
{
    const struct
    {
        const char* range;
        const char* status;
        size_t first;
        size_t length;
        const char* contentRange;
    } cases[] = {
        {"bytes=100-199", "206", 100, 100, "bytes 100-199/1000"},
        {"bytes=990-", "206", 990, 10, "bytes 990-999/1000"},
        {"bytes=-5", "206", 995, 5, "bytes 995-999/1000"},
        {"bytes=900-5000", "206", 900, 100, "bytes 900-999/1000"},
        {"bytes=0-0,5-9", "200", 0, 1000, nullptr},
        {"bytes=1000-", "416", 0, 0, "bytes */1000"},
    };
    for (const auto& c : cases) {
        const std::string answer = Get(m_server->Port(), "/Tempdir/teacher/movie.mpg", c.range);
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.range << "\n" << answer.substr(0, 200);
        if (c.contentRange) {
            EXPECT_NE(answer.find(std::string("Content-Range: ") + c.contentRange), std::string::npos) << c.range;
        }
        if (c.length) {
            EXPECT_EQ(Body(answer), m_movie.substr(c.first, c.length)) << c.range;
        }
    }
}

} // namespace
