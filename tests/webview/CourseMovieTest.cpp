#include "board/CourseMoviePane.h"
#include "board/VExplorer.h"
#include "tests/board/MovieFixture.h"
#include "tests/board/PageSyncFakes.h"
#include "tests/common/WaitUntil.h"
#include "testserver/TestServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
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

// The test server whose file server serves the folder files, with the page a course goes on to.
struct FileServer
{
    explicit FileServer(const QString& files) : folder(files + "/teacher")
    {
        QDir().mkpath(folder);
        QFile next(folder + "/next.htm");
        if (next.open(QIODevice::WriteOnly))
            next.write("<html><body>the next page</body></html>");
        config.port = 0;
        config.fileFolder = files.toStdString();
        server = std::make_unique<CTestServer>(config);
    }
    // The address of a file of the teacher's folder.
    std::string Address(const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(server->HttpPort()) + "/Tempdir/teacher/" + name;
    }
    QString folder;
    ServerConfig config;
    std::unique_ptr<CTestServer> server;
};

// A movie course on the test server's file server: the teacher's view plays it from there and
// announces it; a student with the distributed copy plays that, one without fetches it.
TEST(CourseMovieTest, AMovieCourseOnTheFileServerPlaysAtTheTeacherAndTheClass)
{
    QTemporaryDir base;
    FileServer files(base.path() + "/server-files");
    const QString received = base.path() + "/student-recv";
    QDir().mkpath(received + "/teacher");
    ASSERT_TRUE(MakeMovie(files.folder + "/movie.mpg", 8));
    ASSERT_TRUE(QFile::copy(files.folder + "/movie.mpg", received + "/teacher/movie.mpg"));
    std::string error;
    ASSERT_TRUE(files.server->Start(&error)) << error;
    const std::string address = files.Address("movie.mpg");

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
    const std::string next = files.Address("next.htm");
    teacher.view->NavigateFile(next, "");
    EXPECT_TRUE(WaitUntil([&] { return !teacher.view->MoviePane().IsPlaying(); }, kPlayMs));
    EXPECT_TRUE(WaitUntil([&] { return teacher.host->toClass.back().top == next; }, kPlayMs))
        << "the page was not shown";
    EXPECT_FALSE(teacher.view->MoviePane().isVisible());
    files.server->Stop();
}

// A movie course whose file is gone (saved while an earlier server ran) shows a word at the teacher
// and at the student that follows, not a blank page; the next page takes its place as usual.
TEST(CourseMovieTest, AMovieTheServerDoesNotHaveSaysSoAtTheTeacherAndTheClass)
{
    QTemporaryDir base;
    FileServer files(base.path() + "/server-files");
    std::string error;
    ASSERT_TRUE(files.server->Start(&error)) << error;

    View teacher(UserRoleTeacher, true, (base.path() + "/teacher-recv").toStdString());
    View student(UserRoleStudent, false, (base.path() + "/student-recv").toStdString());
    const auto says = [](View& v) {
        return WaitUntil([&] { return v.view->MoviePane().isVisible() && !v.view->MoviePane().Notice().isEmpty(); },
                         kPlayMs);
    };
    // A port nothing listens on any more, as after the run whose server had the movie.
    quint16 closedPort = 0;
    {
        QTcpServer earlier;
        ASSERT_TRUE(earlier.listen(QHostAddress::LocalHost, 0));
        closedPort = earlier.serverPort();
    }
    const std::string gone = "http://127.0.0.1:" + std::to_string(closedPort) + "/Tempdir/teacher/movie.mpg";
    for (const std::string& missing : {files.Address("gone.mpg"), files.Address("gone.dat"), gone}) {
        SCOPED_TRACE(missing);
        const size_t before = teacher.host->toClass.size();
        teacher.view->NavigateFile(missing, "");
        ASSERT_TRUE(says(teacher)) << "the teacher's page shows nothing";
        EXPECT_FALSE(teacher.view->MoviePane().IsOpen());
        EXPECT_TRUE(teacher.view->MoviePane().Notice().contains(QString::fromStdString(missing)));
        // The class is taken there as to any page, and finds the same.
        ASSERT_GT(teacher.host->toClass.size(), before) << "the movie was not announced";
        EXPECT_EQ(teacher.host->toClass.back().top, missing);
        const std::vector<uint8_t> page = teacher.host->toClass.back().Bytes();
        student.view->FollowRemotePage(page.data(), page.size());
        EXPECT_TRUE(says(student)) << "the student's page shows nothing";

        teacher.view->NavigateFile(files.Address("next.htm"), "");
        EXPECT_TRUE(WaitUntil([&] { return teacher.host->toClass.back().top == files.Address("next.htm"); }, kPlayMs));
        EXPECT_FALSE(teacher.view->MoviePane().isVisible());
        EXPECT_TRUE(teacher.view->MoviePane().Notice().isEmpty());
    }
    files.server->Stop();
}

} // namespace
