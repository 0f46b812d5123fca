// Idle cost of the client in a classroom, on an X server of its own: CPU (share of one core) and
// memory of a student's client (the real program, every feature linked, its own camera preview on
// the test pattern) and of the web engine's helper processes it starts, measured while it idles
//   1. in the classroom before any course page was shown,
//   2. with a course page shown (the teacher's page, followed by page sync),
//   3. back on the whiteboard after that page.
// The teacher is a scripted protocol peer; the page comes from a small HTTP server on loopback.
// Goal: phases 2 and 3 cost no more than phase 1 (the web engine's own idle work aside).
#include "bench/ProcessStat.h"
#include "core/wire/Protocol.h"
#include "core/wire/WorkMode.h"
#include "platform/framework/ByteStream.h"
#include "tests/common/ClientProcess.h"
#include "tests/common/XvfbServer.h"
#include "tests/e2e/E2EServerConfig.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kCmdCoursePage = 0x01240600;
constexpr int kSettleSeconds = 6;
constexpr int kMeasureSeconds = 10;

// One HTML page on 127.0.0.1, served to every request (the page a teacher shows: text, a table, no
// animation).
class CPageServer
{
public:
    CPageServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CPageServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    uint16_t Port() const { return m_port; }

private:
    void Serve()
    {
        std::string body = "<html><head><title>Lesson 1</title></head><body><h1>Lesson 1: fractions</h1><p>";
        for (int i = 0; i < 40; ++i)
            body += "A fraction names a part of a whole. ";
        body += "</p><table border=1>";
        for (int i = 1; i <= 10; ++i)
            body += "<tr><td>1/" + std::to_string(i) + "</td><td>" + std::to_string(1.0 / i) + "</td></tr>";
        body += "</table></body></html>";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        while (!m_stop) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);
            (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Every process below pid (its web engine helpers).
std::vector<int> Descendants(int pid)
{
    std::map<int, int> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int p = entry.toInt(&ok);
        if (ok)
            parents[p] = procstat::ParentOf(p);
    }
    std::vector<int> found;
    for (const auto& [p, parent] : parents) {
        for (int up = parent; up > 1; up = parents.count(up) ? parents[up] : -1)
            if (up == pid) {
                found.push_back(p);
                break;
            }
    }
    return found;
}

struct Phase
{
    double clientCpu = 0;  // % of one core
    double helpersCpu = 0; // the web engine's helper processes together
    double clientMiB = 0;
    double helpersMiB = 0;
};

Phase Measure(int pid)
{
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::map<int, uint64_t> start;
    for (int p : Descendants(pid))
        start[p] = procstat::CpuTicks(p);
    const uint64_t clientStart = procstat::CpuTicks(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kMeasureSeconds));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Phase phase;
    phase.clientCpu = 100.0 * double(procstat::CpuTicks(pid) - clientStart) / tick / seconds;
    phase.clientMiB = procstat::RssMiB(pid);
    uint64_t helperTicks = 0;
    for (int p : Descendants(pid)) {
        const uint64_t now = procstat::CpuTicks(p);
        const auto it = start.find(p);
        helperTicks += now - (it != start.end() && it->second <= now ? it->second : 0);
        phase.helpersMiB += procstat::RssMiB(p);
    }
    phase.helpersCpu = 100.0 * double(helperTicks) / tick / seconds;
    return phase;
}

std::vector<uint8_t> PagePayload(const std::string& address)
{
    ByteWriter w;
    w.U8(0);
    for (const std::string& text : {address, address, std::string()})
        w.FixedText(text, 256);
    return w.Take();
}

// With ORVANTA_BENCH_SHOTS set to a folder, what the screen shows in each phase, to look at.
void Shot(const std::string& display, const char* name)
{
    const char* dir = std::getenv("ORVANTA_BENCH_SHOTS");
    if (!dir)
        return;
    const std::string cmd =
        "DISPLAY=" + display + " import -window root -depth 8 " + std::string(dir) + "/" + name + ".png";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "no shot of %s\n", name);
}

void Report(benchmark::State& state, const char* name, const Phase& p)
{
    state.counters[std::string(name) + "_cpu%"] = p.clientCpu;
    state.counters[std::string(name) + "_helpers_cpu%"] = p.helpersCpu;
    state.counters[std::string(name) + "_MiB"] = p.clientMiB;
    state.counters[std::string(name) + "_helpers_MiB"] = p.helpersMiB;
    std::printf("  %-28s client %5.1f %% of a core, %6.1f MiB; web engine helpers %5.1f %%, %6.1f MiB\n", name,
                p.clientCpu, p.clientMiB, p.helpersCpu, p.helpersMiB);
}

void BM_IdleStudentInClassroom(benchmark::State& state)
{
    if (!CClientProcess::Built()) {
        state.SkipWithError("the client is not built");
        return;
    }
    CXvfbServer x({"1024x768x24"});
    if (!x.Ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        CTestServer server(E2EServerConfig());
        std::string error;
        if (!server.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        CPageServer pages;
        ServerPeer teacher;
        if (!teacher.Connect(server.Port()) || teacher.Login("teacher", "t-pass") != 0 || !teacher.Enter(1)) {
            state.SkipWithError("the scripted teacher could not enter");
            return;
        }
        CClientProcess student;
        student.SetEnv("QT_QPA_PLATFORM", "xcb");
        student.SetEnv("DISPLAY", QString::fromStdString(x.Name()));
        if (!student.Start("student", "s-pass", server.Port(), {})) {
            state.SkipWithError("the client did not start");
            return;
        }
        const auto inClass = [&] {
            return server.Inspect([](const CClassroomServer& s) { return s.ClassroomOf(kStudent) == 1; });
        };
        for (int i = 0; i < 600 && !inClass(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!inClass()) {
            std::fprintf(stderr, "%s\n", student.Log().c_str());
            state.SkipWithError("the client never entered the classroom");
            return;
        }
        const int pid = static_cast<int>(student.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        Shot(x.Name(), "1_before_any_page");
        const Phase before = Measure(pid);

        const std::string page = "http://127.0.0.1:" + std::to_string(pages.Port()) + "/lesson1.html";
        teacher.Send(Routed(kRouteToGroup, kGroupWholeClass, kTeacher, kCmdCoursePage, PagePayload(page)));
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        Shot(x.Name(), "2_course_page_shown");
        const Phase shown = Measure(pid);

        teacher.Send(Routed(kRouteToGroup, kGroupWholeClass, kTeacher, kCmdWhiteboardMode));
        std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
        Shot(x.Name(), "3_whiteboard_after_page");
        const Phase after = Measure(pid);

        QCoreApplication::processEvents();
        if (!student.Running()) {
            std::fprintf(stderr, "%s\nexit %s, code %d\n", student.Log().c_str(),
                         student.ExitedNormally() ? "normal" : "by a signal", student.ExitCode());
            state.SkipWithError("the client ended while it idled");
            return;
        }
        Report(state, "1_before_any_page", before);
        Report(state, "2_course_page_shown", shown);
        Report(state, "3_whiteboard_after_page", after);
        std::printf("  goal: 2 and 3 at or below 1 (client %.1f %%); after the page now %.2fx\n", before.clientCpu,
                    before.clientCpu > 0 ? after.clientCpu / before.clientCpu : 0.0);
        student.Stop();
        teacher.Close();
        server.Stop();
    }
}
BENCHMARK(BM_IdleStudentInClassroom)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The client processes' QProcess objects need an application object, not a display.
    QCoreApplication app(argc, argv);
    // The web engine refuses to run as root with its sandbox.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
