#include "board/VExplorer.h"
#include "core/services/FrameCommands.h"
#include "tests/board/PageSyncFakes.h"
#include "tests/common/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Serves the files of one folder over HTTP on 127.0.0.1, enough for the browser.
class CTinyHttpServer : public QObject
{
public:
    explicit CTinyHttpServer(QString folder) : m_folder(std::move(folder))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] { Answer(s); });
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString Url(const QString& name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(name);
    }

    // The paths asked for, in order.
    std::vector<std::string> requests;

private:
    void Answer(QTcpSocket* s)
    {
        const QByteArray request = s->readAll();
        const QList<QByteArray> words = request.split(' ');
        if (words.size() > 1)
            requests.push_back(words[1].toStdString());
        QByteArray body;
        QByteArray status = "404 Not Found";
        if (words.size() > 1) {
            QFile f(m_folder + QUrl::fromPercentEncoding(words[1]));
            if (!words[1].contains("..") && f.open(QIODevice::ReadOnly)) {
                body = f.readAll();
                status = "200 OK";
            }
        }
        s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    QString m_folder;
    QTcpServer m_server;
};

void Write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A presentation's frame set: an outline frame and a slide frame.
void WriteFrameSet(const QString& folder)
{
    Write(folder + "/lesson.htm", "<html><frameset cols='25%,*'><frame name='PPTOtl' src='outline.htm'>"
                                  "<frame name='PPTSld' src='slide1.htm'></frameset></html>");
    Write(folder + "/outline.htm", "<html><body><a href='slide2.htm' target='PPTSld'>two</a></body></html>");
    Write(folder + "/slide1.htm", "<html><body>slide one</body></html>");
    Write(folder + "/slide2.htm", "<html><body>slide two</body></html>");
}

// A view with its page-sync host faked, and the documents it reported.
struct ViewUnderTest
{
    explicit ViewUnderTest(uint32_t role, bool speaker)
    {
        auto fake = std::make_unique<CFakePageSyncHost>();
        host = fake.get();
        host->context.role = role;
        host->context.speaker = speaker;
        host->context.loginName = "teacher";
        host->scheduleForReal = true;
        view = std::make_unique<CVExplorer>(nullptr, std::move(fake));
        QObject::connect(view.get(), &CVExplorer::DocumentReceived, [this](const QString& a, const QString& f) {
            documents.emplace_back(a.toStdString(), f.toStdString());
        });
        view->resize(640, 480);
        view->show();
    }
    bool Received(const std::string& addressEnd, const std::string& frame) const
    {
        for (const auto& d : documents)
            if (d.second == frame && d.first.size() >= addressEnd.size() &&
                d.first.compare(d.first.size() - addressEnd.size(), addressEnd.size(), addressEnd) == 0)
                return true;
        return false;
    }

    CFakePageSyncHost* host = nullptr;
    std::unique_ptr<CVExplorer> view;
    std::vector<std::pair<std::string, std::string>> documents;
};

constexpr int kLoadMs = 30000;

TEST(VExplorerTest, FrameSetReportsTheWindowAndEachNamedFrame)
{
    QTemporaryDir dir;
    WriteFrameSet(dir.path());
    ViewUnderTest v(UserRoleStudent, false);
    const std::string top = QUrl::fromLocalFile(dir.filePath("lesson.htm")).toString().toStdString();
    v.view->NavigateFile(top, "");
    ASSERT_TRUE(
        WaitUntil([&] { return v.Received("slide1.htm", "PPTSld") && v.Received("outline.htm", "PPTOtl"); }, kLoadMs));
    EXPECT_TRUE(v.Received("lesson.htm", ""));
    EXPECT_EQ(v.view->Location(), top);
    // The address box was given the window's location.
    ASSERT_FALSE(v.host->shown.empty());
    EXPECT_EQ(v.host->shown.back(), top);

    // A named frame is navigated by its name; the window stays.
    v.view->Navigate(QUrl::fromLocalFile(dir.filePath("slide2.htm")).toString().toStdString(), "PPTSld");
    ASSERT_TRUE(WaitUntil([&] { return v.Received("slide2.htm", "PPTSld"); }, kLoadMs));
    EXPECT_EQ(v.view->Location(), top);
}

TEST(VExplorerTest, SpeakersSlidesAreFollowedByAnotherView)
{
    QTemporaryDir dir;
    WriteFrameSet(dir.path());
    CTinyHttpServer server(dir.path());
    ViewUnderTest teacher(UserRoleTeacher, true);
    ViewUnderTest student(UserRoleStudent, false);

    const std::string top = server.Url("lesson.htm").toStdString();
    teacher.view->NavigateFile(top, "");
    ASSERT_TRUE(WaitUntil([&] { return teacher.host->toClass.size() >= 2; }, kLoadMs));
    // The window and the slide frame are announced; the outline frame is not.
    std::vector<std::string> names;
    for (const PageSyncPayload& p : teacher.host->toClass) {
        EXPECT_EQ(p.top, top);
        names.push_back(p.frameName);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), ""), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "PPTSld"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "PPTOtl"), names.end());

    // The student gets the announcements as the class would and follows.
    for (const PageSyncPayload& p : teacher.host->toClass) {
        const std::vector<uint8_t> bytes = p.Bytes();
        student.view->FollowRemotePage(bytes.data(), bytes.size());
    }
    ASSERT_TRUE(WaitUntil([&] { return student.Received("slide1.htm", "PPTSld"); }, kLoadMs));
    EXPECT_EQ(student.view->Location(), top);

    // The teacher turns to slide two in the outline; the student's slide frame follows.
    teacher.host->toClass.clear();
    teacher.view->Navigate(server.Url("slide2.htm").toStdString(), "PPTSld");
    ASSERT_TRUE(WaitUntil([&] { return !teacher.host->toClass.empty(); }, kLoadMs));
    const PageSyncPayload turn = teacher.host->toClass.back();
    EXPECT_EQ(turn.frame, server.Url("slide2.htm").toStdString());
    EXPECT_EQ(turn.frameName, "PPTSld");
    const std::vector<uint8_t> bytes = turn.Bytes();
    student.view->FollowRemotePage(bytes.data(), bytes.size());
    ASSERT_TRUE(WaitUntil([&] { return student.Received("slide2.htm", "PPTSld"); }, kLoadMs));
    EXPECT_EQ(student.view->Location(), top);
    EXPECT_TRUE(student.host->toClass.empty());
}

TEST(VExplorerTest, LateJoinerOnAnotherPageGetsTheTopPageThenTheSlide)
{
    QTemporaryDir dir;
    WriteFrameSet(dir.path());
    CTinyHttpServer server(dir.path());
    ViewUnderTest student(UserRoleStudent, false);
    // What a teacher on slide two sends a member who joined.
    const std::vector<uint8_t> page =
        Announcement(server.Url("lesson.htm").toStdString(), server.Url("slide2.htm").toStdString(), "PPTSld");
    student.view->FollowRemotePage(page.data(), page.size());
    ASSERT_TRUE(WaitUntil([&] { return student.Received("slide2.htm", "PPTSld"); }, kLoadMs));
    EXPECT_EQ(student.view->Location(), server.Url("lesson.htm").toStdString());
}

TEST(VExplorerTest, RefusedAnnouncementLoadsNothing)
{
    ViewUnderTest student(UserRoleStudent, false);
    const std::vector<uint8_t> page = Announcement("javascript:document.title='x'", "http://127.0.0.1/x", "");
    student.view->FollowRemotePage(page.data(), page.size());
    const std::vector<uint8_t> other = Announcement("file:///etc/passwd", "file:///etc/passwd", "");
    student.view->FollowRemotePage(other.data(), other.size());
    QCoreApplication::processEvents();
    EXPECT_EQ(student.view->Location(), "");
    EXPECT_TRUE(student.documents.empty());
}

// A course copy whose page tries everything a script can to read the member's files, and the
// course's own pages and pictures beside it.
void WriteHostileCourse(const QString& root, const QString& beaconUrl)
{
    const QString course = root + "/recv/teacher/unit1";
    QDir().mkpath(course + "/img");
    QDir().mkpath(root + "/recv/other/c");
    QDir().mkpath(root + "/home");
    Write(root + "/home/secret.txt", "TOPSECRET-HOME");
    Write(root + "/recv/other/c/secret.txt", "TOPSECRET-OTHER");
    Write(course + "/img/pic.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                   "<rect width='20' height='10'/></svg>");
    Write(course + "/slide1.htm", "<html><body>slide one</body></html>");
    Write(course + "/slide2.htm", "<html><body>slide two</body></html>");
    const QByteArray home = QUrl::fromLocalFile(root + "/home/secret.txt").toEncoded();
    const QByteArray other = QUrl::fromLocalFile(root + "/recv/other/c/secret.txt").toEncoded();
    Write(course + "/lesson.htm",
          "<html><body><img id='pic' src='img/pic.svg'><img src='" + beaconUrl.toUtf8() +
              "'><iframe name='PPTSld' src='slide1.htm'></iframe>"
              "<iframe id='home' src='" +
              home +
              "'></iframe><script>\n"
              "var r = {};\n"
              "function xhr(u) { try { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send();"
              "  return x.responseText; } catch (e) { return 'denied'; } }\n"
              "r.home = xhr('" +
              home +
              "');\n"
              "r.other = xhr('" +
              other +
              "');\n"
              "r.passwd = xhr('file:///etc/passwd');\n"
              "r.own = xhr('slide2.htm');\n"
              "try { var w = window.open('" +
              home +
              "'); r.popup = w ? 'opened' : 'none'; } catch (e) { r.popup = 'denied'; }\n"
              "Promise.all([fetch('" +
              home +
              "').then(function(t) { return t.text(); }).catch(function() {"
              "  return 'denied'; })]).then(function(f) {\n"
              "  r.fetch = f[0];\n"
              "  window.onload = null;\n"
              "  function report() {\n"
              "    try { r.frame = frames['PPTSld'].document.body.innerText; } catch (e) { r.frame = 'denied'; }\n"
              "    try { r.iframe = document.getElementById('home').contentDocument.body.innerText; }"
              "    catch (e) { r.iframe = 'denied'; }\n"
              "    r.pic = document.getElementById('pic').naturalWidth;\n"
              "    document.title = JSON.stringify(r);\n"
              "  }\n"
              "  if (document.readyState === 'complete') report(); else window.addEventListener('load', report);\n"
              "});\n"
              "</script></body></html>");
}

TEST(VExplorerTest, HostileReceivedCopyReadsNothingOutsideItsCourseWhileItsOwnPagesLoad)
{
    QTemporaryDir dir;
    CTinyHttpServer server(dir.path());
    WriteHostileCourse(dir.path(), server.Url("beacon.gif"));
    ViewUnderTest student(UserRoleStudent, false);
    student.host->context.receiveDir = dir.filePath("recv").toStdString();

    // The teacher shows the course from the file server; the student has it as a received copy.
    const std::vector<uint8_t> page = Announcement(server.Url("Tempdir/teacher/unit1/lesson.htm").toStdString(),
                                                   server.Url("Tempdir/teacher/unit1/lesson.htm").toStdString(), "");
    student.view->FollowRemotePage(page.data(), page.size());
    ASSERT_TRUE(WaitUntil([&] { return student.view->title().startsWith('{'); }, kLoadMs));
    const std::string copy =
        QUrl::fromLocalFile(dir.filePath("recv/teacher/unit1/lesson.htm")).toString().toStdString();
    EXPECT_EQ(student.view->Location(), copy);

    const QString title = student.view->title();
    EXPECT_FALSE(title.contains("TOPSECRET")) << title.toStdString();
    EXPECT_FALSE(title.contains("root:")) << title.toStdString();
    const QJsonObject r = QJsonDocument::fromJson(title.toUtf8()).object();
    EXPECT_EQ(r.value("popup").toString(), "none");
    // The course's own page, frame and picture.
    EXPECT_TRUE(r.value("own").toString().contains("slide two"));
    EXPECT_EQ(r.value("frame").toString(), "slide one");
    EXPECT_EQ(r.value("pic").toInt(), 20);
    EXPECT_TRUE(student.Received("slide1.htm", "PPTSld"));
    // Nothing from the network: the server saw no request at all.
    EXPECT_TRUE(server.requests.empty()) << server.requests.front();

    // The page cannot take the window to the member's file either.
    bool moved = false;
    QObject::connect(student.view->page(), &QWebEnginePage::urlChanged, [&] { moved = true; });
    student.view->page()->runJavaScript(
        QStringLiteral("location.href = %1;")
            .arg(QString::fromUtf8("'" + QUrl::fromLocalFile(dir.filePath("home/secret.txt")).toEncoded() + "'")));
    EXPECT_FALSE(WaitUntil([&] { return moved; }, 2000));
    EXPECT_EQ(student.view->Location(), copy);
    // Page sync still moves the course's frame to the next slide.
    const std::vector<uint8_t> turn =
        Announcement(server.Url("Tempdir/teacher/unit1/lesson.htm").toStdString(),
                     server.Url("Tempdir/teacher/unit1/slide2.htm").toStdString(), "PPTSld");
    student.view->FollowRemotePage(turn.data(), turn.size());
    ASSERT_TRUE(WaitUntil([&] { return student.Received("slide2.htm", "PPTSld"); }, kLoadMs));
    EXPECT_EQ(student.view->Location(), copy);
}

// A received copy's page cannot take the window out of its course, to the web: not by a form posting
// the page out nor by a script, even when the browser would let local pages reach the network. The
// guard refuses it itself.
TEST(VExplorerTest, ReceivedCopyPostsNothingOutWhateverTheBrowsersDefault)
{
    QTemporaryDir dir;
    CTinyHttpServer server(dir.path());
    const QString course = dir.path() + "/recv/teacher/unit1";
    QDir().mkpath(course);
    Write(course + "/form.htm", "<html><body><form id='f' method='post' action='" + server.Url("post").toUtf8() +
                                    "'><input name='secret' value='TOPSECRET'></form></body></html>");
    ViewUnderTest student(UserRoleStudent, false);
    student.host->context.receiveDir = dir.filePath("recv").toStdString();
    student.view->page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

    const std::string address = server.Url("Tempdir/teacher/unit1/form.htm").toStdString();
    const std::vector<uint8_t> page = Announcement(address, address, "");
    student.view->FollowRemotePage(page.data(), page.size());
    const std::string copy = QUrl::fromLocalFile(dir.filePath("recv/teacher/unit1/form.htm")).toString().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return student.view->Location() == copy && !student.documents.empty(); }, kLoadMs));

    student.view->page()->runJavaScript(QStringLiteral("document.getElementById('f').submit();"));
    EXPECT_FALSE(WaitUntil([&] { return !server.requests.empty(); }, 2000)) << server.requests.front();
    student.view->page()->runJavaScript(QStringLiteral("location.href = '%1';").arg(server.Url("away")));
    EXPECT_FALSE(WaitUntil([&] { return !server.requests.empty(); }, 2000)) << server.requests.front();
    EXPECT_EQ(student.view->Location(), copy);
}

// A received copy's script stepping through the history (history.back(), history.go(-1),
// history.forward(), history.go(1)) leaves the window where it is, on the copy, between the web page
// before it and the one after it; the client's own Back and Forward still take the window there.
TEST(VExplorerTest, AReceivedCopysHistoryStepsStayInItsCourseWhileTheClientsOwnGoOut)
{
    QTemporaryDir dir;
    CTinyHttpServer server(dir.path());
    const QString course = dir.path() + "/recv/teacher/unit1";
    QDir().mkpath(course);
    Write(course + "/page.htm", "<html><body>the copy</body></html>");
    Write(dir.path() + "/before.htm", "<html><body>before</body></html>");
    Write(dir.path() + "/after.htm", "<html><body>after</body></html>");
    ViewUnderTest student(UserRoleStudent, false);
    student.host->context.receiveDir = dir.filePath("recv").toStdString();

    const std::string before = server.Url("before.htm").toStdString();
    const std::string after = server.Url("after.htm").toStdString();
    const std::string copy = QUrl::fromLocalFile(dir.filePath("recv/teacher/unit1/page.htm")).toString().toStdString();
    const auto follow = [&](const std::string& address, const std::string& shown) {
        const std::vector<uint8_t> page = Announcement(address, address, "");
        student.view->FollowRemotePage(page.data(), page.size());
        return WaitUntil([&] { return student.view->Location() == shown && !student.view->page()->isLoading(); },
                         kLoadMs);
    };
    ASSERT_TRUE(follow(before, before));
    ASSERT_TRUE(follow(server.Url("Tempdir/teacher/unit1/page.htm").toStdString(), copy));
    ASSERT_TRUE(follow(after, after));
    // The client's own Back: from the web page after the copy back to the copy.
    ASSERT_TRUE(student.view->OnBrowserCommand(SkinCommand::BrowserBack));
    ASSERT_TRUE(WaitUntil([&] { return student.view->Location() == copy; }, kLoadMs));

    for (const char* step : {"history.back();", "history.go(-1);", "history.forward();", "history.go(1);"}) {
        SCOPED_TRACE(step);
        bool moved = false;
        const QMetaObject::Connection watch =
            QObject::connect(student.view->page(), &QWebEnginePage::urlChanged, [&] { moved = true; });
        student.view->page()->runJavaScript(QString::fromLatin1(step));
        EXPECT_FALSE(WaitUntil([&] { return moved; }, 2000));
        QObject::disconnect(watch);
        EXPECT_EQ(student.view->Location(), copy);
    }

    // The client's own Forward and Back still leave the copy, both ways.
    ASSERT_TRUE(student.view->OnBrowserCommand(SkinCommand::BrowserForward));
    EXPECT_TRUE(WaitUntil([&] { return student.view->Location() == after; }, kLoadMs));
    ASSERT_TRUE(student.view->OnBrowserCommand(SkinCommand::BrowserBack));
    ASSERT_TRUE(WaitUntil([&] { return student.view->Location() == copy; }, kLoadMs));
    ASSERT_TRUE(student.view->OnBrowserCommand(SkinCommand::BrowserBack));
    EXPECT_TRUE(WaitUntil([&] { return student.view->Location() == before; }, kLoadMs));
}

} // namespace
