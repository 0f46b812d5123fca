// A distributor that floods a member with files: what the member keeps of them (receive windows,
// questions, notices) stays within a few files of that distributor's, the boxes come one at a time
// with a real event loop of their own, and the teacher's files go on being received meanwhile.

#include "classroom/DlgRecvFile.h"
#include "classroom/FileDistribution.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/DistributionPackets.h"
#include "core/wire/UserRecord.h"
#include "platform/desktop/MessageBox.h"
#include "tests/common/LogCatcher.h"
#include "tests/framework/TempDir.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTeacher = 100;
constexpr uint32_t kStudent = 201;
constexpr uint32_t kSpeaker = 202;
constexpr size_t kBound = CFileDistribution::kMaxFilesInFlight;
constexpr size_t kQuestions = CFileDistribution::kMaxQuestions;

struct CountingOpener : public IFileOpener
{
    bool OpenFile(const std::string&) override { return ++opened, true; }
    bool OpenFolder(const std::string&) override { return ++opened, true; }
    bool OpenUrl(const std::string&) override { return true; }
    int opened = 0;
};

struct RecordedPages : public IReceivedFileServices
{
    void OpenTestPaper(const std::string&) override {}
    void OpenCoursePackage(const std::string&) override {}
    void DeletePackedCourseCopy(const std::string&) override {}
    void NavigateCoursePage(const std::string& url) override { pages.push_back(url); }
    std::vector<std::string> pages;
};

// Answers the real boxes the distribution shows, No to a question, each a little after it opens.
// While the first box is shown, what the test does runs: from an event of its own, so that boxes
// it opens meanwhile are answered too.
class CBoxAnswerer : public QObject
{
public:
    explicit CBoxAnswerer(std::function<void()> whileFirstIsShown) : m_whileShown(std::move(whileFirstIsShown))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Look(); });
        m_timer.start(5);
    }
    int shown = 0;      // boxes answered
    int mostAtOnce = 0; // boxes shown at one time, at most

private:
    void Look()
    {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            open += qobject_cast<QMessageBox*>(w) && w->isVisible() ? 1 : 0;
        mostAtOnce = std::max(mostAtOnce, open);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (m_whileShown) {
            m_first = box;
            QTimer::singleShot(0, this, [this] {
                std::exchange(m_whileShown, {})();
                m_done = true;
            });
            return;
        }
        if (box == m_first && !m_done)
            return;
        ++shown;
        QAbstractButton* answer = box->button(QMessageBox::No);
        (answer ? answer : box->button(QMessageBox::Ok))->click();
    }

    std::function<void()> m_whileShown;
    QPointer<QMessageBox> m_first;
    bool m_done = false;
    QTimer m_timer;
};

class FileDistributionFlood : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env = std::make_unique<CClientEnv>(m_dir.Path() + "/");
        m_env->m_self.id = kStudent;
        m_env->m_self.role = UserRoleStudent;
        m_env->ReceiveProtocol = 2;
        m_env->m_recvDir = m_dir.Path() + "/recv";
        m_env->m_fileServerUrl = "http://127.0.0.1:9/files/";
        UserRecord teacher;
        teacher.id = kTeacher;
        teacher.role = UserRoleTeacher;
        UserRecord speaker;
        speaker.id = kSpeaker;
        speaker.role = UserRoleStudent;
        speaker.flags = UserFlagSpeaker;
        m_env->m_userList.AddUser(teacher);
        m_env->m_userList.AddUser(speaker);
        m_distribution = std::make_unique<CFileDistribution>(m_env.get());
        auto opener = std::make_unique<CountingOpener>();
        m_opener = opener.get();
        m_distribution->SetOpener(std::move(opener));
        auto pages = std::make_unique<RecordedPages>();
        m_pages = pages.get();
        m_distribution->SetServices(std::move(pages));
    }
    void TearDown() override
    {
        m_distribution.reset();
        m_env.reset();
        std::error_code ec;
        std::filesystem::current_path(m_oldCwd, ec);
    }

public:
    void Send(uint8_t subCode, uint32_t sender, const FileNotice& notice)
    {
        ByteWriter w;
        w.U32(sender);
        notice.Write(w);
        m_distribution->OnFileDistribution(subCode, w.Take());
    }
    void Block(uint32_t fileId, size_t size)
    {
        const std::vector<uint8_t> content(size, 'x');
        const std::vector<uint8_t> packet = FileBlock{fileId, 0, content}.Packet();
        m_distribution->OnFileDistribution(DistributionBlock, std::vector<uint8_t>(packet.begin() + 4, packet.end()));
    }
    static FileNotice File(uint32_t id, uint8_t kind = DistributionPlainFile, const std::string& name = {})
    {
        return FileNotice{id, name.empty() ? "student2\\f" + std::to_string(id) + ".bin" : name, 300, kind};
    }
    static void Turns()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

protected:
    std::filesystem::path m_oldCwd = std::filesystem::current_path();
    TempDir m_dir;
    std::unique_ptr<CClientEnv> m_env;
    std::unique_ptr<CFileDistribution> m_distribution;
    CountingOpener* m_opener = nullptr;
    RecordedPages* m_pages = nullptr;
};

// A speaker's flood of announces gets a receive window for its first few files only, and a repeated
// announce none; the teacher's file is received meanwhile, and the speaker's next file once one of
// its files has stopped.
TEST_F(FileDistributionFlood, ASpeakersAnnouncesGetAFewWindowsAndTheTeachersFileStillComes)
{
    CScopedMessageBoxScript boxes;
    boxes->SetDefaultAnswer(IDNO);
    LogCatcher log;
    for (uint32_t id = 1; id <= 2000; ++id)
        Send(DistributionAnnounce, kSpeaker, File(id));
    for (int repeat = 0; repeat < 100; ++repeat)
        Send(DistributionAnnounce, kSpeaker, File(1));
    EXPECT_EQ(m_distribution->ReceiveDialogCount(), kBound);
    EXPECT_EQ(m_distribution->FilesInFlight(kSpeaker), kBound);
    EXPECT_EQ(LogCatcher::LinesWith("member 202 has"), 1u);

    Send(DistributionAnnounce, kTeacher, File(5000, DistributionPlainFile, "teacher\\notes.txt"));
    ASSERT_EQ(m_distribution->ReceiveDialogCount(), kBound + 1);
    Block(5000, 300);
    Turns();
    EXPECT_TRUE(std::filesystem::exists(m_env->m_recvDir + "/teacher/notes.txt"));
    EXPECT_EQ(m_distribution->ReceiveDialogCount(), kBound);

    ByteWriter stop;
    stop.U32(kSpeaker).U32(2);
    m_distribution->OnFileDistribution(DistributionStopped, stop.Take());
    Send(DistributionAnnounce, kSpeaker, File(3000));
    EXPECT_EQ(m_distribution->ReceiveDialogCount(), kBound);
    bool taken = false;
    for (size_t i = 0; i < m_distribution->ReceiveDialogCount(); ++i)
        taken = taken || m_distribution->ReceiveDialog(i)->Receiver().FileId() == 3000;
    EXPECT_TRUE(taken);
}

// What comes while a box is shown: the files of a speaker's flood, each with a question or a notice
// of its own. The boxes come one at a time, and of a flood only a few wait for the one shown.
struct BoxFlood
{
    const char* name;
    int receiveProtocol;
    // The first file's packets, which show the first box; then the flood's, sent while it is shown.
    std::function<void(FileDistributionFlood&, uint32_t id)> file;
    int boxes; // how many boxes the flood shows in all
};

class FileDistributionBoxFlood : public FileDistributionFlood, public ::testing::WithParamInterface<BoxFlood>
{
};

void PrintTo(const BoxFlood& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(FileDistributionBoxFlood, TheBoxesComeOneAtATimeAndOnlyAFewWait)
{
    const BoxFlood& c = GetParam();
    m_env->ReceiveProtocol = c.receiveProtocol;
    LogCatcher log;
    CBoxAnswerer answerer([&] {
        for (uint32_t id = 2; id <= 200; ++id)
            c.file(*this, id);
    });
    c.file(*this, 1);
    Turns();
    EXPECT_EQ(answerer.mostAtOnce, 1);
    EXPECT_EQ(answerer.shown, c.boxes);
    EXPECT_EQ(m_distribution->BoxesWaiting(), 0u);
    EXPECT_EQ(m_distribution->FilesInFlight(kSpeaker), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, FileDistributionBoxFlood,
                         ::testing::Values(
                             // A member that fetches finished files is asked whether to fetch each plain file.
                             BoxFlood{"FetchQuestions", 1,
                                      [](FileDistributionFlood& t, uint32_t id) {
                                          t.Send(DistributionComplete, kSpeaker, FileDistributionFlood::File(id));
                                      },
                                      int(kQuestions)},
                             // A member in multicast mode is asked whether to open each small file as it is complete.
                             BoxFlood{"OpenQuestions", 2,
                                      [](FileDistributionFlood& t, uint32_t id) {
                                          t.Send(DistributionAnnounce, kSpeaker, FileDistributionFlood::File(id));
                                          t.Block(id, 300);
                                      },
                                      // the first, and the files received while its box is shown
                                      1 + int(kBound)},
                             // Files whose names are refused are each told: the first box is a question, then the
                             // notices that may wait.
                             BoxFlood{"RefusedFileNotices", 2,
                                      [](FileDistributionFlood& t, uint32_t id) {
                                          if (id == 1)
                                              t.Send(DistributionComplete, kSpeaker, FileDistributionFlood::File(id));
                                          else
                                              t.Send(DistributionAnnounce, kSpeaker,
                                                     FileDistributionFlood::File(id, DistributionPlainFile,
                                                                                 "student2\\..\\f.bin"));
                                      },
                                      1 + int(CFileDistribution::kMaxWaitingNotices)},
                             // While the notice of a refused file is shown, the speaker's small files come whole: each
                             // asks whether to open it once the notice is answered.
                             BoxFlood{"FilesWhileANoticeIsShown", 2,
                                      [](FileDistributionFlood& t, uint32_t id) {
                                          if (id == 1) {
                                              t.Send(DistributionAnnounce, kSpeaker,
                                                     FileDistributionFlood::File(id, DistributionPlainFile,
                                                                                 "student2\\..\\f.bin"));
                                              return;
                                          }
                                          t.Send(DistributionAnnounce, kSpeaker, FileDistributionFlood::File(id));
                                          t.Block(id, 300);
                                      },
                                      1 + int(kBound)}),
                         [](const ::testing::TestParamInfo<BoxFlood>& info) { return std::string(info.param.name); });

// A member away from its desk while the teacher hands out a lesson's files one after another gets
// every one of them: each waits to be asked about, none is refused.
TEST_F(FileDistributionFlood, HandoutsToAMemberThatAnswersNothingYetAllWaitToBeAskedAbout)
{
    m_env->ReceiveProtocol = 2;
    LogCatcher log;
    constexpr uint32_t kHandouts = 12;
    CBoxAnswerer answerer([&] {
        for (uint32_t id = 2; id <= kHandouts; ++id) {
            // One after another, as a teacher sends them.
            Send(DistributionAnnounce, kTeacher,
                 File(id, DistributionPlainFile, "teacher\\handout" + std::to_string(id) + ".txt"));
            Block(id, 300);
            Turns();
        }
    });
    Send(DistributionAnnounce, kTeacher, File(1, DistributionPlainFile, "teacher\\handout1.txt"));
    Block(1, 300);
    Turns();
    EXPECT_EQ(answerer.shown, int(kHandouts));
    EXPECT_EQ(LogCatcher::LinesWith("are refused"), 0u);
    for (uint32_t id = 1; id <= kHandouts; ++id)
        EXPECT_TRUE(std::filesystem::exists(m_env->m_recvDir + "/teacher/handout" + std::to_string(id) + ".txt")) << id;
}

// A flood of course pages shows the newest once, not each in turn.
TEST_F(FileDistributionFlood, CoursePagesOfATurnShowTheNewestOnce)
{
    m_env->ReceiveProtocol = 1;
    for (uint32_t id = 1; id <= 1000; ++id)
        Send(DistributionComplete, kSpeaker,
             File(id, DistributionCoursePage, "student2\\page" + std::to_string(id) + ".htm"));
    Turns();
    EXPECT_EQ(m_pages->pages, (std::vector<std::string>{"http://127.0.0.1:9/files/student2/page1000.htm"}));
    Send(DistributionComplete, kTeacher, File(2000, DistributionCoursePage, "teacher\\next.htm"));
    Turns();
    EXPECT_EQ(m_pages->pages.back(), "http://127.0.0.1:9/files/teacher/next.htm");
}

} // namespace
