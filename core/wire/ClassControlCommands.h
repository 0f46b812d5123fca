#pragma once

#include "platform/framework/WindowMessages.h"

#include <cstdint>

// Teacher commands of the class control (the button bar, the class menu and the student list's
// menus) and the words they send.

// Class-wide modes and the class.
constexpr UINT ID_MASTER_CONTROL = 32818; // button bar: master-control mode on/off
constexpr UINT ID_FREE_SPEAK = 32816;     // button bar: free-speaking mode on/off
constexpr UINT ID_START_CLASS = 32844;    // seat pane and class menu: start the class, or stop it
constexpr UINT ID_STOP_CLASS = 32845;     // class menu: does nothing (the second Start stops)
constexpr UINT ID_SET_CLASS_INFO = 32860; // class menu: the class text

// Roster commands.
constexpr UINT ID_ADD_SCORE = 32827;
constexpr UINT ID_DECREASE_SCORE = 32829;
constexpr UINT ID_BIG_ICON = 32831;
constexpr UINT ID_REPORT_LIST = 32832;
constexpr UINT ID_SET_BACK_COLOR = 32833;
constexpr UINT ID_KICKOUT = 32834;
constexpr UINT ID_REMOTE_TUTOR = 32837;
constexpr UINT ID_TOGGLE_RECORD_RIGHT = 32848; // one student
constexpr UINT ID_TOGGLE_BOARD_RIGHT = 32849;  // one student
constexpr UINT ID_AUTHORIZE_RECORD = 32850;    // "classroom setting" for several students
constexpr UINT ID_AUTHORIZE_BOARD = 32851;
constexpr UINT ID_DISABLE_RECORD = 32852;
constexpr UINT ID_DISABLE_BOARD = 32853;
constexpr UINT ID_FIND = 32861;

// Assistant powers: the teacher's grants (32867 + k) and the assistant's requests (32872 + k) of
// power bit 1 << k.
constexpr UINT ID_GRANT_POWER_FIRST = 32867;
constexpr UINT ID_GRANT_POWER_LAST = 32871;
constexpr UINT ID_ASK_POWER_FIRST = 32872;
constexpr UINT ID_ASK_POWER_LAST = 32876;

// Buttons the modes and rights set.
constexpr UINT kButtonHandUp = 32793;        // top pane
constexpr UINT kButtonPageBack = 32780;      // top pane: courseware page navigation
constexpr UINT kButtonPageForward = 32783;   // top pane
constexpr UINT kButtonPageRefresh = 32784;   // top pane
constexpr UINT kButtonBarPageFirst = 32785;  // button bar: courseware page commands
constexpr UINT kButtonBarPageSecond = 32786; // button bar
constexpr UINT kButtonBarPageGo = 32787;     // button bar
constexpr UINT kButtonBarWhiteboard = 32776; // button bar: work modes
constexpr UINT kButtonBarCourseware = 32777;
constexpr UINT kButtonBarScreen = 32792;

// Feature commands (inner words); the low byte is the value or the sender's master-control mode.
constexpr uint32_t kCmdMasterMode = 0x01241400;        // group -3, or one user when greeting
constexpr uint32_t kCmdFreeSpeakMode = 0x01242700;     // group -3, or one user when greeting
constexpr uint32_t kCmdClassStarted = 0x01342500;      // group -3
constexpr uint32_t kCmdKickOut = 0x01341700;           // group 5, + u32 minutes
constexpr uint32_t kCmdAssistantPowers = 0x01241F00;   // one user, + u32 the powers word
constexpr uint32_t kCmdAskAssistantPower = 0x01242000; // one user, + u32 the bit asked for
constexpr uint32_t kCmdSpeaker = 0x01242600;           // one user; sub-code 1 set, 0 unset
constexpr uint32_t kCmdScreenCastRight = 0x01242200;   // one user; sub-code 1 granted, 0 withdrawn
constexpr uint32_t kCmdAllowSpeakingTo = 0x01240D00;   // one user; sub-code 1 allowed, 0 withdrawn
constexpr uint32_t kCmdCastVideoTo = 0x01240F00;       // one user; sub-code 1 start, 0 stop

// Session requests to the server (no header).
constexpr uint32_t kCmdClassState = 0x01211C00; // u32 classroom, u8 1 started / 0 stopped
constexpr uint32_t kCmdClassText = 0x01212100;  // u16 n, n bytes
// Score change, a kind of the user update request (kCmdUserUpdate): u32 classroom, i32 delta,
// u32 n, n x u32 id.
constexpr uint8_t kUserUpdateScore = 8;

// Score dialog: default and range.
constexpr int kScoreDefault = 5;
constexpr int kScoreMin = 0;
constexpr int kScoreMax = 100;
