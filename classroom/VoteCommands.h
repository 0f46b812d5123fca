#pragma once

#include "core/wire/VoteFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The vote and quiz commands on the wire. They travel inside addressed packets on the session link;
// their inner words are session words of command 0x17, which the receiver's session handler passes
// to the main frame with the payload from the sender's id on.

// Question (teacher -> class), a student's answer and a student's quiz answers (-> teacher).
constexpr uint32_t kVoteWordQuestion = 0x01311701;
// The stop of a vote or of a test (teacher -> class), no payload.
constexpr uint32_t kVoteWordStop = 0x01311700;
constexpr uint8_t kQuizSubCodeStop = 0;
constexpr uint8_t kQuizSubCodeQuestion = 1;

// The question is built in a buffer of this size after its header.
constexpr size_t kVoteQuestionBufferSize = 2048;
// What a receiver takes of the content, and what a sender puts in.
constexpr size_t kVoteContentTaken = 1023;
// The longest choice a question carries, so that five of them and the content fit the buffer.
constexpr size_t kVoteChoiceSent = 200;
// Quiz answers are built in a 1024-byte buffer with their 20-byte header and u32 count, which holds
// at most 500 words.
constexpr size_t kMaxQuizAnswers = 500;

// VoteQuestion: u8 flag, u8 single, u8 mask, u16 n, n content bytes, then five times u8 m and m
// bytes of a choice (no NUL), A to E.
struct VoteQuestion
{
    uint8_t flag = 0;
    uint8_t single = 0;
    uint8_t mask = 0; // the correct answers, never 0 from a teacher
    std::string content;
    std::array<std::string, kVoteChoiceCount> choices;
};

// The whole packets, header included; ownId is the sender both sender dwords carry.
std::vector<uint8_t> BuildVoteQuestion(uint32_t ownId, const VoteQuestion& question);
std::vector<uint8_t> BuildVoteStop(uint32_t ownId);
std::vector<uint8_t> BuildVoteAnswer(uint32_t ownId, uint32_t teacherId, uint8_t mask);
// N words of ticks (bits 0 to 4; the other bits are sent as 0); none for more than kMaxQuizAnswers.
std::optional<std::vector<uint8_t>> BuildQuizAnswers(uint32_t ownId, uint32_t teacherId,
                                                     std::span<const uint16_t> answers);

// Readers of the payload after the sender's id. Each refuses a payload shorter than its own counts.
bool ParseVoteQuestion(std::span<const uint8_t> payload, VoteQuestion& out);
// A vote answer is one mask byte and nothing more: quiz answers, which share its word, are longer.
std::optional<uint8_t> ParseVoteAnswer(std::span<const uint8_t> payload);
bool ParseQuizAnswers(std::span<const uint8_t> payload, std::vector<uint16_t>& out);

// The letters of a mask's set bits joined by "|", A to E ("A|C" for 0x05).
std::string AnswerMaskText(uint8_t mask);
// A duration as "%02d:%02d:%02d": whole hours (however many), minutes and seconds within them.
std::string TimeUsedText(uint32_t milliseconds);
// Seconds left as "%2d:%2d:%2d" (blank-padded hours, minutes within the hour, seconds); below 0
// counts as 0.
std::string CountdownText(int64_t seconds);
