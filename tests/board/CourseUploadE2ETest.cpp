// End to end: the course dialog's upload and the course tree's local files go through the real send
// dialog and file distribution to the test classroom server, whose file server then serves them at
// the address the course gets.

#include "board/CourseArchive.h"
#include "board/CourseHost.h"
#include "board/CourseTreeCtrl.h"
#include "board/DlgCourse.h"
#include "classroom/DlgSendFile.h"
#include "classroom/FileDistribution.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/Protocol.h"
#include "core/wire/UserRecord.h"
#include "platform/desktop/MessageBox.h"
#include "tests/common/FrameFixture.h"
#include "tests/classroom/DistributionPeer.h"
#include "tests/testserver/ServerPeer.h"
#include "testserver/TestServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacher = 101;
// The client's course host as far as the file distribution goes; the rest is recorded.
class DistributingHost : public ICourseHost
{
public:
    explicit DistributingHost(CFileDistribution& distribution) : m_distribution(distribution) {}
    bool IsPageViewVisible() override { return true; }
    void ShowCourseware() override {}
    void NavigateCourse(const std::string& address) override { navigated.push_back(address); }
    void PostFind() override {}
    void PlayLesson(const std::string&) override {}
    bool IsSendingFile() override { return m_distribution.IsSendingFile(); }
    bool SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName) override
    {
        return m_distribution.SendCourseFile(kind, path, remoteName);
    }
    void SendSession(const std::vector<uint8_t>&) override {}
    std::string ChooseOpenFile(QWidget*, const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }
    std::string ChooseSaveFile(QWidget*, const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }

    std::vector<std::string> navigated;

private:
    CFileDistribution& m_distribution;
};

class CourseUploadE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!frametest::HaveWidgets())
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = std::filesystem::current_path(); // the environment moves into its program folder
        ServerConfig c;
        c.bindAddress = "127.0.0.1";
        c.port = 0;
        c.fileFolder = Root() + "server-files";
        c.accounts = {{kTeacher, "teacher", "t-pass", "Teacher Li", 1}};
        ServerClassroom room;
        room.id = 1;
        room.name = "Room One";
        room.ownerLogin = "teacher";
        room.ownerId = kTeacher;
        room.capacity = 30;
        c.classrooms = {room};
        m_server = std::make_unique<CTestServer>(c);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
        ASSERT_TRUE(m_peer.Connect(m_server->Port()));
        ASSERT_EQ(m_peer.Login("teacher", "t-pass"), 0);
        ASSERT_TRUE(m_peer.Enter(1));

        m_env = std::make_unique<CClientEnv>(Root());
        m_env->m_self.id = kTeacher;
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_self.loginName = "teacher";
        m_env->m_fileServerUrl = "http://127.0.0.1:" + std::to_string(m_server->HttpPort()) + "/Tempdir/";
        m_env->m_recvDir = Root() + "recv";
        fs::create_directories(m_env->m_recvDir);
        m_env->SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom | UserFlagSpeaker);
        m_sendDialog = std::make_unique<CDlgSendFile>(m_env.get(), &m_link);
        m_sendDialog->SetStartDelayMs(0);
        m_distribution = std::make_unique<CFileDistribution>(m_env.get());
        m_distribution->SetSendDialog(m_sendDialog.get());
        m_host = std::make_unique<DistributingHost>(*m_distribution);
        // The send dialog runs until it closes by itself: the server holds the file or refused it.
        m_script->SetDialogHandler([this](QDialog& dialog) {
            if (&dialog != m_sendDialog.get())
                return m_courseDialog ? m_courseDialog(dialog) : int(QDialog::Accepted);
            m_sendClosed = WaitUntil(
                [&] {
                    PumpTeacher();
                    return !m_sendDialog->HasWindow();
                },
                60000);
            return int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        m_host.reset();
        m_distribution.reset();
        m_sendDialog.reset();
        if (m_server)
            m_server->Stop();
        std::error_code ec;
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd, ec);
    }

    // The teacher's session packets of the family reach the frame's distribution handling.
    void PumpTeacher()
    {
        while (auto packet = m_peer.Receive(0)) {
            const CommandWord word(WordOf(*packet));
            if (word.Class() == kClassSession && word.Command() == 0x16)
                m_distribution->OnFileDistribution(word.SubCode(), std::span<const uint8_t>(*packet).subspan(4));
        }
    }
    std::string Root() const { return m_dir.path().toStdString() + "/"; }
    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = Root() + name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CTestServer> m_server;
    ServerPeer m_peer;
    PeerLink m_link{m_peer};
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CDlgSendFile> m_sendDialog;
    std::unique_ptr<CFileDistribution> m_distribution;
    std::unique_ptr<DistributingHost> m_host;
    CScopedMessageBoxScript m_script;
    std::function<int(QDialog&)> m_courseDialog;
    bool m_sendClosed = false;
};

TEST_F(CourseUploadE2E, AnUploadedPageIsServedAtTheAddressTheCourseGets)
{
    const std::string page = "<html><body>" + std::string(3000, 'p') + "</body></html>";
    const std::string source = Write("Pages/Unit 1.htm", page);
    CCourseArchive archive;
    CDlgCourse dialog(*m_env, *m_host);
    dialog.SetArchive(&archive);
    dialog.SetCourse(source, "Unit one", CourseTypeLocalFile);
    // No further files: the page is packed alone and goes as a course package.
    m_script->QueueAnswer(IDNO);
    dialog.OnUpload();
    EXPECT_TRUE(m_sendClosed);
    ASSERT_EQ(dialog.Type(), uint32_t(CourseTypeWebSite));
    const std::string address = dialog.Source();
    ASSERT_EQ(address.rfind(m_env->m_fileServerUrl + "teacher/", 0), 0u) << address;
    std::string url = address;
    for (size_t at = url.find(' '); at != std::string::npos; at = url.find(' '))
        url.replace(at, 1, "%20");
    EXPECT_EQ(HttpGet(url), page);
    // The package was handed over and is not left behind.
    EXPECT_FALSE(dialog.IsUploadEnabled());
}

TEST_F(CourseUploadE2E, ALocalFileCourseIsDistributedAndBecomesItsCopyOnTheFileServer)
{
    const std::string page = "<html>local</html>";
    const std::string source = Write("lesson.htm", page);
    CCourseTreeCtrl tree(*m_env, nullptr, std::make_unique<DistributingHost>(*m_distribution));
    auto& host = static_cast<DistributingHost&>(tree.Host());
    m_courseDialog = [&](QDialog& d) {
        static_cast<CDlgCourse&>(d).SetCourse(source, "Lesson", CourseTypeLocalFile);
        return int(QDialog::Accepted);
    };
    tree.setCurrentItem(tree.Root());
    const uint32_t id = tree.List().PeekNextId();
    tree.OnCommand(CCourseTreeCtrl::kCmdNewCourse);
    m_courseDialog = nullptr;
    tree.setCurrentItem(tree.ItemOf(id));
    tree.OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    EXPECT_TRUE(m_sendClosed);

    const CourseRecord* record = tree.List().Find(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->courseType, uint32_t(CourseTypeWebSite));
    EXPECT_EQ(record->path, m_env->m_fileServerUrl + "teacher/lesson.htm");
    EXPECT_EQ(host.navigated, std::vector<std::string>{record->path});
    EXPECT_EQ(HttpGet(record->path), page);
}

} // namespace
