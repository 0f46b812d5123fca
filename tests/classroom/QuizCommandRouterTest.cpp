#include "tests/classroom/ClassroomFixture.h"
#include "tests/wire/QuizFixtures.h"

#include "classroom/DlgAnswerSheet.h"
#include "classroom/DlgVote.h"
#include "classroom/DlgVoteAnswer.h"
#include "classroom/QuizCommandRouter.h"
#include "classroom/VoteCommands.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {

using namespace classroomtest;

class QuizCommandRouterTest : public ClassroomFixture
{
protected:
    void SetUp() override
    {
        ClassroomFixture::SetUp();
        vote = std::make_unique<CDlgVote>(*env, Sender());
        voteAnswer = std::make_unique<CDlgVoteAnswer>(*env, Sender());
        sheet = std::make_unique<CDlgAnswerSheet>(*env, Sender());
        sheet->SetManualTicks(true);
        sheet->SetOpener([](const std::string&) { return true; });
        router = std::make_unique<CQuizCommandRouter>(
            *env, CQuizCommandRouter::Dialogs{vote.get(), voteAnswer.get(), sheet.get(), &frame});
    }

    Bytes Question(const std::string& content = "Q")
    {
        VoteQuestion q;
        q.content = content;
        q.choices = {"a", "b", "", "", ""};
        q.mask = 1;
        return ReceivedPayload(BuildVoteQuestion(kTeacherId, q));
    }
    void Route(uint8_t subCode, const Bytes& payload) { router->OnQuizCommand(subCode, payload); }
    std::string QuizFile(int questions)
    {
        QuizFixture f;
        f.answers.assign(size_t(questions), 1);
        const auto bytes = f.Bytes();
        const std::string path = dir.File("quiz" + std::to_string(questions) + ".vqz");
        WriteBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    std::unique_ptr<CDlgVote> vote;
    std::unique_ptr<CDlgVoteAnswer> voteAnswer;
    std::unique_ptr<CDlgAnswerSheet> sheet;
    std::unique_ptr<CQuizCommandRouter> router;
};

TEST_F(QuizCommandRouterTest, AStudentsFirstQuestionCreatesAndShowsTheAnswerWindow)
{
    EXPECT_FALSE(voteAnswer->HasWindow());
    Route(kQuizSubCodeQuestion, Question("First"));
    ASSERT_TRUE(voteAnswer->HasWindow());
    EXPECT_TRUE(voteAnswer->IsShown());
    EXPECT_EQ(voteAnswer->Window()->parentWidget(), &frame);
    auto* content = voteAnswer->Window()->findChild<QPlainTextEdit*>("contentEdit");
    EXPECT_EQ(content->toPlainText(), "First");
    // Hidden, then the next question shows the same window.
    CDialogWindow* window = voteAnswer->Window();
    boxes->QueueAnswer(IDYES);
    voteAnswer->OnCancel();
    EXPECT_FALSE(voteAnswer->IsShown());
    Route(kQuizSubCodeQuestion, Question("Second"));
    EXPECT_EQ(voteAnswer->Window(), window);
    EXPECT_TRUE(voteAnswer->IsShown());
    EXPECT_EQ(content->toPlainText(), "Second");
}

TEST_F(QuizCommandRouterTest, AQuestionThatDoesNotReadWholeOpensNothing)
{
    Bytes cut = Question();
    cut.resize(cut.size() - 2);
    Route(kQuizSubCodeQuestion, cut);
    Route(kQuizSubCodeQuestion, {1, 0, 0});
    EXPECT_FALSE(voteAnswer->HasWindow());
    // Stops and other sub-codes with no window open nothing either.
    Route(kQuizSubCodeStop, From(kTeacherId, {}));
    Route(7, Question());
    EXPECT_FALSE(voteAnswer->HasWindow());
    EXPECT_EQ(boxes->Count(), 0u);
}

TEST_F(QuizCommandRouterTest, AtATeacherEveryCommandGoesToTheOpenVoteWindow)
{
    BeTeacher();
    // No window: nothing.
    Route(kQuizSubCodeQuestion, From(kStudentId, {0x01}));
    EXPECT_FALSE(voteAnswer->HasWindow());
    const uint32_t ids[] = {kTeacherId, kStudentId, kStudent2Id};
    router->OnVote(ids);
    ASSERT_TRUE(vote->HasWindow());
    EXPECT_EQ(vote->Window()->parentWidget(), &frame);
    // A second vote command while the window is open changes nothing.
    const uint32_t fewer[] = {kStudentId};
    router->OnVote(fewer);
    EXPECT_EQ(vote->Participants().size(), 2u);

    auto* edit = vote->Window()->findChild<QPlainTextEdit*>("contentEdit");
    edit->setPlainText("Q");
    vote->Window()->findChild<QLineEdit*>("choiceAEdit")->setText("a");
    vote->Window()->findChild<QLineEdit*>("choiceBEdit")->setText("b");
    vote->Window()->findChild<QCheckBox*>("answerBCheck")->setChecked(true);
    vote->OnStart();
    Route(kQuizSubCodeQuestion, From(kStudentId, {0x02}));
    EXPECT_EQ(vote->RowOf(kStudentId)->text(CDlgVote::ColumnResult), "B");
    EXPECT_FALSE(voteAnswer->HasWindow());
}

TEST_F(QuizCommandRouterTest, TheStopReachesTheAnswerSheetOnceAVoteIsNoLongerShown)
{
    // A vote came and went: its window exists, hidden.
    Route(kQuizSubCodeQuestion, Question());
    boxes->QueueAnswer(IDYES);
    voteAnswer->OnWaive();
    Route(kQuizSubCodeStop, From(kTeacherId, {}));
    Flush();
    ASSERT_TRUE(voteAnswer->HasWindow());
    EXPECT_FALSE(voteAnswer->IsShown());

    // Then a test paper; its stop ends the sheet.
    boxes->Clear();
    router->OpenTestPaper(QuizFile(3));
    ASSERT_TRUE(sheet->HasWindow());
    Route(kQuizSubCodeStop, From(kTeacherId, {}));
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "Test is finished , you have be treated as waiver!");
    Flush();
    EXPECT_FALSE(sheet->HasWindow());

    // While a vote is on screen the stop is the vote's.
    router->OpenTestPaper(QuizFile(3));
    Route(kQuizSubCodeQuestion, Question());
    Route(kQuizSubCodeStop, From(kTeacherId, {}));
    Flush();
    EXPECT_FALSE(voteAnswer->IsShown());
    EXPECT_TRUE(sheet->HasWindow());
}

TEST_F(QuizCommandRouterTest, ASecondTestPaperReplacesTheSheetWithoutSending)
{
    router->OpenTestPaper(QuizFile(3));
    ASSERT_TRUE(sheet->HasWindow());
    CDialogWindow* first = sheet->Window();
    sheet->OnGridClick(sheet->CircleRect(0, 0).center());
    router->OpenTestPaper(QuizFile(12));
    Flush();
    EXPECT_NE(sheet->Window(), first);
    EXPECT_EQ(sheet->StudentAnswers(), std::vector<uint16_t>(12, 0));
    EXPECT_EQ(sheet->Window()->parentWidget(), &frame);
    EXPECT_TRUE(sheet->Window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(boxes->Count(), 0u);
}

} // namespace
