#pragma once

// The server the fuzz target of the server's input runs, and the seed writer logs in to: the
// end-to-end suites' accounts and classrooms, short deadlines, a test paper handed out in
// classroom 1 (so the quiz relay runs on every entry) and no file folder.
#include "tests/e2e/E2EServerConfig.h"
#include "testserver/ClassroomServer.h"
#include "testserver/QuizRelay.h"

#include <memory>
#include <vector>

inline const ServerConfig& FuzzServerConfig()
{
    static const ServerConfig config = [] {
        ServerConfig c = E2EServerConfig();
        c.loginTimeoutMs = 1000;
        c.idleTimeoutMs = 4000;
        c.fileFolder = "/nonexistent/orvanta-fuzz"; // never written: the transports store nothing
        return c;
    }();
    return config;
}

inline void PrepareFuzzServer(CClassroomServer& server)
{
    server.SetUdpPort(11016);
    server.SetTestPaper(std::make_unique<CQuizRelay>(1, "paper.qz", std::vector<uint8_t>(1700, 0x5A)));
}
