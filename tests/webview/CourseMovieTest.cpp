#include "board/CourseMoviePane.h"
#include "board/VExplorer.h"
#include "tests/board/MovieFixture.h"
#include "tests/board/PageSyncFakes.h"
#include "tests/common/WaitUntil.h"
#include "testserver/TestServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kPlayMs = 60000;

// How much of the view's middle is neither white nor black: the movie's test pattern is mostly colour.
double ColouredShare(QWidget& view)
{
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect middle(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
    int coloured = 0, all = 0;
    for (int y = middle.top(); y <= middle.bottom(); y += 4)
        for (int x = middle.left(); x <= middle.right(); x += 4) {
            const QRgb p = shot.pixel(x, y);
            const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
            const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
            coloured += hi - lo > 60 ? 1 : 0;
            ++all;
        }
    return all ? double(coloured) / all : 0;
}

struct View
{
    View(uint32_t role, bool speaker, const std::string& receiveDir)
    {
        auto fake = std::make_unique<CFakePageSyncHost>();
        host = fake.get();
        host->context.role = role;
        host->context.speaker = speaker;
        host->context.loginName = "teacher";
        host->context.receiveDir = receiveDir;
        host->scheduleForReal = true;
        view = std::make_unique<CVExplorer>(nullptr, std::move(fake));
        view->resize(640, 480);
        view->show();
    }
    // The movie plays: its pictures advance and the view shows them.
    bool Plays()
    {
        const int first = view->MoviePane().PicturesShown();
        return WaitUntil([&] { return view->MoviePane().PicturesShown() > first + 25; }, kPlayMs) &&
               ColouredShare(*view) > 0.3;
    }
    CFakePageSyncHost* host = nullptr;
    std::unique_ptr<CVExplorer> view;
};

// A movie course on the test server's file server: the teacher's view plays it from there and
// announces it; a student with the distributed copy plays that, one without fetches it.
TEST(CourseMovieTest, AMovieCourseOnTheFileServerPlaysAtTheTeacherAndTheClass)
{
    QTemporaryDir base;
    const QString files = base.path() + "/server-files";
    const QString received = base.path() + "/student-recv";
    QDir().mkpath(files + "/teacher");
    QDir().mkpath(received + "/teacher");
    ASSERT_TRUE(MakeMovie(files + "/teacher/movie.mpg", 8));
    ASSERT_TRUE(QFile::copy(files + "/teacher/movie.mpg", received + "/teacher/movie.mpg"));
    {
        QFile next(files + "/teacher/next.htm");
        ASSERT_TRUE(next.open(QIODevice::WriteOnly));
        next.write("<html><body>the next page</body></html>");
    }

    ServerConfig config;
    config.port = 0;
    config.fileFolder = files.toStdString();
    CTestServer server(config);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string address = "http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/Tempdir/teacher/movie.mpg";

    View teacher(UserRoleTeacher, true, (base.path() + "/teacher-recv").toStdString());
    teacher.view->NavigateFile(address, "");
    EXPECT_TRUE(teacher.Plays()) << "the teacher's page shows no movie";
    ASSERT_FALSE(teacher.host->toClass.empty()) << "the movie was not announced";
    EXPECT_EQ(teacher.host->toClass.back().top, address);
    EXPECT_EQ(teacher.view->Location(), address);

    const std::vector<uint8_t> page = teacher.host->toClass.back().Bytes();
    View student(UserRoleStudent, false, received.toStdString());
    student.view->FollowRemotePage(page.data(), page.size());
    EXPECT_TRUE(student.Plays()) << "the student with the copy shows no movie";

    View late(UserRoleStudent, false, (base.path() + "/late-recv").toStdString());
    late.view->FollowRemotePage(page.data(), page.size());
    EXPECT_TRUE(late.Plays()) << "the student without a copy shows no movie";

    // A page of the same file server ends the movie, and shows as a page.
    const std::string next = "http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/Tempdir/teacher/next.htm";
    teacher.view->NavigateFile(next, "");
    EXPECT_TRUE(WaitUntil([&] { return !teacher.view->MoviePane().IsPlaying(); }, kPlayMs));
    EXPECT_TRUE(WaitUntil([&] { return teacher.host->toClass.back().top == next; }, kPlayMs))
        << "the page was not shown";
    EXPECT_FALSE(teacher.view->MoviePane().isVisible());
    server.Stop();
}

} // namespace
