#include "core/wire/CommandRights.h"

#include "core/wire/ClassCommands.h"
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
// screen to the class, so its frames, cursor, screen view and annotation count as the teacher's.
constexpr uint8_t kPathsScreen = kPathsClass | kPathPeerDatagram | kPathPeerLink;

// clang-format off
constexpr CommandRight kRights[] = {
    // command                     sub-code     paths               senders                                   exchanges / flag
    {ClassCommandChat,             2,           kPathPeerDatagram,  SenderExchangePeer | SenderReplay,        kPrivateTalk},
    {ClassCommandChat,             kAnySubCode, kPathsClass,        SenderAnyone | SenderReplay},
    {ClassCommandWhiteboard,       kAnySubCode, kPathsClass,        SenderTeacherRole | SenderMayDraw | SenderReplay},
    {ClassCommandVideoFrame,       kAnySubCode, kPathsClass,        SenderAnyone | SenderReplay},
    {ClassCommandVoice,            kAnySubCode, kPathPeerDatagram,  SenderExchangePeer,                       kPrivateTalk | kAudition},
    {ClassCommandVoice,            kAnySubCode, kPathsClass,        SenderAnyone | SenderReplay},
    {ClassCommandMessage,          kAnySubCode, kPathSession,       SenderAnyone},
    {ClassCommandScreenFrame,      kAnySubCode, kPathsScreen,       SenderTeacherRole | SenderSpeaker | SenderExchangePeer | SenderReplay, kRemoteTutor},
    {ClassCommandCoursePage,       kAnySubCode, kPathSession,       SenderTeacherRole | SenderSpeaker | SenderReplay},
    {ClassCommandCursor,           kAnySubCode, kPathsScreen,       SenderTeacherRole | SenderSpeaker | SenderExchangePeer | SenderReplay, kRemoteTutor},
    {ClassCommandVideoCast,        kAnySubCode, kPathSession,       SenderAnyone},
    {ClassCommandVoiceCast,        kAnySubCode, kPathSession,       SenderAnyone},
    {ClassCommandScreenBroadcast,  kAnySubCode, kPathSession,       SenderTeacherRole | SenderSpeaker | SenderExchangePeer, kRemoteTutor},
    {ClassCommandPrivateTalk,      1,           kPathSession,       SenderExchangePeer,                       kPrivateTalk},
    {ClassCommandPrivateTalk,      3,           kPathSession,       SenderExchangePeer,                       kPrivateTalk},
    {ClassCommandPrivateTalk,      kAnySubCode, kPathSession,       SenderAnyone},
    {ClassCommandAllowSpeaking,    kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandWatchVideo,       1,           kPathSession,       SenderTeacherRole},
    {ClassCommandWatchVideo,       kAnySubCode, kPathSession,       SenderTeacherRole | SenderExchangePeer | SenderFlag, kVideoWatch, UserFlagVideo},
    {ClassCommandCastVideo,        2,           kPathSession,       SenderTeacherRole | SenderFlag,           0, UserFlagVideo},
    {ClassCommandCastVideo,        kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandCoursewareMode,   kAnySubCode, kPathSession,       SenderTeacherRole | SenderSpeaker},
    {ClassCommandWhiteboardMode,   kAnySubCode, kPathSession,       SenderTeacherRole | SenderSpeaker},
    {ClassCommandNetMovie,         kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandNetMovieOp,       kAnySubCode, kPathsClass,        SenderTeacherRole},
    {ClassCommandMasterMode,       kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandRemoteInput,      kAnySubCode, kPathSession | kPathPeerDatagram, SenderHoldsControl, 0, 0, true},
    {ClassCommandShareProgram,     kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandKickOut,          kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandRemoteCommand,    kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandRemoteTutor,      1,           kPathSession,       SenderTeacherRole},
    {ClassCommandRemoteTutor,      kAnySubCode, kPathSession,       SenderExchangePeer,                       kRemoteTutor},
    {ClassCommandComputer,         kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandPointerDrawing,   kAnySubCode, kPathsClass,        SenderTeacherRole | SenderSpeaker | SenderReplay},
    {ClassCommandAssistantPowers,  kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandAskPower,         kAnySubCode, kPathSession,       SenderAssistant},
    {ClassCommandAudition,         2,           kPathSession,       SenderTeacherRole},
    {ClassCommandAudition,         3,           kPathSession,       SenderTeacherRole},
    {ClassCommandAudition,         4,           kPathSession,       SenderTeacherRole},
    {ClassCommandAudition,         kAnySubCode, kPathSession,       SenderTeacherRole | SenderExchangePeer,   kAudition},
    {ClassCommandScreenCastRight,  kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandRemoteSettings,   kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandClassStarted,     kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandSpeaker,          kAnySubCode, kPathSession,       SenderTeacherRole},
    {ClassCommandFreeSpeak,        kAnySubCode, kPathSession,       SenderTeacherRole},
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
// reads a few bytes instead of scanning every row: for each command, the row that governs each path
// for the sub-codes with rows of their own, and for every other sub-code.
constexpr size_t kPathCount = static_cast<size_t>(CommandPath::Replay) + 1;
constexpr int8_t kNoRow = -1;
constexpr size_t kMaxExactSubCodes = 4;
static_assert(std::size(kRights) < 127, "row numbers are kept in a signed byte");

struct CommandIndex
{
    struct SubCodeRows
    {
        uint8_t subCode = 0;
        std::array<int8_t, kPathCount> rows{};
    };
    uint8_t exactCount = 0;
    std::array<SubCodeRows, kMaxExactSubCodes> exact{};
    std::array<int8_t, kPathCount> other{};
};

// The first row of command with sub-code wanted (kAnySubCode for the catch-all) that path matches.
constexpr std::array<int8_t, kPathCount> RowsFor(uint8_t command, int16_t wanted)
{
    std::array<int8_t, kPathCount> rows{};
    for (size_t p = 0; p < kPathCount; ++p) {
        rows[p] = kNoRow;
        for (size_t i = 0; i < std::size(kRights) && rows[p] == kNoRow; ++i)
            if (kRights[i].command == command && kRights[i].subCode == wanted &&
                PathMatches(kRights[i], static_cast<CommandPath>(p)))
                rows[p] = static_cast<int8_t>(i);
    }
    return rows;
}

constexpr std::array<CommandIndex, 256> BuildIndex()
{
    std::array<CommandIndex, 256> index{};
    for (size_t c = 0; c < index.size(); ++c) {
        const auto command = static_cast<uint8_t>(c);
        CommandIndex& entry = index[c];
        entry.other = RowsFor(command, kAnySubCode);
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

const CommandRight* FindCommandRight(uint8_t command, uint8_t subCode, CommandPath path)
{
    const auto p = static_cast<size_t>(path);
    if (p >= kPathCount)
        return nullptr;
    // Rows of the sub-code itself, where there are any, replace the command's catch-all rows on
    // every path.
    const CommandIndex& entry = kIndex[command];
    int8_t row = entry.other[p];
    for (size_t k = 0; k < entry.exactCount; ++k)
        if (entry.exact[k].subCode == subCode)
            row = entry.exact[k].rows[p];
    return row == kNoRow ? nullptr : &kRights[static_cast<size_t>(row)];
}

bool IsPathAllowed(CommandWord word, CommandPath path)
{
    const CommandRight* row = FindCommandRight(word.Command(), word.SubCode(), path);
    if (!row)
        return false;
    if (path == CommandPath::Session || path == CommandPath::Replay)
        return true;
    return word.IsImmediate() || row->queuedDirect;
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
    const CommandRight* row = FindCommandRight(command, subCode, path);
    return row && IsSenderAllowed(*row, path, sender);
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
    const uint8_t receiver = ownTeacherRole ? ReceiverTeacherRole : ReceiverStudent;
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
