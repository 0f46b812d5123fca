// End to end: the teacher's vote window puts a question to the class through the test classroom
// server; two students' clients take it into their answer windows, one answers and one waives, and
// the teacher's window lists both. Each client is the real network object and session handler,
// with the frame's routing of quiz commands over its own dialogs.

#include "tests/classroom/ClassroomFixture.h"
#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"

#include "classroom/DlgAnswerSheet.h"
#include "classroom/DlgVote.h"
#include "classroom/DlgVoteAnswer.h"
#include "classroom/QuizCommandRouter.h"
#include "classroom/VoteCommands.h"
#include "core/wire/NetMoviePacket.h"
#include "testserver/NetMovieCaster.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <fstream>

namespace {

using namespace classroomtest;

// One client of the shared end-to-end kind, with its vote and quiz dialogs under the frame's
// routing, sending on its own session link.
struct Client
{
    Client(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password)
        : base(std::make_unique<e2e::Client>(programDir, port, login, password))
    {
        const SessionSender send = [this](std::span<const uint8_t> bytes) {
            base->link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
        };
        vote = std::make_unique<CDlgVote>(*base->env, send);
        voteAnswer = std::make_unique<CDlgVoteAnswer>(*base->env, send);
        sheet = std::make_unique<CDlgAnswerSheet>(*base->env, send);
        router = std::make_unique<CQuizCommandRouter>(
            *base->env, CQuizCommandRouter::Dialogs{vote.get(), voteAnswer.get(), sheet.get(), &frame});
        base->session->SetQuizCommandSink([this](uint8_t subCode, const uint8_t* data, size_t len) {
            ++quizCommands;
            router->OnQuizCommand(subCode, std::span<const uint8_t>(data, len));
        });
    }
    ~Client()
    {
        base->session->SetQuizCommandSink({});
        base.reset();
    }

    CClientEnv& Env() { return *base->env; }
    size_t RosterSize() { return Env().m_userList.Snapshot()->Users().size(); }

    QWidget frame;
    std::unique_ptr<e2e::Client> base;
    std::unique_ptr<CDlgVote> vote;
    std::unique_ptr<CDlgVoteAnswer> voteAnswer;
    std::unique_ptr<CDlgAnswerSheet> sheet;
    std::unique_ptr<CQuizCommandRouter> router;
    int quizCommands = 0; // that the rights table let through
};

class VoteE2ETest : public e2e::ServerTest
{
protected:
    void SetUp() override
    {
        ServerConfig config = E2EServerConfig();
        config.accounts.push_back({kAssistantId, "assistant", "a-pass", "Assistant", UserRoleAssistant});
        ASSERT_NO_FATAL_FAILURE(StartServer("orv-vote", config));
        boxes->SetDefaultAnswer(IDYES);
    }
    void TearDown() override
    {
        clients.clear();
        Flush();
        StopServer();
    }

    // The teacher, then the two students, in classroom 1, the teacher's roster complete.
    void EnterAll()
    {
        const char* const accounts[][2] = {{"teacher", "t-pass"}, {"student", "s-pass"}, {"student2", "s2-pass"}};
        for (const auto& account : accounts) {
            clients.push_back(std::make_unique<Client>(scratch->path + "/" + account[0] + "/", server->Port(),
                                                       account[0], account[1]));
            ASSERT_TRUE(clients.back()->base->Enter(1)) << account[0];
        }
        ASSERT_TRUE(WaitUntil([&] { return clients[0]->RosterSize() == 3 && clients[1]->RosterSize() == 3; }));
    }

    // The teacher's vote window open on the roster's members, with a question in it, started.
    static void PutQuestion(Client& teacher, const char* content, const std::vector<QString>& choices,
                            const std::string& correct)
    {
        std::vector<uint32_t> ids;
        for (const UserPtr& user : teacher.Env().m_userList.Snapshot()->Users())
            ids.push_back(user->id);
        teacher.router->OnVote(ids);
        ASSERT_TRUE(teacher.vote->HasWindow());
        CDialogWindow* w = teacher.vote->Window();
        ChildOf<QPlainTextEdit>(w, "contentEdit")->setPlainText(content);
        for (size_t i = 0; i < choices.size(); ++i)
            ChildOf<QLineEdit>(w, "choice" + std::string(1, char('A' + i)) + "Edit")->setText(choices[i]);
        for (char letter : correct)
            AnswerBox(w, letter)->setChecked(true);
        teacher.vote->OnStart();
        ASSERT_TRUE(teacher.vote->IsRunning());
    }

    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(VoteE2ETest, TwoStudentsAnswerAndWaiveAndTheTeacherSeesBoth)
{
    ASSERT_NO_FATAL_FAILURE(EnterAll());
    Client& teacher = *clients[0];
    Client& one = *clients[1];
    Client& two = *clients[2];

    // The vote command opens the window with the roster; the question goes to the class.
    ASSERT_NO_FATAL_FAILURE(PutQuestion(teacher, "Which are even?", {"1", "2", "4"}, "BC"));

    ASSERT_TRUE(WaitUntil([&] { return one.voteAnswer->IsShown() && two.voteAnswer->IsShown(); }));
    EXPECT_EQ(one.voteAnswer->TeacherId(), kTeacherId);
    CDialogWindow* a = one.voteAnswer->Window();
    EXPECT_EQ(a->findChild<QPlainTextEdit*>("contentEdit")->toPlainText(), "Which are even?");
    EXPECT_FALSE(a->findChild<QCheckBox*>("answerDCheck")->isEnabled());
    a->findChild<QCheckBox*>("answerBCheck")->click();
    a->findChild<QCheckBox*>("answerCCheck")->click();
    one.voteAnswer->OnSubmit();
    two.voteAnswer->OnWaive();

    const auto status = [&](uint32_t id, int column) {
        QTreeWidgetItem* row = teacher.vote->RowOf(id);
        return row ? row->text(column) : QString();
    };
    ASSERT_TRUE(WaitUntil([&] {
        return status(kStudentId, CDlgVote::ColumnStatus) == "Complete" &&
               status(kStudent2Id, CDlgVote::ColumnStatus) == "Waive";
    }));
    EXPECT_EQ(status(kStudentId, CDlgVote::ColumnResult), "B|C");
    EXPECT_FALSE(status(kStudentId, CDlgVote::ColumnTimeUsed).isEmpty());
    EXPECT_EQ(status(kStudent2Id, CDlgVote::ColumnResult), "");
    EXPECT_EQ(teacher.vote->Answers(), (std::vector<uint8_t>{0x06, 0x00}));

    // The stop closes the students' windows.
    teacher.vote->OnStop();
    ASSERT_TRUE(WaitUntil([&] { return !one.voteAnswer->IsShown() && !two.voteAnswer->IsShown(); }));
}

// The test server's net movie caster sits in the assistant's seat: it is no member who can answer,
// nor is any teacher-role member (its client takes no question), so the vote waits for the students
// alone and shows every answer in once they have answered.
TEST_F(VoteE2ETest, TheNetMovieCasterInTheAssistantsSeatIsNotWaitedFor)
{
    ASSERT_NO_FATAL_FAILURE(EnterAll());
    const std::string movie = scratch->path + "/movie.mpg";
    std::ofstream(movie, std::ios::binary) << std::string(kNetMovieHeadSize + 64 * 1024, '\x5a');
    CNetMovieCaster::Options options;
    options.file = movie;
    options.port = server->Port();
    options.login = "assistant";
    options.password = "a-pass";
    options.bytesPerSecond = 16000;
    CNetMovieCaster caster(options);
    std::string error;
    ASSERT_TRUE(caster.Start(&error)) << error;
    Client& teacher = *clients[0];
    ASSERT_TRUE(WaitUntil([&] { return teacher.Env().m_userList.FindUser(kAssistantId) != nullptr; }));

    ASSERT_NO_FATAL_FAILURE(PutQuestion(teacher, "Ready?", {"yes", "no"}, "A"));
    EXPECT_EQ(teacher.vote->Participants(), (std::vector<uint32_t>{kStudentId, kStudent2Id}));
    EXPECT_EQ(teacher.vote->RowOf(kAssistantId), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return clients[1]->voteAnswer->IsShown() && clients[2]->voteAnswer->IsShown(); }));
    clients[1]->voteAnswer->OnWaive();
    clients[2]->voteAnswer->OnWaive();
    QTreeWidget* list = teacher.vote->Window()->findChild<QTreeWidget*>("studentList");
    ASSERT_NE(list, nullptr);
    const auto answering = [&] {
        int n = 0;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            n += list->topLevelItem(i)->text(CDlgVote::ColumnStatus) == "Answering";
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return answering() == 0; }));
    EXPECT_EQ(list->topLevelItemCount(), 2);
    caster.Stop();
}

TEST_F(VoteE2ETest, AQuestionFromAStudentIsRefusedEvenWithTheTeachersIdInIt)
{
    ASSERT_NO_FATAL_FAILURE(EnterAll());
    Client& teacher = *clients[0];
    Client& one = *clients[1];
    Client& two = *clients[2];

    // A student puts a question to the class, claiming the teacher's id in both sender dwords: the
    // server stamps the real sender and the other student's client refuses it.
    VoteQuestion q;
    q.content = "Forged";
    q.choices = {"a", "b", "", "", ""};
    q.mask = 1;
    const Bytes forged = BuildVoteQuestion(kTeacherId, q);
    one.base->link.m_sessionLink.Send(forged.data(), static_cast<int>(forged.size()), 1);
    // The teacher's real question afterwards arrives; the forged one never opened a window.
    ASSERT_NO_FATAL_FAILURE(PutQuestion(teacher, "Real", {"x", "y"}, "A"));
    ASSERT_TRUE(WaitUntil([&] { return two.voteAnswer->IsShown(); }));
    EXPECT_EQ(two.voteAnswer->Window()->findChild<QPlainTextEdit*>("contentEdit")->toPlainText(), "Real");
    EXPECT_EQ(two.voteAnswer->TeacherId(), kTeacherId);
    // The forged question came first on the same link and went no further than the rights table.
    EXPECT_EQ(two.quizCommands, 1);
    // At the teacher a student's word is an answer, which a question never reads as.
    EXPECT_EQ(teacher.vote->RowOf(kStudentId)->text(CDlgVote::ColumnStatus), "Answering");
}

} // namespace
