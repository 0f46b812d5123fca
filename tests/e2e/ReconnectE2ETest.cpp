// End to end: a client whose session link drops or whose server falls silent cleans up, reconnects
// with the connecting dialog and enters its old classroom again by itself; and the logout requests as
// a peer receives them.

#include "tests/e2e/E2EClient.h"
#include "tests/e2e/E2EServerConfig.h"

#include "core/frame/StudentListCtrl.h"
#include "core/session/DlgConnecting.h"
#include "core/session/DlgSelectClass.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::kWaitMs;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;

ServerConfig MakeConfig(uint32_t keepAliveMs)
{
    ServerConfig c = E2EServerConfig();
    c.keepAliveMs = keepAliveMs;
    return c;
}

// The suite's frame: a real student list beside the log.
class ListFrame : public e2e::E2EFrame
{
public:
    void FillUsers() override
    {
        E2EFrame::FillUsers();
        if (list)
            list->FillUsers();
    }
    void AddOrUpdateUser(const UserRecord& u) override
    {
        E2EFrame::AddOrUpdateUser(u);
        if (list)
            list->AddOrUpdateUser(u);
    }
    void RemoveUser(uint32_t id) override
    {
        E2EFrame::RemoveUser(id);
        if (list)
            list->RemoveUser(id);
    }
    void RemoveAllUsers() override
    {
        E2EFrame::RemoveAllUsers();
        if (list)
            list->RemoveAllUsers();
    }
    void RefreshUsers(const std::vector<uint32_t>& ids) override
    {
        E2EFrame::RefreshUsers(ids);
        if (list)
            list->RefreshUserIds(ids);
    }

    std::unique_ptr<CStudentListCtrl> list;
};

// One client in this process, with the frame's one-second link watch and its student list.
struct Client : e2e::BasicClient<ListFrame>
{
    Client(const std::string& programDir, uint16_t port, const std::string& login, const std::string& password,
           uint32_t pollingMs)
        : BasicClient(programDir, port, login, password, pollingMs, true)
    {
        frame.list = std::make_unique<CStudentListCtrl>(*env);
    }

    // What the main frame does on WM_RECONNECT: the connecting dialog, here on this client's link.
    bool Reconnect()
    {
        CDlgConnecting connecting(*env);
        connecting.SetAttemptHandlers([this](ILoginObserver* o) { session->StartLogin(link, o); },
                                      [this] { session->CancelLogin(link); });
        bool accepted = false;
        QObject::connect(&connecting, &QDialog::accepted, [&] { accepted = true; });
        connecting.BeginAttempt();
        return WaitUntil([&] { return accepted; });
    }

    // Every roster member once.
    bool RosterUnique() const
    {
        std::set<uint32_t> ids;
        const int n = env->m_userList.GetCount();
        for (int i = 0; i < n; ++i)
            if (UserPtr u = env->m_userList.GetUserAt(i); !u || !ids.insert(u->id).second)
                return false;
        return true;
    }
};

class ReconnectE2ETest : public e2e::ServerTest
{
protected:
    void TearDown() override
    {
        clients.clear();
        StopServer();
    }

    void StartServer(uint32_t keepAliveMs) { ServerTest::StartServer("orv-reconnect", MakeConfig(keepAliveMs)); }

    // A client started with the classroom on its command line: it logs in and enters by itself.
    Client& EnteredClient(const std::string& login, const std::string& password, uint32_t classroom,
                          uint32_t pollingMs = 30000)
    {
        const std::string dir = scratch->path + "/" + login + std::to_string(clients.size()) + "/";
        clients.push_back(std::make_unique<Client>(dir, server->Port(), login, password, pollingMs));
        Client& c = *clients.back();
        EXPECT_TRUE(c.Enter(classroom));
        return c;
    }

    // The server's count of the user's sessions in the classroom.
    int ServerSeats(uint32_t classroom, uint32_t userId)
    {
        return server->Inspect([&](const CClassroomServer& s) { return s.ClassroomOf(userId) == classroom ? 1 : 0; });
    }

    std::vector<std::unique_ptr<Client>> clients;
};

// After the loss the client is logged out with its links closed and the classroom remembered, and
// the frame was cleaned up and asked to reconnect once.
void ExpectLostState(Client& c)
{
    EXPECT_EQ(c.env->OwnFlags(), 0u);
    EXPECT_EQ(c.env->m_autoReconnect.load(), 1);
    EXPECT_EQ(c.env->m_commandLine, "1");
    EXPECT_EQ(c.env->m_cmdClassroom, 1);
    EXPECT_EQ(c.env->m_classroom.id, kNoClassroomId);
    EXPECT_EQ(c.env->m_userList.GetCount(), 0);
    EXPECT_FALSE(c.link.m_sessionLink.IsConnected());
    EXPECT_FALSE(c.link.m_udpCast.IsOpen());
    EXPECT_TRUE(Has(c.frame.log, "list.removeAll"));
    EXPECT_EQ(Count(c.frame.log, "reconnect"), 1);
}

// The reconnect brings the client back into classroom 1 without a click, once, with one roster row
// per member, and with one run of the classroom dialog timer for the new login.
void ExpectReentered(Client& c, Client& teacher)
{
    ASSERT_TRUE(c.Reconnect());
    ASSERT_TRUE(WaitUntil([&] { return c.InClassroom(1); }));
    EXPECT_EQ(c.frame.selectTimerRuns, 2);
    ASSERT_TRUE(
        WaitUntil([&] { return c.env->m_userList.FindUser(kTeacher) && c.env->m_userList.FindUser(kStudent); }));
    EXPECT_TRUE(c.RosterUnique());
    EXPECT_EQ(c.env->m_userList.GetCount(), 2);
    // The teacher saw the student leave and come back: listed once again.
    ASSERT_TRUE(WaitUntil([&] { return teacher.env->m_userList.FindUser(kStudent) != nullptr; }));
    EXPECT_TRUE(teacher.RosterUnique());
    EXPECT_EQ(teacher.env->m_userList.GetCount(), 2);
    EXPECT_TRUE(InOrder(teacher.frame.log, {"list.remove 201", "list.add 201"}));
    EXPECT_FALSE(c.handler->SelectDialog().IsEntryPending());
}

TEST_F(ReconnectE2ETest, DroppedLinkIsNoticedByTheSecondTimerAndTheClassroomEnteredAgain)
{
    StartServer(30000);
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    Client& student = EnteredClient("student", "s-pass", 1);
    ASSERT_TRUE(WaitUntil([&] { return teacher.env->m_userList.FindUser(kStudent) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return student.env->m_userList.FindUser(kTeacher) != nullptr; }));
    EXPECT_EQ(student.frame.selectTimerRuns, 1);

    ASSERT_TRUE(server->DropUser(kStudent));
    ASSERT_TRUE(WaitUntil([&] { return Has(student.frame.log, "reconnect"); }));
    ExpectLostState(student);
    // The loss was handled once although the timer kept running until it was seen.
    for (int i = 0; i < 3; ++i)
        student.handler->OnSecondTimer();
    EXPECT_EQ(Count(student.frame.log, "reconnect"), 1);

    ExpectReentered(student, teacher);
    EXPECT_EQ(ServerSeats(1, kStudent), 1);
}

TEST_F(ReconnectE2ETest, SilentServerIsDeclaredLostByTheKeepAliveAndTheClassroomEnteredAgain)
{
    // A short keep-alive interval so that four of them pass quickly.
    StartServer(500);
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    Client& student = EnteredClient("student", "s-pass", 1, 500);
    ASSERT_TRUE(WaitUntil([&] { return teacher.env->m_userList.FindUser(kStudent) != nullptr; }));
    ASSERT_EQ(student.env->PollingLink, 500);

    server->SetKeepAliveSilent(true);
    ASSERT_TRUE(WaitUntil([&] { return Has(student.frame.log, "reconnect"); }));
    ExpectLostState(student);

    server->SetKeepAliveSilent(false);
    // The teacher's silence allowance is four of its own 30 s periods; should it have run out, it
    // comes back too.
    if (Has(teacher.frame.log, "reconnect")) {
        ASSERT_TRUE(teacher.Reconnect());
        ASSERT_TRUE(WaitUntil([&] { return teacher.InClassroom(1); }));
    }
    ExpectReentered(student, teacher);
}

// One row of a student list as the user sees it.
struct ListRow
{
    std::optional<uint32_t> id; // none for "All member"
    std::string name;
    int picture = -1;
    uint32_t status = 0;
    bool operator==(const ListRow&) const = default;
};

std::vector<ListRow> Rows(const Client& c)
{
    std::vector<ListRow> rows;
    CStudentListCtrl& list = *c.frame.list;
    for (int r = 0; r < list.Model()->rowCount(); ++r) {
        const QModelIndex i = list.Model()->index(r, 0);
        rows.push_back({list.UserIdOfRow(r), i.data().toString().toStdString(),
                        i.data(CStudentListCtrl::kImageRole).toInt(), i.data(CStudentListCtrl::kStatusRole).toUInt()});
    }
    return rows;
}

std::string Describe(const std::vector<ListRow>& rows)
{
    std::string s;
    for (const ListRow& r : rows)
        s += "[" + (r.id ? std::to_string(*r.id) : std::string("all")) + " " + r.name + " picture " +
             std::to_string(r.picture) + " status " + std::to_string(r.status) + "] ";
    return s;
}

TEST_F(ReconnectE2ETest, AfterBothReconnectTheListsAreThoseOfTheFirstEntry)
{
    StartServer(30000);
    // The student comes first, so the teacher joins a classroom the student is already in.
    Client& student = EnteredClient("student", "s-pass", 1);
    Client& teacher = EnteredClient("teacher", "t-pass", 1);
    // Settled: the teacher has made itself the speaker and both see it.
    auto settled = [&] {
        UserPtr t = student.env->m_userList.FindUser(kTeacher);
        UserPtr own = teacher.env->m_userList.FindUser(kTeacher);
        return t && own && (t->flags & UserFlagSpeaker) && (own->flags & UserFlagSpeaker) &&
               teacher.env->m_userList.FindUser(kStudent) && Rows(student).size() == 3 && Rows(teacher).size() == 3;
    };
    ASSERT_TRUE(WaitUntil(settled));
    const std::vector<ListRow> studentFirst = Rows(student);
    const std::vector<ListRow> teacherFirst = Rows(teacher);
    // The teacher is row 1 with the teacher's picture, above the student.
    ASSERT_EQ(studentFirst[1].id, std::optional<uint32_t>(kTeacher)) << Describe(studentFirst);
    EXPECT_EQ(studentFirst[1].picture, CStudentListCtrl::PictureTeacher);
    EXPECT_EQ(studentFirst[2].id, std::optional<uint32_t>(kStudent));

    // Both sessions drop; the student is back first again.
    ASSERT_TRUE(server->DropUser(kStudent));
    ASSERT_TRUE(server->DropUser(kTeacher));
    ASSERT_TRUE(WaitUntil([&] { return Has(student.frame.log, "reconnect") && Has(teacher.frame.log, "reconnect"); }));
    ExpectLostState(student);
    EXPECT_EQ(student.env->m_teacher.id, 0u) << "the teacher's copy went with the roster";
    EXPECT_TRUE(Rows(student).size() == 1 && !Rows(student)[0].id) << "only \"All member\" is left";
    ASSERT_TRUE(student.Reconnect());
    ASSERT_TRUE(WaitUntil([&] { return student.InClassroom(1); }));
    ASSERT_TRUE(teacher.Reconnect());
    ASSERT_TRUE(WaitUntil([&] { return teacher.InClassroom(1); }));

    EXPECT_TRUE(WaitUntil([&] { return Rows(student) == studentFirst && Rows(teacher) == teacherFirst; }))
        << "student's list " << Describe(Rows(student)) << "first " << Describe(studentFirst) << "\nteacher's list "
        << Describe(Rows(teacher)) << "first " << Describe(teacherFirst);
    UserPtr t = student.env->m_userList.FindUser(kTeacher);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->role, UserRoleTeacher);
    EXPECT_EQ(student.env->m_teacher.id, kTeacher);
}

// ---- Logout requests on the wire ----

// A plain listening socket on loopback that takes one link and reads framed packets (u32 length,
// then the packet) until the other side closes.
class LoopbackPeer
{
public:
    LoopbackPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 1) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_listen >= 0)
            ::close(m_listen);
    }

    uint16_t Port() const { return m_port; }

    bool Accept()
    {
        m_fd = ::accept(m_listen, nullptr, nullptr);
        if (m_fd < 0)
            return false;
        timeval tv{kWaitMs / 1000, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return true;
    }

    // Everything until the link closes, cut into packets; false when it did not close in time.
    bool ReadUntilClosed(std::vector<std::vector<uint8_t>>& packets)
    {
        std::vector<uint8_t> in;
        uint8_t buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n == 0)
                break;
            if (n < 0)
                return false;
            in.insert(in.end(), buf, buf + n);
        }
        size_t at = 0;
        while (in.size() - at >= 4) {
            ByteReader r(in.data() + at, 4);
            const uint32_t len = r.U32();
            if (in.size() - at - 4 < len)
                return false;
            packets.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                 in.begin() + static_cast<std::ptrdiff_t>(at + 4 + len));
            at += 4 + len;
        }
        return at == in.size();
    }

private:
    int m_listen = -1;
    int m_fd = -1;
    uint16_t m_port = 0;
};

TEST(LogoutE2ETest, TeacherSendsClassParametersThenLogoutStudentOnlyLogout)
{
    ASSERT_TRUE(net::Startup());
    const fs::path oldCwd = fs::current_path(); // the environment moves into its program folder
    struct Case
    {
        const char* name;
        uint8_t role;
        bool classParams;
    };
    for (const Case& tc : {Case{"teacher", UserRoleTeacher, true}, Case{"student", UserRoleStudent, false}}) {
        SCOPED_TRACE(tc.name);
        std::string dir = (fs::temp_directory_path() / "orv-logout-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        {
            CClientEnv env(dir + "/");
            env.m_self.id = 0x01020304;
            env.m_self.role = tc.role;
            env.m_classroom.id = 7;
            env.KickoutTime = 12;
            env.SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom);
            CSessionCommands session(env);
            CNetLinkWnd link;

            LoopbackPeer peer;
            ASSERT_NE(peer.Port(), 0);
            ASSERT_NE(link.m_sessionLink.Create([](const uint8_t*, int32_t, CNetSocket*) {}, "127.0.0.1",
                                                net::HostToNet16(peer.Port()), 0, "", 0, "", ""),
                      0);
            ASSERT_TRUE(peer.Accept());

            session.Logout(link);
            EXPECT_EQ(env.OwnFlags(), 0u);
            EXPECT_FALSE(link.m_sessionLink.IsConnected());

            std::vector<std::vector<uint8_t>> packets;
            ASSERT_TRUE(peer.ReadUntilClosed(packets));
            ASSERT_EQ(packets.size(), tc.classParams ? 2u : 1u);
            if (tc.classParams) {
                const std::vector<uint8_t>& p = packets[0];
                ASSERT_EQ(p.size(), 258u);
                ByteReader r(p.data(), p.size());
                EXPECT_EQ(r.U32(), 0x01211B00u);
                EXPECT_EQ(r.U32(), 7u);
                std::vector<uint8_t> expected(kClassParamsWidth, 0);
                env.FormatClassParams(expected.data());
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.begin() + 8));
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 8), 3), "12 "); // kick-out time first
            }
            const std::vector<uint8_t>& last = packets.back();
            ASSERT_EQ(last.size(), 8u);
            ByteReader r(last.data(), last.size());
            EXPECT_EQ(r.U32(), 0x01210200u);
            EXPECT_EQ(r.U32(), 0x01020304u);
        }
        std::error_code ec;
        fs::current_path(oldCwd, ec);
        fs::remove_all(dir, ec);
    }
    net::Cleanup();
}

} // namespace
