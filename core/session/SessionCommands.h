#pragma once

#include "core/session/LoginThread.h"
#include "core/session/NetLinkWnd.h"
#include "core/wire/ClassroomRecord.h"
#include "core/wire/Login.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "platform/framework/WorkerThread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The server's session commands (class-1 words): their decoding, and the session handler that turns
// each into its effect on the session state or into an event for the windows that show it.
//
// Decoding Every payload is checked against its own
// counts before anything is taken from it: a command whose counts or lengths do not fit its bytes is
// rejected whole (Malformed) and changes nothing.

// Command bytes of the server's session commands.
enum SessionCode : uint8_t {
    SessionLoginReply = 0x01,
    SessionUserJoined = 0x03,
    SessionEnterOrKickOut = 0x04, // sub-code 0: kick-out notice, else the classroom entry reply
    SessionUserLeft = 0x05,
    SessionClassroomList = 0x0B,
    SessionUserList = 0x0D,
    SessionClassroomChanged = 0x0F,
    SessionUserAddress = 0x10,
    SessionKeepAliveAnswer = 0x12,
    SessionLinkLost = 0x13, // raised by the client's own keep-alive
    SessionUserFlags = 0x14,
    SessionFileDistribution = 0x16,
    SessionQuiz = 0x17,
    SessionScores = 0x19,
    SessionOpenSecondLink = 0x1E,
    SessionBandwidth = 0x20,
    SessionClassText = 0x21,
    SessionCastComputerOffer = 0x22,
    SessionCastComputerClosed = 0x24,
};

// Word the keep-alive raises when the server fell silent.
constexpr uint32_t kCmdLinkLost = 0x01211300;
// Request sent on the second link once it is connected: u32 own id.
constexpr uint32_t kCmdSecondLink = 0x01211E00;
// A teacher's class parameters at logout: {word, u32 classroom id, char[250] parameters}.
constexpr uint32_t kCmdLogoutClassParams = 0x01211B00;

// Longest class text the client takes.
constexpr size_t kMaxClassText = 250;

enum class SessionKind {
    Ignored,   // a code the client does not handle
    Malformed, // a handled code whose payload does not fit its counts
    LoginReply,
    UserJoined,
    KickOutNotice,
    EnterReply,
    UserLeft,
    ClassroomList,
    UserList,
    ClassroomChanged,
    UserAddress,
    KeepAliveAnswer,
    LinkLost,
    UserFlags,
    FileDistribution,
    Quiz,
    Scores,
    OpenSecondLink,
    Bandwidth,
    ClassText,
    CastComputerOffer,
    CastComputerClosed,
};

// {u32 flag mask, u8 set, u32 n, n x u32 user id}
struct UserFlagsChange
{
    uint32_t mask = 0;
    bool set = false;
    std::vector<uint32_t> ids;
};

// {u32 classroom id, i32 delta, u32 n, n x u32 user id}
struct ScoreChange
{
    uint32_t classroomId = 0;
    int32_t delta = 0;
    std::vector<uint32_t> ids;
};

// {u32 user id, u32 address, u16 port}
struct UserAddress
{
    uint32_t userId = 0;
    uint32_t address = 0;
    uint16_t port = 0;
};

// {u32 address, u16 port, u16 n, n bytes of a NUL-terminated computer name}
struct CastComputerOffer
{
    uint32_t address = 0;
    uint16_t port = 0;
    std::string name;
};

// One decoded session command. Only the fields of its kind are filled; payload always borrows the
// command's bytes (valid while the packet is being handled).
struct SessionCommand
{
    SessionKind kind = SessionKind::Ignored;
    uint8_t command = 0;
    uint8_t subCode = 0;
    std::span<const uint8_t> payload;

    LoginReply login;                        // LoginReply with sub-code 0
    UserRecord user;                         // UserJoined
    std::vector<UserRecord> users;           // UserList
    std::vector<ClassroomRecord> classrooms; // ClassroomList, ClassroomChanged (one record)
    uint32_t value = 0;                      // UserLeft id, KickOutNotice seconds, Bandwidth kbps
    UserFlagsChange flags;                   // UserFlags
    ScoreChange scores;                      // Scores
    UserAddress address;                     // UserAddress
    CastComputerOffer offer;                 // CastComputerOffer
    std::string text;                        // ClassText (empty: nothing to show)
};

// Decodes one session command: word, then the data that follows it.
SessionCommand DecodeSessionCommand(CommandWord word, const uint8_t* data, size_t len);

// Parsers of the payloads that travel as event data too; each rejects a payload shorter than its count.
bool ParseUserFlagsChange(const uint8_t* data, size_t len, UserFlagsChange& out);
bool ParseScoreChange(const uint8_t* data, size_t len, ScoreChange& out);
bool ParseCastComputerOffer(const uint8_t* data, size_t len, CastComputerOffer& out);

// The classroom entry reply: the fields follow each other with no gap; the class parameters are there
// only for a teacher who owns the classroom. Everything is checked before anything is used.
struct EnterClassroomReply
{
    uint32_t classroomId = 0;
    uint32_t groupAddress = 0;
    uint16_t groupPort = 0;
    std::string classParams; // only when present
    int32_t bandwidth = 0;   // negative counts as 0
    std::string fileServer;  // empty unless 0 < n < 256
    std::string welcome;     // empty unless 0 < m < 250
};

constexpr size_t kClassParamsWidth = 250;

// Classroom id at the start of an entry reply; false when fewer than 4 bytes arrived.
bool PeekEnterClassroomId(const uint8_t* data, size_t len, uint32_t& id);
bool ParseEnterClassroomReply(const uint8_t* data, size_t len, bool withClassParams, EnterClassroomReply& out);

// Width of the file-server address field, terminator included.
constexpr size_t kFileServerUrlWidth = 256;
// The file-server address of an entry reply: one without "http://" (in any case) is replaced by the
// server's "http://<serverHost>/Tempdir/"; one with it ends with '/'. An address that does not fit
// the field gives an empty address (no file server).
std::string MakeFileServerUrl(const std::string& given, const std::string& serverHost);

// Kick-out notice text: "%.2" of the language text replaced by seconds / 60 with two decimals.
std::string FormatKickOutText(const std::string& languageText, uint32_t seconds);

// ---- The session handler ----

class CClientEnv;

// Session events sent to the main frame (wParam of WM_NETEVENT, low 16 bits; the high 16 bits carry
// the command's sub-code for 32, 34 and 36) and to the classroom selection dialog (4, 11, 15).
enum SessionEvent : uint32_t {
    SessionEventUserJoined = 3,
    SessionEventClassroomEntered = 4,
    SessionEventUserLeft = 5,
    SessionEventClassroomList = 11,
    SessionEventUserList = 13,
    SessionEventClassroomChanged = 15,
    SessionEventLinkLost = 19,
    SessionEventUserFlags = 20,
    SessionEventScores = 25,
    SessionEventBandwidth = 32,
    SessionEventCastComputerOffer = 34,
    SessionEventCastComputerClosed = 36,
    // To the selection dialog only: a kick-out notice refused the pending entry.
    SessionEventEntryRefused = 40,
    // To the frame only, from the control of the own computer. The own logout before a restart or
    // shut-down: the frame leaves the classroom as after a lost link but does not connect again.
    SessionEventLoggedOut = 41,
    // The restart or shut-down did not follow: log in again and re-enter the classroom left.
    SessionEventLogInAgain = 42,
};

// What a session event carries (payload CPayloadOf<std::shared_ptr<const SessionEventData>>). Events
// are sent (a direct call) to windows of the UI thread, so the roster still holds a leaving user during
// its event, and posted only to a window of another thread; lParam holds the plain value (user id,
// classroom id) for handlers that need no more.
struct SessionEventData
{
    std::shared_ptr<const UserRecord> user;           // 3, 5
    std::shared_ptr<const ClassroomRecord> classroom; // 15
    uint32_t classroomId = 0;                         // 4
    UserFlagsChange flags;                            // 20
    ScoreChange scores;                               // 25
    uint32_t kbps = 0;                                // 32
    CastComputerOffer offer;                          // 34
    std::vector<uint8_t> payload;                     // the command's bytes as received (20, 25, 32, 34, 36)
    // 34: while this lives the offer counts as being handled, so a second one is ignored.
    std::shared_ptr<void> offerMark;
};

// Steps of one login reply, entry reply and the other session commands, against the environment and
// the network object. Everything runs on the UI thread.
class CSessionCommands : public INetSessionHandler
{
public:
    explicit CSessionCommands(CClientEnv& env);
    ~CSessionCommands();
    CSessionCommands(const CSessionCommands&) = delete;
    CSessionCommands& operator=(const CSessionCommands&) = delete;

    void OnSessionCommand(CNetLinkWnd& link, CommandWord word, const uint8_t* data, uint32_t length,
                          CNetSocket* socket) override;
    void OnKeepAliveTimer(CNetLinkWnd& link) override;
    // One decoded command.
    void Handle(CNetLinkWnd& link, const SessionCommand& cmd);

    // One login attempt with the settings of the environment; the result goes to observer.
    void StartLogin(CNetLinkWnd& link, ILoginObserver* observer);
    // Ends the attempt in progress (nothing is reported), closes the session link and the UDP socket and
    // clears the own flag word.
    void CancelLogin(CNetLinkWnd& link);
    // Connects the second link on a worker and sends {0x01211E00, own id} on it.
    void OpenSecondLink(CNetLinkWnd& link);
    // A teacher's class parameters, then the logout request; once both left (at most a second) the
    // session, screen, video and second links, the UDP socket and the class multicast socket are closed
    // and the own flag word cleared. The listener and the cast computer link stay open.
    void Logout(CNetLinkWnd& link);
    // A logout the program outlives (before a restart or shut-down): Logout, then the roster and the
    // classroom list are cleared and event 41 goes to the frame, which leaves the classroom.
    void LogoutStayingOn(CNetLinkWnd& link);
    // Event 42 to the frame: it logs in again and re-enters the classroom LogoutStayingOn left.
    void LogInAgain(CNetLinkWnd& link);
    // The lost link's steps, whichever way the loss was noticed: the session, screen and video links,
    // the UDP socket, the class multicast socket and the listener are closed, the own flag word, the
    // roster and the classroom list cleared, and event 19 goes to the frame.
    void OnLinkLost(CNetLinkWnd& link);
    // The classroom entry request; the entry reply applies it (OnEnterReply, the one place it is applied).
    void EnterClassroom(CNetLinkWnd& link, uint32_t classroomId);

    CLoginThread& LoginThread() { return m_login; }
    // Time limits of later attempts (the reply's 0 = no limit).
    void SetLoginTimeouts(int connectMs, uint32_t replyMs);
    // How the process ends after the updater started (default: the application's event loops exit).
    void SetExitHandler(std::function<void(int)> exitProcess) { m_exitProcess = std::move(exitProcess); }
    // Where class texts and welcome texts go: system message 11 with its 256-byte block.
    void SetSystemMessageSink(std::function<void(int code, const uint8_t* block, size_t len)> sink)
    {
        m_systemMessage = std::move(sink);
    }
    // Where quiz and vote commands whose sender may send them go (sub-code, the payload from the
    // sender's id on, valid for the call); without a sink, to the main frame's handler.
    void SetQuizCommandSink(std::function<void(uint8_t subCode, const uint8_t* data, size_t len)> sink)
    {
        m_quizSink = std::move(sink);
    }
    // Where file distribution commands go (sub-code, the payload, valid for the call); without a
    // sink, to the main frame's handler.
    void SetFileDistributionSink(std::function<void(uint8_t subCode, const uint8_t* data, size_t len)> sink)
    {
        m_fileSink = std::move(sink);
    }

private:
    // The roster, the classroom list and the teacher's and assistant's copies, which go with it.
    void ForgetClass();
    void OnLoginReply(CNetLinkWnd& link, const SessionCommand& cmd);
    bool OfferUpdate(CNetLinkWnd& link, const LoginReply& reply);
    void OnEnterReply(CNetLinkWnd& link, const SessionCommand& cmd);
    void ShowClassText(const std::string& text);
    // The rights table takes the relayed quiz or vote command from its sender, for the own role.
    bool MayObeyQuizCommand(const SessionCommand& cmd) const;
    // Sends the event to the window (posts it when the window belongs to another thread).
    void PostToFrame(CNetLinkWnd& link, uint32_t code, LPARAM lParam, std::shared_ptr<const SessionEventData> data);
    void PostToSelect(CNetLinkWnd& link, uint32_t code, LPARAM lParam, std::shared_ptr<const SessionEventData> data);

    CClientEnv& m_env;
    CLoginThread m_login;
    int m_connectTimeoutMs = 30000;
    uint32_t m_replyTimeoutMs = 30000;
    int32_t m_timerPeriodMs = 0;          // the keep-alive timer's period, as the settings gave it
    std::optional<std::string> m_tempDir; // the receive folder's base before the first login
    std::shared_ptr<std::atomic<bool>> m_offerBusy;
    std::function<void(int)> m_exitProcess;
    std::function<void(int, const uint8_t*, size_t)> m_systemMessage;
    std::function<void(uint8_t, const uint8_t*, size_t)> m_quizSink;
    std::function<void(uint8_t, const uint8_t*, size_t)> m_fileSink;
    CWorkerThread m_secondLinkWorker;
};

// The session handler of the run (the application sets it); null before start-up and after shut-down.
extern CSessionCommands* g_pSessionCommands;
