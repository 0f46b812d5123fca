// End to end: the test classroom server in process, a teacher's file sender and members' receiving
// side (the frame's distribution handling with its receive dialogs and downloads) over real links.

#include "classroom/DlgRecvFile.h"
#include "classroom/DlgSendFile.h"
#include "classroom/FileDistribution.h"
#include "classroom/FileSender.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/Protocol.h"
#include "platform/archive/ZipArchive.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/MessageBox.h"
#include "tests/classroom/ClassroomFixture.h"
#include "tests/classroom/DistributionPeer.h"
#include "tests/common/ZipFixtures.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacher = 101;
constexpr int kWaitMs = 60000;

bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& pump, int timeoutMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Content(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 8));
    return bytes;
}

// A plain UDP socket on loopback that stands in for the class's multicast group.
class GroupSocket
{
public:
    GroupSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        int size = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~GroupSocket() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }
    std::optional<std::vector<uint8_t>> Receive()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return std::nullopt;
        std::vector<uint8_t> buffer(2048);
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// While it lives no file of this process grows past limit bytes: a write there fails as on a full
// disk (EFBIG, the signal ignored), whoever writes.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit smaller = m_old;
        smaller.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &smaller);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};

// The files below a folder, by their path relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            files.push_back(fs::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

struct RecordedServices : public IReceivedFileServices
{
    void OpenTestPaper(const std::string& path) override { papers.push_back(path); }
    void OpenCoursePackage(const std::string& folder) override { packages.push_back(folder); }
    void DeletePackedCourseCopy(const std::string& name) override { removed.push_back(name); }
    void NavigateCoursePage(const std::string& url) override { pages.push_back(url); }
    std::vector<std::string> papers, packages, removed, pages;
};

// One member's receiving side: its link to the server, its environment and the frame's handling.
struct Member
{
    Member(const fs::path& base, const std::string& login, const std::string& password, uint32_t id, int protocol,
           uint16_t serverPort, const std::string& fileServer)
        : env((base / login).string() + "/")
    {
        fs::create_directories(base / login);
        EXPECT_EQ(peer.Connect(serverPort) ? peer.Login(login, password) : -1, 0);
        EXPECT_TRUE(peer.Enter(1));
        env.m_self.id = id;
        env.m_self.loginName = login;
        env.ReceiveProtocol = protocol;
        env.m_recvDir = (base / login / "Temp").string();
        env.m_fileServerUrl = fileServer;
        UserRecord teacher;
        teacher.id = kTeacher;
        teacher.loginName = "teacher";
        teacher.role = UserRoleTeacher;
        env.m_userList.AddUser(teacher);
        UserRecord student;
        student.id = 202;
        student.loginName = "student2";
        student.role = UserRoleStudent;
        env.m_userList.AddUser(student);
        distribution = std::make_unique<CFileDistribution>(&env);
        auto s = std::make_unique<RecordedServices>();
        services = s.get();
        distribution->SetServices(std::move(s));
        auto o = std::make_unique<RecordedOpener>();
        opener = o.get();
        distribution->SetOpener(std::move(o));
        distribution->SetServerSink([this](std::vector<uint8_t> p) { peer.Send(p); });
    }

    // Hands every packet that arrived to the frame's handling as the session handler would.
    void Pump()
    {
        while (auto packet = peer.Receive(0)) {
            const CommandWord word(WordOf(*packet));
            if (word.Class() == kClassSession && word.Command() == 0x16) {
                distribution->OnFileDistribution(word.SubCode(), std::span<const uint8_t>(*packet).subspan(4));
            } else if ((word.Class() == kClassToGroup || word.Class() == kClassToUser) && packet->size() >= 20) {
                const CommandWord inner(U32At(*packet, 12));
                if (inner.Class() == kClassSession && inner.Command() == 0x16)
                    distribution->OnFileDistribution(inner.SubCode(), std::span<const uint8_t>(*packet).subspan(16));
            }
        }
    }

    ServerPeer peer;
    CClientEnv env;
    std::unique_ptr<CFileDistribution> distribution;
    RecordedServices* services = nullptr;
    RecordedOpener* opener = nullptr;
};

class FileDistributionE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_base = fs::temp_directory_path() /
                 ("filedist-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                  std::to_string(::getpid()));
        fs::remove_all(m_base);
        fs::create_directories(m_base);
        ServerConfig c;
        c.bindAddress = "127.0.0.1";
        c.port = 0;
        c.fileFolder = (m_base / "server-files").string();
        c.accounts = {{kTeacher, "teacher", "t-pass", "Teacher Li", 1},
                      {201, "student", "s-pass", "Student One", 2},
                      {202, "student2", "s2-pass", "Student Two", 2},
                      {203, "student3", "s3-pass", "Student Three", 2}};
        ServerClassroom room;
        room.id = 1;
        room.name = "Room One";
        room.ownerLogin = "teacher";
        room.ownerId = kTeacher;
        room.capacity = 30;
        // The group is a loopback socket here: nothing leaves the machine.
        room.groupAddress = htonl(INADDR_LOOPBACK);
        room.groupPort = m_group.Port();
        c.classrooms = {room};
        m_server = std::make_unique<CTestServer>(c);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
        m_fileServer = "http://127.0.0.1:" + std::to_string(m_server->HttpPort()) + "/Tempdir/";
        ASSERT_TRUE(m_teacher.Connect(m_server->Port()));
        ASSERT_EQ(m_teacher.Login("teacher", "t-pass"), 0);
        ASSERT_TRUE(m_teacher.Enter(1));
        m_sender = NewSender();
        SetMessageBoxScript(&m_script);
    }
    void TearDown() override
    {
        SetMessageBoxScript(nullptr);
        m_sender.reset();
        m_server->Stop();
        fs::remove_all(m_base);
    }

    // Teacher side: replies go to the sender, the end of the upload is announced as the dialog does.
    void PumpTeacher()
    {
        while (auto packet = m_teacher.Receive(0)) {
            const CommandWord word(WordOf(*packet));
            if (word.Class() == kClassSession && word.Command() == 0x16) {
                const auto action =
                    m_sender->OnServerReply(word.SubCode(), std::span<const uint8_t>(*packet).subspan(4));
                if (action == CFileSender::ReplyAction::StartUpload)
                    m_sender->StartUpload();
                else if (action == CFileSender::ReplyAction::Refused)
                    m_refused = true;
            }
        }
        std::vector<int> codes;
        {
            std::lock_guard lock(m_codesMutex);
            codes = std::exchange(m_codes, {});
        }
        for (int code : codes)
            if (code == CFileSender::kProgressEnd)
                m_sender->OnUploadEnd();
    }
    // Multicast blocks, with the given ones lost.
    void PumpGroup(Member& member, const std::function<bool(uint32_t)>& lost)
    {
        while (auto datagram = m_group.Receive()) {
            const CommandWord word(WordOf(*datagram));
            if (word.Command() != 0x16 || word.SubCode() != DistributionBlock || datagram->size() < 16)
                continue;
            if (lost(U32At(*datagram, 8) / kFileBlockBytes))
                continue;
            member.distribution->OnFileDistribution(DistributionBlock, std::span<const uint8_t>(*datagram).subspan(4));
        }
    }
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const fs::path path = m_base / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path m_base;
    GroupSocket m_group;
    std::unique_ptr<CTestServer> m_server;
    std::string m_fileServer;
    ServerPeer m_teacher;
    PeerLink m_link{m_teacher};
    std::unique_ptr<CFileSender> m_sender;
    // The sender's thread reports its progress codes here.
    std::unique_ptr<CFileSender> NewSender()
    {
        return std::make_unique<CFileSender>(m_link, [this](int code, int) {
            std::lock_guard lock(m_codesMutex);
            m_codes.push_back(code);
        });
    }

    std::mutex m_codesMutex;
    std::vector<int> m_codes; // guarded by m_codesMutex
    bool m_refused = false;
    CMessageBoxScript m_script;
};

TEST_F(FileDistributionE2E, MulticastReceiverRecoversLostBlocksAndUrlReceiverFetches)
{
    Member multicast(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
    Member byUrl(m_base, "student2", "s2-pass", 202, 1, m_server->Port(), m_fileServer);
    // 700 blocks and a short last one: every block after the tenth is lost, more than one request
    // may carry.
    const std::string content = Content(700 * 800 + 123);
    m_sender->SetSettings({kTeacher, "teacher", true, 0});
    ASSERT_EQ(m_sender->Offer(WriteFile("notes.txt", content), 4711), CFileSender::OfferResult::Offered);
    // The members' questions come in no fixed order (the multicast member may be done before the
    // URL member is asked to download): the first two get Yes, the rest No. So the URL member
    // always downloads, and each member then opens the file or its receive folder.
    m_script.QueueAnswer(IDYES);
    m_script.QueueAnswer(IDYES);
    m_script.SetDefaultAnswer(IDNO);
    const fs::path expected = "teacher/4711notes.txt";
    auto pump = [&] {
        PumpTeacher();
        PumpGroup(multicast, [](uint32_t block) { return block >= 10; });
        multicast.Pump();
        byUrl.Pump();
    };
    const auto opened = [](const Member& m) { return !m.opener->folders.empty() || !m.opener->files.empty(); };
    ASSERT_TRUE(WaitUntil([&] { return opened(multicast) && opened(byUrl); }, pump)) << [&] {
        std::string boxes;
        for (const MessageBoxRecord& r : m_script.Records())
            boxes += r.text + " -> " + std::to_string(r.answer) + "\n";
        return boxes;
    }();
    EXPECT_EQ(ReadFile(fs::path(multicast.env.m_recvDir) / expected), content);
    EXPECT_EQ(ReadFile(fs::path(byUrl.env.m_recvDir) / expected), content);
    EXPECT_EQ(multicast.distribution->ReceiveDialogCount(), 0u);
    EXPECT_GE(m_server->Inspect([](const CClassroomServer& s) { return s.FileRelay().MissingBlocksAnswered(); }), 690u);
    // The URL member was asked with the file's name and size.
    bool asked = false;
    for (const MessageBoxRecord& r : m_script.Records())
        asked = asked || r.text.find("teacher\\4711notes.txt,size 560123 byte") != std::string::npos;
    EXPECT_TRUE(asked);
}

TEST_F(FileDistributionE2E, ACoursePackageFetchedByUrlIsUnpackedIntoItsFolder)
{
    Member member(m_base, "student", "s-pass", 201, 1, m_server->Port(), m_fileServer);
    WriteFile("page.htm", "<html>unit one</html>");
    const std::string package = (m_base / "unit1.vmz").string();
    {
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(package, CZipArchive::CreateNew));
        ASSERT_TRUE(zip.AddNewFile((m_base / "page.htm").string(), "pages/page.htm"));
        ASSERT_TRUE(zip.Close());
    }
    // A course package has no completion notice: the test completes it as the course upload does.
    m_sender->SetSettings({kTeacher, "teacher", false, 0});
    m_sender->SetKind(DistributionTestPaper);
    ASSERT_EQ(m_sender->Offer(package, 1), CFileSender::OfferResult::Offered);
    ASSERT_TRUE(WaitUntil([&] { return !member.services->papers.empty(); },
                          [&] {
                              PumpTeacher();
                              member.Pump();
                          }));
    const fs::path received = fs::path(member.env.m_recvDir) / "teacher" / "unit1.vmz";
    EXPECT_EQ(member.services->papers.front(), received.string());

    // The same bytes as a course package: the relayed completion comes from the server's copy.
    m_sender = NewSender();
    m_sender->SetSettings({kTeacher, "teacher", false, 0});
    m_sender->SetKind(DistributionCoursePackage);
    fs::remove(received);
    fs::create_directories(m_base / "again");
    fs::copy_file(package, m_base / "again" / "unit2.vmz");
    ASSERT_EQ(m_sender->Offer((m_base / "again" / "unit2.vmz").string(), 1), CFileSender::OfferResult::Offered);
    ASSERT_TRUE(WaitUntil([&] { return m_sender->IsDone(); },
                          [&] {
                              PumpTeacher();
                              member.Pump();
                          }));
    // Course packages are announced complete by the course upload itself.
    ByteWriter w;
    CommandHeader::ToGroup(kGroupWholeClass, kTeacher, CommandWord(kCmdFileComplete)).Write(w);
    FileNotice{m_sender->FileId(), m_sender->RemoteName(), m_sender->FileSize(), DistributionCoursePackage}.Write(w);
    m_teacher.Send(w.Take());
    ASSERT_TRUE(WaitUntil([&] { return !member.services->packages.empty(); }, [&] { member.Pump(); }));
    const fs::path folder = fs::path(member.env.m_recvDir) / "teacher" / "unit2";
    EXPECT_EQ(member.services->packages.front(), folder.string());
    EXPECT_EQ(ReadFile(folder / "pages" / "page.htm"), "<html>unit one</html>");
    EXPECT_FALSE(fs::exists(fs::path(member.env.m_recvDir) / "teacher" / "unit2.vmz"));
}

TEST_F(FileDistributionE2E, OnlyTheDistributorIsHeard)
{
    Member member(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
    ServerPeer other;
    ASSERT_TRUE(other.Connect(m_server->Port()));
    ASSERT_EQ(other.Login("student2", "s2-pass"), 0);
    ASSERT_TRUE(other.Enter(1));
    // A student's offer is refused by the server.
    PeerLink otherLink(other);
    CFileSender forger(otherLink, [](int, int) {});
    forger.SetSettings({202, "student2", true, 0});
    ASSERT_EQ(forger.Offer(WriteFile("x.txt", "xx"), 1), CFileSender::OfferResult::Offered);
    auto reply = other.WaitFor(0x01211600);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[4], OfferRefused);
    // A student's announce and completion to the class change nothing at the others.
    for (uint32_t word : {kCmdFileAnnounce, kCmdFileComplete}) {
        ByteWriter w;
        CommandHeader::ToGroup(kGroupWholeClass, 202, CommandWord(word)).Write(w);
        FileNotice{77, "student2\\evil.txt", 10, 0}.Write(w);
        other.Send(w.Take());
    }
    ByteWriter removed;
    CommandHeader::ToGroup(kGroupWholeClass, 202, CommandWord(0x01311607)).Write(removed);
    removed.U16(1).U16(5).Bytes("unit1", 5);
    other.Send(removed.Take());
    other.Sync();
    const auto settle = [&] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500) {
            member.Pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    settle();
    EXPECT_EQ(member.distribution->ReceiveDialogCount(), 0u);
    EXPECT_EQ(member.distribution->DownloadsRunning(), 0u);
    EXPECT_TRUE(member.services->removed.empty());
    EXPECT_TRUE(m_script.Records().empty());
    EXPECT_FALSE(fs::exists(fs::path(member.env.m_recvDir) / "student2"));
}

// The teacher's side as the course features use it: the frame's distribution with its send dialog,
// fed the teacher's session packets.
struct Speaker
{
    Speaker(const fs::path& base, ServerPeer& peer, IFileSendLink& link)
        : env((base / "teacher").string() + "/"), peer(peer)
    {
        fs::create_directories(base / "teacher");
        env.m_self.id = kTeacher;
        env.m_self.loginName = "teacher";
        env.SetOwnFlags(UserFlagSpeaker);
        env.DistributeByMulti = 1;
        env.FileSendSpeed = 0;
        dialog = std::make_unique<CDlgSendFile>(&env, &link);
        dialog->SetStartDelayMs(0);
        distribution = std::make_unique<CFileDistribution>(&env);
        distribution->SetSendDialog(dialog.get());
    }
    void Pump()
    {
        while (auto packet = peer.Receive(0)) {
            const CommandWord word(WordOf(*packet));
            if (word.Class() == kClassSession && word.Command() == 0x16)
                distribution->OnFileDistribution(word.SubCode(), std::span<const uint8_t>(*packet).subspan(4));
        }
    }

    CClientEnv env;
    ServerPeer& peer;
    std::unique_ptr<CDlgSendFile> dialog;
    std::unique_ptr<CFileDistribution> distribution;
};

TEST_F(FileDistributionE2E, AnUploadedCoursePackageIsServedAsItsPagesAndUnpackedAtTheClass)
{
    Speaker speaker(m_base, m_teacher, m_link);
    Member multicast(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
    // A package as the course upload packs it: the page under its own name, several blocks long.
    const std::string page = "<html>" + std::string(2000, 'x') + "</html>";
    WriteFile("page.htm", page);
    fs::create_directories(m_base / "upload");
    const std::string package = (m_base / "upload" / "4711.vmz").string();
    {
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(package, CZipArchive::CreateNew));
        ASSERT_TRUE(zip.AddNewFile((m_base / "page.htm").string(), "page.htm"));
        ASSERT_TRUE(zip.Close());
    }
    // The modal send dialog runs until the server holds the file.
    bool closedByItself = false;
    m_script.SetDialogHandler([&](QDialog&) {
        closedByItself = WaitUntil([&] { return !speaker.dialog->HasWindow(); },
                                   [&] {
                                       speaker.Pump();
                                       PumpGroup(multicast, [](uint32_t) { return false; });
                                       multicast.Pump();
                                   });
        return QDialog::Rejected;
    });
    std::string remoteName;
    ASSERT_TRUE(speaker.distribution->SendCourseFile(DistributionCoursePackage, package, remoteName));
    EXPECT_TRUE(closedByItself);
    EXPECT_EQ(remoteName, "teacher\\4711.vmz");
    // The address the course dialog makes of it serves the page.
    EXPECT_EQ(HttpGet(m_fileServer + "teacher/4711/page.htm"), page);
    // A multicast member unpacked its own copy, where the course page view finds it.
    ASSERT_TRUE(WaitUntil([&] { return !multicast.services->packages.empty(); },
                          [&] {
                              PumpGroup(multicast, [](uint32_t) { return false; });
                              multicast.Pump();
                          }));
    const fs::path folder = fs::path(multicast.env.m_recvDir) / "teacher" / "4711";
    EXPECT_EQ(multicast.services->packages.front(), folder.string());
    EXPECT_EQ(ReadFile(folder / "page.htm"), page);

    // The teacher deletes the course: its address reaches the member's course side; a path with a
    // parent step does not.
    ByteWriter removed;
    CommandHeader::ToGroup(kGroupWholeClass, kTeacher, CommandWord(0x01311607)).Write(removed);
    const std::string address = m_fileServer + "teacher/4711/page.htm";
    const std::string hostile = "http://x/Tempdir/../../etc/passwd";
    removed.U16(2).U16(static_cast<uint16_t>(address.size())).Bytes(address.data(), address.size());
    removed.U16(static_cast<uint16_t>(hostile.size())).Bytes(hostile.data(), hostile.size());
    m_teacher.Send(removed.Take());
    ASSERT_TRUE(WaitUntil([&] { return !multicast.services->removed.empty(); }, [&] { multicast.Pump(); }));
    EXPECT_EQ(multicast.services->removed, (std::vector<std::string>{address}));
}

TEST_F(FileDistributionE2E, ACourseSendCountsOnlyWhenTheServerHoldsTheFile)
{
    Speaker speaker(m_base, m_teacher, m_link);
    Member byUrl(m_base, "student2", "s2-pass", 202, 1, m_server->Port(), m_fileServer);
    m_script.SetDialogHandler([&](QDialog&) {
        WaitUntil([&] { return !speaker.dialog->HasWindow(); },
                  [&] {
                      speaker.Pump();
                      byUrl.Pump();
                  });
        return QDialog::Rejected;
    });
    const std::string page = Content(1601);
    std::string remoteName;
    ASSERT_TRUE(
        speaker.distribution->SendCourseFile(DistributionCoursePage, WriteFile("lesson.htm", page), remoteName));
    // In multicast mode a course page's name carries the tick count before the file's name.
    ASSERT_EQ(remoteName.rfind("teacher\\", 0), 0u);
    ASSERT_TRUE(remoteName.ends_with("lesson.htm"));
    std::string path = remoteName;
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(HttpGet(m_fileServer + path), page);
    // A member fetching by address is shown the page.
    ASSERT_TRUE(WaitUntil([&] { return !byUrl.services->pages.empty(); }, [&] { byUrl.Pump(); }));
    EXPECT_EQ(byUrl.services->pages.front(), m_fileServer + path);

    // After that success, sends that never reach the server are failures, whatever the last one was.
    struct Case
    {
        const char* what;
        std::string path;
        uint32_t flags;
        const char* message;
    };
    const Case cases[] = {
        {"missing file", (m_base / "gone.htm").string(), UserFlagSpeaker, "Can not open the file!"},
        {"empty file", WriteFile("empty.htm", ""), UserFlagSpeaker, "You can not send an empty file!"},
        {"not the speaker", WriteFile("other.htm", "x"), 0, "You aren't the speaker!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_script.Clear();
        speaker.env.SetOwnFlags(c.flags);
        std::string name = "unchanged";
        EXPECT_FALSE(speaker.distribution->SendCourseFile(DistributionCoursePage, c.path, name));
        EXPECT_EQ(name, "unchanged");
        bool told = false;
        for (const MessageBoxRecord& r : m_script.Records())
            told = told || r.text == c.message;
        EXPECT_TRUE(told);
    }

    // While the plain send dialog is shown, a course file is not sent.
    speaker.env.SetOwnFlags(UserFlagSpeaker);
    speaker.distribution->OnSendFile();
    ASSERT_TRUE(speaker.distribution->IsSendingFile());
    m_script.Clear();
    std::string name;
    EXPECT_FALSE(speaker.distribution->SendCourseFile(DistributionCoursePage, WriteFile("more.htm", "x"), name));
    EXPECT_TRUE(m_script.Records().empty());
    // A hidden dialog is no send in progress: the next course send goes ahead.
    speaker.dialog->hide();
    EXPECT_FALSE(speaker.distribution->IsSendingFile());
    EXPECT_TRUE(speaker.distribution->SendCourseFile(DistributionCoursePage, WriteFile("more.htm", "x"), name));
}

TEST_F(FileDistributionE2E, ATeacherSendsOneFileAfterAnotherFromTheSendWindow)
{
    Speaker speaker(m_base, m_teacher, m_link);
    Member multicast(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
    // The member answers No to opening each file: its receive folder opens.
    m_script.SetDefaultAnswer(IDNO);
    const std::string contents[] = {Content(2400), Content(3333)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        speaker.distribution->OnSendFile();
        ASSERT_TRUE(speaker.distribution->IsSendingFile());
        speaker.dialog->SetPathText(WriteFile("sheet" + std::to_string(i) + ".txt", contents[i]));
        speaker.dialog->OnOK();
        EXPECT_EQ(speaker.dialog->windowTitle().toStdString(), "Sending file......");
        ASSERT_TRUE(
            WaitUntil([&] { return multicast.opener->folders.size() == size_t(i + 1) && !speaker.dialog->HasWindow(); },
                      [&] {
                          speaker.Pump();
                          PumpGroup(multicast, [](uint32_t) { return false; });
                          multicast.Pump();
                      }));
        const fs::path folder = fs::path(multicast.env.m_recvDir) / "teacher";
        bool found = false;
        for (const auto& entry : fs::directory_iterator(folder))
            found = found || (entry.path().string().ends_with("sheet" + std::to_string(i) + ".txt") &&
                              ReadFile(entry.path()) == contents[i]);
        EXPECT_TRUE(found);
    }
}

TEST_F(FileDistributionE2E, AFetchThatFailsLeavesAFileOfThatNameAsItWas)
{
    Member member(m_base, "student", "s-pass", 201, 1, m_server->Port(), m_fileServer);
    const fs::path mine = fs::path(member.env.m_recvDir) / "teacher" / "notes.txt";
    fs::create_directories(mine.parent_path());
    std::ofstream(mine, std::ios::binary) << "the student's own notes";
    // The teacher completes a file the server does not have: the member says Yes to fetching it.
    m_script.QueueAnswer(IDYES);
    ByteWriter w;
    CommandHeader::ToGroup(kGroupWholeClass, kTeacher, CommandWord(kCmdFileComplete)).Write(w);
    FileNotice{0, "teacher\\notes.txt", 5000, DistributionPlainFile}.Write(w);
    m_teacher.Send(w.Take());
    ASSERT_TRUE(WaitUntil([&] { return m_script.Count() == 2; }, [&] { member.Pump(); }));
    EXPECT_NE(m_script.Last().text.find("could not be fetched"), std::string::npos) << m_script.Last().text;
    EXPECT_EQ(member.distribution->DownloadsRunning(), 0u);
    EXPECT_EQ(ReadFile(mine), "the student's own notes");
    EXPECT_EQ(FilesBelow(member.env.m_recvDir), (std::vector<std::string>{"teacher/notes.txt"}));

    // A fetch that succeeds replaces it.
    m_script.Clear();
    m_script.QueueAnswer(IDYES);
    m_script.QueueAnswer(IDNO);
    const std::string content = Content(5000);
    m_sender->SetSettings({kTeacher, "teacher", false, 0});
    ASSERT_EQ(m_sender->Offer(WriteFile("notes.txt", content), 1), CFileSender::OfferResult::Offered);
    ASSERT_TRUE(WaitUntil([&] { return !member.opener->folders.empty(); },
                          [&] {
                              PumpTeacher();
                              member.Pump();
                          }));
    EXPECT_EQ(ReadFile(mine), content);
    EXPECT_EQ(FilesBelow(member.env.m_recvDir), (std::vector<std::string>{"teacher/notes.txt"}));
}

TEST_F(FileDistributionE2E, AReceiveIntoAFullDiskStopsRemovesWhatItWroteAndSaysWhy)
{
    // Large enough for every small file of the process, too small for the distributed one.
    constexpr rlim_t kRoom = 256 * 1024;
    const std::string content = Content(600 * 1024);
    const auto told = [&](const Member& member) {
        for (const MessageBoxRecord& r : m_script.Records())
            if (r.text.find("could not be received") != std::string::npos &&
                r.text.find(member.env.m_recvDir) != std::string::npos &&
                r.text.find("File too large") != std::string::npos)
                return true;
        return false;
    };

    // Blocks by multicast: the receive stops at the first block that cannot be written.
    {
        SCOPED_TRACE("multicast");
        Member multicast(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
        m_sender->SetSettings({kTeacher, "teacher", true, 0});
        ASSERT_EQ(m_sender->Offer(WriteFile("big.bin", content), 7), CFileSender::OfferResult::Offered);
        // The server in this process keeps the upload on disk: the limit comes once it has the whole
        // file, while the group's blocks still wait in their socket for the member.
        ASSERT_TRUE(WaitUntil([&] { return m_sender->IsDone(); }, [&] { PumpTeacher(); }));
        PumpTeacher();
        ScopedFileSizeLimit full(kRoom);
        ASSERT_TRUE(WaitUntil([&] { return told(multicast); },
                              [&] {
                                  PumpTeacher();
                                  PumpGroup(multicast, [](uint32_t) { return false; });
                                  multicast.Pump();
                              }));
        EXPECT_EQ(multicast.distribution->ReceiveDialogCount(), 0u);
        EXPECT_TRUE(FilesBelow(multicast.env.m_recvDir).empty());
        // What still comes of the file (its blocks, its completion) starts nothing new.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) {
            PumpTeacher();
            PumpGroup(multicast, [](uint32_t) { return false; });
            multicast.Pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_EQ(multicast.distribution->ReceiveDialogCount(), 0u);
        EXPECT_EQ(multicast.distribution->DownloadsRunning(), 0u);
        EXPECT_TRUE(FilesBelow(multicast.env.m_recvDir).empty());
    }

    // The default download: the member fetches the stored file.
    {
        SCOPED_TRACE("download");
        m_script.Clear();
        Member byUrl(m_base, "student2", "s2-pass", 202, 1, m_server->Port(), m_fileServer);
        m_sender = NewSender();
        m_sender->SetSettings({kTeacher, "teacher", false, 0});
        ASSERT_EQ(m_sender->Offer(WriteFile("big2.bin", content), 1), CFileSender::OfferResult::Offered);
        ASSERT_TRUE(WaitUntil([&] { return m_sender->IsDone(); }, [&] { PumpTeacher(); }));
        PumpTeacher();
        m_script.QueueAnswer(IDYES);
        ScopedFileSizeLimit full(kRoom);
        ASSERT_TRUE(WaitUntil([&] { return told(byUrl); }, [&] { byUrl.Pump(); }));
        EXPECT_EQ(byUrl.distribution->DownloadsRunning(), 0u);
        EXPECT_TRUE(FilesBelow(byUrl.env.m_recvDir).empty());
    }
}

TEST_F(FileDistributionE2E, ACoursePackageIsUnpackedOffTheWindowsThreadUnderItsReceiveWindow)
{
    Member member(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
    // The unpack waits until the test lets it go: meanwhile the window thread runs on.
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    bool begun = false;
    member.distribution->SetUnpackFunction([&](const std::string& path, std::string* folder) {
        std::unique_lock lock(mutex);
        begun = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        *folder = path.substr(0, path.size() - 4);
        return true;
    });
    auto dialog = std::make_unique<CDlgRecvFile>(
        member.env.m_recvDir, [](std::vector<uint8_t>) {}, nullptr);
    QPointer<CDlgRecvFile> window = dialog.get();
    const std::string package = member.env.m_recvDir + "/teacher/unit1.vmz";
    member.distribution->OpenReceivedFile(package, DistributionCoursePackage, std::move(dialog));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return begun; }));
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(member.distribution->UnpacksRunning(), 1u);
    ASSERT_EQ(member.distribution->UnpackingDialog(), window.data());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Unpacking file......");
    EXPECT_TRUE(member.services->packages.empty());
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }, [] {}));
    EXPECT_EQ(member.distribution->UnpacksRunning(), 0u);
    EXPECT_EQ(member.services->packages, (std::vector<std::string>{member.env.m_recvDir + "/teacher/unit1"}));
}

TEST_F(FileDistributionE2E, ARefusedCoursePackageLeavesNothingShownOrUnpacked)
{
    Member member(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
    const fs::path folder = fs::path(member.env.m_recvDir) / "teacher";
    fs::create_directories(folder);
    const fs::path package = folder / "unit1.vmz";
    const std::vector<uint8_t> page = zipfixture::Text("<html>page</html>");
    ASSERT_TRUE(zipfixture::Write(package, {{"page.htm", page}, {"../escape.htm", page}}));
    auto dialog = std::make_unique<CDlgRecvFile>(
        member.env.m_recvDir, [](std::vector<uint8_t>) {}, nullptr);
    QPointer<CDlgRecvFile> window = dialog.get();
    member.distribution->OpenReceivedFile(package.string(), DistributionCoursePackage, std::move(dialog));
    ASSERT_TRUE(WaitUntil([&] { return member.distribution->UnpacksRunning() == 0 && window.isNull(); }, [] {}));
    EXPECT_TRUE(member.services->packages.empty());
    EXPECT_TRUE(m_script.Records().empty());
    EXPECT_FALSE(fs::exists(folder / "unit1"));
    EXPECT_FALSE(fs::exists(fs::path(member.env.m_recvDir) / "escape.htm"));
}

TEST_F(FileDistributionE2E, AReceivedFileNoProgramOpensIsShownByTheClientOrItsPlaceIsTold)
{
    Member member(m_base, "student", "s-pass", 201, 2, m_server->Port(), m_fileServer);
    member.distribution->SetOpener(nullptr); // the client's own
    classroomtest::ScopedNoProgramOpens noProgram(m_base);
    classroomtest::RecordingFileViewer* viewer = noProgram.Viewer();
    const std::string folder = member.env.m_recvDir + "/teacher";
    fs::create_directories(folder);

    struct Case
    {
        const char* file;
        int answer;       // to "Open it?"
        const char* told; // the message, or none when the client shows the file
        std::string where;
    };
    const Case cases[] = {
        {"page.htm", IDYES, nullptr, folder + "/page.htm"},
        {"paper.odt", IDYES, "opens the file", folder + "/paper.odt"},
        {"notes.txt", IDNO, "receive folder", member.env.m_recvDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_script.Clear();
        viewer->shown.clear();
        const std::string path = folder + "/" + c.file;
        std::ofstream(path) << "content";
        m_script.QueueAnswer(c.answer);
        member.distribution->OpenReceivedFile(path, DistributionPlainFile);
        if (!c.told) {
            ASSERT_TRUE(WaitUntil([&] { return !viewer->shown.empty(); }, [] {}));
            EXPECT_EQ(viewer->shown.front(), path);
            EXPECT_NE(viewer->notes.front().find(c.where), std::string::npos);
            EXPECT_EQ(m_script.Count(), 1u);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return m_script.Count() == 2; }, [] {}));
            EXPECT_NE(m_script.Last().text.find(c.told), std::string::npos) << m_script.Last().text;
            EXPECT_NE(m_script.Last().text.find(c.where), std::string::npos) << m_script.Last().text;
            EXPECT_TRUE(viewer->shown.empty());
        }
    }
}

} // namespace
