#pragma once

#include "core/wire/ClassControlCommands.h"
#include "core/wire/Protocol.h"
#include "platform/framework/WindowMessages.h"

#include <cstdint>

// Commands of the student list's menu and of the screen view's toolbar that control the students'
// computers ("Remote tutor" is the class control's ID_REMOTE_TUTOR).
constexpr UINT ID_SHARE_PROGRAM = 32826;
constexpr UINT ID_REMOTE_COMMAND = 32836;
constexpr UINT ID_LOCK_COMPUTER = 32838;
constexpr UINT ID_RESTART_COMPUTER = 32839;
constexpr UINT ID_UNLOCK_COMPUTER = 32840;
constexpr UINT ID_SHUT_DOWN_COMPUTER = 32841;
constexpr UINT ID_LOCK_AND_BLACK = 32859;
constexpr UINT ID_STOP_TUTOR = 32864;

// Computer command (0x1B): u8 op, then for a lock the black-screen byte.
constexpr uint32_t kCmdComputer = 0x01341B00;
enum ComputerOp : uint8_t { ComputerLock = 0, ComputerUnlock = 1, ComputerRestart = 2, ComputerShutDown = 3 };

// Remote command (0x19): see core/wire/ClassCommands.h for the payload.
constexpr uint32_t kCmdRemoteCommand = 0x01341900;

// Program sharing (0x16) and remote tutoring (0x1A), each to one user.
constexpr uint32_t kCmdShareProgramOn = 0x01341601;
constexpr uint32_t kCmdShareProgramOff = 0x01341600;
constexpr uint32_t kCmdRemoteTutorRequest = 0x01341A01; // + u8 1, u32 address, u16 port; or u8 0

// The system message of a lock: {own id, u8 1 locked, 0 unlocked}.
constexpr int kSystemMessageLocked = 10;

// The hand-up key the input hook reports to the main window (WM_HOOKKEY).
constexpr uint32_t kHandUpKey = 123; // F12

// Waits of the teacher's commands, in milliseconds.
constexpr uint32_t kTutorSwitchWaitMs = 300; // after the stop to the student tutored before
constexpr uint32_t kPowerLogoutWaitMs = 500; // between the logout and the power request
// After an answered power request: a client still running then was not restarted or shut down.
constexpr uint32_t kPowerDoneWaitMs = 60000;
