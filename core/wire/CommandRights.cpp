#include "core/wire/CommandRights.h"

#include "core/wire/ClassCommands.h"
#include "core/wire/NetMoviePacket.h"
#include "core/wire/UserRecord.h"

#include <array>
#include <iterator>

namespace {

constexpr uint32_t kPrivateTalk = ExchangeBit(Exchange::PrivateTalk);
constexpr uint32_t kAudition = ExchangeBit(Exchange::Audition);
constexpr uint32_t kVideoWatch = ExchangeBit(Exchange::VideoWatch);
constexpr uint32_t kRemoteTutor = ExchangeBit(Exchange::RemoteTutor);

// Screen frames and the cursor also come straight from the student whose screen a remote tutoring
// casts to this teacher, by UDP or over a link to the own listener. A speaker may broadcast its
// screen to the class, so its frames, cursor, screen view and annotation count as the teacher's
// when the server routes them.
constexpr uint8_t kPathsPeer = kPathPeerDatagram | kPathPeerLink;

// Who is told: every receiver; students only (what only students are sent); everyone but
// the teacher, whose machine nobody controls; the teacher and the assistant; the teacher alone.
constexpr uint8_t kAll = ReceiverAnyone;
constexpr uint8_t kStudents = ReceiverStudent;
constexpr uint8_t kNotTeacher = ReceiverStudent | ReceiverAssistant;
constexpr uint8_t kTeacherSide = ReceiverTeacherRole;
constexpr uint8_t kTeacherOnly = ReceiverTeacher;

constexpr uint32_t kScreenPower = AssistantPowerScreen;
constexpr uint32_t kCoursePower = AssistantPowerCourse;
constexpr uint32_t kVideoPower = AssistantPowerVideo;
constexpr uint32_t kVoicePower = AssistantPowerVoice;

// clang-format off
constexpr CommandRight kRights[] = {
    // command                     sub-code     paths               receivers     senders                                   power         exchanges / flag
    {ClassCommandChat,             2,           kPathPeerDatagram,  kAll,         SenderExchangePeer | SenderReplay,        0,            kPrivateTalk},
    {ClassCommandChat,             kChatDiscussionEmptied, kPathSession, kAll,    SenderTeacherRole},
    {ClassCommandChat,             kAnySubCode, kPathsClass,        kAll,         SenderAnyone | SenderReplay},
    {ClassCommandWhiteboard,       kAnySubCode, kPathsClass,        kAll,         SenderTeacherRole | SenderMayDraw | SenderReplay},
    {ClassCommandVideoFrame,       kAnySubCode, kPathsClass,        kAll,         SenderAnyone | SenderReplay},
    {ClassCommandVoice,            kAnySubCode, kPathPeerDatagram,  kAll,         SenderExchangePeer,                       0,            kPrivateTalk | kAudition},
    {ClassCommandVoice,            kAnySubCode, kPathsClass,        kAll,         SenderAnyone | SenderReplay},
    {ClassCommandMessage,          kAnySubCode, kPathSession,       kAll,         SenderAnyone},
    // A speaker broadcasts through the server; only the tutored student comes straight.
    {ClassCommandScreenFrame,      kAnySubCode, kPathsClass,        kAll,         SenderTeacherRole | SenderSpeaker | SenderExchangePeer | SenderReplay, kScreenPower, kRemoteTutor},
    {ClassCommandScreenFrame,      kAnySubCode, kPathsPeer,         kAll,         SenderTeacherRole | SenderExchangePeer,   kScreenPower, kRemoteTutor},
    {ClassCommandCoursePage,       kAnySubCode, kPathSession,       kAll,         SenderTeacherRole | SenderSpeaker | SenderReplay, kCoursePower},
    {ClassCommandCursor,           kAnySubCode, kPathsClass,        kAll,         SenderTeacherRole | SenderSpeaker | SenderExchangePeer | SenderReplay, kScreenPower, kRemoteTutor},
    {ClassCommandCursor,           kAnySubCode, kPathsPeer,         kAll,         SenderTeacherRole | SenderExchangePeer,   kScreenPower, kRemoteTutor},
    {ClassCommandVideoCast,        kAnySubCode, kPathSession,       kAll,         SenderAnyone},
    {ClassCommandVoiceCast,        kAnySubCode, kPathSession,       kAll,         SenderAnyone},
    // The end of a screen view needs no power: it follows the power's withdrawal.
    {ClassCommandScreenBroadcast,  0,           kPathSession,       kAll,         SenderTeacherRole | SenderSpeaker | SenderExchangePeer, 0, kRemoteTutor},
    {ClassCommandScreenBroadcast,  kAnySubCode, kPathSession,       kAll,         SenderTeacherRole | SenderSpeaker | SenderExchangePeer, kScreenPower, kRemoteTutor},
    {ClassCommandPrivateTalk,      1,           kPathSession,       kAll,         SenderExchangePeer,                       0,            kPrivateTalk},
    {ClassCommandPrivateTalk,      3,           kPathSession,       kAll,         SenderExchangePeer,                       0,            kPrivateTalk},
    {ClassCommandPrivateTalk,      kAnySubCode, kPathSession,       kAll,         SenderAnyone},
    // At the teacher, the assistant turns the teacher's microphone to the class only with the voice
    // power granted, and casts its camera to the class only with the video power. Watching the
    // teacher's camera itself ("Monitor video") needs no power.
    {ClassCommandAllowSpeaking,    kAnySubCode, kPathSession,       kAll,         SenderTeacherRole,                        kVoicePower},
    {ClassCommandWatchVideo,       1,           kPathSession,       kAll,         SenderTeacherRole},
    {ClassCommandWatchVideo,       kAnySubCode, kPathSession,       kAll,         SenderTeacherRole | SenderExchangePeer | SenderFlag, 0, kVideoWatch, UserFlagVideo},
    {ClassCommandCastVideo,        1,           kPathSession,       kAll,         SenderTeacherRole,                        kVideoPower},
    {ClassCommandCastVideo,        2,           kPathSession,       kAll,         SenderTeacherRole | SenderFlag,           0,            0, UserFlagVideo},
    {ClassCommandCastVideo,        kAnySubCode, kPathSession,       kAll,         SenderTeacherRole},
    {ClassCommandCoursewareMode,   kAnySubCode, kPathSession,       kAll,         SenderTeacherRole | SenderSpeaker,        kCoursePower},
    {ClassCommandWhiteboardMode,   kAnySubCode, kPathSession,       kAll,         SenderTeacherRole | SenderSpeaker,        kCoursePower},
    {ClassCommandNetMovie,         kAnySubCode, kPathSession,       kStudents,    SenderTeacherRole},
    {ClassCommandNetMovieOp,       kAnySubCode, kPathsClass,        kStudents,    SenderTeacherRole},
    {ClassCommandMasterMode,       kAnySubCode, kPathSession,       kNotTeacher,  SenderTeacherRole},
    {ClassCommandRemoteInput,      kAnySubCode, kPathSession | kPathPeerDatagram, kAll, SenderHoldsControl,              0,            0, 0, true},
    {ClassCommandShareProgram,     kAnySubCode, kPathSession,       kStudents,    SenderTeacherRole},
    {ClassCommandKickOut,          kAnySubCode, kPathSession,       kStudents,    SenderTeacherRole},
    {ClassCommandRemoteCommand,    kAnySubCode, kPathSession,       kNotTeacher,  SenderTeacherRole},
    {ClassCommandRemoteTutor,      1,           kPathSession,       kStudents,    SenderTeacherRole},
    {ClassCommandRemoteTutor,      kAnySubCode, kPathSession,       kTeacherSide, SenderExchangePeer,                       0,            kRemoteTutor},
    {ClassCommandComputer,         kAnySubCode, kPathSession,       kNotTeacher,  SenderTeacherRole},
    {ClassCommandPointerDrawing,   kAnySubCode, kPathsClass,        kAll,         SenderTeacherRole | SenderSpeaker | SenderReplay, kScreenPower},
    // The grant goes from the teacher to the assistant; the greeting from the assistant to the teacher.
    {ClassCommandAssistantPowers,  kAnySubCode, kPathSession,       ReceiverAssistant, SenderTeacher},
    {ClassCommandAssistantPowers,  kAnySubCode, kPathSession,       kTeacherOnly, SenderAssistant},
    {ClassCommandAskPower,         kAnySubCode, kPathSession,       kTeacherOnly, SenderAssistant},
    {ClassCommandAudition,         2,           kPathSession,       kStudents,    SenderTeacherRole},
    {ClassCommandAudition,         3,           kPathSession,       kStudents,    SenderTeacherRole},
    {ClassCommandAudition,         4,           kPathSession,       kStudents,    SenderTeacherRole},
    {ClassCommandAudition,         kAnySubCode, kPathSession,       kStudents,    SenderTeacherRole | SenderExchangePeer,   0,            kAudition},
    {ClassCommandAudition,         kAnySubCode, kPathSession,       kTeacherSide, SenderExchangePeer,                       0,            kAudition},
    {ClassCommandScreenCastRight,  kAnySubCode, kPathSession,       kNotTeacher,  SenderTeacherRole},
    {ClassCommandRemoteSettings,   kAnySubCode, kPathSession,       kNotTeacher,  SenderTeacherRole},
    {ClassCommandClassStarted,     kAnySubCode, kPathSession,       kAll,         SenderTeacherRole},
    {ClassCommandSpeaker,          kAnySubCode, kPathSession,       kNotTeacher,  SenderTeacherRole},
    {ClassCommandFreeSpeak,        kAnySubCode, kPathSession,       kNotTeacher,  SenderTeacherRole},
};
// clang-format on

// clang-format off
constexpr PayloadOpRight kPayloadOpRights[] = {
    // command                 operations                                 paths
    // Play, pause, stop and seek steer the student's player: only as the teacher's session link
    // brings them. The head and data pieces are the movie itself, spread as the server routes it.
    {ClassCommandNetMovieOp,   NetMovieOpPlay,      NetMovieOpSeek,       kPathSession},
    {ClassCommandNetMovieOp,   NetMovieOpHeadPiece, NetMovieOpDataPiece,  kPathsClass},
};
// clang-format on

constexpr uint8_t kSessionQuiz = 0x17;

// clang-format off
constexpr RelayedSessionRight kRelayedSessionRights[] = {
    // command      sub-code  receivers             senders
    // A vote question, or the stop of a vote or test, from the teacher to the class.
    {kSessionQuiz,  1,        ReceiverStudent,      SenderTeacherRole},
    {kSessionQuiz,  0,        ReceiverStudent,      SenderTeacherRole},
    // A student's vote answer or quiz answers to the teacher.
    {kSessionQuiz,  1,        ReceiverTeacherRole,  SenderStudent},
};
// clang-format on

constexpr bool PathMatches(const CommandRight& row, CommandPath path)
{
    if (path == CommandPath::Replay)
        return (row.senders & SenderReplay) != 0;
    return (row.paths & PathBit(path)) != 0;
}

// The table indexed once, by command byte and then sub-code, so that a look-up on the receive path
// reads a few bytes instead of scanning every row: for each command, the row that governs each path at
// each receiver for the sub-codes with rows of their own, and for every other sub-code.
constexpr size_t kPathCount = static_cast<size_t>(CommandPath::Replay) + 1;
constexpr size_t kReceiverCount = 3;
constexpr uint8_t kReceiverBits[kReceiverCount] = {ReceiverTeacher, ReceiverStudent, ReceiverAssistant};
constexpr int8_t kNoRow = -1;
constexpr size_t kMaxExactSubCodes = 4;
static_assert(std::size(kRights) < 127, "row numbers are kept in a signed byte");

using PathRows = std::array<std::array<int8_t, kReceiverCount>, kPathCount>;

// For each path, whether a row lets a word of an immediate mode (bit 2p) and of a queued mode
// (bit 2p + 1) come by it at some receiver: all the receive path asks before it knows whom the word
// will reach, in one read.
using PathMask = uint16_t;
static_assert(2 * kPathCount <= 8 * sizeof(PathMask));

struct CommandIndex
{
    struct SubCodeRows
    {
        uint8_t subCode = 0;
        PathRows rows{};
        PathMask paths = 0;
    };
    uint8_t exactCount = 0;
    std::array<SubCodeRows, kMaxExactSubCodes> exact{};
    PathRows other{};
    PathMask otherPaths = 0;
};

constexpr size_t ReceiverIndex(uint8_t receiver)
{
    for (size_t r = 0; r < kReceiverCount; ++r)
        if (kReceiverBits[r] == receiver)
            return r;
    return kReceiverCount;
}

// The first row of command with sub-code wanted (kAnySubCode for the catch-all) that path and the
// receiver match.
constexpr PathRows RowsFor(uint8_t command, int16_t wanted)
{
    PathRows rows{};
    for (auto& byPath : rows)
        byPath.fill(kNoRow);
    // Rows outside, so that the compiler's evaluation stays well within its step limit.
    for (size_t i = 0; i < std::size(kRights); ++i) {
        if (kRights[i].command != command || kRights[i].subCode != wanted)
            continue;
        for (size_t p = 0; p < kPathCount; ++p)
            for (size_t r = 0; r < kReceiverCount; ++r)
                if (rows[p][r] == kNoRow && (kRights[i].receivers & kReceiverBits[r]) &&
                    PathMatches(kRights[i], static_cast<CommandPath>(p)))
                    rows[p][r] = static_cast<int8_t>(i);
    }
    return rows;
}

// A word may come by a path when a row at some receiver lets it: on the session link and in a replay
// in any mode; elsewhere in an immediate mode, or queued where the row says so.
constexpr PathMask MaskOf(const PathRows& rows)
{
    PathMask mask = 0;
    for (size_t p = 0; p < kPathCount; ++p) {
        const auto path = static_cast<CommandPath>(p);
        for (size_t r = 0; r < kReceiverCount; ++r) {
            const int8_t row = rows[p][r];
            if (row == kNoRow)
                continue;
            mask |= PathMask(1u << (2 * p));
            if (path == CommandPath::Session || path == CommandPath::Replay ||
                kRights[static_cast<size_t>(row)].queuedDirect)
                mask |= PathMask(1u << (2 * p + 1));
        }
    }
    return mask;
}

constexpr std::array<CommandIndex, 256> BuildIndex()
{
    std::array<CommandIndex, 256> index{};
    for (size_t c = 0; c < index.size(); ++c) {
        const auto command = static_cast<uint8_t>(c);
        CommandIndex& entry = index[c];
        entry.other = RowsFor(command, kAnySubCode);
        entry.otherPaths = MaskOf(entry.other);
        for (const CommandRight& row : kRights) {
            if (row.command != command || row.subCode == kAnySubCode)
                continue;
            bool known = false;
            for (size_t k = 0; k < entry.exactCount; ++k)
                known = known || entry.exact[k].subCode == row.subCode;
            if (known)
                continue;
            if (entry.exactCount == kMaxExactSubCodes)
                throw "too many sub-codes with rows of their own for one command";
            entry.exact[entry.exactCount].subCode = static_cast<uint8_t>(row.subCode);
            entry.exact[entry.exactCount].rows = RowsFor(command, row.subCode);
            entry.exact[entry.exactCount].paths = MaskOf(entry.exact[entry.exactCount].rows);
            ++entry.exactCount;
        }
    }
    return index;
}

constexpr std::array<CommandIndex, 256> kIndex = BuildIndex();

// A member may draw on the shared whiteboard as its own client lets it: always as the speaker,
// otherwise unless its drawing is withdrawn or master-control mode is on.
bool MayDraw(const SenderFacts& s)
{
    if (!s.listed)
        return false;
    if (s.flags & UserFlagSpeaker)
        return true;
    return !(s.flags & UserFlagNoDrawing) && !s.masterMode;
}

} // namespace

std::span<const CommandRight> CommandRightsTable()
{
    return kRights;
}

const CommandRight* FindCommandRight(uint8_t command, uint8_t subCode, CommandPath path, uint8_t receiver)
{
    const auto p = static_cast<size_t>(path);
    const size_t r = ReceiverIndex(receiver);
    if (p >= kPathCount || r >= kReceiverCount)
        return nullptr;
    // Rows of the sub-code itself, where there are any, replace the command's catch-all rows on
    // every path.
    const CommandIndex& entry = kIndex[command];
    int8_t row = entry.other[p][r];
    for (size_t k = 0; k < entry.exactCount; ++k)
        if (entry.exact[k].subCode == subCode)
            row = entry.exact[k].rows[p][r];
    return row == kNoRow ? nullptr : &kRights[static_cast<size_t>(row)];
}

bool IsPathAllowed(CommandWord word, CommandPath path)
{
    // The receive path asks for every packet, before it knows whom the word will reach; MayObey then
    // asks for this client's own role.
    const auto p = static_cast<size_t>(path);
    if (p >= kPathCount)
        return false;
    const CommandIndex& entry = kIndex[word.Command()];
    PathMask mask = entry.otherPaths;
    for (size_t k = 0; k < entry.exactCount; ++k)
        if (entry.exact[k].subCode == word.SubCode())
            mask = entry.exact[k].paths;
    return (mask >> (2 * p + (word.IsImmediate() ? 0 : 1))) & 1u;
}

bool IsSenderAllowed(const CommandRight& right, CommandPath path, const SenderFacts& s)
{
    // A lesson played back here speaks as sender 0, and nobody else does.
    if (path == CommandPath::Replay)
        return s.id == 0 && (right.senders & SenderReplay);
    if (s.id == 0)
        return false;
    // The cast computer is not a member the roster lists; it counts only as the server delivers it.
    if (s.id == kCastComputerId)
        return path == CommandPath::Session && (right.senders & (SenderAnyone | SenderCastComputer));

    // The teacher knows which powers it granted its assistant (nobody else is told the powers word):
    // the assistant holds a row's power there only as granted, whichever other rule would let it in
    // (the speaker flag, which it may set on itself, say).
    if (right.power != 0 && ReceiverOf(s.ownRole) == ReceiverTeacher && s.listed && s.role == UserRoleAssistant &&
        (s.grantedPowers & right.power) != right.power)
        return false;
    const uint32_t rules = right.senders;
    if (rules & SenderAnyone)
        return true;
    if ((rules & SenderTeacher) && s.listed && s.role == UserRoleTeacher)
        return true;
    if ((rules & SenderAssistant) && s.listed && s.role == UserRoleAssistant)
        return true;
    if ((rules & SenderSpeaker) && s.listed && (s.flags & UserFlagSpeaker))
        return true;
    if ((rules & SenderMayDraw) && MayDraw(s))
        return true;
    if ((rules & SenderFlag) && s.listed && right.flag != 0 && (s.flags & right.flag) == right.flag)
        return true;
    if ((rules & SenderExchangePeer) && s.listed && (s.exchanges & right.exchanges))
        return true;
    if ((rules & SenderHoldsControl) && s.listed && s.holdsControl)
        return true;
    if ((rules & SenderStudent) && s.listed && s.role == UserRoleStudent)
        return true;
    return false;
}

bool MayObey(uint8_t command, uint8_t subCode, CommandPath path, const SenderFacts& sender)
{
    const CommandRight* row = FindCommandRight(command, subCode, path, ReceiverOf(sender.ownRole));
    return row && IsSenderAllowed(*row, path, sender);
}

std::span<const PayloadOpRight> PayloadOpRightsTable()
{
    return kPayloadOpRights;
}

bool IsPayloadOpAllowed(uint8_t command, std::span<const uint8_t> payload, CommandPath path)
{
    bool hasRows = false;
    for (const PayloadOpRight& row : kPayloadOpRights) {
        if (row.command != command)
            continue;
        hasRows = true;
        if (!payload.empty() && payload[0] >= row.firstOp && payload[0] <= row.lastOp)
            return (row.paths & PathBit(path)) != 0;
    }
    return !hasRows;
}

bool MayRecordLesson(uint32_t role, uint32_t flags)
{
    return role == UserRoleTeacher || role == UserRoleAssistant || (flags & UserFlagRecord) != 0;
}

std::span<const RelayedSessionRight> RelayedSessionRightsTable()
{
    return kRelayedSessionRights;
}

bool MayObeyRelayedSession(uint8_t command, uint8_t subCode, bool ownTeacherRole, const SenderFacts& sender)
{
    const uint8_t receiver = ownTeacherRole ? ReceiverTeacherRole : uint8_t{ReceiverStudent};
    for (const RelayedSessionRight& row : kRelayedSessionRights) {
        if (row.command != command || (row.subCode != kAnySubCode && row.subCode != subCode) ||
            !(row.receivers & receiver))
            continue;
        CommandRight right;
        right.command = command;
        right.subCode = row.subCode;
        right.paths = kPathSession;
        right.senders = row.senders;
        return IsSenderAllowed(right, CommandPath::Session, sender);
    }
    return false;
}
