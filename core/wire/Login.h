#pragma once

#include "platform/framework/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The login request the client sends on a fresh session link, the server's reply (session command
// 0x01, reply code in the sub-code) and the result one login attempt reports.

constexpr uint32_t kCmdLogin = 0x01210000;
constexpr uint8_t kSessionLoginReply = 0x01;

constexpr size_t kLoginRequestSize = 77;
constexpr size_t kLoginReplySize = 54; // the fields after an accepting reply code
constexpr size_t kLoginTextWidth = 32;

// Server's reply codes.
enum LoginReplyCode : uint32_t {
    LoginReplyAccepted = 0,
    LoginReplyBadPassword = 1,
    LoginReplyAlreadyLoggedIn = 2,
    LoginReplyVersionRefused = 3,
};

// The request. The password travels in the clear because the server reads it from this field; it is
// never logged nor kept beyond the own record in memory.
struct LoginRequest
{
    std::string loginName;
    std::string password;
    int networkSpeed = 0; // low byte only (-1 from the login dialog goes out as 0xFF)
    int connectType = 0;  // `Connect`
    int receiveProtocol = 0;
    uint32_t localAddress = 0; // the UDP socket's IPv4, network order
    uint16_t localPort = 0;    // the UDP socket's port as the socket reports it

    // The 77-byte wire form, command word included.
    std::vector<uint8_t> Pack() const;
};

// Fields of an accepting reply.
struct LoginReply
{
    uint16_t serverUdpPort = 0;
    uint8_t role = 0;
    uint32_t userId = 0;
    std::string displayName;
    uint32_t ownAddress = 0; // as the server sees it, network order
    uint16_t serverScreenPort = 0;
    uint32_t keepAliveMs = 0;
    uint16_t packSize = 0;
    uint16_t newestVersion = 0;
    uint8_t forceUpdate = 0;

    // Reads the 54 bytes after the word; false (out unchanged) when fewer arrived.
    static bool Parse(const uint8_t* data, size_t len, LoginReply& out);
    void Pack(ByteWriter& writer) const;
};

// What one attempt reports to whoever waits for it. 0 to 5 are the codes the connecting dialog knows;
// 6 and 7 name failures that the server's reply codes do not cover.
enum LoginResult : uint32_t {
    LoginResultOk = 0,
    LoginResultConnectFailed = 1,
    LoginResultAlreadyLoggedIn = 2,
    LoginResultBadPassword = 3,
    LoginResultTimeOut = 4,
    LoginResultVersionRefused = 5,
    LoginResultBadReply = 6,   // unknown reply code, or an accepting reply cut short
    LoginResultLinkClosed = 7, // the server closed the link before it replied
};

// The result a reply code gives. Codes the server does not define are failures, never success.
LoginResult LoginResultFromReply(uint32_t replyCode);

// The English text shown for a result (the language key); empty for success and for codes without
// a text.
std::string LoginResultText(uint32_t result);

// The server offers a newer client: newest above our version and below 256.
bool IsNewerVersion(uint32_t newest, int versionId);

// The updater program, started from the program folder when the user accepts an update.
constexpr const char* kUpdaterProgram = "AutoPatch.exe";

// Starts the updater from programDir (as working directory too), detached, with no arguments and
// without a shell. False when the program is missing or could not be started.
bool StartUpdater(const std::string& programDir);
