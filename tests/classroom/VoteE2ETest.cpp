// End to end: the teacher's vote window puts a question to the class through the test classroom
// server; two students' clients take it into their answer windows, one answers and one waives, and
// the teacher's window lists both. Each client is the real network object and session handler,
// with the frame's routing of quiz commands over its own dialogs.

#include "tests/classroom/ClassroomFixture.h"
#include "tests/e2e/E2EServerConfig.h"

#include "classroom/DlgAnswerSheet.h"
#include "classroom/DlgVote.h"
#include "classroom/DlgVoteAnswer.h"
#include "classroom/QuizCommandRouter.h"
#include "classroom/VoteCommands.h"
#include "core/Login.h"
#include "core/NetLinkWnd.h"
#include "core/SessionCommands.h"
#include "platform/net/NetEngine.h"
#include "testserver/TestServer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <atomic>
#include <filesystem>

namespace {

using namespace classroomtest;
namespace fs = std::filesystem;

constexpr int kWaitMs = 30000;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class LinkEnv : public INetLinkEnv
{
public:
    explicit LinkEnv(const CClientEnv& env) : m_env(env) {}
    uint32_t OwnUserId() const override { return m_env.m_self.id; }
    bool IsClosing() const override { return false; }
    bool RelayMultiData() const override { return false; }
    uint16_t MulticastPort() const override { return 0; }
    uint32_t PollingLinkMs() const override { return 30000; }
    std::shared_ptr<const CUserList::Roster> Roster() const override { return m_env.m_userList.Snapshot(); }
    uint32_t ServerAddress() const override { return m_env.m_serverAddr.load(); }

private:
    const CClientEnv& m_env;
};

class LoginObserver : public ILoginObserver
{
public:
    void OnLoginProgress(LoginStage) override {}
    void OnLoginResult(LoginResult r) override
    {
        result.store(static_cast<int>(r));
        done.store(true);
    }
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
};

// One client: its session link to the server, its session handler, and its vote and quiz dialogs
// under the frame's routing, sending on its own link.
struct Client
{
    Client(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password)
    {
        fs::create_directories(programDir);
        env = std::make_unique<CClientEnv>(programDir);
        env->ServerListenIP = "127.0.0.1";
        env->ServerListenPort = port;
        env->ReceiveProtocol = 1;
        env->ListenPort = 0;
        env->m_self.loginName = login;
        env->m_self.password = password;
        linkEnv = std::make_unique<LinkEnv>(*env);
        link.SetEnv(linkEnv.get());
        session = std::make_unique<CSessionCommands>(*env);
        session->SetLoginTimeouts(kWaitMs, kWaitMs);
        link.SetSessionHandler(session.get());
        link.Create();
        const SessionSender send = [this](std::span<const uint8_t> bytes) {
            link.m_sessionLink.Send(bytes.data(), static_cast<int>(bytes.size()), 1);
        };
        vote = std::make_unique<CDlgVote>(*env, send);
        voteAnswer = std::make_unique<CDlgVoteAnswer>(*env, send);
        sheet = std::make_unique<CDlgAnswerSheet>(*env, send);
        router = std::make_unique<CQuizCommandRouter>(
            *env, CQuizCommandRouter::Dialogs{vote.get(), voteAnswer.get(), sheet.get(), &frame});
        session->SetQuizCommandSink([this](uint8_t subCode, const uint8_t* data, size_t len) {
            ++quizCommands;
            router->OnQuizCommand(subCode, std::span<const uint8_t>(data, len));
        });
    }

    ~Client()
    {
        if (env->OwnFlags() & UserFlagLoggedIn)
            session->Logout(link);
        session->CancelLogin(link);
        link.SetSessionHandler(nullptr);
        link.m_secondLink.Close();
        link.m_udpCast.Close();
        link.m_sessionLink.Close();
        router.reset();
        vote.reset();
        voteAnswer.reset();
        sheet.reset();
        session.reset();
        env.reset();
    }

    bool LogInAndEnter(size_t rosterSize)
    {
        session->StartLogin(link, &observer);
        if (!WaitUntil([&] { return observer.done.load(); }) || observer.result.load() != LoginResultOk)
            return false;
        session->EnterClassroom(link, 1);
        return WaitUntil(
            [&] { return env->m_classroom.id == 1 && env->m_userList.Snapshot()->Users().size() >= rosterSize; });
    }

    QWidget frame;
    std::unique_ptr<CClientEnv> env;
    std::unique_ptr<LinkEnv> linkEnv;
    CNetLinkWnd link;
    std::unique_ptr<CSessionCommands> session;
    std::unique_ptr<CDlgVote> vote;
    std::unique_ptr<CDlgVoteAnswer> voteAnswer;
    std::unique_ptr<CDlgAnswerSheet> sheet;
    std::unique_ptr<CQuizCommandRouter> router;
    LoginObserver observer;
    int quizCommands = 0; // that the rights table let through
};

class VoteE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net::Startup());
        server = std::make_unique<CTestServer>(E2EServerConfig());
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        boxes->SetDefaultAnswer(IDYES);
    }
    void TearDown() override
    {
        clients.clear();
        Flush();
        server->Stop();
        server.reset();
        net::Cleanup();
    }
    Client& NewClient(const std::string& login, const std::string& password)
    {
        clients.push_back(std::make_unique<Client>(dir.Path() + "/" + login + "/", server->Port(), login, password));
        return *clients.back();
    }

    // The teacher, then the two students, in classroom 1, each roster complete.
    void EnterAll()
    {
        const char* const accounts[][2] = {{"teacher", "t-pass"}, {"student", "s-pass"}, {"student2", "s2-pass"}};
        for (size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(NewClient(accounts[i][0], accounts[i][1]).LogInAndEnter(i + 1)) << accounts[i][0];
        ASSERT_TRUE(WaitUntil([&] { return clients[0]->env->m_userList.Snapshot()->Users().size() == 3; }));
    }

    // The teacher's vote window open on the three members, with a question in it, started.
    static void PutQuestion(Client& teacher, const char* content, const std::vector<QString>& choices,
                            const std::string& correct)
    {
        const uint32_t ids[] = {kTeacherId, kStudentId, kStudent2Id};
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

    TempDir dir;
    std::unique_ptr<CTestServer> server;
    std::vector<std::unique_ptr<Client>> clients;
    CScopedMessageBoxScript boxes;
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
    one.link.m_sessionLink.Send(forged.data(), static_cast<int>(forged.size()), 1);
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
