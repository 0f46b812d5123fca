#include "tests/wire/QuizFixtures.h"

#include "core/wire/QuizFile.h"

#include <gtest/gtest.h>

namespace {

using classroomtest::QuizFixture;

TEST(QuizFile, ReadsTitleAnswersAndTimeLimitWithoutAPaper)
{
    QuizFixture f;
    f.minutes = 90;
    QuizFile quiz;
    ASSERT_TRUE(DecodeQuizFile(f.Bytes(), quiz));
    EXPECT_EQ(quiz.title, "Unit test");
    EXPECT_EQ(quiz.answers, (std::vector<uint16_t>{0x0A01, 0x0A04, 0x0A10}));
    EXPECT_EQ(QuizAnswerScore(quiz.answers[0]), 10);
    EXPECT_EQ(quiz.minutes, 90u);
    EXPECT_FALSE(quiz.hasPaper);
}

TEST(QuizFile, ThePaperIsAtTheEndOfTheFileAndOnlyItsSizeIsTaken)
{
    QuizFixture f;
    f.paperName = "paper.txt";
    f.paper = "Question 1: ...";
    std::vector<uint8_t> bytes = f.Bytes();
    const size_t paperAt = bytes.size() - f.paper.size();
    bytes.resize(bytes.size() + 1500, 'Z'); // more follows the paper
    QuizFile quiz;
    ASSERT_TRUE(DecodeQuizFile(bytes, quiz));
    ASSERT_TRUE(quiz.hasPaper);
    EXPECT_EQ(quiz.paperName, "paper.txt");
    EXPECT_EQ(quiz.paperOffset, paperAt);
    EXPECT_EQ(quiz.paperOffset, 418u + 2 * 3);
    EXPECT_EQ(quiz.paperSize, f.paper.size());
}

TEST(QuizFile, HostileFilesAreRefused)
{
    struct Case
    {
        const char* name;
        QuizFixture f;
        size_t cut = 0; // bytes taken off the end
    };
    // A fixture with one change.
    const auto with = [](auto change) {
        QuizFixture f;
        change(f);
        return f;
    };
    std::vector<Case> cases;
    cases.push_back({"another magic", with([](QuizFixture& f) { f.magic = "Torvel3.0"; })});
    cases.push_back({"another product", with([](QuizFixture& f) { f.product = "Other"; })});
    cases.push_back({"ends inside the title", QuizFixture{}, 3 * 2 + 4 + 4 + 10});
    cases.push_back({"ends before N", QuizFixture{}, 3 * 2 + 4 + 4});
    cases.push_back({"ends inside the answers", with([](QuizFixture& f) { f.minutes.reset(); }), 1});
    cases.push_back({"no time limit", with([](QuizFixture& f) { f.minutes.reset(); })});
    cases.push_back({"N counts more words than there are", with([](QuizFixture& f) {
                         f.count = 40;
                         f.minutes.reset();
                     })});
    cases.push_back({"a huge N", with([](QuizFixture& f) { f.count = 0xFFFFFFFF; })});
    QuizFixture many;
    many.answers.assign(501, 1);
    cases.push_back({"more than 500 questions", many});
    cases.push_back({"paper without its size", with([](QuizFixture& f) { f.paperName = "p.txt"; }), 4});
    cases.push_back({"paper size past the end", with([](QuizFixture& f) {
                         f.paperName = "p.txt";
                         f.paperSize = 100;
                         f.paper = "abc";
                     })});
    cases.push_back({"paper size near 4 GiB", with([](QuizFixture& f) {
                         f.paperName = "p.txt";
                         f.paperSize = 0xFFFFFFF0;
                     })});
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.f.Bytes();
        bytes.resize(bytes.size() - std::min(c.cut, bytes.size()));
        QuizFile quiz;
        quiz.title = "kept";
        EXPECT_FALSE(DecodeQuizFile(bytes, quiz)) << c.name;
        EXPECT_EQ(quiz.title, "kept") << c.name;
    }
}

TEST(QuizFile, ExactlyFiveHundredQuestionsAndAMagicInCapitals)
{
    QuizFixture f;
    f.magic = "TORVEL2.0";
    f.answers.assign(500, 0x0101);
    QuizFile quiz;
    ASSERT_TRUE(DecodeQuizFile(f.Bytes(), quiz));
    EXPECT_EQ(quiz.answers.size(), 500u);
}

TEST(QuizFile, ANameCutShortOfItsFieldMeansNoPaper)
{
    QuizFixture f;
    std::vector<uint8_t> bytes = f.Bytes();
    bytes.insert(bytes.end(), 127, 'n');
    QuizFile quiz;
    ASSERT_TRUE(DecodeQuizFile(bytes, quiz));
    EXPECT_FALSE(quiz.hasPaper);
}

TEST(QuizFile, OnlyTheFileNamePartOfAStoredPaperNameIsUsed)
{
    const struct
    {
        const char* stored;
        const char* used;
    } cases[] = {
        {"paper.doc", "paper.doc"},
        {"C:\\Tests\\unit1\\paper.doc", "paper.doc"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\.bashrc", ".bashrc"},
        {"/abs/path/p.pdf", "p.pdf"},
        {"folder/", ""},
        {"..", ""},
        {"a/..", ""},
        {".", ""},
        {"", ""},
        {"bad\nname.txt", ""},
        {"tab\tname", ""},
        {"Übung 1.odt", "Übung 1.odt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaperFileName(c.stored), c.used) << c.stored;
}

} // namespace
