#include "tests/classroom/ClassroomFixture.h"

#include "classroom/DlgVoteAnswer.h"
#include "classroom/VoteCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using namespace classroomtest;

class DlgVoteAnswerTest : public ClassroomFixture
{
protected:
    void SetUp() override
    {
        ClassroomFixture::SetUp();
        answer = std::make_unique<CDlgVoteAnswer>(*env, Sender());
        ASSERT_TRUE(answer->Create(&frame));
        answer->Show();
    }

    template <typename T> T* Child(const std::string& name)
    {
        T* w = answer->Window()->findChild<T*>(QString::fromStdString(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* Box(char letter) { return Child<QCheckBox>("answer" + std::string(1, letter) + "Check"); }

    void Ask(std::vector<std::string> choices, uint8_t single = 0, const std::string& content = "Which?")
    {
        VoteQuestion q;
        q.single = single;
        q.mask = 0x01;
        q.content = content;
        for (size_t i = 0; i < choices.size(); ++i)
            q.choices[i] = choices[i];
        answer->OnVoteCommand(kQuizSubCodeQuestion, ReceivedPayload(BuildVoteQuestion(kTeacherId, q)));
    }
    void Stop() { answer->OnVoteCommand(kQuizSubCodeStop, From(kTeacherId, {})); }
    std::string Enabled() { return EnabledLetters(answer->Window()); }
    std::string Ticked() { return TickedLetters(answer->Window()); }

    std::unique_ptr<CDlgVoteAnswer> answer;
};

TEST_F(DlgVoteAnswerTest, AQuestionShowsItsChoicesAndEnablesTheirBoxes)
{
    Ask({"yes", "no"}, 0, "Ready?");
    EXPECT_EQ(Child<QPlainTextEdit>("contentEdit")->toPlainText(), "Ready?");
    EXPECT_EQ(Child<QLineEdit>("choiceBEdit")->text(), "no");
    EXPECT_EQ(Enabled(), "AB");
    EXPECT_EQ(answer->TeacherId(), kTeacherId);
    EXPECT_EQ(answer->CorrectAnswers(), 0x01);
    Ask({"a", "b", "c", "d", "e"}, 1);
    EXPECT_EQ(Enabled(), "ABCDE");
    EXPECT_EQ(Child<QComboBox>("typeCombo")->currentIndex(), 1);
    EXPECT_EQ(Child<QComboBox>("typeCombo")->itemText(0), QString::fromUtf8("多选"));
    Ask({"a", "b"});
    EXPECT_EQ(Enabled(), "AB");
    EXPECT_EQ(Child<QLineEdit>("choiceCEdit")->text(), "");
    EXPECT_EQ(Child<QComboBox>("typeCombo")->currentIndex(), 0);
}

TEST_F(DlgVoteAnswerTest, SubmitSendsTheTicksOnceAfterAsking)
{
    Ask({"a", "b", "c"});
    Box('A')->click();
    Box('C')->click();
    boxes->QueueAnswer(IDNO);
    answer->OnSubmit();
    EXPECT_TRUE(sent.empty());
    boxes->QueueAnswer(IDYES);
    answer->OnSubmit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], BuildVoteAnswer(kStudentId, kTeacherId, 0x05));
    EXPECT_TRUE(answer->IsAnswered());
    EXPECT_EQ(Enabled(), "");
    EXPECT_FALSE(Child<QPushButton>("submitButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("waiveButton")->isEnabled());
    EXPECT_TRUE(answer->IsShown());
}

TEST_F(DlgVoteAnswerTest, SubmittingNothingAsksTwiceAndSendsAWaiver)
{
    Ask({"a", "b"});
    boxes->QueueAnswer(IDYES);
    boxes->QueueAnswer(IDYES);
    answer->OnSubmit();
    ASSERT_EQ(boxes->Count(), 2u);
    EXPECT_EQ(boxes->Records()[0].text, "You have not finished the test paper,would like to waive!");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], BuildVoteAnswer(kStudentId, kTeacherId, 0));
}

TEST_F(DlgVoteAnswerTest, WaiveAsksThenSendsMaskZero)
{
    Ask({"a", "b"});
    boxes->QueueAnswer(IDNO);
    answer->OnWaive();
    EXPECT_TRUE(sent.empty());
    boxes->QueueAnswer(IDYES);
    answer->OnWaive();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].back(), 0);
}

TEST_F(DlgVoteAnswerTest, SingleChoiceLeavesOnlyTheClickedBox)
{
    Ask({"a", "b", "c"}, 1);
    Box('A')->click();
    Box('C')->click();
    EXPECT_EQ(Ticked(), "C");
    Box('C')->click();
    EXPECT_EQ(Ticked(), "");
}

TEST_F(DlgVoteAnswerTest, EscapeBeforeAnsweringAsksWaivesAndHides)
{
    Ask({"a", "b"});
    boxes->QueueAnswer(IDNO);
    answer->Window()->reject();
    EXPECT_TRUE(answer->IsShown());
    EXPECT_TRUE(sent.empty());
    boxes->QueueAnswer(IDYES);
    answer->Window()->reject();
    EXPECT_FALSE(answer->IsShown());
    EXPECT_TRUE(answer->HasWindow());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], BuildVoteAnswer(kStudentId, kTeacherId, 0));
    // The next question shows the same window again.
    answer->Show();
    Ask({"x", "y"});
    EXPECT_FALSE(answer->IsAnswered());
    EXPECT_EQ(Enabled(), "AB");
    EXPECT_TRUE(Child<QPushButton>("submitButton")->isEnabled());
}

TEST_F(DlgVoteAnswerTest, AStopClosesTheWindowAndSendsNothing)
{
    // Unanswered: the student is told and counts as waived only in name; nothing is sent.
    Ask({"a", "b"});
    Stop();
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "Test is finished , you have be treated as waiver!");
    Flush();
    EXPECT_FALSE(answer->IsShown());
    EXPECT_TRUE(sent.empty());

    // Answered: the window closes without a word.
    boxes->Clear();
    answer->Show();
    Ask({"a", "b"});
    boxes->QueueAnswer(IDYES);
    answer->OnWaive();
    Stop();
    Flush();
    EXPECT_EQ(boxes->Count(), 1u);
    EXPECT_FALSE(answer->IsShown());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(DlgVoteAnswerTest, AQuestionThatDoesNotReadWholeChangesNothing)
{
    Ask({"a", "b"}, 0, "First");
    Bytes cut = ReceivedPayload(BuildVoteQuestion(kTeacherId, VoteQuestion{}));
    cut.pop_back();
    answer->OnVoteCommand(kQuizSubCodeQuestion, cut);
    EXPECT_EQ(Child<QPlainTextEdit>("contentEdit")->toPlainText(), "First");
    answer->OnVoteCommand(5, From(kTeacherId, {}));
    EXPECT_TRUE(answer->IsShown());
}

} // namespace
