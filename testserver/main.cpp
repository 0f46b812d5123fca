#include "testserver/NetMovieCaster.h"
#include "testserver/TestServer.h"

#include "platform/net/DescriptorLimit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace {

void Usage()
{
    std::printf("usage: orvanta-testserver [--config FILE] [--port N] [--bind ADDRESS] [--silent]\n"
                "                          [--refuse-version] [--force-update VERSION] [--no-stamp]\n"
                "                          [--net-movie FILE [--classroom N]] [--quiz FILE [--quiz-classroom N]]\n"
                "  --config FILE          accounts and classrooms (default: classroom.ini beside the program)\n"
                "  --port N               TCP port of the session links (0: the system chooses)\n"
                "  --bind ADDRESS         listening address (default 127.0.0.1)\n"
                "  --silent               never answer keep-alives\n"
                "  --refuse-version       answer every login with \"version refused\"\n"
                "  --force-update VERSION offer VERSION as the newest client and force the update\n"
                "  --no-stamp             forward routed packets without stamping the sender\n"
                "  --net-movie FILE       cast FILE (.mpg, .dat or .mp3) as the class's net movie\n"
                "  --classroom N          the classroom the net movie is cast to (default 1)\n"
                "  While a movie is cast, lines on standard input order: play, pause, seek BYTES, stop\n"
                "  --quiz FILE            hand the quiz file to the students as a test paper from the\n"
                "                         classroom's teacher, once the teacher is in\n"
                "  --quiz-classroom N     the classroom of the quiz (default 1)\n");
}

bool ParseNumber(const char* text, unsigned long max, unsigned long* out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > max)
        return false;
    *out = v;
    return true;
}

std::string DefaultConfigPath()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "classroom.ini";
    return (exe.parent_path() / "classroom.ini").string();
}

} // namespace

int main(int argc, char** argv)
{
    std::string configPath;
    long port = -1;
    std::string bind;
    bool silent = false, refuse = false, noStamp = false;
    unsigned long forceVersion = 0;
    CNetMovieCaster::Options movie;
    std::string quizPath;
    unsigned long quizClassroom = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long v = 0;
        if (arg == "--config" && hasValue) {
            configPath = argv[++i];
        } else if (arg == "--port" && hasValue && ParseNumber(argv[i + 1], 65535, &v)) {
            port = static_cast<long>(v);
            ++i;
        } else if (arg == "--bind" && hasValue) {
            bind = argv[++i];
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--refuse-version") {
            refuse = true;
        } else if (arg == "--force-update" && hasValue && ParseNumber(argv[i + 1], 65535, &v) && v > 0) {
            forceVersion = v;
            ++i;
        } else if (arg == "--quiz" && hasValue) {
            quizPath = argv[++i];
        } else if (arg == "--quiz-classroom" && hasValue && ParseNumber(argv[i + 1], 0xFFFFFFFF, &v) && v > 0) {
            quizClassroom = v;
            ++i;
        } else if (arg == "--no-stamp") {
            noStamp = true;
        } else if (arg == "--net-movie" && hasValue) {
            movie.file = argv[++i];
        } else if (arg == "--classroom" && hasValue && ParseNumber(argv[i + 1], 0xFFFFFFFF, &v)) {
            movie.classroom = static_cast<uint32_t>(v);
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "orvanta-testserver: bad argument %s\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    ServerConfig config;
    std::string error;
    if (configPath.empty())
        configPath = DefaultConfigPath();
    if (!config.Load(configPath, &error)) {
        std::fprintf(stderr, "orvanta-testserver: %s\n", error.c_str());
        return 1;
    }
    if (port >= 0)
        config.port = static_cast<uint16_t>(port);
    if (!bind.empty())
        config.bindAddress = bind;
    if (noStamp)
        config.stampSender = false;
    std::vector<uint8_t> quiz;
    if (!quizPath.empty() && !CQuizRelay::Read(quizPath, &quiz, &error)) {
        std::fprintf(stderr, "orvanta-testserver: %s\n", error.c_str());
        return 1;
    }

    // Block the stop signals before the engine's thread starts, so that only sigwait sees them. A
    // SIGINT ignored at the start (a background job of a non-interactive shell) stays ignored: a
    // blocked signal is kept for sigwait even when ignored, so it must stay out of the set.
    struct sigaction interrupt
    {
    };
    const bool interruptIgnored = sigaction(SIGINT, nullptr, &interrupt) == 0 && interrupt.sa_handler == SIG_IGN;
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    if (!interruptIgnored)
        sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Links waiting to log in each hold a descriptor, and the server holds room for many more of
    // them than its places.
    if (std::string why; !net::RaiseDescriptorLimit(&why))
        std::fprintf(stderr, "orvanta-testserver: the descriptor limit stays as it is: %s\n", why.c_str());
    CTestServer server(config);
    server.SetEventLog([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!server.Start(&error)) {
        std::fprintf(stderr, "orvanta-testserver: %s\n", error.c_str());
        return 1;
    }
    server.SetKeepAliveSilent(silent);
    server.SetRefuseVersion(refuse);
    server.SetForceUpdate(static_cast<uint16_t>(forceVersion));
    if (!quiz.empty()) {
        server.SetTestPaper(static_cast<uint32_t>(quizClassroom), quizPath, std::move(quiz));
        std::printf("test paper %s for classroom %lu\n", quizPath.c_str(), quizClassroom);
    }
    std::printf("listening on %s:%u\n", config.bindAddress.c_str(), server.Port());
    std::printf("udp on %s:%u\n", config.bindAddress.c_str(), server.UdpPort());
    std::printf("files on http://%s:%u%s from %s\n", config.bindAddress.c_str(), server.HttpPort(),
                CHttpFileServer::kPathPrefix, server.FileFolder().c_str());
    const CLinkAdmission::Limits& admission = server.AdmissionLimits();
    std::printf("links before login: %zu places (%zu an address), %zu on probation (%zu an address)\n",
                admission.places, admission.placesPerAddress, admission.probation, admission.probationPerAddress);
    std::fflush(stdout);

    std::unique_ptr<CNetMovieCaster> caster;
    if (!movie.file.empty()) {
        movie.port = server.Port();
        caster = std::make_unique<CNetMovieCaster>(movie);
        if (!caster->Start(&error)) {
            std::fprintf(stderr, "orvanta-testserver: net movie: %s\n", error.c_str());
            server.Stop();
            return 1;
        }
        std::printf("casting %s to classroom %u at %u bytes/s\n", movie.file.c_str(), movie.classroom, caster->Rate());
        std::fflush(stdout);
        // Orders typed on standard input; the thread ends with the process.
        std::thread([c = caster.get()] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (line == "play")
                    c->Play();
                else if (line == "pause")
                    c->Pause();
                else if (line == "stop")
                    c->StopMovie();
                else if (line.rfind("seek ", 0) == 0)
                    c->SeekTo(static_cast<uint32_t>(std::strtoul(line.c_str() + 5, nullptr, 10)));
            }
        }).detach();
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (caster)
        caster->Stop();
    server.Stop();
    return 0;
}
