#pragma once

#include "platform/framework/ByteStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct USER_TABLE;

// Bits of a user's state-flag word. The server keeps every user's word and echoes changes to all.
enum UserFlag : uint32_t {
    UserFlagLoggedIn = 0x1, // own record: the session is up
    UserFlagInClassroom = 0x2,
    UserFlagVoice = 0x4, // casting voice to the class
    UserFlagVideo = 0x8, // casting video
    UserFlagHandUp = 0x20,
    UserFlagScreenCast = 0x40, // may cast its screen to the class
    UserFlagNetMovie = 0x100,
    UserFlagLocked = 0x200,    // computer locked by the teacher
    UserFlagRecord = 0x400,    // may record the course
    UserFlagNoDrawing = 0x800, // whiteboard drawing withdrawn
    UserFlagSpeaker = 0x1000,
};

// Bits of the assistant's powers granted by the teacher.
enum AssistantPower : uint32_t {
    AssistantPowerVideo = 0x1,
    AssistantPowerVoice = 0x2,
    AssistantPowerScreen = 0x4,
    AssistantPowerCourse = 0x8,   // the assistant drives the courseware page
    AssistantPowerControl = 0x10, // control students
};

enum UserRole : uint32_t {
    UserRoleTeacher = 1,
    UserRoleStudent = 2,
    UserRoleAssistant = 3, // a second teacher
};

// Id of the assistant's cast computer; it counts as a teacher everywhere.
constexpr uint32_t kCastComputerId = 0xFFFFFFFFu;

// Width of the fixed text fields; the text itself holds at most one byte less.
constexpr size_t kUserNameWidth = 32;
constexpr size_t kUserRecordWireSize = 94;

// One member of the classroom, or the own user. A default record is all zero.
struct UserRecord
{
    uint32_t id = 0;
    std::string loginName;   // at most 31 bytes
    std::string displayName; // at most 31 bytes; shown in lists and messages
    std::string password;    // own record only, never received
    uint32_t role = 0;       // UserRole
    uint32_t attribute = 0;  // chooses between the two list icons (0 / non-zero)
    uint32_t watching = 0;   // memory only: non-zero while one of our video windows shows this member
    uint32_t flags = 0;      // UserFlag bits
    uint32_t address = 0;    // IPv4, the four address bytes in network order
    uint32_t port = 0;
    uint32_t address2 = 0; // the address as the server sees it (behind an address translator)
    uint32_t port2 = 0;
    uint32_t speed = 0;                  // NetworkSpeed
    uint32_t protocol = 0;               // ReceiveProtocol: 0 TCP, 1 UDP, 2 multicast
    uint32_t connectType = 0;            // Connect: 0 direct, 1 gateway, 2 proxy
    uint32_t spare = 0;                  // the unused u16 of the wire form, kept as received
    uint32_t score = 0;                  // never below 0
    std::array<uint8_t, 3> handUpTime{}; // hour, minute, second; all 0 while the hand is down

    bool HasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    bool IsTeacherRole() const { return role == UserRoleTeacher || role == UserRoleAssistant; }

    bool operator==(const UserRecord&) const = default;
};

// Reads one 94-byte wire record. On a short input nothing is changed in out, the reader is marked
// failed and false is returned.
bool ParseUserRecord(ByteReader& reader, UserRecord& out);
// The same over a buffer: reads at data + offset and advances offset by 94 on success.
bool ParseUserRecord(const uint8_t* data, size_t len, size_t& offset, UserRecord& out);
// Reads count records. A count that the remaining bytes cannot hold rejects the whole list before
// anything is read or allocated.
bool ParseUserRecords(ByteReader& reader, uint32_t count, std::vector<UserRecord>& out);

// Writes the 94-byte wire form (names cut to 31 bytes on a character boundary and zero-filled).
void PackUserRecord(ByteWriter& writer, const UserRecord& record);

// The UDP socket's peer entry for this user: id, connection type and both addresses and ports.
USER_TABLE MakeUserTable(const UserRecord& record);

// A score after a signed change; it never goes below 0 nor wraps above the u32 range.
uint32_t ScoreAfterDelta(uint32_t score, int32_t delta);
