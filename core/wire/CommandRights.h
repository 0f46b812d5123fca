#pragma once

#include "core/wire/ExchangePeers.h"
#include "core/wire/Protocol.h"

#include <cstdint>
#include <span>

// Who may send which feature command, and by which path: one table that the receive path and the
// feature dispatcher read before any handler runs. A command without a row is taken from nobody.
// docs/rights.md is the same table in prose; a new command adds its row here and there.

// Senders a row accepts; a command is obeyed when the sender is any one of them.
enum SenderRule : uint32_t {
    SenderAnyone = 1u << 0,       // any sender the path lets through
    SenderTeacher = 1u << 1,      // a roster member of role 1
    SenderAssistant = 1u << 2,    // a roster member of role 3
    SenderCastComputer = 1u << 3, // the assistant's cast computer (id -1), only as the server delivers it
    SenderSpeaker = 1u << 4,      // a roster member with the speaker flag
    SenderMayDraw = 1u << 5,      // a member holding the whiteboard right
    SenderFlag = 1u << 6,         // a roster member holding the row's user flag
    SenderExchangePeer = 1u << 7, // the peer of a running exchange of one of the row's kinds
    SenderHoldsControl = 1u << 8, // the member that drives this machine's input
    SenderReplay = 1u << 9,       // sender 0 of a lesson played back on this machine
    SenderStudent = 1u << 10,     // a roster member of role 2
};
// Teacher-role: the teacher, an assistant, or the cast computer that counts as a teacher.
constexpr uint32_t SenderTeacherRole = SenderTeacher | SenderAssistant | SenderCastComputer;

// Receivers a row holds at, by this client's own role: what a member may make another do depends on
// whom it is said to. The teacher's own machine, in particular, is steered by nobody.
enum ReceiverRule : uint8_t {
    ReceiverTeacher = 1u << 0,   // this client is the teacher (role 1)
    ReceiverStudent = 1u << 1,   // this client is a student (role 2, or no role yet)
    ReceiverAssistant = 1u << 2, // this client is an assistant (role 3)
};
constexpr uint8_t ReceiverTeacherRole = ReceiverTeacher | ReceiverAssistant;
constexpr uint8_t ReceiverAnyone = ReceiverTeacher | ReceiverStudent | ReceiverAssistant;
// The receiver bit of a client of the given own role.
constexpr uint8_t ReceiverOf(uint32_t ownRole)
{
    return ownRole == 1 ? ReceiverTeacher : ownRole == 3 ? ReceiverAssistant : ReceiverStudent;
}

constexpr uint8_t PathBit(CommandPath path)
{
    return static_cast<uint8_t>(1u << static_cast<uint8_t>(path));
}
constexpr uint8_t kPathSession = PathBit(CommandPath::Session);
constexpr uint8_t kPathServerMedia = PathBit(CommandPath::ServerMedia);
constexpr uint8_t kPathPeerDatagram = PathBit(CommandPath::PeerDatagram);
constexpr uint8_t kPathPeerLink = PathBit(CommandPath::PeerLink);
constexpr uint8_t kPathMulticast = PathBit(CommandPath::Multicast);
// What the server routes to the class: the session link, its media paths, and the multicast group
// the members relay it to.
constexpr uint8_t kPathsClass = kPathSession | kPathServerMedia | kPathMulticast;

constexpr int16_t kAnySubCode = -1;

// One row: a command byte (and sub-code, or any), the paths it is taken from, the receivers it holds
// at and its senders.
struct CommandRight
{
    uint8_t command = 0;
    int16_t subCode = kAnySubCode;
    uint8_t paths = 0;                  // PathBit set; the replay path counts when senders include SenderReplay
    uint8_t receivers = ReceiverAnyone; // ReceiverRule set
    uint32_t senders = 0;               // SenderRule set
    // An AssistantPower bit: at the teacher, who knows what it granted, an assistant sender counts
    // only while it holds this power. Other receivers are never told the powers word.
    uint32_t power = 0;
    uint32_t exchanges = 0; // ExchangeBit set, for SenderExchangePeer
    uint32_t flag = 0;      // UserFlag, for SenderFlag
    // Clients send this delivery-mode 2 or 3 word straight to a peer, so it may come off the
    // session link; every other mode 2 or 3 word comes only on it.
    bool queuedDirect = false;
};

// What the rules read of one sender and of this client; the dispatcher gathers it from the roster, the
// environment and the exchange registry.
struct SenderFacts
{
    uint32_t ownRole = 0;       // this client's role: which receiver rows hold
    uint32_t grantedPowers = 0; // on the teacher, the AssistantPower bits it granted the assistant
    uint32_t id = 0;
    bool listed = false;     // in the roster
    uint32_t role = 0;       // of the roster record
    uint32_t flags = 0;      // of the roster record
    bool masterMode = false; // the class is in master-control mode
    uint32_t exchanges = 0;  // ExchangeBit of every running exchange the sender is the peer of
    bool holdsControl = false;
};

// Every row, more specific sub-codes before a command's catch-all row.
std::span<const CommandRight> CommandRightsTable();

// The row that governs the command on path at a receiver (one ReceiverRule bit); none when the command
// is not taken from that path there.
const CommandRight* FindCommandRight(uint8_t command, uint8_t subCode, CommandPath path, uint8_t receiver);
// The word may arrive by path at all: it has a row there at some receiver, and a word of delivery
// mode 2 or 3 comes off the session link only where its row says clients send it so. The receive
// path asks this before it copies or queues a packet.
bool IsPathAllowed(CommandWord word, CommandPath path);
// The sender is one of those the row accepts on path.
bool IsSenderAllowed(const CommandRight& right, CommandPath path, const SenderFacts& sender);
// The dispatcher's question: may this command from this sender, come by this path, be obeyed?
bool MayObey(uint8_t command, uint8_t subCode, CommandPath path, const SenderFacts& sender);

// Commands whose payload opens with a byte that names the operation, where the operations differ in
// the paths they are taken from: the command's row admits the packet, and the row of its operation
// the path. An operation without a row, or a payload without an operation, is taken from nobody.
struct PayloadOpRight
{
    uint8_t command = 0;
    uint8_t firstOp = 0; // the operations firstOp..lastOp
    uint8_t lastOp = 0;
    uint8_t paths = 0; // PathBit set
};

std::span<const PayloadOpRight> PayloadOpRightsTable();
// The payload's operation may come by path; always true for a command without operation rows. The
// dispatcher asks this beside MayObey, for the payload it is about to hand on.
bool IsPayloadOpAllowed(uint8_t command, std::span<const uint8_t> payload, CommandPath path);

// Own commands a right governs. Starting a lesson recording (command 32790): a teacher or an
// assistant always, a student only while holding the may-record flag. Stopping one is always allowed.
bool MayRecordLesson(uint32_t role, uint32_t flags);

// Session commands (class 1) that members relay to each other inside addressed packets: the server
// passes them on from any member of the classroom, so their sender is judged as that of a feature
// command. They come only on the session link, and which row holds depends on the own role.
struct RelayedSessionRight
{
    uint8_t command = 0;
    int16_t subCode = kAnySubCode;
    uint8_t receivers = 0; // ReceiverRule set
    uint32_t senders = 0;  // SenderRule set
};

std::span<const RelayedSessionRight> RelayedSessionRightsTable();
// May this relayed session command from this sender be obeyed by a client of this role? A command
// without a row is taken from nobody.
bool MayObeyRelayedSession(uint8_t command, uint8_t subCode, bool ownTeacherRole, const SenderFacts& sender);
