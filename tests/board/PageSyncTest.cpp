#include "PageSyncFakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::string kServer = "http://10.1.2.3/Tempdir/";

class PageSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_recv = m_dir.filePath("recv").toStdString();
        QDir().mkpath(QString::fromStdString(m_recv));
        host.context.loginName = "teacher";
        host.context.fileServerUrl = kServer;
        host.context.receiveDir = m_recv;
        host.context.role = UserRoleStudent;
    }

    void Touch(const std::string& relative)
    {
        const std::filesystem::path p = std::filesystem::path(m_recv) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    std::string FileUrl(const std::string& relative) const
    {
        return QUrl::fromLocalFile(QString::fromStdString(m_recv + "/" + relative))
            .toString(QUrl::FullyEncoded)
            .toStdString();
    }
    void Follow(const std::vector<uint8_t>& bytes) { sync.FollowRemotePage(bytes.data(), bytes.size()); }

    QTemporaryDir m_dir;
    std::string m_recv;
    CFakePageView view;
    CFakePageSyncHost host;
    CPageSync sync{view, host};
};

// The speaker's completed loads: (frame, speaker?, role, powers) -> announced or not.
struct AnnounceCase
{
    const char* what;
    std::string location;
    std::string address;
    std::string frame;
    bool speaker;
    uint32_t role;
    bool teacherPresent;
    bool assistantPresent;
    uint32_t powers;
    bool announced;
};

class PageSyncAnnounceTest : public PageSyncTest, public ::testing::WithParamInterface<AnnounceCase>
{
};

TEST_P(PageSyncAnnounceTest, CompletedLoad)
{
    const AnnounceCase& c = GetParam();
    host.context.speaker = c.speaker;
    host.context.role = c.role;
    host.context.teacherPresent = c.teacherPresent;
    host.context.assistantPresent = c.assistantPresent;
    host.context.assistantPowers = c.powers;
    view.SetLocation(c.location);
    sync.OnNavigateComplete(c.address, c.frame);
    ASSERT_EQ(host.toClass.size(), c.announced ? 1u : 0u) << c.what;
    // The address box shows every location, announced or not.
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0], c.location);
    if (c.announced) {
        EXPECT_EQ(host.toClass[0].top, c.location) << c.what;
        EXPECT_EQ(host.toClass[0].frame, c.address) << c.what;
        EXPECT_EQ(host.toClass[0].frameName, c.frame) << c.what;
        EXPECT_EQ(host.recorded.size(), 1u);
    }
}

const std::string kTop = "http://10.1.2.3/Tempdir/teacher/1/lesson.htm";
const std::string kSlide = "http://10.1.2.3/Tempdir/teacher/1/lesson_slide2.htm";

INSTANTIATE_TEST_SUITE_P(
    Loads, PageSyncAnnounceTest,
    ::testing::Values(
        AnnounceCase{"speaker's top page", kTop, kTop, "", true, UserRoleTeacher, false, false, 0, true},
        AnnounceCase{"speaker's slide frame", kTop, kSlide, "PPTSld", true, UserRoleTeacher, false, false, 0, true},
        AnnounceCase{"presentation outline frame", kTop, kSlide, "pptotl", true, UserRoleTeacher, false, false, 0,
                     false},
        AnnounceCase{"presentation navigation frame", kTop, kSlide, "PPTNav", true, UserRoleStudent, false, false, 0,
                     false},
        AnnounceCase{"not the speaker", kTop, kTop, "", false, UserRoleTeacher, false, false, 0, false},
        AnnounceCase{"a student speaker", kTop, kTop, "", true, UserRoleStudent, true, false, 0, true},
        AnnounceCase{"teacher while the assistant drives", kTop, kTop, "", true, UserRoleTeacher, false, true,
                     AssistantPowerCourse, false},
        AnnounceCase{"teacher, assistant without the power", kTop, kTop, "", true, UserRoleTeacher, false, true, 0,
                     true},
        AnnounceCase{"assistant without the power", kTop, kTop, "", true, UserRoleAssistant, true, false, 0, false},
        AnnounceCase{"assistant with the power", kTop, kTop, "", true, UserRoleAssistant, true, false,
                     AssistantPowerCourse, true},
        AnnounceCase{"browser's own error page", "chrome-error://chromewebdata/", "chrome-error://chromewebdata/", "",
                     true, UserRoleTeacher, false, false, 0, false},
        AnnounceCase{"blank page", "about:blank", "about:blank", "", true, UserRoleTeacher, false, false, 0, false},
        AnnounceCase{"local page outside the own folder", "file:///home/t/private/page.htm",
                     "file:///home/t/private/page.htm", "", true, UserRoleTeacher, false, false, 0, false}));

TEST_F(PageSyncTest, LocalPageUnderTheOwnFolderIsAnnouncedAsItsFileServerCopy)
{
    host.context.speaker = true;
    host.context.role = UserRoleTeacher;
    const std::string local = "file:///home/t/Temp/Teacher/77/index.htm";
    view.SetLocation(local);
    sync.OnNavigateComplete(local, "");
    ASSERT_EQ(host.toClass.size(), 1u);
    EXPECT_EQ(host.toClass[0].top, kServer + "Teacher/77/index.htm");
    EXPECT_EQ(host.toClass[0].frame, kServer + "Teacher/77/index.htm");
}

// A speaker's view that is not shown (the speaker went on to the whiteboard) loads on: the class is
// not sent there, or it would leave the whiteboard for the page. The newest load goes once the view
// shows again, and nothing is held for a view that was shown.
TEST_F(PageSyncTest, HiddenSpeakersLoadsWaitUntilTheViewShows)
{
    host.context.speaker = true;
    host.context.role = UserRoleTeacher;
    view.SetLocation(kTop);
    view.shown = false;
    sync.OnNavigateComplete(kTop, "");
    sync.OnNavigateComplete(kSlide, "PPTSld");
    EXPECT_TRUE(host.toClass.empty());
    EXPECT_TRUE(host.recorded.empty());
    EXPECT_EQ(host.shown.size(), 2u); // the address box still follows

    view.shown = true;
    sync.OnShown();
    ASSERT_EQ(host.toClass.size(), 1u);
    EXPECT_EQ(host.toClass[0].top, kTop);
    EXPECT_EQ(host.toClass[0].frame, kSlide);
    EXPECT_EQ(host.toClass[0].frameName, "PPTSld");
    EXPECT_EQ(host.recorded.size(), 1u);
    sync.OnShown();
    sync.OnNavigateComplete(kTop, "");
    EXPECT_EQ(host.toClass.size(), 2u);
    sync.OnShown();
    EXPECT_EQ(host.toClass.size(), 2u);

    // One who stopped being the speaker meanwhile sends nothing.
    view.shown = false;
    sync.OnNavigateComplete(kSlide, "PPTSld");
    host.context.speaker = false;
    view.shown = true;
    sync.OnShown();
    EXPECT_EQ(host.toClass.size(), 2u);
}

struct MapCase
{
    std::string address;
    std::string mapped;
};

TEST_F(PageSyncTest, MapToFileServerUrl)
{
    const MapCase cases[] = {
        {"http://elsewhere/a/teacher/x.htm", "http://elsewhere/a/teacher/x.htm"},
        {"HTTPS://x/y", "HTTPS://x/y"},
        {"abc", "abc"},
        {"C:\\Courses\\teacher\\unit1\\page.htm", kServer + "teacher/unit1/page.htm"},
        {"file:///srv/TEACHER/u/p.htm", kServer + "TEACHER/u/p.htm"},
        {"file:///srv/other/u/p.htm", "file:///srv/other/u/p.htm"},
        {"file:///srv/teachers/u/p.htm", "file:///srv/teachers/u/p.htm"},
    };
    for (const MapCase& c : cases)
        EXPECT_EQ(sync.MapToFileServerUrl(c.address), c.mapped) << c.address;
}

TEST_F(PageSyncTest, LocateLocalFileTriesEverShorterTailsBelowTheReceiveFolder)
{
    Touch("teacher/unit1/page.htm");
    Touch("only here.htm");
    struct Case
    {
        std::string address;
        bool found;
        std::string relative;
    } cases[] = {
        {"http://server/Tempdir/teacher/unit1/page.htm", true, "teacher/unit1/page.htm"},
        {"http://server/Tempdir/teacher/unit1/page.htm?x=1#top", true, "teacher/unit1/page.htm"},
        {"http://server/x/only%20here.htm", true, "only here.htm"},
        {"http://server/Tempdir/teacher/unit1/missing.htm", false, ""},
        {"", false, ""},
        {"http://server/Tempdir/teacher/unit1/../unit1/page.htm", false, ""},
        {"http://server/Tempdir/%2e%2e/%2E%2E/etc/passwd", false, ""},
        {"http://server/Tempdir/teacher/unit1/", false, ""},
        {"http://server/Tempdir/teacher", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(sync.LocateLocalFile(c.address, out), c.found) << c.address;
        EXPECT_EQ(out, c.found ? FileUrl(c.relative) : "") << c.address;
    }
}

TEST_F(PageSyncTest, LocateLocalFileNeverFollowsALinkOutOfTheReceiveFolder)
{
    const std::string outside = m_dir.filePath("outside").toStdString();
    QDir().mkpath(QString::fromStdString(outside));
    std::ofstream(outside + "/secret.htm") << "s";
    std::filesystem::create_symlink(outside, m_recv + "/link");
    std::string out;
    EXPECT_FALSE(sync.LocateLocalFile("http://server/link/secret.htm", out));
}

struct FollowableCase
{
    std::string address;
    bool followable;
};

TEST_F(PageSyncTest, AnnouncedWebPagesOfAnyHostAreFollowedAndNoOtherScheme)
{
    Touch("teacher/p.htm");
    const FollowableCase cases[] = {
        {"http://10.1.2.3/Tempdir/teacher/p.htm", true},
        {"https://CLASSROOM.example:8443/a.htm", true},
        {"http://10.1.2.3:8080/x.htm", true},
        // A "Remote web site" course lies on a host of its own.
        {"http://10.1.2.4/a.htm", true},
        {"https://www.example.org/course/unit1.htm?x=1#part", true},
        {"HTTP://upper.example/a.htm", true},
        {"http:///no-host.htm", false},
        {"http://10.1.2.3/a/../../x.htm", false},
        {"javascript:alert(1)", false},
        {"ftp://10.1.2.3/a.htm", false},
        {"file:///etc/passwd", false},
        // Copies are found from the web address; an announced file address names the teacher's disk.
        {FileUrl("teacher/p.htm"), false},
        {"file://10.1.2.3" + m_recv + "/teacher/p.htm", false},
        {"data:text/html,<b>x</b>", false},
        {"about:blank", false},
        {"blob:http://10.1.2.3/0a1b", false},
        {"view-source:http://10.1.2.3/a.htm", false},
        {"ws://10.1.2.3/socket", false},
        {"mailto:teacher@example.org", false},
        {"chrome://settings", false},
        {"orvanta-course://x/a.htm", false},
        {"", false},
    };
    for (const FollowableCase& c : cases)
        EXPECT_EQ(CPageSync::IsFollowable(c.address), c.followable) << c.address;
}

TEST_F(PageSyncTest, RemoteWebSiteOfAnotherHostIsFollowed)
{
    const std::string site = "https://www.example.org/course/index.htm";
    const std::string chapter = "https://www.example.org/course/chapter2.htm";
    Follow(Announcement(site, chapter, "main"));
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], std::make_pair(site, std::string()));
    sync.OnNavigateComplete("https://www.example.org/course/toc.htm", "toc");
    host.RunScheduled();
    ASSERT_EQ(view.navigations.size(), 2u);
    EXPECT_EQ(view.navigations[1], std::make_pair(chapter, std::string("main")));
}

TEST_F(PageSyncTest, FollowerWithoutLocalCopiesLoadsTheServerPagesAsReceived)
{
    Follow(Announcement(kTop, kSlide, "PPTSld"));
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], std::make_pair(kTop, std::string()));
    EXPECT_TRUE(sync.IsFramePending());

    // The new top page reports itself, then its first frame: the announced slide follows a second later.
    sync.OnNavigateComplete(kTop, "");
    EXPECT_TRUE(host.scheduled.empty());
    sync.OnNavigateComplete("http://10.1.2.3/Tempdir/teacher/1/lesson_outline.htm", "PPTOtl");
    ASSERT_EQ(host.scheduled.size(), 1u);
    EXPECT_EQ(host.delays[0], CPageSync::kFrameDelay);
    EXPECT_FALSE(sync.IsFramePending());
    host.RunScheduled();
    ASSERT_EQ(view.navigations.size(), 2u);
    EXPECT_EQ(view.navigations[1], std::make_pair(kSlide, std::string("PPTSld")));
    // A follower announces nothing.
    EXPECT_TRUE(host.toClass.empty());
}

TEST_F(PageSyncTest, FollowerOnTheAnnouncedPageLoadsOnlyTheFrame)
{
    view.SetLocation("HTTP://10.1.2.3/Tempdir/Teacher/1/lesson.htm");
    Follow(Announcement(kTop, kSlide, "PPTSld"));
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0], std::make_pair(kSlide, std::string("PPTSld")));
    EXPECT_FALSE(sync.IsFramePending());
}

TEST_F(PageSyncTest, FollowerPrefersLocalCopiesOnlyWhenBothAreThere)
{
    Touch("Tempdir/teacher/1/lesson.htm");
    Follow(Announcement(kTop, kSlide, "PPTSld"));
    ASSERT_EQ(view.navigations.size(), 1u);
    // The top page itself is opened from its copy, but the slide has none: it comes from the server.
    EXPECT_EQ(view.navigations[0].first, FileUrl("Tempdir/teacher/1/lesson.htm"));
    sync.OnNavigateComplete(FileUrl("Tempdir/teacher/1/lesson_outline.htm"), "PPTOtl");
    host.RunScheduled();
    ASSERT_EQ(view.navigations.size(), 2u);
    EXPECT_EQ(view.navigations[1].first, kSlide);

    Touch("Tempdir/teacher/1/lesson_slide2.htm");
    view.navigations.clear();
    view.SetLocation("http://10.1.2.3/other.htm");
    Follow(Announcement(kTop, kSlide, "PPTSld"));
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0].first, FileUrl("Tempdir/teacher/1/lesson.htm"));
    sync.OnNavigateComplete(FileUrl("Tempdir/teacher/1/lesson_outline.htm"), "PPTOtl");
    host.RunScheduled();
    ASSERT_EQ(view.navigations.size(), 2u);
    EXPECT_EQ(view.navigations[1].first, FileUrl("Tempdir/teacher/1/lesson_slide2.htm"));
}

TEST_F(PageSyncTest, NewerTopPageOverridesAWaitingFrame)
{
    Follow(Announcement(kTop, kSlide, "PPTSld"));
    sync.OnNavigateComplete("http://10.1.2.3/f.htm", "PPTOtl");
    // Before the pause is over, another top page is announced.
    Follow(
        Announcement("http://10.1.2.3/Tempdir/teacher/2/other.htm", "http://10.1.2.3/Tempdir/teacher/2/other.htm", ""));
    host.RunScheduled();
    for (const auto& n : view.navigations)
        EXPECT_NE(n.first, kSlide);
}

// Announcements a member must not act on.
struct RefusedCase
{
    const char* what;
    std::vector<uint8_t> bytes;
};

class PageSyncRefusedTest : public PageSyncTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(PageSyncRefusedTest, NothingIsLoaded)
{
    Follow(GetParam().bytes);
    EXPECT_TRUE(view.navigations.empty()) << GetParam().what;
    EXPECT_FALSE(sync.IsFramePending()) << GetParam().what;
}

std::vector<RefusedCase> RefusedCases()
{
    std::vector<uint8_t> shortOne = Announcement(kTop, kTop, "");
    shortOne.pop_back();
    return {
        {"kind other than 0", Announcement(kTop, kTop, "", 1)},
        {"one byte short", shortOne},
        {"empty", {}},
        {"empty top address", Announcement("", kSlide, "PPTSld")},
        {"javascript top", Announcement("javascript:alert(document.cookie)", kTop, "")},
        {"javascript frame", Announcement(kTop, "javascript:alert(1)", "PPTSld")},
        {"a local file of the member", Announcement("file:///etc/passwd", "file:///etc/passwd", "")},
        {"web top, local frame", Announcement(kTop, "file:///etc/passwd", "PPTSld")},
        {"ftp top", Announcement("ftp://10.1.2.3/x.htm", "ftp://10.1.2.3/x.htm", "")},
        {"climbing out", Announcement("http://10.1.2.3/../../x.htm", "http://10.1.2.3/../../x.htm", "")},
    };
}

INSTANTIATE_TEST_SUITE_P(Announcements, PageSyncRefusedTest, ::testing::ValuesIn(RefusedCases()));

TEST_F(PageSyncTest, LongerPayloadAndUnterminatedTextsAreReadAtMost255Bytes)
{
    std::vector<uint8_t> bytes = Announcement(kTop, kTop, "");
    // The top field holds no terminator at all: the address is its first 255 bytes.
    std::string top = "http://10.1.2.3/" + std::string(300, 'a');
    std::copy(top.begin(), top.begin() + 256, bytes.begin() + 1);
    bytes.resize(bytes.size() + 50, 'z');
    Follow(bytes);
    ASSERT_EQ(view.navigations.size(), 1u);
    EXPECT_EQ(view.navigations[0].first, top.substr(0, 255));
}

TEST_F(PageSyncTest, LateJoinerGetsTheMappedTopPageFrameAndName)
{
    host.context.speaker = true;
    host.context.role = UserRoleTeacher;
    view.SetLocation(kTop);
    sync.OnNavigateComplete(kTop, "");
    sync.OnNavigateComplete(kSlide, "PPTSld");
    sync.SendCurrentPageTo(42);
    ASSERT_EQ(host.toUser.size(), 1u);
    EXPECT_EQ(host.toUser[0].first, 42u);
    EXPECT_EQ(host.toUser[0].second.top, kTop);
    EXPECT_EQ(host.toUser[0].second.frame, kSlide);
    EXPECT_EQ(host.toUser[0].second.frameName, "PPTSld");
    // No recording chunk for the greeting.
    EXPECT_EQ(host.recorded.size(), 2u);
}

TEST_F(PageSyncTest, LateJoinerIsNeverSentALocalPath)
{
    host.context.role = UserRoleTeacher;
    view.SetLocation("file:///home/t/private/page.htm");
    sync.SendCurrentPageTo(42);
    EXPECT_TRUE(host.toUser.empty());
    // Nothing shown: nothing sent.
    view.SetLocation("");
    sync.SendCurrentPageTo(42);
    EXPECT_TRUE(host.toUser.empty());
    // A local page under the own folder goes as its file-server copy.
    view.SetLocation("file:///home/t/Temp/teacher/5/a.htm");
    sync.SendCurrentPageTo(43);
    ASSERT_EQ(host.toUser.size(), 1u);
    EXPECT_EQ(host.toUser[0].second.top, kServer + "teacher/5/a.htm");
    EXPECT_EQ(host.toUser[0].second.frame, kServer + "teacher/5/a.htm");
    EXPECT_EQ(host.toUser[0].second.frameName, "");
}

TEST_F(PageSyncTest, BackAndForwardFollowTheViewsOwnCounts)
{
    EXPECT_FALSE(sync.CanGoBack());
    sync.NavigateFile("http://10.1.2.3/a.htm");
    EXPECT_FALSE(sync.CanGoBack()); // the first page has nothing behind it
    sync.NavigateFile("http://10.1.2.3/b.htm");
    EXPECT_TRUE(sync.CanGoBack());
    sync.GoBack();
    EXPECT_EQ(view.backs, 1);
    EXPECT_TRUE(sync.CanGoForward());
    sync.GoBack();
    EXPECT_EQ(view.backs, 1);
    sync.GoForward();
    EXPECT_EQ(view.forwards, 1);
    EXPECT_FALSE(sync.CanGoForward());
    sync.NavigateFile("http://10.1.2.3/c.htm");
    EXPECT_EQ(sync.ForwardCount(), 0);
}

TEST_F(PageSyncTest, EmptyNavigationDoesNothingAndGoIsHeldUnderMasterControl)
{
    sync.NavigateFile("", "");
    EXPECT_TRUE(view.navigations.empty());
    host.context.masterMode = true;
    sync.Go("http://10.1.2.3/x.htm");
    EXPECT_TRUE(view.navigations.empty());
    host.context.speaker = true;
    sync.Go("http://10.1.2.3/x.htm");
    EXPECT_EQ(view.navigations.size(), 1u);
    host.context.speaker = false;
    host.context.role = UserRoleTeacher;
    sync.Go("");
    sync.Go("http://10.1.2.3/y.htm");
    EXPECT_EQ(view.navigations.size(), 2u);
}

} // namespace
