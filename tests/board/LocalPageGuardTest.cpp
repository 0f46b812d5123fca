#include "board/LocalPageGuard.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class LocalPageGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = std::filesystem::path(m_dir.path().toStdString());
        m_recv = (m_root / "recv").string();
        for (const char* f : {"recv/teacher/unit1/index.htm", "recv/teacher/unit1/img/pic.png",
                              "recv/teacher/unit1/pages/a/b.htm", "recv/teacher/unit2/x.htm", "recv/other/c/y.htm",
                              "recv/teacher/single.htm", "recv/top.htm", "home/secret.txt", "mine/course/index.htm"})
            Touch(f);
        std::filesystem::create_symlink(m_root / "home/secret.txt", m_root / "recv/teacher/unit1/link.txt");
        guard.SetReceiveDir(m_recv);
    }
    void Touch(const std::string& relative)
    {
        const std::filesystem::path p = m_root / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
    std::string Path(const std::string& relative) const { return (m_root / relative).string(); }
    std::string Url(const std::string& relative) const
    {
        return QUrl::fromLocalFile(QString::fromStdString(Path(relative))).toString(QUrl::FullyEncoded).toStdString();
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    std::string m_recv;
    CLocalPageGuard guard;
};

TEST_F(LocalPageGuardTest, CourseFolderOfACopy)
{
    const std::pair<std::string, std::string> cases[] = {
        {"recv/teacher/unit1/index.htm", "recv/teacher/unit1"},
        {"recv/teacher/unit1/pages/a/b.htm", "recv/teacher/unit1"},
        {"recv/teacher/single.htm", "recv/teacher"},
        {"recv/top.htm", "recv"},
    };
    for (const auto& [file, folder] : cases)
        EXPECT_EQ(CLocalPageGuard::CourseFolder(m_recv, Path(file)), Path(folder)) << file;
    EXPECT_EQ(CLocalPageGuard::CourseFolder(m_recv, Path("home/secret.txt")), "");
    EXPECT_EQ(CLocalPageGuard::CourseFolder(m_recv, m_recv), "");
    EXPECT_EQ(CLocalPageGuard::CourseFolder("", Path("recv/top.htm")), "");
}

struct RequestCase
{
    const char* what;
    std::string url;
    std::string page;
    bool mainFrame;
    bool allowed;
};

TEST_F(LocalPageGuardTest, WhatAPageMayRequest)
{
    const std::string copy = Url("recv/teacher/unit1/index.htm");
    const std::string deep = Url("recv/teacher/unit1/pages/a/b.htm");
    const std::string mine = Url("mine/course/index.htm");
    const std::string web = "http://127.0.0.1/Tempdir/teacher/unit1/index.htm";
    const RequestCase cases[] = {
        {"a copy's picture", Url("recv/teacher/unit1/img/pic.png"), copy, false, true},
        {"a copy's frame page", Url("recv/teacher/unit1/pages/a/b.htm"), copy, false, true},
        {"a deep page's picture up in its course", Url("recv/teacher/unit1/img/pic.png"), deep, false, true},
        {"another course of the same sender", Url("recv/teacher/unit2/x.htm"), copy, false, false},
        {"another sender's course", Url("recv/other/c/y.htm"), copy, false, false},
        {"a file of the member", Url("home/secret.txt"), copy, false, false},
        {"the system's files", "file:///etc/passwd", copy, false, false},
        {"climbing out with ..", Url("recv/teacher/unit1") + "/../unit2/x.htm", copy, false, false},
        {"a link in the course leading out", Url("recv/teacher/unit1/link.txt"), copy, false, false},
        {"a file on another host", "file://10.1.2.3/etc/passwd", copy, false, false},
        {"the network from a copy", "http://127.0.0.1/beacon.gif", copy, false, false},
        {"a socket from a copy", "ws://127.0.0.1/x", copy, false, false},
        {"a window page out of a copy, never let begin", "http://127.0.0.1/page.htm", copy, true, false},
        {"a window file out of a copy, never let begin", Url("home/secret.txt"), copy, true, false},
        {"a window page of the copy's course", Url("recv/teacher/unit1/pages/a/b.htm"), copy, true, true},
        {"a web page's window page", "http://127.0.0.1/next.htm", web, true, true},
        {"the member's own page reading its disk", Url("home/secret.txt"), mine, false, true},
        {"the member's own page on the network", "http://127.0.0.1/pic.png", mine, false, true},
        {"a web page's picture", "http://127.0.0.1/pic.png", web, false, true},
        {"a web page reading a file", Url("recv/teacher/unit1/img/pic.png"), web, false, false},
        {"no page yet reading a file", Url("home/secret.txt"), "", false, false},
    };
    for (const RequestCase& c : cases)
        EXPECT_EQ(guard.AllowsRequest(c.url, c.page, c.mainFrame), c.allowed) << c.what;
}

using Origin = CLocalPageGuard::Origin;

struct NavigationCase
{
    const char* what;
    std::string url;
    std::string current;
    Origin origin;
    bool accepted;
};

TEST_F(LocalPageGuardTest, WhereTheWindowMayGo)
{
    const std::string copy = Url("recv/teacher/unit1/index.htm");
    const NavigationCase cases[] = {
        {"a copy's own page", Url("recv/teacher/unit1/pages/a/b.htm"), copy, Origin::Page, true},
        {"a copy to a file of the member", Url("home/secret.txt"), copy, Origin::Page, false},
        {"a copy to another course", Url("recv/other/c/y.htm"), copy, Origin::Page, false},
        {"a copy to a file on another host", "file://10.1.2.3/etc/passwd", copy, Origin::Page, false},
        {"a copy's link to a web page", "http://127.0.0.1/a.htm", copy, Origin::Page, false},
        {"a copy posting a form out", "http://127.0.0.1/post?secret=1", copy, Origin::Page, false},
        {"a copy's script to a data page", "data:text/html,<b>x</b>", copy, Origin::Page, false},
        {"a copy's own page at an anchor", Url("recv/teacher/unit1/index.htm") + "#part2", copy, Origin::Page, true},
        {"a copy's script going back to the web page before it", "http://127.0.0.1/a.htm", copy, Origin::History,
         false},
        {"a copy's script going forward to a file of the member", Url("home/secret.txt"), copy, Origin::History, false},
        {"a copy's script going back within its course", Url("recv/teacher/unit1/pages/a/b.htm"), copy, Origin::History,
         true},
        {"a copy's script reloading it", copy, copy, Origin::History, true},
        {"page sync takes the copy's window to the web", "http://127.0.0.1/a.htm", copy, Origin::Client, true},
        {"the member opens a file", Url("home/secret.txt"), copy, Origin::Client, true},
        {"the member's own page links on", Url("home/secret.txt"), Url("mine/course/index.htm"), Origin::Page, true},
        {"a web page to a file", Url("home/secret.txt"), "http://127.0.0.1/a.htm", Origin::Page, true},
        {"a web page's script going back", Url("home/secret.txt"), "http://127.0.0.1/a.htm", Origin::History, true},
    };
    for (const NavigationCase& c : cases)
        EXPECT_EQ(guard.AcceptWindowNavigation(c.url, c.current, c.origin), c.accepted) << c.what;
}

// The client's own Back, Forward and Refresh name the step they take before the browser takes it:
// that step leaves a received copy's course, once; any other step through the history while it is
// expected is still the page's, and a page the client loads meanwhile forgets it.
TEST_F(LocalPageGuardTest, AHistoryStepOutOfACopysCourseIsTheClientsOnlyWhenItAskedForIt)
{
    const std::string copy = Url("recv/teacher/unit1/index.htm");
    const std::string before = "http://127.0.0.1/before.htm";
    const std::string after = "http://127.0.0.1/after.htm";
    EXPECT_FALSE(guard.AcceptWindowNavigation(before, copy, Origin::History));

    guard.ExpectHistoryStep(before);
    EXPECT_FALSE(guard.AcceptWindowNavigation(after, copy, Origin::History));
    EXPECT_FALSE(guard.AcceptWindowNavigation(before, copy, Origin::Page));
    EXPECT_TRUE(guard.AcceptWindowNavigation(before, copy, Origin::History));
    // Taken: the same step again is the page's.
    EXPECT_FALSE(guard.AcceptWindowNavigation(before, copy, Origin::History));

    guard.ExpectHistoryStep(after);
    ASSERT_TRUE(guard.AcceptWindowNavigation(copy, before, Origin::Client));
    EXPECT_FALSE(guard.AcceptWindowNavigation(after, copy, Origin::History));
}

TEST_F(LocalPageGuardTest, FrameSentElsewhereIsAllowedUntilTheWindowMoves)
{
    const std::string copy = Url("recv/teacher/unit1/index.htm");
    const std::string other = Url("recv/other/c/y.htm");
    EXPECT_FALSE(guard.AllowsRequest(other, copy, false));
    guard.AllowFrameDocument(other);
    EXPECT_TRUE(guard.AllowsRequest(other, copy, false));
    // Frames outside the receive folder are never let in this way.
    guard.AllowFrameDocument(Url("home/secret.txt"));
    EXPECT_FALSE(guard.AllowsRequest(Url("home/secret.txt"), copy, false));

    ASSERT_TRUE(guard.AcceptWindowNavigation(Url("recv/teacher/unit2/x.htm"), copy, Origin::Client));
    EXPECT_FALSE(guard.AllowsRequest(other, Url("recv/teacher/unit2/x.htm"), false));
}

// The window's own requests pass as the navigation that was let begin; any other request for the
// window while it shows a received copy (a redirect, a post the browser never announced) stays within
// the copy's course, whatever the browser would allow a local page.
TEST_F(LocalPageGuardTest, TheWindowsRequestsAreTheNavigationsLetBegin)
{
    const std::string copy = Url("recv/teacher/unit1/index.htm");
    const std::string out = "http://127.0.0.1/post";
    ASSERT_TRUE(guard.AcceptWindowNavigation(copy, "", Origin::Client));
    EXPECT_TRUE(guard.AllowsRequest(copy, copy, true));
    // The copy posts out: the navigation is refused, and so is the request if it comes all the same,
    // whether the browser names the copy or the target as the request's first party.
    EXPECT_FALSE(guard.AcceptWindowNavigation(out, copy, Origin::Page));
    EXPECT_FALSE(guard.AllowsRequest(out, out, true));
    EXPECT_FALSE(guard.AllowsRequest(out, copy, true));
    EXPECT_TRUE(guard.AllowsRequest(Url("recv/teacher/unit1/pages/a/b.htm"), copy, true));
    // Page sync takes the window to the web: its request passes, and so do the web page's own.
    ASSERT_TRUE(guard.AcceptWindowNavigation(out + "#top", copy, Origin::Client));
    EXPECT_TRUE(guard.AllowsRequest(out, out, true));
    EXPECT_TRUE(guard.AllowsRequest("http://127.0.0.1/moved", "http://127.0.0.1/moved", true));
}

} // namespace
