#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The vote file (".vot"): one question with its five choices, 921 bytes, no header beyond its fields.
// Vote and quiz files begin alike: a 10-byte magic and a 12-byte product name, each with its NUL,
// compared without regard to case.

constexpr char kVoteFileMagic[] = "Torvel2.0";
constexpr char kVoteFileProduct[] = "Lumivarenta";
constexpr size_t kFileMagicWidth = 10;
constexpr size_t kFileProductWidth = 12;
constexpr size_t kFileSignatureSize = kFileMagicWidth + kFileProductWidth;

constexpr size_t kVoteChoiceCount = 5;
constexpr size_t kVoteContentWidth = 256;
constexpr size_t kVoteChoiceWidth = 128;
constexpr size_t kVoteFileSize = kFileSignatureSize + kVoteContentWidth + kVoteChoiceCount * kVoteChoiceWidth + 3;

// Answer mask: bit 0 = A ... bit 4 = E; 0 = waived.
constexpr uint8_t kAnswerMaskAll = 0x1F;

struct VoteFile
{
    std::string content;                               // at most 255 bytes are stored
    std::array<std::string, kVoteChoiceCount> choices; // A to E, at most 127 bytes each
    uint8_t flag = 0;
    uint8_t single = 0; // 1 single choice, 0 multiple
    uint8_t mask = 0;   // the correct answers
};

// The magic and product at the start of bytes (at least kFileSignatureSize of them).
bool HasFileSignature(std::span<const uint8_t> bytes);
// The bytes of a fixed NUL-padded field up to its first NUL, or the whole field.
std::string FieldText(std::span<const uint8_t> field);
// The text of a NUL-terminated field: as FieldText, but a field without its NUL gives at most its
// width less one bytes, cut on a character boundary, as a writer of the field would have stored it.
std::string TextField(std::span<const uint8_t> field);

// The file's 921 bytes; texts are cut on a character boundary to leave room for their NUL.
std::vector<uint8_t> EncodeVoteFile(const VoteFile& file);
// False (the file's format is unknown) for a wrong magic or product, or for a file shorter than its
// 921 bytes; bytes past them are not read.
bool DecodeVoteFile(std::span<const uint8_t> bytes, VoteFile& out);
