#include "tests/classroom/ClassroomFixture.h"

#include "classroom/DlgVote.h"
#include "classroom/VoteCommands.h"
#include "core/wire/VoteFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <fstream>

namespace {

using namespace classroomtest;

class DlgVoteTest : public ClassroomFixture
{
protected:
    void SetUp() override
    {
        ClassroomFixture::SetUp();
        BeTeacher();
        vote = std::make_unique<CDlgVote>(*env, Sender());
        vote->SetClock([this] { return now; });
        // Every roster id, the own included, as the student list gives them; an assistant (or a
        // seat that only casts, as the test server's net movie caster) takes no question.
        env->m_userList.AddUser(User(kAssistantId, UserRoleAssistant, "assistant"));
        const uint32_t ids[] = {kTeacherId, kStudentId, kAssistantId, kStudent2Id};
        vote->SetStudents(ids);
        ASSERT_TRUE(vote->Create(&frame));
    }

    template <typename T> T* Child(const char* name)
    {
        T* w = vote->Window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* Box(char letter) { return Child<QCheckBox>(("answer" + std::string(1, letter) + "Check").c_str()); }
    QLineEdit* Choice(char letter) { return Child<QLineEdit>(("choice" + std::string(1, letter) + "Edit").c_str()); }

    void Question(const char* content, const std::vector<std::string>& choices, const std::string& correct)
    {
        Child<QPlainTextEdit>("contentEdit")->setPlainText(QString::fromUtf8(content));
        for (size_t i = 0; i < 5; ++i)
            Choice(char('A' + i))->setText(i < choices.size() ? QString::fromStdString(choices[i]) : QString());
        for (char l : std::string("ABCDE"))
            Box(l)->setChecked(correct.find(l) != std::string::npos);
    }
    void Click(char letter) { Box(letter)->click(); }
    std::string Ticked() { return TickedLetters(vote->Window()); }
    QString Cell(uint32_t id, int column)
    {
        QTreeWidgetItem* row = vote->RowOf(id);
        return row ? row->text(column) : QStringLiteral("<no row>");
    }
    void Answer(uint32_t sender, Bytes payload) { vote->OnStudentAnswer(From(sender, payload)); }
    void Start()
    {
        Question("Which?", {"one", "two"}, "A");
        vote->OnStart();
        ASSERT_TRUE(vote->IsRunning());
    }

    std::unique_ptr<CDlgVote> vote;
    uint32_t now = 5000;
};

TEST_F(DlgVoteTest, OpensWithOneRowPerListedStudent)
{
    EXPECT_EQ(vote->Participants(), (std::vector<uint32_t>{kStudentId, kStudent2Id}));
    auto* list = Child<QTreeWidget>("studentList");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnStudent), "student");
    EXPECT_EQ(Cell(kStudent2Id, CDlgVote::ColumnStudent), "student2");
    EXPECT_EQ(list->headerItem()->text(3), "Time used");
    EXPECT_EQ(list->header()->sectionSize(1), 80);
    auto* type = Child<QComboBox>("typeCombo");
    ASSERT_EQ(type->count(), 2);
    EXPECT_EQ(type->itemText(0), "Muti-choice");
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_FALSE(Child<QCheckBox>("flagCheck")->isVisibleTo(vote->Window()));
    EXPECT_FALSE(Child<QPushButton>("stopButton")->isEnabled());
    vote->SelectTab(CDlgVote::kTabControl);
    EXPECT_EQ(Child<QTabWidget>("tabs")->currentIndex(), 1);
}

TEST_F(DlgVoteTest, StartWithChoicesAAndCSendsTheQuestion)
{
    Question("Is it?", {"yes", "", "no"}, "C");
    vote->OnStart();
    ASSERT_EQ(sent.size(), 1u);
    VoteQuestion q;
    q.content = "Is it?";
    q.choices = {"yes", "", "no", "", ""};
    q.mask = 0x04;
    EXPECT_EQ(sent[0], BuildVoteQuestion(kTeacherId, q));
    EXPECT_TRUE(vote->IsRunning());
    EXPECT_FALSE(Child<QPushButton>("startButton")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("stopButton")->isEnabled());
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnStatus), "Answering");
}

TEST_F(DlgVoteTest, StartRefusesAnIncompleteQuestion)
{
    const struct
    {
        const char* content;
        std::vector<std::string> choices;
        const char* correct;
        const char* message;
    } cases[] = {
        {"", {"a", "b"}, "A", "Please input the content of the paper!"},
        {"Q", {"a"}, "A", "Please input the at least two selections!"},
        {"Q", {"", "", "c"}, "C", "Please input the at least two selections!"},
        {"Q", {"a", "b"}, "", "Please input the selection!"},
    };
    for (const auto& c : cases) {
        boxes->Clear();
        Question(c.content, c.choices, c.correct);
        vote->OnStart();
        EXPECT_TRUE(sent.empty()) << c.message;
        EXPECT_FALSE(vote->IsRunning());
        ASSERT_EQ(boxes->Count(), 1u);
        EXPECT_EQ(boxes->Last().text, c.message);
        EXPECT_EQ(boxes->Last().caption, "Information");
    }
}

TEST_F(DlgVoteTest, AnswersShowWhatAndHowLongPerStudent)
{
    Start();
    now += 3725 * 1000;
    Answer(kStudentId, {0x1F});
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnStatus), "Complete");
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnResult), "A|B|C|D|E");
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnTimeUsed), "01:02:05");
    Answer(kStudent2Id, {0x00});
    EXPECT_EQ(Cell(kStudent2Id, CDlgVote::ColumnStatus), "Waive");
    EXPECT_EQ(Cell(kStudent2Id, CDlgVote::ColumnResult), "");
    EXPECT_EQ(vote->Answers(), (std::vector<uint8_t>{0x1F, 0x00}));

    // A second question: the list starts again, the times used stay until a new answer.
    vote->OnStart();
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnStatus), "Answering");
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnResult), "");
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnTimeUsed), "01:02:05");
    now += 2000;
    Answer(kStudentId, {0x05});
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnResult), "A|C");
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnTimeUsed), "00:00:02");
}

TEST_F(DlgVoteTest, AnswersCountOnceFromParticipantsWhileTheQuestionRuns)
{
    // Before any question.
    Answer(kStudentId, {0x01});
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnStatus), "");
    Start();
    // Not a participant; a quiz answers payload; a payload without its mask.
    Answer(999, {0x01});
    Answer(kStudentId, {3, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    Answer(kStudentId, {});
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnStatus), "Answering");
    Answer(kStudentId, {0x02});
    // A second answer to the same question changes nothing.
    Answer(kStudentId, {0x00});
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnStatus), "Complete");
    EXPECT_EQ(Cell(kStudentId, CDlgVote::ColumnResult), "B");
    // After the stop.
    boxes->QueueAnswer(IDYES);
    vote->OnStop();
    ASSERT_FALSE(vote->IsRunning());
    Answer(kStudent2Id, {0x01});
    EXPECT_EQ(Cell(kStudent2Id, CDlgVote::ColumnStatus), "Answering");
}

TEST_F(DlgVoteTest, StopAsksAndSendsTheStop)
{
    Start();
    sent.clear();
    boxes->QueueAnswer(IDNO);
    vote->OnStop();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(vote->IsRunning());
    EXPECT_EQ(boxes->Last().text, "Would you like to stop the test!");
    boxes->QueueAnswer(IDYES);
    vote->OnStop();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], BuildVoteStop(kTeacherId));
    EXPECT_TRUE(Child<QPushButton>("startButton")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("stopButton")->isEnabled());
}

TEST_F(DlgVoteTest, ClosingSendsTheStopEvenWhenNothingStarted)
{
    vote->OnClose();
    EXPECT_EQ(boxes->Count(), 0u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], BuildVoteStop(kTeacherId));
    EXPECT_FALSE(vote->HasWindow());
    Flush();
    // A running question asks first; No keeps the window.
    ASSERT_TRUE(vote->Create(&frame));
    Start();
    sent.clear();
    boxes->QueueAnswer(IDNO);
    vote->Window()->close();
    EXPECT_TRUE(vote->HasWindow());
    EXPECT_TRUE(sent.empty());
    boxes->QueueAnswer(IDYES);
    vote->Window()->reject();
    EXPECT_FALSE(vote->HasWindow());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(DlgVoteTest, SingleChoiceKeepsOneCorrectAnswer)
{
    Question("Q", {"a", "b", "c", "d", "e"}, "BD");
    auto* type = Child<QComboBox>("typeCombo");
    type->setCurrentIndex(1);
    vote->OnQuestionType(1);
    EXPECT_EQ(Ticked(), "B");
    Click('A');
    Click('D');
    EXPECT_EQ(Ticked(), "D");
    // Unticking in single-choice mode leaves none.
    Click('D');
    EXPECT_EQ(Ticked(), "");
    vote->OnQuestionType(0);
    Click('A');
    Click('C');
    EXPECT_EQ(Ticked(), "AC");
}

TEST_F(DlgVoteTest, SaveThenOpenGivesTheQuestionBack)
{
    const std::string path = dir.File("question.vot");
    Question("Capital of Italy?", {"Paris", "Rome", "", "", "Oslo"}, "B");
    boxes->SetDialogHandler([&](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(path));
        return 1;
    });
    vote->SaveVoteFile();
    std::ifstream in(path, std::ios::binary);
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VoteFile file;
    file.content = "Capital of Italy?";
    file.choices = {"Paris", "Rome", "", "", "Oslo"};
    file.mask = 0x02;
    EXPECT_EQ(stored, EncodeVoteFile(file));

    Question("", {}, "");
    vote->OpenVoteFile();
    EXPECT_EQ(Child<QPlainTextEdit>("contentEdit")->toPlainText(), "Capital of Italy?");
    EXPECT_EQ(Choice('E')->text(), "Oslo");
    EXPECT_EQ(Ticked(), "B");
}

TEST_F(DlgVoteTest, OpeningAFileSetsTypeAndFlag)
{
    const std::string path = dir.File("upper.vot");
    VoteFile file;
    file.content = "Q";
    file.choices = {"a", "b", "c", "", ""};
    file.flag = 1;
    file.single = 1;
    file.mask = 0x04;
    Bytes bytes = EncodeVoteFile(file);
    std::copy_n("TORVEL2.0", 9, bytes.begin());
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    boxes->SetDialogHandler([&](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(path));
        return 1;
    });
    vote->OpenVoteFile();
    EXPECT_EQ(boxes->Count(), 1u); // the dialog only
    EXPECT_EQ(Child<QComboBox>("typeCombo")->currentIndex(), 1);
    EXPECT_TRUE(Child<QCheckBox>("flagCheck")->isChecked());
    EXPECT_EQ(Ticked(), "C");
}

TEST_F(DlgVoteTest, FileMessages)
{
    const std::string bad = dir.File("bad.vot");
    WriteBytes(bad, std::string("Torvel2.0\0Lumivarenta\0short", 28));
    struct Case
    {
        std::string chosen;
        bool save;
        const char* message;
        const char* caption;
    };
    const Case cases[] = {
        {bad, false, "Unknown format of the file!", "Informatioin"},
        // A folder where no file can be made (the file dialog itself refuses missing files and folders).
        {"/proc/orvanta-vote-test.vot", true, "Failed to open the file!", "Error"},
    };
    Question("Q", {"a", "b"}, "A");
    for (const Case& c : cases) {
        boxes->Clear();
        boxes->SetDialogHandler([&](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(QString::fromStdString(c.chosen));
            return 1;
        });
        if (c.save)
            vote->SaveVoteFile();
        else
            vote->OpenVoteFile();
        ASSERT_EQ(boxes->Count(), 2u) << c.chosen;
        EXPECT_EQ(boxes->Last().text, c.message);
        EXPECT_EQ(boxes->Last().caption, c.caption);
    }
    EXPECT_EQ(Child<QPlainTextEdit>("contentEdit")->toPlainText(), "Q");
    // Nothing to save: no dialog at all.
    boxes->Clear();
    Question("Q", {}, "");
    vote->SaveVoteFile();
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "Please input the selection!");
}

TEST_F(DlgVoteTest, TheContentHoldsAtMost250Characters)
{
    Child<QPlainTextEdit>("contentEdit")->setPlainText(QString(300, QChar(0x00E9)));
    EXPECT_EQ(Child<QPlainTextEdit>("contentEdit")->toPlainText().size(), 250);
    Choice('A')->setText(QString(60, 'a'));
    EXPECT_EQ(Choice('A')->text().size(), 40);
}

} // namespace
