#pragma once

#include "core/wire/Protocol.h"

#include <cstdint>
#include <string>
#include <vector>

// The packets and line texts of the class chat and of a private talk. Plain code, no window.

// Commands of the class chat and the private talk.
constexpr CommandWord kWordChatLine{0x01140000};    // one class discussion line
constexpr CommandWord kWordTalkLine{0x01140002};    // one private talk line, straight to the peer
constexpr CommandWord kWordTalkClosed{0x01240B00};  // the own talk page of that peer closed
constexpr CommandWord kWordTalkOpened{0x01240B01};  // the own talk page of that peer opened
constexpr CommandWord kWordTalkRequest{0x01340B02}; // u8 1 asks for a talk, u8 0 withdraws
constexpr CommandWord kWordTalkAnswer{0x01340B03};  // u8 1 accepts, u8 0 refuses

// The longest line a member types, in characters.
constexpr size_t kMaxSayChars = 200;
// The longest received line shown, in bytes: a typed line with two names and room to spare.
constexpr size_t kMaxShownLineBytes = 2048;

// Text trimmed of blanks on both sides and cut to its first maxChars characters (never inside one).
std::string TrimAndCut(const std::string& text, size_t maxChars = kMaxSayChars);
// Text cut to at most maxBytes bytes on a character boundary.
std::string CutBytes(const std::string& text, size_t maxBytes);

// "Ann: hi\r\n" to the class, "Ann ==> Bob: hi\r\n" to one member.
std::string ClassChatLine(const std::string& ownName, const std::string& text);
std::string UserChatLine(const std::string& ownName, const std::string& memberName, const std::string& text);

// A chat line with its header, to the class (toUser 0) or to one member, the line and its NUL.
std::vector<uint8_t> ChatLinePacket(uint32_t ownId, uint32_t toUser, const std::string& line);
// A private talk line: short header, the text and its NUL.
std::vector<uint8_t> TalkLinePacket(uint32_t ownId, const std::string& text);
// A handshake command to one member: the header and, unless withFlag is false, the u8 flag.
std::vector<uint8_t> TalkCommandPacket(uint32_t ownId, uint32_t peer, CommandWord word, bool withFlag = false,
                                       uint8_t flag = 0);
