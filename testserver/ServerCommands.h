#pragma once

#include <cstdint>

// Session words of the classroom protocol as the test server reads and writes them. Requests come
// from the clients; notices (mode 2, class 1) go to them, the command in byte 1, a sub-code in byte 0.
namespace testserver {

// Client to server.
constexpr uint32_t kReqLogin = 0x01210000;
constexpr uint32_t kReqLogout = 0x01210200;
constexpr uint32_t kReqEnterClassroom = 0x01210300;
constexpr uint32_t kReqCreateGroup = 0x01210600;
constexpr uint32_t kReqDeleteGroup = 0x01210700;
constexpr uint32_t kReqAddGroupMembers = 0x01210800;
constexpr uint32_t kReqRemoveGroupMembers = 0x01210900;
constexpr uint32_t kReqKeepAlive = 0x01211100;
constexpr uint32_t kReqSetUserFlags = 0x01211400;
constexpr uint32_t kReqUserUpdate = 0x01211500;
constexpr uint32_t kReqKickOutAck = 0x01211800;
constexpr uint32_t kReqClassParams = 0x01211B00;
constexpr uint32_t kReqClassState = 0x01211C00;
constexpr uint32_t kReqSecondLink = 0x01211E00;
constexpr uint32_t kReqClassText = 0x01212100;

// Kinds of the user update request.
constexpr uint8_t kUpdatePassword = 2;
constexpr uint8_t kUpdateScore = 8;

// Server to client.
constexpr uint32_t kNoticeLoginReply = 0x01210100; // sub-code: reply code
constexpr uint32_t kNoticeUserJoined = 0x01210300;
constexpr uint32_t kNoticeKickedOut = 0x01210400;  // sub-code 0: u32 seconds of the ban left
constexpr uint32_t kNoticeEntryReply = 0x01210401; // any sub-code but 0
constexpr uint32_t kNoticeUserLeft = 0x01210500;
constexpr uint32_t kNoticeClassroomList = 0x01210B00;
constexpr uint32_t kNoticeUserList = 0x01210D00;
constexpr uint32_t kNoticeClassroomChanged = 0x01210F00;
constexpr uint32_t kNoticeKeepAliveAnswer = 0x01211200;
constexpr uint32_t kNoticeUserFlags = 0x01211400;
constexpr uint32_t kNoticeScores = 0x01211900;
constexpr uint32_t kNoticeClassText = 0x01212100;

// Login reply codes.
constexpr uint8_t kLoginAccepted = 0;
constexpr uint8_t kLoginBadCredentials = 1;
constexpr uint8_t kLoginAlreadyIn = 2;
constexpr uint8_t kLoginVersionRefused = 3;

constexpr size_t kLoginRequestSize = 77;
constexpr size_t kLoginReplyFieldsSize = 54;
constexpr size_t kClassParamsWidth = 250;
constexpr size_t kNameWidth = 32;

// Command bytes of the session families that clients relay to each other inside routed packets.
constexpr uint8_t kRelayedUserUpdate = 0x15;
constexpr uint8_t kRelayedFileDistribution = 0x16;
constexpr uint8_t kRelayedQuiz = 0x17;

} // namespace testserver
