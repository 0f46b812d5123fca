// Idle cost of the client in a classroom, on an X server of its own: CPU (share of one core) and
// memory of a student's client (the real program, every feature linked, its own camera preview on
// the test pattern) and of the web engine's helper processes it starts, measured while it idles
//   1. in the classroom before any course page was shown,
//   2. with a course page shown (the teacher's page, followed by page sync),
//   3. back on the whiteboard after that page.
// The teacher is a scripted protocol peer; the page comes from a small HTTP server on loopback.
// Goal: phases 2 and 3 cost no more than phase 1 (the web engine's own idle work aside).
// Each phase is sampled over kWindows windows of kWindowSeconds on the processes' own CPU clocks
// (nanoseconds, not the 10 ms ticks of /proc): the mean, and the spread of the windows, so that a
// difference between phases can be told from the noise.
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

#include <algorithm>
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
constexpr int kWindows = 5;
constexpr int kWindowSeconds = 4;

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
    double clientCpu = 0;  // % of one core, the mean of the windows
    double clientLow = 0;  // the window that cost least
    double clientHigh = 0; // and most
    double helpersCpu = 0; // the web engine's helper processes together
    double clientMiB = 0;
    double helpersMiB = 0;
};

// CPU seconds of the process, or for a helper that was not there at the start, of what it has.
double CpuOf(int pid)
{
    const double s = procstat::ProcessCpuSecondsOf(pid);
    return s >= 0 ? s : procstat::CpuSeconds(pid);
}

Phase Measure(int pid)
{
    Phase phase;
    phase.clientLow = 1e9;
    double helperSeconds = 0;
    double clientSeconds = 0;
    double wall = 0;
    for (int w = 0; w < kWindows; ++w) {
        std::map<int, double> start;
        for (int p : Descendants(pid))
            start[p] = CpuOf(p);
        const double clientStart = CpuOf(pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
        const double client = CpuOf(pid) - clientStart;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (int p : Descendants(pid)) {
            const double now = CpuOf(p);
            const auto it = start.find(p);
            helperSeconds += now - (it != start.end() && it->second <= now ? it->second : 0);
        }
        clientSeconds += client;
        wall += seconds;
        phase.clientLow = std::min(phase.clientLow, 100.0 * client / seconds);
        phase.clientHigh = std::max(phase.clientHigh, 100.0 * client / seconds);
    }
    phase.clientCpu = 100.0 * clientSeconds / wall;
    phase.helpersCpu = 100.0 * helperSeconds / wall;
    phase.clientMiB = procstat::RssMiB(pid);
    for (int p : Descendants(pid))
        phase.helpersMiB += procstat::RssMiB(p);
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
    state.counters[std::string(name) + "_cpu%_low"] = p.clientLow;
    state.counters[std::string(name) + "_cpu%_high"] = p.clientHigh;
    std::printf("  %-28s client %6.2f %% of a core (windows %.2f to %.2f), %6.1f MiB; web engine helpers %6.2f %%, "
                "%6.1f MiB\n",
                name, p.clientCpu, p.clientLow, p.clientHigh, p.clientMiB, p.helpersCpu, p.helpersMiB);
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
        // A phase is above the first only when its cheapest window costs more than the first's dearest.
        const auto verdict = [&](const Phase& p) {
            return p.clientLow > before.clientHigh   ? "above it"
                   : p.clientHigh < before.clientLow ? "below it"
                                                     : "within its spread";
        };
        std::printf("  goal: 2 and 3 at or below 1 (the anchor: client %.2f %%, windows %.2f to %.2f); page shown "
                    "%.2fx (%s), after the page %.2fx (%s)\n",
                    before.clientCpu, before.clientLow, before.clientHigh,
                    before.clientCpu > 0 ? shown.clientCpu / before.clientCpu : 0.0, verdict(shown),
                    before.clientCpu > 0 ? after.clientCpu / before.clientCpu : 0.0, verdict(after));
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
