#include "board/CourseArchive.h"
#include "board/CourseHost.h"
#include "board/CourseTreeCtrl.h"
#include "board/DlgCourse.h"
#include "board/DlgCourseDir.h"
#include "board/DlgSelectFiles.h"
#include "core/settings/ClientEnv.h"
#include "core/wire/Protocol.h"
#include "platform/archive/ZipArchive.h"
#include "platform/desktop/MessageBox.h"
#include "platform/framework/ByteStream.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kOwnId = 101;

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// What the course tree and dialogs asked of the client.
struct HostLog
{
    bool pageViewVisible = false;
    int showCourseware = 0;
    int finds = 0;
    std::vector<std::string> navigated;
    std::vector<std::string> lessons;
    bool sending = false;
    bool sendResult = true;
    std::string remoteName = "teacher\\lesson.htm";
    std::vector<std::pair<uint8_t, std::string>> sent;
    // Whether the file handed to the distribution existed when it was handed over.
    std::vector<bool> sentExisted;
    std::vector<std::vector<uint8_t>> session;
    std::string chosenFile;
};

class FakeCourseHost : public ICourseHost
{
public:
    explicit FakeCourseHost(HostLog& log) : m_log(log) {}
    bool IsPageViewVisible() override { return m_log.pageViewVisible; }
    void ShowCourseware() override
    {
        ++m_log.showCourseware;
        m_log.pageViewVisible = true;
    }
    void NavigateCourse(const std::string& address) override { m_log.navigated.push_back(address); }
    void PostFind() override { ++m_log.finds; }
    void PlayLesson(const std::string& path) override { m_log.lessons.push_back(path); }
    bool IsSendingFile() override { return m_log.sending; }
    bool SendCourseFile(uint8_t kind, const std::string& path, std::string& remoteName) override
    {
        m_log.sent.emplace_back(kind, path);
        m_log.sentExisted.push_back(fs::exists(path));
        remoteName = m_log.remoteName;
        return m_log.sendResult;
    }
    void SendSession(const std::vector<uint8_t>& bytes) override { m_log.session.push_back(bytes); }
    std::string ChooseOpenFile(QWidget*, const std::string&, const std::string&, const std::string&) override
    {
        return m_log.chosenFile;
    }
    std::string ChooseSaveFile(QWidget*, const std::string&, const std::string&, const std::string&) override
    {
        return m_log.chosenFile;
    }

private:
    HostLog& m_log;
};

// Writes the HTML page and a picture beside it, or fails.
class FakeConverter : public IOfficeConverter
{
public:
    bool CanConvertDocument() const override { return true; }
    bool CanConvertPresentation() const override { return true; }
    bool CanConvertSheet() const override { return true; }
    uint8_t Convert(const std::string& source, const std::string& destination) override
    {
        sources.push_back(source);
        if (!succeed)
            return 0;
        WriteFile(destination, "<html><body>slide</body></html>");
        WriteFile(fs::path(destination).parent_path() / "img0.png", "png");
        return 1;
    }
    bool succeed = true;
    std::vector<std::string> sources;
};

std::set<std::string> EntriesOf(const std::string& package)
{
    CZipArchive zip;
    std::set<std::string> names;
    if (!zip.Open(package, CZipArchive::OpenExisting))
        return names;
    for (int i = 0; i < zip.GetNoEntries(); ++i)
        names.insert(zip.EntryName(i));
    return names;
}

// A teacher in a private program folder whose course tree talks to a fake client.
class CourseTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveWidgets())
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = fs::current_path();
        m_env = std::make_unique<CClientEnv>(m_dir.path().toStdString());
        m_env->m_self.id = kOwnId;
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_self.loginName = "teacher";
        m_env->m_classroom.id = 1;
        m_env->ServerListenIP = "127.0.0.1";
        m_env->m_fileServerUrl = "http://127.0.0.1:8080/";
        m_env->m_recvDir = Root() + "recv";
        fs::create_directories(m_env->m_recvDir);
        m_env->SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom | UserFlagSpeaker);
        MakeTree();
    }

    void TearDown() override
    {
        m_tree.reset();
        m_env.reset();
        std::error_code ec;
        if (!m_oldCwd.empty())
            fs::current_path(m_oldCwd, ec);
    }

    void MakeTree()
    {
        m_tree.reset();
        m_tree = std::make_unique<CCourseTreeCtrl>(*m_env, nullptr, std::make_unique<FakeCourseHost>(m_log));
    }

    std::string Root() const { return m_dir.path().toStdString() + "/"; }

    // Adds below the selected item through the scripted dialogs.
    uint32_t AddDirectory(const std::string& name)
    {
        m_script->SetDialogHandler([name](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QString::fromStdString(name));
            return int(QDialog::Accepted);
        });
        const uint32_t id = m_tree->List().PeekNextId();
        m_tree->OnCommand(CCourseTreeCtrl::kCmdNewDirectory);
        return id;
    }
    uint32_t AddCourse(const std::string& name, uint32_t type, const std::string& source)
    {
        m_script->SetDialogHandler([=](QDialog& d) {
            auto& dlg = static_cast<CDlgCourse&>(d);
            dlg.SetCourse(source, name, type);
            return int(QDialog::Accepted);
        });
        const uint32_t id = m_tree->List().PeekNextId();
        m_tree->OnCommand(CCourseTreeCtrl::kCmdNewCourse);
        return id;
    }
    void Select(uint32_t id) { m_tree->setCurrentItem(id ? m_tree->ItemOf(id) : m_tree->Root()); }

    QTemporaryDir m_dir;
    fs::path m_oldCwd;
    std::unique_ptr<CClientEnv> m_env;
    HostLog m_log;
    CScopedMessageBoxScript m_script;
    std::unique_ptr<CCourseTreeCtrl> m_tree;
};

TEST_F(CourseTreeTest, EditsAreSavedAtOnceAndShownAgainByTheNextTree)
{
    EXPECT_EQ(m_tree->Root()->text(0).toStdString(), "Course:default.cwf");
    const uint32_t dir = AddDirectory("  Algebra");
    Select(dir);
    const uint32_t course = AddCourse("Lesson one", CourseTypeWebSite, "%/lesson1/index.htm");
    Select(m_tree->List().Find(dir) ? dir : 0);
    const uint32_t sub = AddDirectory("Exercises");

    // Leading blanks go; a long edited name keeps its first 30 bytes.
    EXPECT_EQ(m_tree->List().Find(dir)->name, "Algebra");
    Select(course);
    m_script->SetDialogHandler([](QDialog& d) {
        static_cast<CDlgCourse&>(d).SetCourse("%/lesson2/index.htm", std::string(40, 'n'), CourseTypeWebSite);
        return int(QDialog::Accepted);
    });
    m_tree->OnCommand(CCourseTreeCtrl::kCmdEdit);
    EXPECT_EQ(m_tree->List().Find(course)->name, std::string(30, 'n'));

    // The list file holds everything; a new tree over the same folder shows the same tree.
    MakeTree();
    QTreeWidgetItem* dirItem = m_tree->ItemOf(dir);
    ASSERT_NE(dirItem, nullptr);
    EXPECT_EQ(dirItem->parent(), m_tree->Root());
    ASSERT_EQ(dirItem->childCount(), 2);
    EXPECT_EQ(m_tree->RecordOf(dirItem->child(0))->id, course);
    EXPECT_EQ(m_tree->RecordOf(dirItem->child(0))->path, "%/lesson2/index.htm");
    EXPECT_EQ(m_tree->RecordOf(dirItem->child(1))->id, sub);
}

TEST_F(CourseTreeTest, EmptyNameCreatesNothing)
{
    AddDirectory("   ");
    EXPECT_EQ(m_tree->List().Count(), 0u);
    ASSERT_GE(m_script->Count(), 2u);
    EXPECT_EQ(m_script->Last().text, "The name can not be empty!");
    EXPECT_EQ(m_tree->Root()->childCount(), 0);
}

TEST_F(CourseTreeTest, MenuEntriesFollowTheSelectedItem)
{
    const uint32_t dir = AddDirectory("Dir");
    Select(dir);
    const uint32_t course = AddCourse("C", CourseTypeWebSite, "http://127.0.0.1/a.htm");
    const struct
    {
        uint32_t select; // 0 the root
        bool open, newCourse, newDir, edit;
    } cases[] = {
        {0, false, true, true, false},
        {dir, false, true, true, true},
        {course, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        Select(c.select);
        std::unique_ptr<QMenu> menu = m_tree->BuildMenu();
        auto enabled = [&](unsigned id) {
            for (QAction* a : menu->actions())
                if (a->data().toUInt() == id)
                    return a->isEnabled();
            ADD_FAILURE() << "no entry " << id;
            return false;
        };
        EXPECT_EQ(enabled(CCourseTreeCtrl::kCmdOpenCourse), c.open);
        EXPECT_EQ(enabled(CCourseTreeCtrl::kCmdNewCourse), c.newCourse);
        EXPECT_EQ(enabled(CCourseTreeCtrl::kCmdNewDirectory), c.newDir);
        EXPECT_EQ(enabled(CCourseTreeCtrl::kCmdEdit), c.edit);
        EXPECT_TRUE(enabled(CCourseTreeCtrl::kCmdDelete));
        EXPECT_TRUE(enabled(CCourseTreeCtrl::kCmdFindCourse));
    }
}

TEST_F(CourseTreeTest, DeletingADirectoryAnnouncesItsCoursesAndRemovesTheReceivedCopies)
{
    const uint32_t dir = AddDirectory("Dir");
    Select(dir);
    const uint32_t nested = AddDirectory("Nested");
    Select(nested);
    AddCourse("Deep", CourseTypeWebSite, "http://127.0.0.1:8080/teacher/123/page.htm");
    Select(dir);
    AddCourse("Shallow", CourseTypeWebSite, "http://127.0.0.1/other.htm");
    const uint32_t keep = [&] {
        Select(0);
        return AddCourse("Kept", CourseTypeWebSite, "http://127.0.0.1/kept.htm");
    }();
    // The student-side copy of the deep course, its package, and a file beside them that stays.
    const fs::path recv = m_env->m_recvDir;
    WriteFile(recv / "teacher/123/page.htm", "x");
    WriteFile(recv / "teacher/123/img.png", "x");
    WriteFile(recv / "teacher/123.vmz", "x");
    WriteFile(recv / "teacher/keep.txt", "x");

    m_script->Clear();
    m_script->QueueAnswer(IDYES);
    Select(dir);
    m_tree->OnCommand(CCourseTreeCtrl::kCmdDelete);

    ASSERT_EQ(m_script->Count(), 1u);
    EXPECT_EQ(m_script->Last().text, "Would you like to delete the course in the server and student?");
    ASSERT_EQ(m_log.session.size(), 2u);
    ByteReader server(m_log.session[0].data(), m_log.session[0].size());
    EXPECT_EQ(server.U32(), CCourseTreeCtrl::kCmdRemovedCourses);
    ASSERT_EQ(server.U16(), 2);
    EXPECT_EQ(server.Text16(), "http://127.0.0.1:8080/teacher/123/page.htm");
    EXPECT_EQ(server.Text16(), "http://127.0.0.1/other.htm");
    EXPECT_EQ(server.Remaining(), 0u);
    ByteReader group(m_log.session[1].data(), m_log.session[1].size());
    CommandHeader header;
    ASSERT_TRUE(header.Read(group));
    EXPECT_EQ(header.routingWord, kRouteToGroup);
    EXPECT_EQ(header.target, uint32_t(kGroupWholeClass));
    EXPECT_EQ(header.innerWord.value, CCourseTreeCtrl::kCmdRemovedCoursesToClass);
    EXPECT_EQ(std::vector<uint8_t>(m_log.session[1].begin() + CommandHeader::kSize, m_log.session[1].end()),
              std::vector<uint8_t>(m_log.session[0].begin() + 4, m_log.session[0].end()));

    EXPECT_FALSE(fs::exists(recv / "teacher/123"));
    EXPECT_FALSE(fs::exists(recv / "teacher/123.vmz"));
    EXPECT_TRUE(fs::exists(recv / "teacher/keep.txt"));
    // Only the kept course is left, in the tree and in the file.
    ASSERT_EQ(m_tree->List().Count(), 1u);
    EXPECT_EQ(m_tree->List().At(0).id, keep);
    MakeTree();
    EXPECT_EQ(m_tree->Root()->childCount(), 1);
}

TEST_F(CourseTreeTest, AnsweringNoSendsNothingAndAnEmptyRootAsksNothing)
{
    AddCourse("C", CourseTypeWebSite, "http://127.0.0.1/c.htm");
    m_script->Clear();
    m_script->QueueAnswer(IDNO);
    Select(0);
    m_tree->OnCommand(CCourseTreeCtrl::kCmdDelete);
    EXPECT_EQ(m_script->Count(), 1u);
    EXPECT_TRUE(m_log.session.empty());
    EXPECT_EQ(m_tree->List().Count(), 0u);
    EXPECT_EQ(m_tree->Root()->text(0).toStdString(), "Course:default.cwf");

    m_script->Clear();
    m_tree->OnCommand(CCourseTreeCtrl::kCmdDelete);
    EXPECT_EQ(m_script->Count(), 0u);
}

TEST(CourseTreeAnnouncement, PathsAreSplitSoEachAnnouncementFitsItsBuffer)
{
    const std::vector<std::string> paths(30, std::string(1000, 'p'));
    const auto bodies = CCourseTreeCtrl::RemovedCoursesBodies(paths);
    ASSERT_GT(bodies.size(), 1u);
    size_t total = 0;
    for (const auto& body : bodies) {
        EXPECT_LE(body.size() + CommandHeader::kSize, CCourseTreeCtrl::kAnnouncementBuffer);
        ByteReader r(body.data(), body.size());
        const uint16_t n = r.U16();
        for (uint16_t i = 0; i < n; ++i)
            EXPECT_EQ(r.Text16(), paths[0]);
        EXPECT_EQ(r.Remaining(), 0u);
        total += n;
    }
    EXPECT_EQ(total, paths.size());
}

TEST_F(CourseTreeTest, DeletingACopyNeverReachesOutsideTheReceiveFolder)
{
    const fs::path recv = m_env->m_recvDir;
    const fs::path outside = Root() + "outside";
    WriteFile(recv / "page.htm", "x");
    WriteFile(outside / "page.htm", "x");
    WriteFile(outside / "x/page.htm", "x");
    fs::create_directories(recv / "link");
    fs::create_symlink(outside / "x", recv / "link/x");
    const struct
    {
        const char* path;
        bool deleted;
    } cases[] = {
        {"http://127.0.0.1/page.htm", false},              // the receive folder itself is never a copy
        {"http://127.0.0.1/../outside/x/page.htm", false}, // a ".." is refused
        {"http://127.0.0.1/%2e%2e/outside/x/page.htm", false},
        {"http://127.0.0.1/link/x/page.htm", false}, // a link out of the folder is not followed
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DeletePackedCourseCopy(m_env->m_recvDir, c.path), c.deleted);
    }
    EXPECT_TRUE(fs::exists(recv / "page.htm"));
    EXPECT_TRUE(fs::exists(outside / "x/page.htm"));
    EXPECT_TRUE(fs::exists(outside / "page.htm"));
    EXPECT_TRUE(fs::is_directory(recv));
}

TEST_F(CourseTreeTest, OpeningACourseByItsType)
{
    const fs::path lesson = Root() + "Lessons/Week1.VMC";
    const fs::path page = Root() + "slides.htm";
    WriteFile(lesson, "x");
    WriteFile(page, "x");
    const uint32_t web1 = AddCourse("w1", CourseTypeWebSite, "%/lesson1/index.htm");
    const uint32_t web2 = AddCourse("w2", CourseTypeWebSite, "%lesson1/index.htm");
    const uint32_t played = AddCourse("l", CourseTypeLocalFile, lesson.string());
    const uint32_t missing = AddCourse("m", CourseTypeLocalFile, Root() + "gone.htm");
    const uint32_t local = AddCourse("p", CourseTypeLocalFile, page.string());
    const uint32_t board = AddCourse("b", CourseTypeWhiteboard, page.string());

    for (uint32_t id : {web1, web2}) {
        Select(id);
        m_tree->OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    }
    EXPECT_EQ(m_log.showCourseware, 1);
    EXPECT_EQ(m_log.navigated,
              (std::vector<std::string>{"http://127.0.0.1/lesson1/index.htm", "http://127.0.0.1/lesson1/index.htm"}));

    Select(played);
    m_tree->OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    EXPECT_EQ(m_log.lessons, std::vector<std::string>{lesson.string()});

    m_script->Clear();
    Select(missing);
    m_tree->OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    ASSERT_EQ(m_script->Count(), 1u);
    EXPECT_NE(m_script->Last().text.find("gone.htm not found"), std::string::npos);
    EXPECT_EQ(m_script->Last().caption, "Error");

    Select(board);
    m_tree->OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    EXPECT_TRUE(m_log.sent.empty());

    // A local file goes to the class first and then is its copy on the file server, for good.
    Select(local);
    m_tree->OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    ASSERT_EQ(m_log.sent.size(), 1u);
    EXPECT_EQ(m_log.sent[0], std::make_pair(kDistributeCoursePage, page.string()));
    const std::string address = "http://127.0.0.1:8080/teacher/lesson.htm";
    EXPECT_EQ(m_log.navigated.back(), address);
    MakeTree();
    EXPECT_EQ(m_tree->List().Find(local)->courseType, uint32_t(CourseTypeWebSite));
    EXPECT_EQ(m_tree->List().Find(local)->path, address);
}

TEST_F(CourseTreeTest, OpeningIsHeldWhileAnotherFileIsSentAndUnderMasterControl)
{
    const uint32_t web = AddCourse("w", CourseTypeWebSite, "http://127.0.0.1/a.htm");
    Select(web);
    m_log.sending = true;
    m_tree->OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    EXPECT_TRUE(m_log.navigated.empty());

    m_log.sending = false;
    m_env->SetOwnFlags(UserFlagLoggedIn | UserFlagInClassroom);
    m_env->m_masterMode = 1;
    m_script->Clear();
    m_tree->OnCommand(CCourseTreeCtrl::kCmdOpenCourse);
    EXPECT_TRUE(m_log.navigated.empty());
    EXPECT_EQ(m_script->Last().text, "You can't use this function on the adminmode!");
}

TEST_F(CourseTreeTest, FindWalksTheMatchesThenReportsTheEnd)
{
    AddCourse("Math 1", CourseTypeWebSite, "a");
    const uint32_t dir = AddDirectory("Physics");
    Select(dir);
    const uint32_t applied = AddCourse("Applied math", CourseTypeWebSite, "b");
    m_tree->ItemOf(dir)->setExpanded(false);

    EXPECT_TRUE(m_tree->FindNext("MATH"));
    EXPECT_EQ(m_tree->RecordOf(m_tree->currentItem())->name, "Math 1");
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
    QCoreApplication::sendEvent(m_tree.get(), &f3);
    EXPECT_EQ(m_tree->RecordOf(m_tree->currentItem())->id, applied);
    EXPECT_TRUE(m_tree->ItemOf(dir)->isExpanded());

    m_script->Clear();
    QCoreApplication::sendEvent(m_tree.get(), &f3);
    EXPECT_EQ(m_script->Last().text, "Finished the searching!");
    QCoreApplication::sendEvent(m_tree.get(), &f3);
    EXPECT_EQ(m_script->Count(), 1u);
}

TEST_F(CourseTreeTest, SaveAsAndLoadSwitchTheListFile)
{
    AddCourse("C", CourseTypeWebSite, "a");
    m_log.chosenFile = Root() + "mine.cwf";
    m_tree->OnCommand(CCourseTreeCtrl::kCmdSaveListAs);
    EXPECT_EQ(m_tree->Root()->text(0).toStdString(), "Course:mine.cwf");
    EXPECT_EQ(m_env->m_courseDir, m_log.chosenFile);

    m_tree->OnCommand(CCourseTreeCtrl::kCmdNewList);
    EXPECT_EQ(m_tree->Root()->text(0).toStdString(), "Course:untiled.cwf");
    EXPECT_EQ(m_tree->List().Count(), 0u);
    EXPECT_TRUE(fs::exists(m_env->m_programDir + "Courseware/untiled.cwf"));

    m_tree->OnCommand(CCourseTreeCtrl::kCmdLoadList);
    EXPECT_EQ(m_tree->Root()->text(0).toStdString(), "Course:mine.cwf");
    EXPECT_EQ(m_tree->List().Count(), 1u);
    EXPECT_EQ(m_tree->Root()->childCount(), 1);
}

TEST_F(CourseTreeTest, ACycleOfParentsInTheFileIsShownOnce)
{
    CCourseList list;
    for (uint32_t id : {1u, 2u}) {
        auto r = std::make_unique<CourseRecord>();
        r->id = id;
        r->kind = CourseKindDirectory;
        r->parentId = 3 - id; // 1 in 2, 2 in 1
        r->SetName("d");
        list.Append(std::move(r));
    }
    auto top = std::make_unique<CourseRecord>();
    top->id = 5;
    top->kind = CourseKindCourse;
    top->SetName("top");
    list.Append(std::move(top));
    m_env->m_courseDir = Root() + "cycle.cwf";
    ASSERT_TRUE(list.Save(m_env->m_courseDir));
    MakeTree();
    EXPECT_EQ(m_tree->Root()->childCount(), 1);
    EXPECT_NE(m_tree->ItemOf(5), nullptr);
}

// ---- the course dialog and upload ----

class CourseUploadTest : public CourseTreeTest
{
protected:
    void SetUp() override
    {
        CourseTreeTest::SetUp();
        if (IsSkipped())
            return;
        m_dialog = std::make_unique<CDlgCourse>(*m_env, m_tree->Host());
        m_dialog->SetConverter(&m_converter);
        m_dialog->SetArchive(&m_archive);
        m_script->Clear();
    }
    void TearDown() override
    {
        m_dialog.reset();
        CourseTreeTest::TearDown();
    }
    size_t PackagesLeft() const
    {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(m_env->m_recvDir))
            n += e.path().extension() == ".vmz";
        return n;
    }

    FakeConverter m_converter;
    CCourseArchive m_archive;
    std::unique_ptr<CDlgCourse> m_dialog;
};

TEST_F(CourseUploadTest, OfficeFileIsConvertedPackedSentAndBecomesAWebSite)
{
    const fs::path source = Root() + "Docs/LESSON.PPT";
    WriteFile(source, "ppt");
    m_dialog->SetCourse(source.string(), "Lesson", CourseTypeLocalFile);
    EXPECT_TRUE(m_dialog->IsUploadEnabled());
    m_script->QueueAnswer(IDYES);
    m_dialog->OnUpload();

    // The path reaches the converter as typed.
    ASSERT_EQ(m_converter.sources, std::vector<std::string>{source.string()});
    ASSERT_EQ(m_log.sent.size(), 1u);
    EXPECT_EQ(m_log.sent[0].first, kDistributeCoursePackage);
    const std::string package = m_log.sent[0].second;
    EXPECT_TRUE(m_log.sentExisted[0]);
    EXPECT_EQ(EntriesOf(package), (std::set<std::string>{"LESSON.htm", "img0.png"}));
    // The work folder is gone; the package stays for the distribution.
    EXPECT_FALSE(fs::exists(fs::path(package).replace_extension()));
    EXPECT_EQ(m_dialog->Type(), uint32_t(CourseTypeWebSite));
    EXPECT_EQ(m_dialog->Source(), "http://127.0.0.1:8080/teacher/" + fs::path(package).stem().string() + "/LESSON.htm");
    EXPECT_FALSE(m_dialog->IsBrowseEnabled());
    EXPECT_FALSE(m_dialog->IsUploadEnabled());
}

TEST_F(CourseUploadTest, FailedConversionEndsTheUploadAndLeavesNothing)
{
    const fs::path source = Root() + "lesson.doc";
    WriteFile(source, "doc");
    m_converter.succeed = false;
    m_dialog->SetCourse(source.string(), "Lesson", CourseTypeLocalFile);
    m_script->QueueAnswer(IDYES);
    m_dialog->OnUpload();
    const auto records = m_script->Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].text, "Failed to convert the file!");
    EXPECT_EQ(records[2].text, "Failed to pack the file!");
    EXPECT_TRUE(m_log.sent.empty());
    EXPECT_TRUE(fs::is_empty(m_env->m_recvDir));
    EXPECT_EQ(m_dialog->Source(), source.string());
}

TEST_F(CourseUploadTest, PlainFileIsPackedAloneAndAFailedSendRemovesThePackage)
{
    const fs::path source = Root() + "notes.txt";
    WriteFile(source, "text");
    m_dialog->SetCourse(source.string(), "Notes", CourseTypeLocalFile);
    m_log.sendResult = false;
    m_dialog->OnUpload();
    ASSERT_EQ(m_log.sent.size(), 1u);
    EXPECT_EQ(m_log.sent[0].first, kDistributeCoursePackage);
    EXPECT_EQ(PackagesLeft(), 0u);
    EXPECT_EQ(m_dialog->Source(), source.string());
    EXPECT_EQ(m_dialog->Type(), uint32_t(CourseTypeLocalFile));
    EXPECT_TRUE(fs::exists(source));

    // Another distribution on screen: a message, and no package either.
    m_log.sending = true;
    m_script->Clear();
    m_dialog->OnUpload();
    EXPECT_EQ(m_script->Last().text, "You are sending another file,Please send later!");
    EXPECT_EQ(m_log.sent.size(), 1u);
    EXPECT_EQ(PackagesLeft(), 0u);
}

TEST_F(CourseUploadTest, WebPageIsPackedWithTheChosenFilesAndFolders)
{
    const fs::path site = Root() + "site";
    WriteFile(site / "index.htm", "<html/>");
    WriteFile(site / "style.css", "css");
    WriteFile(site / "unused.txt", "no");
    WriteFile(site / "img/a.png", "png");
    WriteFile(site / "img/sub/b.png", "png");
    m_dialog->SetCourse((site / "index.htm").string(), "Site", CourseTypeLocalFile);
    m_script->QueueAnswer(IDYES); // add further files
    m_script->SetDialogHandler([](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("fileList"));
        for (int i = 0; i < list->count(); ++i) {
            const QString t = list->item(i)->text();
            list->item(i)->setSelected(t == "img" || t == "style.css" || t == "index.htm");
        }
        return int(QDialog::Accepted);
    });
    m_dialog->OnUpload();
    ASSERT_EQ(m_log.sent.size(), 1u);
    EXPECT_EQ(EntriesOf(m_log.sent[0].second),
              (std::set<std::string>{"index.htm", "style.css", "img/a.png", "img/sub/b.png"}));
}

TEST(CourseSourceKinds, ByTheRealExtension)
{
    const struct
    {
        const char* path;
        bool office, web;
    } cases[] = {
        {"/home/t/my.docs/lesson.ppt", true, false},
        {"/t/LESSON.PPT", true, false},
        {"/t/a.pps", true, false},
        {"/t/a.xlsx", true, false},
        {"/t/page.HTML", false, true},
        {"/t/a.html.txt", false, false},
        {"/t/a.doc.exe", false, false},
        {"/t/noext", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsOfficeFile(c.path), c.office);
        EXPECT_EQ(IsWebFile(c.path), c.web);
    }
}

// ---- the file chooser ----

TEST_F(CourseTreeTest, ChooserListsFoldersFirstAndSelectsWhatIsMarked)
{
    const fs::path folder = Root() + "pick";
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    WriteFile(folder / "x", "x");
    WriteFile(folder / "y", "y");
    CDlgSelectFiles chooser;
    chooser.SetFolder(folder.string());
    QListWidget* list = chooser.FileList();
    std::vector<std::string> shown;
    for (int i = 0; i < list->count(); ++i)
        shown.push_back(list->item(i)->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"b", "a", "x", "y"}));
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    chooser.accept();
    const CFileListCache& sel = chooser.Selection();
    ASSERT_EQ(sel.Count(), 2u);
    EXPECT_EQ(sel.paths[0], (folder / "b").string());
    EXPECT_EQ(sel.directoryFlags[0], 1u);
    EXPECT_EQ(sel.paths[1], (folder / "x").string());
    EXPECT_EQ(sel.directoryFlags[1], 0u);
    EXPECT_EQ(sel.folder, folder.string() + "/");

    // Into a directory by a double click, up again, and up from "/" stays at "/".
    chooser.OnEntryActivated(0);
    EXPECT_EQ(chooser.Folder(), (folder / "b").string());
    chooser.OnUp();
    EXPECT_EQ(chooser.Folder(), folder.string());
    chooser.SetFolder("/");
    chooser.OnUp();
    EXPECT_EQ(chooser.Folder(), "/");

    // A folder that cannot be listed leaves the list as it was.
    const int before = list->count();
    EXPECT_FALSE(ListFolder(Root() + "none", const_cast<CFileListCache&>(chooser.Listing()), list));
    EXPECT_EQ(list->count(), before);
}

TEST(CourseFileFilters, QtFiltersFromTheFilterText)
{
    EXPECT_EQ(NameFiltersOf("Course files (*.cwf)|*.cwf||"), std::vector<std::string>{"Course files (*.cwf)"});
    EXPECT_EQ(NameFiltersOf("Doc files (*.doc,*.ppt)|*.doc;*.ppt|All files (*.*)|*.*||"),
              (std::vector<std::string>{"Doc files (*.doc *.ppt)", "All files (*.*)"}));
    EXPECT_TRUE(NameFiltersOf("").empty());
}

} // namespace
