#include "classroom/VoteCommands.h"

#include "core/wire/Protocol.h"
#include "platform/framework/ByteStream.h"

#include <algorithm>
#include <cstdio>

namespace {

// A text as it is sent: up to its first NUL, cut on a character boundary.
std::string_view SentText(std::string_view text, size_t maxBytes)
{
    text = text.substr(0, text.find('\0'));
    return text.substr(0, Utf8PrefixLength(text, maxBytes));
}

// Received bytes as a text: up to the first NUL, at most maxBytes, not splitting a character.
std::string ReceivedText(std::span<const uint8_t> bytes, size_t maxBytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::string(SentText(text, maxBytes));
}

} // namespace

std::vector<uint8_t> BuildVoteQuestion(uint32_t ownId, const VoteQuestion& question)
{
    ByteWriter w(CommandHeader::kSize + kVoteQuestionBufferSize);
    CommandHeader::ToGroup(kGroupWholeClass, ownId, CommandWord(kVoteWordQuestion)).Write(w);
    w.U8(question.flag).U8(question.single).U8(question.mask);
    const std::string_view content = SentText(question.content, kVoteContentTaken);
    w.U16(static_cast<uint16_t>(content.size())).Bytes(content.data(), content.size());
    for (const std::string& choice : question.choices) {
        const std::string_view text = SentText(choice, kVoteChoiceSent);
        w.U8(static_cast<uint8_t>(text.size())).Bytes(text.data(), text.size());
    }
    return w.Take();
}

std::vector<uint8_t> BuildVoteStop(uint32_t ownId)
{
    ByteWriter w(CommandHeader::kSize);
    CommandHeader::ToGroup(kGroupWholeClass, ownId, CommandWord(kVoteWordStop)).Write(w);
    return w.Take();
}

std::vector<uint8_t> BuildVoteAnswer(uint32_t ownId, uint32_t teacherId, uint8_t mask)
{
    ByteWriter w(CommandHeader::kSize + 1);
    CommandHeader::ToUser(teacherId, ownId, CommandWord(kVoteWordQuestion)).Write(w);
    w.U8(mask);
    return w.Take();
}

std::optional<std::vector<uint8_t>> BuildQuizAnswers(uint32_t ownId, uint32_t teacherId,
                                                     std::span<const uint16_t> answers)
{
    if (answers.size() > kMaxQuizAnswers)
        return std::nullopt;
    ByteWriter w(CommandHeader::kSize + 4 + 2 * answers.size());
    CommandHeader::ToUser(teacherId, ownId, CommandWord(kVoteWordQuestion)).Write(w);
    w.U32(static_cast<uint32_t>(answers.size()));
    for (uint16_t word : answers)
        w.U16(word & kAnswerMaskAll);
    return w.Take();
}

bool ParseVoteQuestion(std::span<const uint8_t> payload, VoteQuestion& out)
{
    ByteReader r(payload);
    VoteQuestion q;
    q.flag = r.U8();
    q.single = r.U8();
    q.mask = r.U8();
    const uint16_t n = r.U16();
    const std::span<const uint8_t> content = r.Span(n);
    if (!r.Ok())
        return false;
    q.content = ReceivedText(content, kVoteContentTaken);
    for (std::string& choice : q.choices) {
        const uint8_t m = r.U8();
        const std::span<const uint8_t> text = r.Span(m);
        if (!r.Ok())
            return false;
        choice = ReceivedText(text, text.size());
    }
    out = std::move(q);
    return true;
}

std::optional<uint8_t> ParseVoteAnswer(std::span<const uint8_t> payload)
{
    if (payload.size() != 1)
        return std::nullopt;
    return payload[0];
}

bool ParseQuizAnswers(std::span<const uint8_t> payload, std::vector<uint16_t>& out)
{
    ByteReader r(payload);
    const uint32_t n = r.U32();
    if (!r.Ok() || n > kMaxQuizAnswers || r.Remaining() / 2 < n)
        return false;
    std::vector<uint16_t> words(n);
    for (uint16_t& word : words)
        word = r.U16();
    out = std::move(words);
    return true;
}

std::string AnswerMaskText(uint8_t mask)
{
    std::string text;
    for (int bit = 0; bit < static_cast<int>(kVoteChoiceCount); ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (!text.empty())
            text += '|';
        text += static_cast<char>('A' + bit);
    }
    return text;
}

std::string TimeUsedText(uint32_t milliseconds)
{
    const uint32_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string CountdownText(int64_t seconds)
{
    seconds = std::max<int64_t>(seconds, 0);
    char text[48];
    std::snprintf(text, sizeof text, "%2lld:%2lld:%2lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}
