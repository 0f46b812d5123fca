#include "core/wire/ClassCommands.h"
#include "core/wire/CommandRights.h"
#include "core/wire/NetMoviePacket.h"
#include "core/wire/UserRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// ---- senders as the rules see them ----

SenderFacts Member(uint32_t id, uint32_t role, uint32_t flags = 0)
{
    SenderFacts s;
    s.id = id;
    s.listed = true;
    s.role = role;
    s.flags = flags;
    return s;
}

enum class Who {
    Teacher,
    Assistant,
    Student,
    Speaker,
    StudentInMasterMode,
    SpeakerInMasterMode,
    StudentDrawingWithdrawn,
    StudentCastingVideo,
    CastComputer,
    Stranger, // not in the roster
    Replay,   // sender 0
    TalkPeer,
    AuditionPeer,
    VideoWatchPeer,
    TutorPeer,
    Controller,
};

SenderFacts FactsOf(Who who);

// The sender as a client of the given own role sees it; the teacher also knows the powers it granted.
SenderFacts Facts(Who who, uint32_t ownRole = UserRoleStudent, uint32_t granted = 0)
{
    SenderFacts s = FactsOf(who);
    s.ownRole = ownRole;
    s.grantedPowers = granted;
    return s;
}

SenderFacts FactsOf(Who who)
{
    switch (who) {
    case Who::Teacher:
        return Member(1, UserRoleTeacher);
    case Who::Assistant:
        return Member(3, UserRoleAssistant);
    case Who::Student:
        return Member(2, UserRoleStudent);
    case Who::Speaker:
        return Member(4, UserRoleStudent, UserFlagSpeaker);
    case Who::StudentInMasterMode: {
        SenderFacts s = Member(2, UserRoleStudent);
        s.masterMode = true;
        return s;
    }
    case Who::SpeakerInMasterMode: {
        SenderFacts s = Member(4, UserRoleStudent, UserFlagSpeaker);
        s.masterMode = true;
        return s;
    }
    case Who::StudentDrawingWithdrawn:
        return Member(2, UserRoleStudent, UserFlagNoDrawing);
    case Who::StudentCastingVideo:
        return Member(2, UserRoleStudent, UserFlagVideo);
    case Who::CastComputer: {
        SenderFacts s;
        s.id = kCastComputerId;
        return s;
    }
    case Who::Stranger: {
        SenderFacts s;
        s.id = 77;
        return s;
    }
    case Who::Replay:
        return SenderFacts{};
    case Who::TalkPeer: {
        SenderFacts s = Member(2, UserRoleStudent);
        s.exchanges = ExchangeBit(Exchange::PrivateTalk);
        return s;
    }
    case Who::AuditionPeer: {
        SenderFacts s = Member(2, UserRoleStudent);
        s.exchanges = ExchangeBit(Exchange::Audition);
        return s;
    }
    case Who::VideoWatchPeer: {
        SenderFacts s = Member(2, UserRoleStudent);
        s.exchanges = ExchangeBit(Exchange::VideoWatch);
        return s;
    }
    case Who::TutorPeer: {
        SenderFacts s = Member(2, UserRoleStudent);
        s.exchanges = ExchangeBit(Exchange::RemoteTutor);
        return s;
    }
    case Who::Controller: {
        SenderFacts s = Member(1, UserRoleTeacher);
        s.holdsControl = true;
        return s;
    }
    }
    return {};
}

const char* Name(Who who)
{
    static const char* const names[] = {"Teacher",
                                        "Assistant",
                                        "Student",
                                        "Speaker",
                                        "StudentInMasterMode",
                                        "SpeakerInMasterMode",
                                        "StudentDrawingWithdrawn",
                                        "StudentCastingVideo",
                                        "CastComputer",
                                        "Stranger",
                                        "Replay",
                                        "TalkPeer",
                                        "AuditionPeer",
                                        "VideoWatchPeer",
                                        "TutorPeer",
                                        "Controller"};
    return names[static_cast<int>(who)];
}

constexpr CommandPath S = CommandPath::Session;
constexpr CommandPath M = CommandPath::ServerMedia;
constexpr CommandPath D = CommandPath::PeerDatagram;
constexpr CommandPath L = CommandPath::PeerLink;
constexpr CommandPath C = CommandPath::Multicast;
constexpr CommandPath R = CommandPath::Replay;

// Receivers by their own role.
constexpr uint32_t T = UserRoleTeacher;
constexpr uint32_t P = UserRoleStudent;
constexpr uint32_t A = UserRoleAssistant;

// ---- the table: (word, path, sender) -> obeyed? ----

struct RightCase
{
    uint32_t word;
    CommandPath path;
    Who who;
    bool obeyed;
    uint32_t at = UserRoleStudent; // the receiver's own role
    uint32_t granted = 0;          // the powers the receiving teacher granted its assistant
};

std::string CaseName(const RightCase& c)
{
    static const char* const paths[] = {"Session", "ServerMedia", "PeerDatagram", "PeerLink", "Multicast", "Replay"};
    std::ostringstream out;
    static const char* const roles[] = {"None", "AtTeacher", "AtStudent", "AtAssistant"};
    out << "w" << std::hex << c.word << "_" << paths[static_cast<int>(c.path)] << "_" << Name(c.who) << "_"
        << (c.at < 4 ? roles[c.at] : "AtOther") << "_p" << c.granted << "_" << (c.obeyed ? "obeyed" : "refused");
    return out.str();
}

class CommandRightsCase : public ::testing::TestWithParam<RightCase>
{
};

TEST_P(CommandRightsCase, DecidesTheCommand)
{
    const RightCase& c = GetParam();
    const CommandWord w(c.word);
    const bool obeyed =
        IsPathAllowed(w, c.path) && MayObey(w.Command(), w.SubCode(), c.path, Facts(c.who, c.at, c.granted));
    EXPECT_EQ(obeyed, c.obeyed);
}

// clang-format off
const RightCase kCases[] = {
    // Chat: anyone by the class's paths; a private line only straight from the talk's peer.
    {0x01140000, S, Who::Student, true},        {0x01140000, C, Who::Student, true},
    {0x01140000, R, Who::Replay, true},         {0x01140000, D, Who::Student, false},
    {0x01140002, D, Who::TalkPeer, true},       {0x01140002, D, Who::Student, false},
    {0x01140002, S, Who::TalkPeer, false},
    // The class discussion emptied: a teacher-role word on the session link alone.
    {0x01140001, S, Who::Teacher, true},        {0x01140001, S, Who::Assistant, true},
    {0x01140001, S, Who::Assistant, true, T},   {0x01140001, S, Who::Student, false},
    {0x01140001, S, Who::Speaker, false},       {0x01140001, M, Who::Teacher, false},
    {0x01140001, C, Who::Teacher, false},       {0x01140001, D, Who::Teacher, false},
    {0x01140001, R, Who::Replay, false},
    // Whiteboard: teacher-role, a member who may draw, or replay.
    {0x01140100, S, Who::Teacher, true},        {0x01140100, M, Who::Assistant, true},
    {0x01140100, S, Who::Student, true},        {0x01140100, S, Who::StudentDrawingWithdrawn, false},
    {0x01140100, S, Who::StudentInMasterMode, false}, {0x01140100, S, Who::SpeakerInMasterMode, true},
    {0x01140100, R, Who::Replay, true},         {0x01140100, S, Who::Replay, false},
    {0x01140100, S, Who::Stranger, false},      {0x01140100, D, Who::Teacher, false},
    // Video and voice frames.
    {0x01040200, M, Who::Student, true},        {0x01040200, D, Who::Teacher, false},
    {0x01140300, C, Who::Student, true},        {0x01140300, D, Who::AuditionPeer, true},
    {0x01140300, D, Who::TalkPeer, true},       {0x01140300, D, Who::Teacher, false},
    // Screen, cursor, screen view and pointer: teacher-role, the speaker who broadcasts its screen,
    // or the student a tutoring casts.
    {0x01040500, S, Who::Speaker, true},        {0x01040500, M, Who::Speaker, true},
    {0x01040700, C, Who::Speaker, true},        {0x01340A01, S, Who::Speaker, true},
    {0x01340A00, S, Who::Speaker, true},        {0x01141C00, S, Who::Speaker, true},
    {0x01340A01, M, Who::Speaker, false},
    {0x01040500, S, Who::Teacher, true},        {0x01040500, S, Who::Student, false},
    {0x01040500, S, Who::Stranger, false},      {0x01040500, L, Who::TutorPeer, true},
    {0x01040500, D, Who::TutorPeer, true},      {0x01040500, D, Who::Teacher, true},
    {0x01040500, D, Who::CastComputer, false},  {0x01040500, S, Who::CastComputer, true},
    {0x01040700, L, Who::Student, false},       {0x01040700, R, Who::Replay, true},
    {0x01340A01, S, Who::Student, false},       {0x01340A01, S, Who::Assistant, true},
    {0x01340A01, S, Who::TutorPeer, true},      {0x01340A01, D, Who::Teacher, false},
    {0x01141C00, S, Who::Student, false},       {0x01141C00, C, Who::Teacher, true},
    // Course page and work modes: teacher-role or the speaker.
    {0x01240600, S, Who::Speaker, true},        {0x01240600, S, Who::Student, false},
    {0x01241001, S, Who::Student, false},       {0x01241101, S, Who::StudentInMasterMode, false},
    {0x01241101, S, Who::Speaker, true},        {0x01241101, M, Who::Teacher, false},
    // Private talk handshake: anyone asks; only the member asked answers.
    {0x01340B02, S, Who::Student, true},        {0x01340B03, S, Who::Student, false},
    {0x01340B03, S, Who::TalkPeer, true},
    // A talk page opens on a member's word only within a handshake; anyone may close its own.
    {0x01240B01, S, Who::Student, false},       {0x01240B01, S, Who::TalkPeer, true},
    {0x01240B00, S, Who::Student, true},
    // Speaking and video to the class; watching video.
    {0x01240D01, S, Who::Teacher, true},        {0x01240D01, S, Who::Speaker, false},
    {0x01240F01, S, Who::Assistant, true},      {0x01240F01, S, Who::Student, false},
    {0x01340F02, S, Who::StudentCastingVideo, true}, {0x01340F02, S, Who::Student, false},
    {0x01340E01, S, Who::Teacher, true},        {0x01340E01, S, Who::Student, false},
    {0x01340E02, S, Who::VideoWatchPeer, true}, {0x01340E02, S, Who::Student, false},
    {0x01340E03, S, Who::StudentCastingVideo, true},
    // Class control and machine control: teacher-role only, on the session link only.
    {0x01241401, S, Who::Teacher, true},        {0x01241401, S, Who::Student, false},
    {0x01241401, D, Who::Teacher, false},       {0x01241401, C, Who::Teacher, false},
    {0x01242701, S, Who::Speaker, false},       {0x01242601, S, Who::Assistant, true},
    {0x01342500, S, Who::Student, false},       {0x01242200, S, Who::Student, false},
    {0x01341601, S, Who::Teacher, true},        {0x01341601, S, Who::Student, false},
    {0x01341700, S, Who::Teacher, true},        {0x01341700, S, Who::Student, false},
    {0x01341700, R, Who::Replay, false},        {0x01341700, D, Who::Teacher, false},
    {0x01341900, S, Who::Assistant, true},      {0x01341900, S, Who::CastComputer, true},
    {0x01341900, S, Who::Student, false},       {0x01341900, S, Who::Stranger, false},
    {0x01341900, D, Who::CastComputer, false},  {0x01341900, L, Who::Teacher, false},
    {0x01341B00, S, Who::Assistant, true},      {0x01341B00, S, Who::Speaker, false},
    {0x01341B00, S, Who::Teacher, true},        {0x01341B00, S, Who::CastComputer, true},
    {0x01341B00, S, Who::Student, false},       {0x01341B00, S, Who::Stranger, false},
    {0x01341B00, R, Who::Replay, false},        {0x01341B00, D, Who::Teacher, false},
    {0x01341900, R, Who::Replay, false},        {0x01341601, R, Who::Replay, false},
    {0x01341A01, R, Who::Replay, false},
    {0x01342300, S, Who::Teacher, true},        {0x01342301, S, Who::Student, false},
    {0x01342301, D, Who::Teacher, false},
    // Remote tutor: the request from teacher-role, the replies from the tutored student.
    {0x01341A01, S, Who::Teacher, true},        {0x01341A01, S, Who::TutorPeer, false},
    {0x01341A00, S, Who::TutorPeer, true, A},   {0x01341A00, S, Who::Student, false, T},
    // Remote input: only the member driving this machine, on the session link or straight by UDP.
    {0x01341500, S, Who::Controller, true},     {0x01341500, D, Who::Controller, true},
    {0x01341500, D, Who::Teacher, false},       {0x01341500, L, Who::Controller, false},
    // Assistant powers.
    {0x01241F00, S, Who::Student, false, A},    {0x01242000, S, Who::Teacher, false, T},
    // Audition: start and the launching sub-codes from teacher-role; the rest also from the peer.
    {0x01342100, S, Who::Teacher, true},        {0x01342100, S, Who::AuditionPeer, true},
    {0x01342100, S, Who::Student, false},       {0x01342102, S, Who::AuditionPeer, false},
    {0x01342104, S, Who::Teacher, true},        {0x01342105, S, Who::AuditionPeer, true},
    {0x01342105, S, Who::Student, false},
    // Net movie.
    {0x01341201, S, Who::Student, false},       {0x01141300, M, Who::Teacher, true},
    {0x01341300, M, Who::Teacher, false},
    // The assistant, said to the teacher: only what an assistant may do there, and what needs a power
    // only while the teacher has granted that power.
    {0x01040500, S, Who::Assistant, false, T},      {0x01040500, S, Who::Assistant, true, T, 0x04},
    {0x01040500, S, Who::Assistant, true, A},       {0x01040500, C, Who::Assistant, false, T, 0x1B},
    {0x01040700, S, Who::Assistant, false, T},      {0x01040700, S, Who::Assistant, true, T, 0x04},
    {0x01340A01, S, Who::Assistant, false, T},      {0x01340A01, S, Who::Assistant, true, T, 0x04},
    {0x01340A00, S, Who::Assistant, true, T},       {0x01340A01, S, Who::TutorPeer, true, T},
    {0x01141C00, S, Who::Assistant, false, T},      {0x01141C00, C, Who::Assistant, true, T, 0x04},
    {0x01240600, S, Who::Assistant, false, T},      {0x01240600, S, Who::Assistant, true, T, 0x08},
    {0x01240600, S, Who::Speaker, true, T},         {0x01240600, S, Who::Assistant, false, T, 0x17},
    {0x01241001, S, Who::Assistant, false, T},      {0x01241001, S, Who::Assistant, true, T, 0x08},
    {0x01241101, S, Who::Assistant, false, T},      {0x01241101, S, Who::Assistant, true, T, 0x08},
    {0x01240F01, S, Who::Assistant, false, T},      {0x01240F01, S, Who::Assistant, true, T, 0x01},
    {0x01240F00, S, Who::Assistant, true, T},       {0x01240D01, S, Who::Assistant, false, T},
    {0x01240D01, S, Who::Assistant, true, T, 0x02}, {0x01240D00, S, Who::Assistant, false, T, 0x1D},
    // Watching the teacher's camera needs no power; casting it to the class needs the video power.
    {0x01340E01, S, Who::Assistant, true, T},       {0x01340E01, S, Who::Assistant, true, T, 0x1E},
    {0x01340E00, S, Who::Assistant, true, T},       {0x01140000, S, Who::Assistant, true, T},
    {0x01240F01, S, Who::Assistant, false, T, 0x1E}, {0x01340E01, D, Who::Assistant, false, T},
    {0x01140100, S, Who::Assistant, true, T},       {0x01342500, S, Who::Assistant, true, T},
    {0x01241F00, S, Who::Assistant, true, T},       {0x01241F00, S, Who::CastComputer, false, T},
    {0x01241F00, S, Who::Teacher, true, A},         {0x01241F00, S, Who::CastComputer, false, A},
    {0x01241F00, S, Who::Teacher, false, P},        {0x01241F00, S, Who::Assistant, false, P},
    {0x01242000, S, Who::Assistant, true, T},       {0x01242000, S, Who::Assistant, false, P},
    {0x01242000, S, Who::Assistant, false, A},
    {0x01342100, S, Who::Assistant, false, T},      {0x01342100, S, Who::AuditionPeer, true, T},
    {0x01342105, S, Who::Assistant, false, T},      {0x01342102, S, Who::Assistant, false, T, 0x1F},
    {0x01341A00, S, Who::TutorPeer, true, T},       {0x01341A00, S, Who::Teacher, false, P},
    {0x01341500, S, Who::Assistant, false, T, 0x1F},
    // The assistant, said to a student: it has the teacher's control of students, and a
    // student is never told the powers word.
    {0x01341A01, S, Who::Assistant, true, P},       {0x01341700, S, Who::Assistant, true, P},
    {0x01341601, S, Who::Assistant, true, P},       {0x01342300, S, Who::Assistant, true, P},
    {0x01240600, S, Who::Assistant, true, P},       {0x01040500, S, Who::Assistant, true, P},
    {0x01342100, S, Who::Assistant, true, P},       {0x01342102, S, Who::Assistant, true, P},
    // The teacher, said to the assistant: the computer and remote commands its "every member" sends
    // reach the assistant; what only students are sent does not.
    {0x01341900, S, Who::Teacher, true, A},         {0x01341B00, S, Who::Teacher, true, A},
    {0x01341700, S, Who::Teacher, false, A},        {0x01341A01, S, Who::Teacher, false, A},
    {0x01341601, S, Who::Teacher, false, A},        {0x01241401, S, Who::Teacher, true, A},
    // Bytes without a case and beyond the table: nobody.
    {0x01340C00, S, Who::Teacher, false},       {0x01341800, S, Who::Teacher, false},
    {0x01341D00, S, Who::Teacher, false},       {0x01341E00, S, Who::Teacher, false},
    {0x01342400, S, Who::Teacher, false},       {0x01342800, S, Who::Teacher, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, CommandRightsCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RightCase>& info) { return CaseName(info.param); });

// ---- rules that hold for every row ----

TEST(CommandRights, EveryCommandWithACaseHasARowAndTheOthersNone)
{
    const std::set<uint8_t> noCase = {0x0C, 0x18, 0x1D, 0x1E, 0x24};
    std::set<uint8_t> withRows;
    for (const CommandRight& row : CommandRightsTable())
        withRows.insert(row.command);
    for (uint16_t byte = 0; byte <= 0xFF; ++byte) {
        const bool expected = byte <= kClassCommandLast && !noCase.count(static_cast<uint8_t>(byte));
        EXPECT_EQ(withRows.count(static_cast<uint8_t>(byte)) != 0, expected) << "command " << byte;
    }
}

TEST(CommandRights, OffTheSessionLinkOnlyMediaAndRemoteInput)
{
    // Every row that takes a path besides the session link is one clients send peer to peer or by
    // the server's media paths; queued words come off the session link only for remote input.
    const std::set<uint8_t> direct = {ClassCommandChat,       ClassCommandWhiteboard,  ClassCommandVideoFrame,
                                      ClassCommandVoice,      ClassCommandScreenFrame, ClassCommandCursor,
                                      ClassCommandNetMovieOp, ClassCommandRemoteInput, ClassCommandPointerDrawing};
    for (const CommandRight& row : CommandRightsTable()) {
        if ((row.paths & ~kPathSession) != 0) {
            EXPECT_TRUE(direct.count(row.command)) << "command " << int(row.command);
        }
        EXPECT_EQ(row.queuedDirect, row.command == ClassCommandRemoteInput) << "command " << int(row.command);
    }
    for (CommandPath p : {M, D, L, C}) {
        for (uint32_t word : {0x01241401u, 0x01341900u, 0x01341700u, 0x01341B00u, 0x01341601u, 0x01340A01u})
            EXPECT_FALSE(IsPathAllowed(CommandWord(word), p)) << std::hex << word;
        // A mode-2 or mode-3 form of a media byte stays on the session link.
        EXPECT_FALSE(IsPathAllowed(CommandWord(0x01240500), p));
        EXPECT_FALSE(IsPathAllowed(CommandWord(0x01340300), p));
    }
    EXPECT_TRUE(IsPathAllowed(CommandWord(0x01341500), D));
}

// The receive path's one-read answer is the rows' own: a word may come by a path when a row at some
// receiver lets it, in any mode on the session link and in a replay, elsewhere in an immediate mode or
// queued where the row says so. Every command, sub-code, mode and path.
TEST(CommandRights, ThePathAnswerIsTheRowsAtSomeReceiver)
{
    for (unsigned command = 0; command < 256; ++command)
        for (unsigned sub = 0; sub < 256; ++sub)
            for (uint8_t mode = 0; mode < 4; ++mode) {
                const CommandWord w = CommandWord::Make(mode, kClassFeature, uint8_t(command), uint8_t(sub));
                for (CommandPath p : {CommandPath::Session, CommandPath::ServerMedia, CommandPath::PeerDatagram,
                                      CommandPath::PeerLink, CommandPath::Multicast, CommandPath::Replay}) {
                    bool expected = false;
                    for (uint8_t receiver : {ReceiverTeacher, ReceiverStudent, ReceiverAssistant}) {
                        const CommandRight* row = FindCommandRight(uint8_t(command), uint8_t(sub), p, receiver);
                        expected = expected || (row && (p == CommandPath::Session || p == CommandPath::Replay ||
                                                        w.IsImmediate() || row->queuedDirect));
                    }
                    ASSERT_EQ(IsPathAllowed(w, p), expected) << std::hex << w.value << " path " << int(p);
                }
            }
}

// What can run, end, lock, shut down, watch or steer anything is taken from the session link alone:
// off it a datagram or link proves no more than an address and port, which another host can forge.
// Every sub-code and delivery mode of these commands, on every other path, from any sender.
TEST(CommandRights, ControlCommandsComeOnTheSessionLinkAlone)
{
    struct Control
    {
        uint8_t command;
        const char* what;
    };
    const Control controls[] = {
        {ClassCommandCoursePage, "steers the page followed"},
        {ClassCommandScreenBroadcast, "switches the work pane"},
        {ClassCommandAllowSpeaking, "turns the microphone on to the class"},
        {ClassCommandWatchVideo, "watches the camera"},
        {ClassCommandCastVideo, "casts the camera to the class"},
        {ClassCommandCoursewareMode, "switches the work pane"},
        {ClassCommandWhiteboardMode, "switches the work pane"},
        {ClassCommandNetMovie, "opens the net movie window"},
        {ClassCommandMasterMode, "locks the class to the teacher"},
        {ClassCommandShareProgram, "starts or ends a program share"},
        {ClassCommandKickOut, "ends the session"},
        {ClassCommandRemoteCommand, "runs or ends a program"},
        {ClassCommandRemoteTutor, "casts the screen to the teacher"},
        {ClassCommandComputer, "locks, restarts or shuts down"},
        {ClassCommandAssistantPowers, "grants powers"},
        {ClassCommandAskPower, "asks for a power"},
        {ClassCommandAudition, "opens recording and volume controls"},
        {ClassCommandScreenCastRight, "grants or ends a screen cast"},
        {ClassCommandRemoteSettings, "changes media settings"},
        {ClassCommandClassStarted, "starts the class"},
        {ClassCommandSpeaker, "sets the speaker"},
        {ClassCommandFreeSpeak, "sets free speaking"},
    };
    const Who everyone[] = {Who::Teacher,  Who::Assistant, Who::Student,  Who::Speaker,   Who::CastComputer,
                            Who::Stranger, Who::Replay,    Who::TalkPeer, Who::TutorPeer, Who::Controller};
    for (const Control& c : controls) {
        for (uint32_t sub = 0; sub <= 0xFF; ++sub) {
            for (CommandPath p : {M, D, L, C}) {
                for (uint32_t mode = 0; mode <= 3; ++mode) {
                    const CommandWord w(0x01040000u | mode << 20 | uint32_t{c.command} << 8 | sub);
                    EXPECT_FALSE(IsPathAllowed(w, p)) << std::hex << w.value << " " << c.what;
                }
                for (Who who : everyone)
                    EXPECT_FALSE(MayObey(c.command, static_cast<uint8_t>(sub), p, Facts(who)))
                        << std::hex << int(c.command) << "/" << sub << " " << c.what << " " << Name(who);
            }
        }
    }
    // Remote input is the one word that steers and may come straight by UDP, as the member that
    // drives this machine sends it; from nobody else, and by no other path.
    for (uint32_t sub = 0; sub <= 0xFF; ++sub) {
        for (CommandPath p : {M, L, C})
            EXPECT_FALSE(IsPathAllowed(CommandWord(0x01341500u | sub), p)) << sub;
        for (Who who : everyone)
            EXPECT_EQ(MayObey(ClassCommandRemoteInput, static_cast<uint8_t>(sub), D, Facts(who)),
                      who == Who::Controller)
                << sub << " " << Name(who);
    }
}

// The index the look-up reads gives the row the table's own rule gives: the rows of the sub-code
// itself where there are any, else the catch-all rows; the first of them that takes the path.
TEST(CommandRights, TheIndexAgreesWithTheTable)
{
    const auto table = CommandRightsTable();
    auto byScan = [&](uint8_t command, uint8_t subCode, CommandPath path, uint8_t receiver) -> const CommandRight* {
        bool exact = false;
        for (const CommandRight& row : table)
            exact = exact || (row.command == command && row.subCode == subCode);
        for (const CommandRight& row : table) {
            const bool onPath = path == R ? (row.senders & SenderReplay) != 0 : (row.paths & PathBit(path)) != 0;
            if (row.command == command && row.subCode == (exact ? int16_t{subCode} : kAnySubCode) && onPath &&
                (row.receivers & receiver))
                return &row;
        }
        return nullptr;
    };
    for (uint32_t command = 0; command <= 0xFF; ++command)
        for (uint32_t sub = 0; sub <= 0xFF; ++sub)
            for (CommandPath p : {S, M, D, L, C, R})
                for (uint8_t receiver : {ReceiverTeacher, ReceiverStudent, ReceiverAssistant})
                    ASSERT_EQ(FindCommandRight(uint8_t(command), uint8_t(sub), p, receiver),
                              byScan(uint8_t(command), uint8_t(sub), p, receiver))
                        << command << "/" << sub << " path " << int(p) << " receiver " << int(receiver);
}

// The teacher's own machine obeys nobody that would control it, end its session, cast or take its
// screen or input, or change its class: whoever sends it, by whatever path, whatever powers the
// assistant holds.
TEST(CommandRights, TheTeacherIsSteeredByNobody)
{
    struct Control
    {
        uint8_t command;
        int16_t subCode; // kAnySubCode: every sub-code
        const char* what;
    };
    const Control controls[] = {
        {ClassCommandShareProgram, kAnySubCode, "hands it another's program"},
        {ClassCommandKickOut, kAnySubCode, "ends its session and bars it"},
        {ClassCommandRemoteCommand, kAnySubCode, "runs or ends a program"},
        {ClassCommandRemoteTutor, 1, "casts its screen and takes its input"},
        {ClassCommandComputer, kAnySubCode, "locks, restarts or shuts down"},
        {ClassCommandRemoteSettings, kAnySubCode, "changes its media settings"},
        {ClassCommandScreenCastRight, kAnySubCode, "ends its screen broadcast"},
        {ClassCommandSpeaker, kAnySubCode, "ends its screen broadcast"},
        {ClassCommandMasterMode, kAnySubCode, "changes its class mode"},
        {ClassCommandFreeSpeak, kAnySubCode, "changes its class mode"},
        {ClassCommandNetMovie, kAnySubCode, "opens the net movie window"},
        {ClassCommandNetMovieOp, kAnySubCode, "drives the net movie window"},
        {ClassCommandAudition, 2, "opens its volume control"},
        {ClassCommandAudition, 3, "opens its recording control"},
        {ClassCommandAudition, 4, "changes its codec and device"},
    };
    const Who everyone[] = {Who::Teacher,      Who::Assistant,  Who::Student,     Who::Speaker,
                            Who::CastComputer, Who::Stranger,   Who::Replay,      Who::TalkPeer,
                            Who::TutorPeer,    Who::Controller, Who::AuditionPeer};
    for (const Control& c : controls)
        for (uint32_t sub = 0; sub <= 0xFF; ++sub) {
            if (c.subCode != kAnySubCode && sub != uint32_t(c.subCode))
                continue;
            for (CommandPath p : {S, M, D, L, C, R})
                for (Who who : everyone)
                    EXPECT_FALSE(MayObey(c.command, uint8_t(sub), p, Facts(who, UserRoleTeacher, 0x1F)))
                        << std::hex << int(c.command) << "/" << sub << " " << c.what << " " << Name(who);
        }
    // The same commands still reach a student from the teacher and the assistant.
    for (const Control& c : controls) {
        const auto sub = uint8_t(c.subCode == kAnySubCode ? 1 : c.subCode);
        EXPECT_TRUE(MayObey(c.command, sub, S, Facts(Who::Teacher))) << std::hex << int(c.command);
        EXPECT_TRUE(MayObey(c.command, sub, S, Facts(Who::Assistant))) << std::hex << int(c.command);
    }
}

// At the teacher, a row that needs a power takes the assistant only while it holds that very power,
// and the power never lets anyone else in.
TEST(CommandRights, PowersCountOnlyForTheAssistantAtTheTeacher)
{
    for (const CommandRight& row : CommandRightsTable()) {
        if (row.power == 0)
            continue;
        EXPECT_TRUE(row.senders & SenderAssistant) << "command " << int(row.command);
        const uint8_t sub = row.subCode == kAnySubCode ? 1 : uint8_t(row.subCode);
        const CommandPath p = S;
        if (FindCommandRight(row.command, sub, p, ReceiverTeacher) != &row)
            continue;
        EXPECT_FALSE(IsSenderAllowed(row, p, Facts(Who::Assistant, UserRoleTeacher, 0x1F & ~row.power)))
            << "command " << int(row.command);
        EXPECT_TRUE(IsSenderAllowed(row, p, Facts(Who::Assistant, UserRoleTeacher, row.power)))
            << "command " << int(row.command);
        EXPECT_FALSE(IsSenderAllowed(row, p, Facts(Who::Student, UserRoleTeacher, 0x1F)))
            << "command " << int(row.command);
        // The speaker flag, which an assistant may set on itself, lends it no power.
        SenderFacts speaking = Facts(Who::Assistant, UserRoleTeacher, 0x1F & ~row.power);
        speaking.flags |= UserFlagSpeaker;
        EXPECT_FALSE(IsSenderAllowed(row, p, speaking)) << "command " << int(row.command);
        EXPECT_TRUE(IsSenderAllowed(row, p, Facts(Who::Assistant, UserRoleStudent, 0)))
            << "command " << int(row.command);
    }
}

TEST(CommandRights, MachineControlIsTeacherRoleOnly)
{
    for (uint32_t word : {0x01341601u, 0x01341700u, 0x01341900u, 0x01341A01u, 0x01341B00u, 0x01342300u, 0x01342301u,
                          0x01241401u, 0x01242701u, 0x01240D01u, 0x01240F01u, 0x01342200u, 0x01242601u}) {
        const CommandWord w(word);
        for (Who who : {Who::Student, Who::Speaker, Who::StudentCastingVideo, Who::Stranger, Who::Replay, Who::TalkPeer,
                        Who::AuditionPeer, Who::VideoWatchPeer})
            EXPECT_FALSE(MayObey(w.Command(), w.SubCode(), S, Facts(who))) << std::hex << word << " " << Name(who);
        EXPECT_TRUE(MayObey(w.Command(), w.SubCode(), S, Facts(Who::Teacher))) << std::hex << word;
        EXPECT_TRUE(MayObey(w.Command(), w.SubCode(), S, Facts(Who::Assistant))) << std::hex << word;
    }
}

TEST(CommandRights, ReplayIsSenderZeroOnTheReplayPathAlone)
{
    for (const CommandRight& row : CommandRightsTable()) {
        const SenderFacts teacher = Facts(Who::Teacher);
        EXPECT_FALSE(IsSenderAllowed(row, R, teacher)) << "command " << int(row.command);
        EXPECT_FALSE(IsSenderAllowed(row, S, Facts(Who::Replay))) << "command " << int(row.command);
    }
}

// ---- net movie operations: (word, operation, path, sender) -> obeyed? ----

struct MovieOpCase
{
    uint32_t word;
    uint8_t op;
    CommandPath path;
    Who who;
    bool obeyed;
};

// Play, pause, stop and seek steer a student's player: they come only on the session link, where
// the server stamps who sent them. The movie's head and data pieces come by every class path,
// relayed to the multicast group too. A student is the receiver throughout.
TEST(CommandRights, NetMovieControlComesOnTheSessionLinkAloneAndItsPiecesByTheClassPaths)
{
    constexpr uint32_t kControl = kNetMovieControlWord;
    constexpr uint32_t kData = kNetMovieDataWord;
    constexpr uint8_t kPlay = NetMovieOpPlay, kPause = NetMovieOpPause, kStop = NetMovieOpStop, kSeek = NetMovieOpSeek,
                      kHead = NetMovieOpHeadPiece, kPiece = NetMovieOpDataPiece;
    // clang-format off
    const MovieOpCase cases[] = {
        // The teacher's own control on its session link, in either word.
        {kControl, kPlay,  S, Who::Teacher,   true},  {kControl, kPause, S, Who::Teacher,   true},
        {kControl, kStop,  S, Who::Assistant, true},  {kControl, kSeek,  S, Who::Teacher,   true},
        {kData,    kSeek,  S, Who::Teacher,   true},  {kData,    kStop,  S, Who::Assistant, true},
        // From a member who is not teacher-role, on no path.
        {kControl, kSeek,  S, Who::Student,   false}, {kData,    kStop,  S, Who::Speaker,   false},
        {kControl, kPlay,  S, Who::Stranger,  false},
        // Off the session link, in anyone's name: the group, the server's media paths, a peer.
        {kData,    kSeek,  C, Who::Teacher,   false}, {kData,    kStop,  C, Who::Teacher,   false},
        {kData,    kPlay,  C, Who::Assistant, false}, {kData,    kPause, C, Who::Teacher,   false},
        {kData,    kSeek,  M, Who::Teacher,   false}, {kData,    kStop,  M, Who::Assistant, false},
        {kData,    kPause, M, Who::Teacher,   false}, {kData,    kSeek,  D, Who::Teacher,   false},
        {kData,    kSeek,  L, Who::Teacher,   false}, {kControl, kSeek,  C, Who::Teacher,   false},
        {kControl, kStop,  M, Who::Teacher,   false},
        // The pieces, from teacher-role, by the class paths.
        {kData,    kHead,  S, Who::Teacher,   true},  {kData,    kPiece, S, Who::Teacher,   true},
        {kData,    kHead,  C, Who::Assistant, true},  {kData,    kPiece, C, Who::Teacher,   true},
        {kData,    kPiece, M, Who::Teacher,   true},  {kData,    kHead,  M, Who::Assistant, true},
        {kData,    kPiece, C, Who::Student,   false}, {kData,    kPiece, D, Who::Teacher,   false},
        {kData,    kPiece, L, Who::Teacher,   false}, {kData,    kPiece, R, Who::Replay,    false},
        // An operation without a row is taken from nobody.
        {kData,    0,      S, Who::Teacher,   false}, {kData,    7,      S, Who::Teacher,   false},
        {kData,    0xFF,   C, Who::Teacher,   false},
    };
    // clang-format on
    for (const MovieOpCase& c : cases) {
        const CommandWord w(c.word);
        const uint8_t payload[] = {c.op, 0x10, 0x20, 0x30, 0x40};
        const bool obeyed = IsPathAllowed(w, c.path) && MayObey(w.Command(), w.SubCode(), c.path, Facts(c.who)) &&
                            IsPayloadOpAllowed(w.Command(), payload, c.path);
        EXPECT_EQ(obeyed, c.obeyed) << std::hex << c.word << " op " << int(c.op) << " path " << int(c.path) << " "
                                    << Name(c.who);
    }
    // A net movie packet without its operation byte is nothing to hand on.
    for (CommandPath p : {S, M, C})
        EXPECT_FALSE(IsPayloadOpAllowed(ClassCommandNetMovieOp, {}, p));
    // Commands without operation rows are left to their own row.
    const uint8_t seek[] = {NetMovieOpSeek};
    EXPECT_TRUE(IsPayloadOpAllowed(ClassCommandChat, seek, C));
    EXPECT_TRUE(IsPayloadOpAllowed(ClassCommandChat, {}, C));
}

// ---- relayed session commands: (sub-code, own role, sender) -> obeyed? ----

struct RelayedCase
{
    uint8_t command;
    uint8_t subCode;
    bool ownTeacherRole;
    Who who;
    bool obeyed;
};

TEST(CommandRights, RelayedQuizCommandsByTheOwnRole)
{
    // clang-format off
    const RelayedCase cases[] = {
        // A student takes a question and a stop from teacher-role senders only.
        {0x17, 1, false, Who::Teacher, true},      {0x17, 1, false, Who::Assistant, true},
        {0x17, 1, false, Who::CastComputer, true}, {0x17, 1, false, Who::Student, false},
        {0x17, 1, false, Who::Speaker, false},     {0x17, 1, false, Who::Stranger, false},
        {0x17, 1, false, Who::Replay, false},      {0x17, 0, false, Who::Teacher, true},
        {0x17, 0, false, Who::Student, false},     {0x17, 0, false, Who::Stranger, false},
        // A teacher or assistant takes answers from listed students only: not the question of
        // another teacher-role member, and no stop at all.
        {0x17, 1, true, Who::Student, true},       {0x17, 1, true, Who::Speaker, true},
        {0x17, 1, true, Who::Teacher, false},      {0x17, 1, true, Who::Assistant, false},
        {0x17, 1, true, Who::CastComputer, false}, {0x17, 1, true, Who::Stranger, false},
        {0x17, 0, true, Who::Teacher, false},      {0x17, 0, true, Who::Student, false},
        // Other sub-codes, and other relayed families, have no row here.
        {0x17, 2, false, Who::Teacher, false},     {0x17, 2, true, Who::Student, false},
        {0x15, 1, false, Who::Teacher, false},
    };
    // clang-format on
    for (const RelayedCase& c : cases)
        EXPECT_EQ(MayObeyRelayedSession(c.command, c.subCode, c.ownTeacherRole, Facts(c.who)), c.obeyed)
            << int(c.command) << "/" << int(c.subCode) << (c.ownTeacherRole ? " at a teacher " : " at a student ")
            << Name(c.who);
}

// docs/rights.md is the same table for readers: every command byte has its row there.
TEST(CommandRights, TheDocumentListsEveryCommand)
{
    // The suite's data folder is tests/<suite>/data below the source tree, whether it exists or not.
    const std::filesystem::path source =
        std::filesystem::path(ORVANTA_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    std::ifstream in(source / "docs" / "rights.md");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    for (int byte = 0; byte <= kClassCommandLast; ++byte) {
        char row[16];
        std::snprintf(row, sizeof row, "| 0x%02X ", byte);
        EXPECT_NE(doc.find(row), std::string::npos) << row;
    }
}

} // namespace
