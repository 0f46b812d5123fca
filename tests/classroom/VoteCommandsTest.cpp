#include "classroom/VoteCommands.h"

#include "platform/framework/ByteStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint32_t routing, uint32_t target, uint32_t sender, uint32_t inner)
{
    ByteWriter w;
    w.U32(routing).U32(target).U32(sender).U32(inner).U32(sender);
    return w.Take();
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

TEST(VoteCommands, QuestionWithTwoChoicesBothCorrect)
{
    VoteQuestion q;
    q.content = "0123456789";
    q.choices = {"abc", "de", "", "", ""};
    q.mask = 0x03;
    Bytes payload = {0x00, 0x00, 0x03, 0x0A, 0x00};
    payload = Cat(payload, Text("0123456789"));
    payload = Cat(payload, Cat({0x03}, Text("abc")));
    payload = Cat(payload, Cat({0x02}, Text("de")));
    payload = Cat(payload, {0x00, 0x00, 0x00});
    EXPECT_EQ(BuildVoteQuestion(101, q), Cat(Header(0x01230000, 0xFFFFFFFD, 101, 0x01311701), payload));
}

TEST(VoteCommands, QuestionWithChoicesAAndCSendsTheOthersEmpty)
{
    VoteQuestion q;
    q.single = 1;
    q.content = "Q";
    q.choices = {"yes", "", "no", "", ""};
    q.mask = 0x04;
    const Bytes expected =
        Cat(Header(0x01230000, 0xFFFFFFFD, 7, 0x01311701),
            {0x00, 0x01, 0x04, 0x01, 0x00, 'Q', 0x03, 'y', 'e', 's', 0x00, 0x02, 'n', 'o', 0x00, 0x00});
    EXPECT_EQ(BuildVoteQuestion(7, q), expected);
}

TEST(VoteCommands, AnswerStopAndQuizAnswersBytes)
{
    EXPECT_EQ(BuildVoteAnswer(201, 101, 0x15), Cat(Header(0x01220000, 101, 201, 0x01311701), {0x15}));
    EXPECT_EQ(BuildVoteAnswer(201, 101, 0), Cat(Header(0x01220000, 101, 201, 0x01311701), {0x00}));
    EXPECT_EQ(BuildVoteStop(101), Header(0x01230000, 0xFFFFFFFD, 101, 0x01311700));

    // A and C of question 1 of three, nothing else: N = 3, then 0x0005, 0, 0. Bits above E go as 0.
    const uint16_t ticks[] = {0x0005, 0x0000, 0xFF00};
    const auto quiz = BuildQuizAnswers(201, 101, ticks);
    ASSERT_TRUE(quiz);
    EXPECT_EQ(*quiz, Cat(Header(0x01220000, 101, 201, 0x01311701), {3, 0, 0, 0, 5, 0, 0, 0, 0, 0}));
    EXPECT_LE(BuildQuizAnswers(1, 2, std::vector<uint16_t>(500, 0x1F))->size(), 1024u);
    EXPECT_FALSE(BuildQuizAnswers(1, 2, std::vector<uint16_t>(501, 0)));
}

TEST(VoteCommands, QuestionReadsBackAndRefusesShortCounts)
{
    VoteQuestion q;
    q.flag = 1;
    q.mask = 0x10;
    q.content = "Pick one";
    q.choices = {"a", "b", "c", "d", "e"};
    const Bytes packet = BuildVoteQuestion(9, q);
    const Bytes payload(packet.begin() + 20, packet.end());
    VoteQuestion back;
    ASSERT_TRUE(ParseVoteQuestion(payload, back));
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.mask, 0x10);
    EXPECT_EQ(back.content, "Pick one");
    EXPECT_EQ(back.choices[4], "e");
    for (size_t cut = 0; cut < payload.size(); ++cut) {
        VoteQuestion kept;
        kept.content = "kept";
        EXPECT_FALSE(ParseVoteQuestion(Bytes(payload.begin(), payload.begin() + cut), kept)) << cut;
        EXPECT_EQ(kept.content, "kept");
    }
    // A content length past the bytes, and a choice length past them.
    EXPECT_FALSE(ParseVoteQuestion(Bytes{0, 0, 1, 0xFF, 0x00, 'x'}, back));
    EXPECT_FALSE(ParseVoteQuestion(Bytes{0, 0, 1, 0, 0, 9, 'a'}, back));
}

TEST(VoteCommands, AReceiverTakesAtMost1023BytesOfContent)
{
    Bytes payload = {0, 0, 1};
    ByteWriter w;
    w.U16(2000);
    payload = Cat(payload, w.Take());
    payload = Cat(payload, Bytes(1022, 'x'));
    payload = Cat(payload, {0xC3, 0xA9}); // bytes 1023 and 1024: one character across the limit
    payload = Cat(payload, Bytes(2000 - 1024, 'y'));
    payload = Cat(payload, {0, 0, 0, 0, 0});
    VoteQuestion q;
    ASSERT_TRUE(ParseVoteQuestion(payload, q));
    EXPECT_EQ(q.content, std::string(1022, 'x'));
}

TEST(VoteCommands, AVoteAnswerIsExactlyOneByte)
{
    EXPECT_EQ(ParseVoteAnswer(Bytes{0x1F}), 0x1F);
    EXPECT_EQ(ParseVoteAnswer(Bytes{0x00}), 0x00);
    EXPECT_FALSE(ParseVoteAnswer(Bytes{}));
    // Quiz answers share the word: their count's low byte is no mask.
    EXPECT_FALSE(ParseVoteAnswer(Bytes{3, 0, 0, 0, 5, 0, 0, 0, 0, 0}));
}

TEST(VoteCommands, QuizAnswersReadBackAndRefuseLyingCounts)
{
    std::vector<uint16_t> words;
    ASSERT_TRUE(ParseQuizAnswers(Bytes{2, 0, 0, 0, 5, 0, 1, 0}, words));
    EXPECT_EQ(words, (std::vector<uint16_t>{5, 1}));
    EXPECT_FALSE(ParseQuizAnswers(Bytes{3, 0, 0, 0, 5, 0, 1, 0}, words));
    EXPECT_FALSE(ParseQuizAnswers(Bytes{0xF5, 0x01, 0, 0}, words)); // 501
    EXPECT_FALSE(ParseQuizAnswers(Bytes{1, 0}, words));
}

TEST(VoteCommands, MasksAsLetters)
{
    const struct
    {
        uint8_t mask;
        const char* text;
    } cases[] = {{0x00, ""}, {0x01, "A"}, {0x05, "A|C"}, {0x10, "E"}, {0x1F, "A|B|C|D|E"}, {0xE6, "B|C"}};
    for (const auto& c : cases)
        EXPECT_EQ(AnswerMaskText(c.mask), c.text) << int(c.mask);
}

TEST(VoteCommands, TimesUsedAndLeft)
{
    const struct
    {
        uint32_t ms;
        const char* text;
    } used[] = {{0, "00:00:00"},
                {999, "00:00:00"},
                {3725 * 1000u, "01:02:05"},
                // Past a day the hours go on counting rather than starting again.
                {90000 * 1000u, "25:00:00"},
                {0xFFFFFFFFu, "1193:02:47"}};
    for (const auto& c : used)
        EXPECT_EQ(TimeUsedText(c.ms), c.text) << c.ms;

    const struct
    {
        int64_t seconds;
        const char* text;
    } left[] = {{90 * 60 - 1, " 1:29:59"},
                {59, " 0: 0:59"},
                {0, " 0: 0: 0"},
                {-1, " 0: 0: 0"},
                {int64_t{0xFFFFFFFF} * 60, "71582788:15: 0"}};
    for (const auto& c : left)
        EXPECT_EQ(CountdownText(c.seconds), c.text) << c.seconds;
}

} // namespace
