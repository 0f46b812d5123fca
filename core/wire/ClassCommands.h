#pragma once

#include "platform/framework/WindowMessages.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Feature commands (class 4 of the command word): their command bytes, the replies the receiver
// sends, and the lesson chunk type each recordable command is written as.

// Byte 1 of the inner command word of a feature command.
enum ClassCommand : uint8_t {
    ClassCommandChat = 0x00,            // class chat line (sub-code 0), discussion emptied (1), private talk line (2)
    ClassCommandWhiteboard = 0x01,      // whiteboard message
    ClassCommandVideoFrame = 0x02,      // video frame; sub-code >> 4 is the stream
    ClassCommandVoice = 0x03,           // voice frames
    ClassCommandMessage = 0x04,         // message for the inbox
    ClassCommandScreenFrame = 0x05,     // screen broadcast frame
    ClassCommandCoursePage = 0x06,      // courseware page to follow
    ClassCommandCursor = 0x07,          // the broadcaster's cursor
    ClassCommandVideoCast = 0x08,       // sub-code 1 a video cast started, else stopped
    ClassCommandVoiceCast = 0x09,       // sub-code 1 a voice cast started, else stopped
    ClassCommandScreenBroadcast = 0x0A, // work mode: screen view (sub-code 1) or back
    ClassCommandPrivateTalk = 0x0B,     // private talk tab, talk request and its answer
    ClassCommandAllowSpeaking = 0x0D,   // speaking allowed (sub-code 1) or withdrawn
    ClassCommandWatchVideo = 0x0E,      // a member watches the own video
    ClassCommandCastVideo = 0x0F,       // cast your video to the class
    ClassCommandCoursewareMode = 0x10,  // work mode: courseware page (sub-code 1) or back
    ClassCommandWhiteboardMode = 0x11,  // work mode: whiteboard (sub-code 1) or back
    ClassCommandNetMovie = 0x12,        // net movie window on (sub-code 1) or off
    ClassCommandNetMovieOp = 0x13,      // net movie control and data
    ClassCommandMasterMode = 0x14,      // master-control mode is the sub-code
    ClassCommandRemoteInput = 0x15,     // keyboard or mouse event for the running screen cast
    ClassCommandShareProgram = 0x16,    // program share started (sub-code 1) or ended
    ClassCommandKickOut = 0x17,         // + u32 minutes
    ClassCommandRemoteCommand = 0x19,   // run or end a program
    ClassCommandRemoteTutor = 0x1A,     // request (sub-code 1) or the student's status reply
    ClassCommandComputer = 0x1B,        // lock, unlock, restart, shut down
    ClassCommandPointerDrawing = 0x1C,  // annotation over the screen broadcast
    ClassCommandAssistantPowers = 0x1F, // + u32 the whole powers word
    ClassCommandAskPower = 0x20,        // + u32 the one power bit asked for
    ClassCommandAudition = 0x21,
    ClassCommandScreenCastRight = 0x22, // sub-code 1 granted, 0 withdrawn
    ClassCommandRemoteSettings = 0x23,  // sub-code 0 + u8 preset, else a settings block
    ClassCommandClassStarted = 0x25,
    ClassCommandSpeaker = 0x26,   // sub-code 1 set as speaker, 0 no longer
    ClassCommandFreeSpeak = 0x27, // free-speaking mode is the sub-code
};

// Bytes above this have no case.
constexpr uint16_t kClassCommandLast = 0x27;

// Chat sub-code of a teacher's word to the class, without payload: empty the discussion text, as
// the teacher's own is emptied when a lesson begins to play, so the replayed lines are not shown
// beside the same lines said live.
constexpr uint8_t kChatDiscussionEmptied = 1;

// Replies of the receiver: inner words of one-user packets to the command's sender.
constexpr uint32_t kCmdVideoCastFailed = 0x01340F02;
constexpr uint32_t kCmdWatchVideoFailed = 0x01340E02;
constexpr uint32_t kCmdRemoteTutorStatus = 0x01341A00; // + u8 RemoteTutorStatus
constexpr uint32_t kCmdAuditionBusy = 0x01342101;
// To the server, without a header: + u32 minutes.
constexpr uint32_t kCmdKickOutAck = 0x01211800;

enum RemoteTutorStatus : uint8_t {
    RemoteTutorStopped = 0,
    RemoteTutorStarted = 1,
    RemoteTutorBusy = 0xFF, // the student's own screen cast window is open
};

// Remote command (0x19): u8 kind, then fixed 256-byte text fields.
constexpr uint8_t kRemoteCommandEnd = 0;
constexpr uint8_t kRemoteCommandRun = 1;
constexpr size_t kRemoteCommandField = 256;
constexpr size_t kRemoteCommandRunSize = 1 + 3 * kRemoteCommandField + 1; // file, parameters, directory, show
constexpr size_t kRemoteCommandEndSize = 1 + kRemoteCommandField;         // file
// Show modes of a run: 0 normal, 1 minimised, 2 maximised, 3 hidden.
constexpr uint8_t kRemoteCommandLastShow = 3;
// Longest path a remote command may name once the program folder is put in.
constexpr size_t kRemoteCommandMaxPath = 259;
// A file or directory text that begins with this stands for a path below the program folder.
constexpr char kProgramDirPlaceholder[] = "%s";

// Watch-my-video request (0x0E sub-code 1): seven bytes this side does not use, u32 address, u16 port.
constexpr size_t kWatchVideoAddressOffset = 7;
constexpr size_t kWatchVideoRequestSize = kWatchVideoAddressOffset + 4 + 2;

// Remote tutor request (0x1A sub-code 1): u8 op, optionally u32 address and u16 port of the teacher.
constexpr size_t kTutorRequestWithPeerSize = 1 + 4 + 2;

// Speed presets a remote-settings command may choose.
constexpr uint8_t kRemotePresetCount = 7;

// System message codes the dispatcher adds to the discussion pane.
enum SystemMessageCode : int {
    SystemMessageRemoteTutor = 5,  // flag 1 started, 0 ended
    SystemMessageShareProgram = 6, // flag 1 started, 0 ended
    SystemMessageSpeaking = 7,     // flag 1 allowed, 0 withdrawn
    SystemMessageVideoToClass = 8, // flag 1 started, 0 stopped, 2 failed
    SystemMessageAssistantPowers = 12,
    SystemMessageViewingMyVideo = 13, // flag 1 started, 0 stopped, 2 failed, 3 withheld
    SystemMessageSpeaker = 14,        // flag 1 set, 0 no longer
};

// Private message of the main frame: open the private talk with wParam (lParam 1).
constexpr UINT WM_OPENCHAT = WM_USER + 204;

// Skin buttons the dispatcher sets, by command id.
constexpr UINT kButtonOwnVideoCast = 32772;   // seat pane
constexpr UINT kButtonOwnVoiceCast = 32773;   // seat pane
constexpr UINT kButtonOwnVideoWindow = 32789; // seat pane
constexpr UINT kButtonProgramShare = 32797;   // button bar

// Lesson chunk types: four letters, stored as a little-endian u32 (the first letter lowest).
using CourseChunkType = uint32_t;

constexpr CourseChunkType MakeChunkType(const char (&name)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
}

constexpr CourseChunkType kChunkText = MakeChunkType("TEXT");
constexpr CourseChunkType kChunkWhiteboard = MakeChunkType("EWBR");
constexpr CourseChunkType kChunkVideo = MakeChunkType("VID1");
constexpr CourseChunkType kChunkVoice = MakeChunkType("VOIC");
constexpr CourseChunkType kChunkScreen = MakeChunkType("SCRN");
constexpr CourseChunkType kChunkCoursePage = MakeChunkType("WEBR");
constexpr CourseChunkType kChunkCursor = MakeChunkType("MKEY");
constexpr CourseChunkType kChunkPointerDrawing = MakeChunkType("SEWB");

// The chunk type a received feature command is recorded as; none for every other command.
constexpr std::optional<CourseChunkType> CommandToChunkType(uint16_t command)
{
    switch (command) {
    case ClassCommandChat:
        return kChunkText;
    case ClassCommandWhiteboard:
        return kChunkWhiteboard;
    case ClassCommandVideoFrame:
        return kChunkVideo;
    case ClassCommandVoice:
        return kChunkVoice;
    case ClassCommandScreenFrame:
        return kChunkScreen;
    case ClassCommandCoursePage:
        return kChunkCoursePage;
    case ClassCommandCursor:
        return kChunkCursor;
    case ClassCommandPointerDrawing:
        return kChunkPointerDrawing;
    default:
        return std::nullopt;
    }
}

// The chunk writer of the lesson recorder. The recorder engine of the environment implements it
// beside ICourseRecorder; both calls may come from any thread (the recorder has its own lock).
class ICourseChunkWriter
{
public:
    virtual ~ICourseChunkWriter() = default;
    virtual bool IsRecording() const = 0;
    // Appends one chunk; writes nothing when no recording runs.
    virtual void WriteChunk(CourseChunkType type, const void* data, uint32_t length) = 0;
};
