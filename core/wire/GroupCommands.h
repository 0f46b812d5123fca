#pragma once

#include <cstdint>

// Session requests that manage send groups at the server and change users' flags. None is answered;
// the server echoes flag changes to the class.
constexpr uint32_t kCmdCreateGroup = 0x01210600;     // u32 group, u32 n, n x u32 user id
constexpr uint32_t kCmdDeleteGroup = 0x01210700;     // u32 group
constexpr uint32_t kCmdAddGroupMembers = 0x01210800; // u32 group, u32 n, n x u32 user id
constexpr uint32_t kCmdRemoveGroupMembers = 0x01210900;
constexpr uint32_t kCmdSetUserFlags = 0x01211400; // u32 mask, u8 set, u32 n, n x u32 user id

// Waits of the one-packet group senders: create, wait, send, wait, delete.
struct GroupSendTiming
{
    uint32_t afterCreateMs;
    uint32_t afterSendMs;
};
constexpr GroupSendTiming kRemoteCommandTiming{300, 100};
constexpr GroupSendTiming kComputerCommandTiming{500, 300};
constexpr GroupSendTiming kKickOutTiming{300, 300};
constexpr GroupSendTiming kChosenMessageTiming{300, 300};
constexpr GroupSendTiming kRemoteSettingsTiming{300, 300};
