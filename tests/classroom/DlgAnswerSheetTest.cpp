#include "tests/classroom/ClassroomFixture.h"
#include "tests/common/WaitUntil.h"
#include "tests/wire/QuizFixtures.h"

#include "classroom/DlgAnswerSheet.h"
#include "classroom/VoteCommands.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/MessageBox.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace {

using namespace classroomtest;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DlgAnswerSheetTest : public ClassroomFixture
{
protected:
    void SetUp() override
    {
        ClassroomFixture::SetUp();
        sheet = std::make_unique<CDlgAnswerSheet>(*env, Sender());
        sheet->SetManualTicks(true);
        sheet->SetOpener([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
        ASSERT_TRUE(sheet->Create(&frame));
        sheet->Show();
    }

    void Load(const QuizFixture& f)
    {
        const std::string path = dir.File("received.vqz");
        const std::vector<uint8_t> bytes = f.Bytes();
        WriteBytes(path, std::string(bytes.begin(), bytes.end()));
        sheet->LoadQuizFile(path);
    }
    QuizFixture Questions(int n, uint32_t minutes = 10)
    {
        QuizFixture f;
        f.answers.assign(size_t(n), 0x0A01);
        f.minutes = minutes;
        return f;
    }
    template <typename T> T* Child(const char* name)
    {
        T* w = sheet->Window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString LeftTime() { return Child<QLabel>("leftTimeText")->text(); }
    bool Prev() { return Child<QPushButton>("prevButton")->isEnabled(); }
    bool Next() { return Child<QPushButton>("nextButton")->isEnabled(); }
    // The window as painted, and whether the circle of row r, column c is filled.
    QImage Picture() { return sheet->Window()->grab().toImage(); }
    bool Filled(const QImage& picture, int r, int c)
    {
        return qGray(picture.pixel(sheet->CircleRect(r, c).center())) < 80;
    }
    void Tick(int r, int c) { sheet->OnGridClick(sheet->CircleRect(r, c).center()); }

    std::unique_ptr<CDlgAnswerSheet> sheet;
    std::vector<std::string> opened;
};

TEST_F(DlgAnswerSheetTest, LoadsTitleAnswersAndTimeLimit)
{
    QuizFixture f = Questions(3, 45);
    f.title = "Chapter 4";
    Load(f);
    EXPECT_EQ(boxes->Count(), 0u);
    EXPECT_EQ(Child<QPlainTextEdit>("titleEdit")->toPlainText(), "Chapter 4");
    EXPECT_EQ(sheet->CorrectAnswers().size(), 3u);
    EXPECT_EQ(sheet->StudentAnswers(), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(sheet->TimeLimit(), 45u);
    EXPECT_EQ(LeftTime(), "45");
    EXPECT_TRUE(opened.empty());
}

TEST_F(DlgAnswerSheetTest, ThePaperGoesIntoTheReceiveFolderUnderItsFileNameOnlyAndOpens)
{
    const struct
    {
        const char* stored;
        const char* file;
    } cases[] = {
        {"paper.txt", "paper.txt"}, {"C:\\Tests\\unit1\\sheet.txt", "sheet.txt"}, {"../../evil.txt", "evil.txt"}};
    for (const auto& c : cases) {
        opened.clear();
        QuizFixture f = Questions(2);
        f.paperName = c.stored;
        f.paper = std::string("The paper of ") + c.stored;
        Load(f);
        const std::string expected = env->m_recvDir + "/" + c.file;
        ASSERT_EQ(opened, std::vector<std::string>{expected}) << c.stored;
        EXPECT_EQ(sheet->PaperPath(), expected);
        EXPECT_EQ(ReadAll(expected), f.paper);
        // No exec bits, and only the owner may read it.
        const auto perms = fs::status(expected).permissions();
        EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(dir.Path() + "/evil.txt"));
}

TEST_F(DlgAnswerSheetTest, APaperNoProgramOpensIsShownByTheClientOrItsPlaceIsTold)
{
    // The desktop's opener finds no program for the paper's type.
    ScopedNoProgramOpens noProgram(dir.Path());
    RecordingFileViewer* viewer = noProgram.Viewer();
    CScopedMessageBoxScript script;
    for (const char* paper : {"questions.htm", "questions.odt"}) {
        SCOPED_TRACE(paper);
        CDlgAnswerSheet real(*env, Sender());
        real.SetManualTicks(true);
        ASSERT_TRUE(real.Create(&frame));
        QuizFixture f = Questions(3);
        f.paperName = paper;
        f.paper = "<html><body>1. Which ...</body></html>";
        const std::string path = dir.File(std::string("quiz-") + paper + ".vqz");
        const std::vector<uint8_t> bytes = f.Bytes();
        WriteBytes(path, std::string(bytes.begin(), bytes.end()));
        real.LoadQuizFile(path);
        const std::string extracted = env->m_recvDir + "/" + paper;
        if (std::string(paper).ends_with(".htm")) {
            ASSERT_TRUE(WaitUntil([&] { return !viewer->shown.empty(); }, 20000));
            EXPECT_EQ(viewer->shown.front(), extracted);
            EXPECT_NE(viewer->notes.front().find(extracted), std::string::npos);
            EXPECT_EQ(viewer->parents.front(), real.Window());
            EXPECT_EQ(script->Count(), 0u);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return script->Count() == 1; }, 20000));
            EXPECT_NE(script->Last().text.find("test paper"), std::string::npos) << script->Last().text;
            EXPECT_NE(script->Last().text.find(extracted), std::string::npos);
            EXPECT_EQ(viewer->shown.size(), 1u);
        }
        real.DestroyWindow();
    }
}

TEST_F(DlgAnswerSheetTest, APaperReplacesAFileOrALinkInItsPlaceWithoutFollowingIt)
{
    const std::string outside = dir.File("outside.txt");
    WriteBytes(outside, "keep me");
    fs::create_symlink(outside, env->m_recvDir + "/paper.txt");
    QuizFixture f = Questions(1);
    f.paperName = "paper.txt";
    f.paper = "new paper";
    Load(f);
    EXPECT_EQ(ReadAll(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(env->m_recvDir + "/paper.txt"));
    EXPECT_EQ(ReadAll(env->m_recvDir + "/paper.txt"), "new paper");
    // A folder in its place: the paper is skipped, the sheet works without it.
    opened.clear();
    fs::create_directories(env->m_recvDir + "/folder.txt");
    f.paperName = "folder.txt";
    Load(f);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(sheet->StudentAnswers().size(), 1u);
}

TEST_F(DlgAnswerSheetTest, FilesThatCannotBeReadLeaveTheSheetEmpty)
{
    struct Case
    {
        std::string path;
        std::string bytes;
        const char* message;
        const char* caption;
    };
    QuizFixture many = Questions(501);
    QuizFixture lying = Questions(2);
    lying.paperName = "p.txt";
    lying.paperSize = 1000;
    lying.paper = "short";
    const auto text = [](const QuizFixture& f) {
        const auto b = f.Bytes();
        return std::string(b.begin(), b.end());
    };
    const Case cases[] = {
        {"", "", "The file name can not be empty!", "Information"},
        {dir.File("missing.vqz"), "", "Failed to open the file!", "Error"},
        {dir.File("magic.vqz"), "Torvel2.1", "Unknown format of the file!", "Informatioin"},
        {dir.File("many.vqz"), text(many), "Unknown format of the file!", "Informatioin"},
        {dir.File("lying.vqz"), text(lying), "Unknown format of the file!", "Informatioin"},
    };
    for (const Case& c : cases) {
        boxes->Clear();
        if (!c.bytes.empty())
            WriteBytes(c.path, c.bytes);
        sheet->LoadQuizFile(c.path);
        ASSERT_EQ(boxes->Count(), 1u) << c.path;
        EXPECT_EQ(boxes->Last().text, c.message);
        EXPECT_EQ(boxes->Last().caption, c.caption);
        EXPECT_TRUE(sheet->StudentAnswers().empty());
        EXPECT_TRUE(opened.empty());
    }
    // An empty sheet sends nothing and closes.
    boxes->QueueAnswer(IDYES);
    sheet->OnCancel();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(sheet->HasWindow());
}

TEST_F(DlgAnswerSheetTest, TwelveQuestionsOnTwoPages)
{
    Load(Questions(12));
    EXPECT_TRUE(Prev());
    EXPECT_TRUE(Next());
    EXPECT_EQ(sheet->PageStart(), 0);
    sheet->OnNextPage();
    EXPECT_EQ(sheet->PageStart(), 10);
    EXPECT_FALSE(Next());
    EXPECT_TRUE(Prev());
    // Row 0 is question 11 now.
    Tick(0, 1);
    EXPECT_EQ(sheet->StudentAnswers()[10], 0x02);
    QImage picture = Picture();
    EXPECT_TRUE(Filled(picture, 0, 1));
    EXPECT_FALSE(Filled(picture, 1, 1));
    sheet->OnPrevPage();
    EXPECT_EQ(sheet->PageStart(), 0);
    EXPECT_FALSE(Prev());
    EXPECT_TRUE(Next());
    EXPECT_FALSE(Filled(Picture(), 0, 1));
}

TEST_F(DlgAnswerSheetTest, TenQuestionsLeadToAnEmptyPageThatPaintsAsTheFirst)
{
    Load(Questions(10));
    EXPECT_TRUE(Next());
    sheet->OnNextPage();
    EXPECT_EQ(sheet->PageStart(), 10);
    EXPECT_FALSE(Next());
    Picture();
    EXPECT_EQ(sheet->PageStart(), 0);
}

TEST_F(DlgAnswerSheetTest, TicksToggleAndSeveralMayBeTickedPerQuestion)
{
    Load(Questions(3));
    Tick(0, 0);
    Tick(0, 2);
    Tick(1, 4);
    Tick(1, 4);
    EXPECT_EQ(sheet->StudentAnswers(), (std::vector<uint16_t>{0x05, 0x00, 0x00}));
    const QImage picture = Picture();
    EXPECT_TRUE(Filled(picture, 0, 0));
    EXPECT_FALSE(Filled(picture, 0, 1));
    EXPECT_TRUE(Filled(picture, 0, 2));
    EXPECT_FALSE(Filled(picture, 1, 4));
    // A click between circles or below the last question ticks nothing.
    sheet->OnGridClick(sheet->CircleRect(0, 0).bottomRight() + QPoint(5, 5));
    Tick(5, 0);
    EXPECT_EQ(sheet->StudentAnswers(), (std::vector<uint16_t>{0x05, 0x00, 0x00}));
}

TEST_F(DlgAnswerSheetTest, SubmitSendsTheTicksOnceToTheTeacher)
{
    Load(Questions(3));
    Tick(0, 0);
    Tick(0, 2);
    boxes->QueueAnswer(IDNO);
    sheet->OnSubmit();
    EXPECT_TRUE(sent.empty());
    boxes->QueueAnswer(IDYES);
    sheet->OnSubmit();
    ASSERT_EQ(sent.size(), 1u);
    const uint16_t words[] = {0x0005, 0x0000, 0x0000};
    EXPECT_EQ(sent[0], *BuildQuizAnswers(kStudentId, kTeacherId, words));
    EXPECT_TRUE(sheet->IsSubmitted());
    EXPECT_FALSE(sheet->IsCountdownRunning());
    EXPECT_FALSE(Child<QPushButton>("submitButton")->isEnabled());
    // Ticks afterwards change only the picture.
    Tick(2, 3);
    sheet->SubmitAnswers();
    EXPECT_EQ(sent.size(), 1u);
    // Closing asks nothing more.
    sheet->OnCancel();
    EXPECT_EQ(boxes->Count(), 2u);
    EXPECT_FALSE(sheet->HasWindow());
}

TEST_F(DlgAnswerSheetTest, TheCountdownShowsHoursAndSubmitsAtTheEnd)
{
    Load(Questions(2, 90));
    sheet->OnTimer();
    EXPECT_EQ(LeftTime(), " 1:29:59");
    for (int i = 0; i < 90 * 60 - 2; ++i)
        sheet->OnTimer();
    EXPECT_EQ(LeftTime(), " 0: 0: 1");
    EXPECT_TRUE(sent.empty());
    sheet->OnTimer();
    EXPECT_EQ(LeftTime(), " 0: 0: 0");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "Time out to answer the papaer!");
    EXPECT_FALSE(sheet->IsCountdownRunning());
    sheet->OnTimer();
    EXPECT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(sheet->Elapsed(), 90 * 60);
}

TEST_F(DlgAnswerSheetTest, ATimeLimitOfZeroSubmitsAtTheFirstTick)
{
    Load(Questions(1, 0));
    sheet->OnTimer();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(LeftTime(), " 0: 0: 0");
}

TEST_F(DlgAnswerSheetTest, ClosingWithNoKeepsTheSheetAndItsCountdown)
{
    Load(Questions(2));
    boxes->QueueAnswer(IDNO);
    sheet->Window()->reject();
    EXPECT_TRUE(sheet->HasWindow());
    EXPECT_TRUE(sheet->IsCountdownRunning());
    EXPECT_EQ(boxes->Last().text, "You have not submit the answer,would like to submit it?");
    sheet->OnTimer();
    EXPECT_EQ(sheet->Elapsed(), 1);
    boxes->QueueAnswer(IDYES);
    sheet->Window()->close();
    EXPECT_FALSE(sheet->HasWindow());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(DlgAnswerSheetTest, TheTestsStopEndsTheSheetAsAWaiver)
{
    Load(Questions(2));
    Tick(0, 0);
    sheet->OnTestStopped(1, From(kTeacherId, {}));
    EXPECT_TRUE(sheet->HasWindow());
    sheet->OnTestStopped(kQuizSubCodeStop, From(kTeacherId, {}));
    ASSERT_EQ(boxes->Count(), 1u);
    EXPECT_EQ(boxes->Last().text, "Test is finished , you have be treated as waiver!");
    Flush();
    EXPECT_FALSE(sheet->HasWindow());
    EXPECT_TRUE(sent.empty());
}

} // namespace
