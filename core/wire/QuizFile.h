#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The quiz file (".vqz"): the vote file's magic and product, a 256-byte title, u32 N and N answer
// words, u32 time limit in minutes, and optionally a 128-byte paper name, u32 paper size and the
// paper's bytes. The client only reads it.

constexpr size_t kQuizTitleWidth = 256;
constexpr size_t kQuizPaperNameWidth = 128;
constexpr size_t kQuizHeaderSize = 22 + kQuizTitleWidth; // signature and title, then N
// More questions than quiz answers can carry are refused.
constexpr uint32_t kMaxQuizQuestions = 500;

// QuizAnswerWord: bits 0 to 4 the correct answers A to E, bit 5 a mark of the quiz editor that
// readers ignore, bits 8 to 15 the question's score.
constexpr uint16_t kQuizAnswerBits = 0x1F;
inline uint8_t QuizAnswerScore(uint16_t word)
{
    return static_cast<uint8_t>(word >> 8);
}

struct QuizFile
{
    std::string title;
    std::vector<uint16_t> answers; // one QuizAnswerWord per question, question 1 first
    uint32_t minutes = 0;
    bool hasPaper = false;
    std::string paperName;  // as stored, up to its NUL
    size_t paperOffset = 0; // the paper's bytes in the file
    uint32_t paperSize = 0;
};

// False (the file's format is unknown) for a wrong magic or product, a file that ends inside its
// title, its question count, its answer words or its time limit, more than kMaxQuizQuestions
// questions, or a paper whose size field is missing or counts more bytes than follow it. A file that
// ends before a whole paper name has no paper. Nothing past the end of bytes is read.
bool DecodeQuizFile(std::span<const uint8_t> bytes, QuizFile& out);

// The file-name part of a stored paper name (after its last '/' or '\'); empty when that part is
// empty, "." or "..", or holds a control character, so that the paper can only ever be created
// directly in the folder it is put in.
std::string PaperFileName(std::string_view stored);
