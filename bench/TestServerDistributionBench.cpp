// A 20 MiB file distributed to 40 receivers in multicast mode through the test server, inside a
// network namespace of its own (loopback only, the multicast route on it), each receiver losing 5 % of
// the group's block datagrams at random. Each receiver is the client's own receiving side without
// its window: the network object with its session link and class group socket, the session handler
// that logs in and enters the classroom (and so joins the group), and the receiving engine that
// writes the blocks, asks the server again for the missing ones after every four seconds without a
// block and finishes the file. The sender is the client's own too. Reports the time to the last
// complete file beside the ideal of the sender's pacing, and checks every file: the file goes in
// 800-byte blocks, each block packet (data and its 16-byte head) given L x 8000 / R milliseconds
// (integer division) of the rate R, so the ideal is the sum of those shares. Goal: the last file
// complete within 1.25 times that ideal (the anchor). The plain size x 8 / R is printed beside it.
// Where network namespaces are refused the benchmark says so and runs nothing.

#include "classroom/FileReceiver.h"
#include "classroom/FileSender.h"
#include "core/session/NetLinkWnd.h"
#include "core/session/SessionCommands.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/Protocol.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "tests/common/ClientLinkEnv.h"

// The scripted peer's request builders share names with the client's headers: they come after.
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReceivers = 40;
constexpr uint32_t kFileBytes = 20u << 20;
constexpr double kLoss = 0.05;
constexpr int64_t kRate = 3000000;      // bits per second
constexpr uint32_t kGroup = 0x094DFFEF; // 239.255.77.9
constexpr uint16_t kGroupPort = 12109;
constexpr uint32_t kTeacher = 101;

class PeerLink : public IFileSendLink
{
public:
    explicit PeerLink(ServerPeer& peer) : m_peer(peer) {}
    bool Send(std::span<const uint8_t> packet) override
    {
        return m_peer.Send(ServerPeer::Packet(packet.begin(), packet.end()));
    }
    int RemainSize() const override { return 0; }

private:
    ServerPeer& m_peer;
};

// One member's client in multicast mode, without its window.
struct Receiver
{
    Receiver(const fs::path& folder, uint16_t serverPort, int index)
        : env(std::make_unique<CClientEnv>(folder.string() + "/")), linkEnv(*env), random(1000 + index)
    {
        env->ServerListenIP = "127.0.0.1";
        env->ServerListenPort = serverPort;
        env->Connect = 0;
        env->ReceiveProtocol = 2;
        env->MulticastBindIP = "127.0.0.1";
        env->m_self.loginName = "s" + std::to_string(index);
        env->m_self.password = "p";
        link.SetEnv(&linkEnv);
        session = std::make_unique<CSessionCommands>(*env);
        link.SetSessionHandler(session.get());
        link.Create();
        file = std::make_unique<CFileReceiver>(
            (folder / "received").string(),
            [this](std::vector<uint8_t> p) { link.m_sessionLink.Send(p.data(), static_cast<int>(p.size()), 1); },
            [this] {
                done = true;
                doneAt = Clock::now();
            });
        // The frame's handling of a member in multicast mode: the routed notices name their sender
        // before the file, blocks (off the group or asked again) come bare.
        session->SetFileDistributionSink([this](uint8_t subCode, const uint8_t* data, size_t len) {
            const std::span<const uint8_t> payload(data, len);
            if (subCode == DistributionBlock)
                file->OnNetCommand(subCode, payload);
            else if ((subCode == DistributionAnnounce || subCode == DistributionEnd ||
                      subCode == DistributionComplete) &&
                     len >= 4)
                file->OnNetCommand(subCode, payload.subspan(4));
        });
    }
    ~Receiver()
    {
        link.m_classMulticast.Close();
        session->SetFileDistributionSink({});
        if (env->OwnFlags() & UserFlagLoggedIn)
            session->Logout(link);
        session->CancelLogin(link);
        link.SetSessionHandler(nullptr);
        link.m_udpCast.Close();
        link.m_sessionLink.Close();
        file.reset();
        session.reset();
    }

    bool InClassroom() const { return env->m_classroom.id == 1 && (env->OwnFlags() & UserFlagInClassroom); }

    // The group socket the entry opened, again with a random loss in front of the network object.
    bool LoseOnTheGroup()
    {
        link.m_classMulticast.Close();
        return link.m_classMulticast.Create(
            [this](const uint8_t* data, int32_t length, CNetSocket* socket) {
                if (data && length > 0 && lost(random))
                    return;
                link.OnNetReceive(data, length, socket);
            },
            env->m_multicastGroup.load(), static_cast<uint16_t>(env->m_multicastPort.load()), "127.0.0.1");
    }

    std::unique_ptr<CClientEnv> env;
    testclient::LinkEnv linkEnv;
    CNetLinkWnd link;
    std::unique_ptr<CSessionCommands> session;
    std::unique_ptr<CFileReceiver> file;
    testclient::LoginObserver observer;
    std::mt19937 random; // the group socket's thread only
    std::bernoulli_distribution lost{kLoss};
    bool done = false;
    Clock::time_point doneAt;
};

// The time the sender's pacing spreads the file over: each block packet's share of the rate.
double PacedIdealSeconds()
{
    int64_t ms = 0;
    for (uint32_t offset = 0; offset < kFileBytes; offset += kFileBlockBytes) {
        const int64_t length = int64_t(std::min(kFileBlockBytes, kFileBytes - offset) + kFileBlockHeaderBytes);
        ms += BlockShareMs(length, kRate);
    }
    return double(ms) / 1000.0;
}

// Runs the UI thread's events until done() holds or the time is up.
bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

constexpr double kGoalRatio = 1.25;
double g_seconds = -1;
bool g_complete = false;
double g_resent = 0;
double g_sendSeconds = -1; // the sender's pass over the file

void BM_Distribution(benchmark::State& state)
{
    const fs::path base = fs::temp_directory_path() / ("distribution-bench-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const fs::path cwd = fs::current_path();
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    std::string content(kFileBytes, '\0');
    std::mt19937 random(7);
    for (char& c : content)
        c = static_cast<char>(random());
    const fs::path source = base / "lesson.bin";
    std::ofstream(source, std::ios::binary) << content;

    ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.fileFolder = (base / "server").string();
    config.accounts.push_back({kTeacher, "teacher", "t", "Teacher", 1});
    for (int i = 0; i < kReceivers; ++i)
        config.accounts.push_back({uint32_t(1000 + i), "s" + std::to_string(i), "p", "S", 2});
    ServerClassroom room;
    room.id = 1;
    room.name = "Bench";
    room.ownerLogin = "teacher";
    room.ownerId = kTeacher;
    room.capacity = 100;
    room.groupAddress = kGroup;
    room.groupPort = kGroupPort;
    config.classrooms = {room};

    // What the clients would ask the user (a program folder without a skin, say) is answered at once.
    CScopedMessageBoxScript boxes;
    boxes->SetDefaultAnswer(IDOK);
    net::Startup();
    for (auto _ : state) {
        CTestServer server(config);
        std::string error;
        if (!server.Start(&error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        ServerPeer teacher;
        teacher.Connect(server.Port());
        teacher.Login("teacher", "t");
        teacher.Enter(1);
        std::vector<std::unique_ptr<Receiver>> receivers;
        for (int i = 0; i < kReceivers; ++i) {
            const fs::path folder = base / ("r" + std::to_string(i));
            fs::create_directories(folder);
            receivers.push_back(std::make_unique<Receiver>(folder, server.Port(), i));
        }
        // Logged in, in the classroom (the entry joins the group), the loss in front.
        for (auto& r : receivers)
            r->session->StartLogin(r->link, &r->observer);
        const bool loggedIn = RunUntil(
            [&] {
                return std::all_of(receivers.begin(), receivers.end(),
                                   [](const auto& r) { return r->observer.done.load(); });
            },
            std::chrono::seconds(60));
        for (auto& r : receivers)
            if (r->observer.result.load() == LoginResultOk)
                r->session->EnterClassroom(r->link, 1);
        const bool entered = loggedIn && RunUntil(
                                             [&] {
                                                 return std::all_of(receivers.begin(), receivers.end(),
                                                                    [](const auto& r) { return r->InClassroom(); });
                                             },
                                             std::chrono::seconds(60));
        bool joined = entered;
        for (auto& r : receivers)
            joined = joined && r->LoseOnTheGroup();
        if (!joined) {
            state.SkipWithError("the receivers could not log in, enter the classroom and join its group");
            break;
        }

        PeerLink link(teacher);
        std::atomic<bool> uploaded{false};
        CFileSender sender(link, [&](int code, int) {
            if (code == CFileSender::kProgressEnd)
                uploaded = true;
        });
        sender.SetSettings({kTeacher, "teacher", true, kRate});
        sender.Offer(source.string(), 1);
        Clock::time_point start, uploadEnd;
        bool started = false;
        bool completed = false;
        Clock::time_point nextTick = Clock::now() + std::chrono::seconds(1);
        int finished = 0;
        RunUntil(
            [&] {
                while (auto p = teacher.Receive(0)) {
                    const CommandWord word(WordOf(*p));
                    if (word.Class() == kClassSession && word.Command() == 0x16 &&
                        sender.OnServerReply(word.SubCode(), std::span<const uint8_t>(*p).subspan(4)) ==
                            CFileSender::ReplyAction::StartUpload) {
                        start = Clock::now();
                        started = true;
                        sender.StartUpload();
                    }
                }
                // The send window tells the class the file is complete once its upload ended.
                if (uploaded && !completed) {
                    sender.OnUploadEnd();
                    completed = true;
                    uploadEnd = Clock::now();
                }
                // Each receive window's one-second timer.
                if (Clock::now() >= nextTick) {
                    nextTick += std::chrono::seconds(1);
                    for (auto& r : receivers)
                        r->file->OnSecondTick();
                }
                finished = 0;
                for (auto& r : receivers)
                    finished += r->done ? 1 : 0;
                return finished == kReceivers;
            },
            std::chrono::minutes(10));
        Clock::time_point last = start;
        bool identical = started && finished == kReceivers;
        for (auto& r : receivers) {
            last = std::max(last, r->doneAt);
            std::ifstream in(r->file->LocalPath(), std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            identical = identical && got == content;
        }
        const double seconds = std::chrono::duration<double>(last - start).count();
        const double ideal = PacedIdealSeconds();
        state.SetIterationTime(seconds);
        state.counters["ideal_s"] = ideal;
        state.counters["ratio"] = seconds / ideal;
        g_seconds = seconds;
        g_sendSeconds = completed ? std::chrono::duration<double>(uploadEnd - start).count() : -1;
        state.counters["send_s"] = g_sendSeconds;
        g_complete = identical;
        state.counters["complete"] = finished;
        state.counters["identical"] = identical ? 1 : 0;
        g_resent =
            double(server.Inspect([](const CClassroomServer& s) { return s.FileRelay().MissingBlocksAnswered(); }));
        state.counters["resent_blocks"] = g_resent;
        sender.Stop(3000);
        receivers.clear();
        server.Stop();
    }
    net::Cleanup();
    std::error_code ec;
    fs::current_path(cwd, ec);
    fs::remove_all(base, ec);
}
BENCHMARK(BM_Distribution)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Runs the benchmark again inside a new network namespace with loopback and the multicast route up.
bool EnterNetworkNamespace(char** argv)
{
    if (std::getenv("ORVANTA_BENCH_NETNS"))
        return true;
    if (std::system("unshare -n true >/dev/null 2>&1") != 0) {
        std::printf("TestServerDistributionBench: skipped, network namespaces are refused here\n");
        return false;
    }
    ::setenv("ORVANTA_BENCH_NETNS", "1", 1);
    std::vector<const char*> args = {"unshare", "-n", "sh", "-c",
                                     "ip link set lo up && ip link set lo multicast on && "
                                     "ip route add 224.0.0.0/4 dev lo && exec \"$0\" \"$@\""};
    for (char** a = argv; *a; ++a)
        args.push_back(*a);
    args.push_back(nullptr);
    ::execvp("unshare", const_cast<char* const*>(args.data()));
    std::printf("TestServerDistributionBench: skipped, unshare could not be run\n");
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!EnterNetworkNamespace(argv))
        return 0;
    // The environment object makes its (hidden) device windows: no display is needed for them.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds >= 0) {
        const double ideal = PacedIdealSeconds();
        const double ratio = g_seconds / ideal;
        std::printf(
            "20 MiB to %d receivers losing %.0f %% at %.1f Mbit/s: last file complete%s after %.1f s (the sending "
            "pass %.1f s); %.0f of %u blocks asked again\n"
            "  goal: <= %.2f x the anchor; anchor (the paced ideal): %.1f s (size x 8 / rate: %.1f s); ours: %.1f s; "
            "ratio %.3f%s\n",
            kReceivers, kLoss * 100, double(kRate) / 1e6, g_complete ? " and identical" : " NOT ALL IDENTICAL",
            g_seconds, g_sendSeconds, g_resent, BlockCount(kFileBytes) * kReceivers, kGoalRatio, ideal,
            double(kFileBytes) * 8 / double(kRate), g_seconds, ratio, ratio <= kGoalRatio ? "" : "  ABOVE GOAL");
    }
    return 0;
}
