// The work-area view inside a window of its own beside a chat line: which keys reach the screen
// view, which system keys stop at the view, and the whiteboard page printed to a PDF file. A movie
// course in the course page: what leaving the page does to it.

#include "tests/board/BoardTestUtil.h"
#include "tests/board/MovieFixture.h"

#include "board/DrawCanvasWnd.h"
#include "board/LumivarentaView.h"
#include "core/frame/ToolBarView.h"
#include "core/services/NullServices.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/NetLinkWnd.h"
#include "core/settings/ClientEnv.h"
#include "platform/desktop/MessageBox.h"
#include "testserver/TestServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrinter>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr uint32_t kOwnId = 101;

// A screen view that keeps the keys the work area passes on.
class KeyScreen : public QWidget, public IScreenWnd
{
public:
    explicit KeyScreen(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QWidget* Widget() override { return this; }
    int IsWindowed() const override { return 1; }
    void SetFullScreen(int) override {}
    int IsFit() const override { return 0; }
    void ToggleFit() override {}
    void OnScreenFrame(const uint8_t*, size_t) override {}
    void OnRemoteCursor(const uint8_t*, size_t) override {}
    void OnAnnotationRecord(const uint8_t*, size_t) override {}
    void StartRemoteControl(uint32_t) override {}
    void StopRemoteControl() override {}
    uint32_t ControlledUser() const override { return kNoUser; }
    void ForwardInput(QEvent* event) override
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        forwarded.push_back((event->type() == QEvent::KeyPress ? "down " : "up ") +
                            QKeySequence(key->keyCombination()).toString().toStdString());
    }
    std::vector<std::string> forwarded;
};

class KeyScreenMedia : public CNullMediaServices
{
public:
    std::unique_ptr<IScreenWnd> CreateScreenWnd(QWidget* parent) override
    {
        auto screen = std::make_unique<KeyScreen>(parent);
        made = screen.get();
        return screen;
    }
    KeyScreen* made = nullptr;
};

// The window: the work area above a chat line; it keeps the keys that reach it.
class Window : public QWidget
{
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class WorkAreaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        m_oldCwd = std::filesystem::current_path();
        m_env = std::make_unique<CClientEnv>(m_dir.path().toStdString());
        m_env->m_self.id = kOwnId;
        m_env->m_self.role = UserRoleTeacher;
        m_env->m_classroom.id = 1;
        m_env->WBColor = 0xFFFFFF;
        auto media = std::make_unique<KeyScreenMedia>();
        m_media = media.get();
        RegisterMediaServices(std::move(media));
        window = std::make_unique<Window>();
        auto* layout = new QVBoxLayout(window.get());
        // The frame's button bar, as the frame gives the view one.
        RegisterWorkAreaBarMaker(&ToolBarViewMaker());
        view = new CLumivarentaView(*m_env, m_link, window.get());
        chat = new QLineEdit(window.get());
        layout->addWidget(view, 5);
        layout->addWidget(chat, 1);
        window->resize(800, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
        screen = m_media->made;
    }

    void TearDown() override
    {
        window.reset();
        RegisterMediaServices(nullptr);
        m_env.reset();
        std::error_code ec;
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd, ec);
    }

    // A key as the window system hands it over: to the window with the focus, or to the window
    // itself when none has it; from there it travels up the parents that ignore it.
    void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(to, &up);
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CClientEnv> m_env;
    CNetLinkWnd m_link;
    KeyScreenMedia* m_media = nullptr;
    std::unique_ptr<Window> window;
    CLumivarentaView* view = nullptr;
    QLineEdit* chat = nullptr;
    KeyScreen* screen = nullptr;
};

struct KeyCase
{
    const char* what;
    bool screenShown;
    // Where the focus is: "canvas", "tabs", "bar", "chat", "screen" or "" for nowhere.
    std::string focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::vector<std::string> forwarded;
};

TEST_F(WorkAreaTest, KeysReachTheScreenViewOnlyWhileItShowsAndFromWhereTheyAreTyped)
{
    ASSERT_NE(screen, nullptr);
    const KeyCase cases[] = {
        {"screen view hidden", false, "canvas", Qt::Key_A, Qt::NoModifier, "a", {}},
        {"focus in the work area", true, "tabs", Qt::Key_A, Qt::NoModifier, "a", {"down A", "up A"}},
        {"focus on the button bar", true, "bar", Qt::Key_B, Qt::NoModifier, "b", {"down B", "up B"}},
        {"focus nowhere", true, "", Qt::Key_Return, Qt::NoModifier, "\r", {"down Return", "up Return"}},
        {"typed into the chat line", true, "chat", Qt::Key_C, Qt::NoModifier, "c", {}},
        {"a key the chat line leaves", true, "chat", Qt::Key_F5, Qt::NoModifier, {}, {"down F5", "up F5"}},
        {"with Alt", true, "tabs", Qt::Key_Tab, Qt::AltModifier, {}, {"down Alt+Tab", "up Alt+Tab"}},
        {"Alt+F4", true, "tabs", Qt::Key_F4, Qt::AltModifier, {}, {}},
        {"the screen view's own focus", true, "screen", Qt::Key_D, Qt::NoModifier, "d", {}},
    };
    for (const KeyCase& c : cases) {
        view->ShowScreenView(c.screenShown);
        QWidget* focus = c.focus == "canvas"   ? static_cast<QWidget*>(view->DrawCanvas())
                         : c.focus == "tabs"   ? static_cast<QWidget*>(view->PageTabs())
                         : c.focus == "bar"    ? static_cast<QWidget*>(view->ButtonBar())
                         : c.focus == "chat"   ? static_cast<QWidget*>(chat)
                         : c.focus == "screen" ? static_cast<QWidget*>(screen)
                                               : nullptr;
        if (focus) {
            focus->setFocusPolicy(Qt::StrongFocus);
            focus->setFocus();
        } else if (QApplication::focusWidget()) {
            QApplication::focusWidget()->clearFocus();
        }
        ASSERT_EQ(QApplication::focusWidget(), focus) << c.what;
        screen->forwarded.clear();
        Type(c.key, c.modifiers, c.text);
        EXPECT_EQ(screen->forwarded, c.forwarded) << c.what;
    }
}

TEST_F(WorkAreaTest, SystemKeysStopAtTheViewOtherKeysGoOn)
{
    view->PageTabs()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), view->PageTabs());
    Type(Qt::Key_X, Qt::AltModifier);
    Type(Qt::Key_F10);
    Type(Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(window->keys.empty());
    Type(Qt::Key_X, Qt::NoModifier, "x");
    Type(Qt::Key_F9);
    EXPECT_EQ(window->keys, (std::vector<int>{Qt::Key_X, Qt::Key_F9}));
}

// The JPEG of the first picture in a PDF file Qt wrote.
QImage FirstPicture(const QByteArray& pdf)
{
    const qsizetype image = pdf.indexOf("/Subtype /Image");
    if (image < 0 || pdf.indexOf("/DCTDecode", image) < 0)
        return {};
    const qsizetype start = pdf.indexOf("stream\n", image) + 7;
    const qsizetype end = pdf.indexOf("endstream", start);
    return QImage::fromData(pdf.mid(start, end - start), "JPG");
}

TEST_F(WorkAreaTest, PrintingPutsTheWhiteboardPageOnOnePage)
{
    // A red rectangle on the page shown.
    view->DrawCanvas()->SetPacketSink([](const std::vector<uint8_t>&) {});
    const std::vector<uint8_t> rect =
        Concat(Header(0, 9, 1, kShapeRect), ClosedBody(0xFF, 0, 1, 0xFF, 17, {{100, 100}, {400, 300}}));
    view->DrawCanvas()->Board().ApplyMessage(nullptr, rect.data(), rect.size(), 0);

    const QString pdf = m_dir.filePath("board.pdf");
    int asked = 0;
    view->SetPrinterChooser([&](QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return asked > 1; // the first time the user cancels
    });
    view->RouteCommand(ID_FILE_PRINT);
    EXPECT_FALSE(QFile::exists(pdf));
    view->RouteCommand(ID_FILE_PRINT);
    ASSERT_EQ(asked, 2);

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n"), 1);
    // A page wider than high, holding the whole board page.
    const qsizetype box = bytes.indexOf("/MediaBox [");
    ASSERT_GE(box, 0);
    const QList<QByteArray> numbers = bytes.mid(box + 11, bytes.indexOf(']', box) - box - 11).simplified().split(' ');
    ASSERT_EQ(numbers.size(), 4);
    EXPECT_GT(numbers[2].toDouble(), numbers[3].toDouble());
    const QImage page = FirstPicture(bytes);
    ASSERT_EQ(page.size(), QSize(kPageWidth, kPageHeight));
    const QColor inside = page.pixelColor(250, 200);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    EXPECT_EQ(page.pixelColor(700, 600).lightness() > 240, true);
}

// ---- movie courses ----

constexpr int kMovieWaitMs = 60000;

// The work areas of a teacher and of a student that follows the teacher, and a movie course and a
// page on the test classroom server's file server. Each page sync runs on a fake host; what the
// teacher announces reaches the student when the test hands it over, as the class command would.
class MovieCourseTest : public ::testing::Test
{
protected:
    struct Member
    {
        std::unique_ptr<CClientEnv> env;
        CNetLinkWnd link;
        CFakePageSyncHost* host = nullptr;
        std::unique_ptr<CLumivarentaView> view;
    };

    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = std::filesystem::current_path();
        const QString files = m_dir.path() + "/server-files";
        ASSERT_TRUE(QDir().mkpath(files + "/teacher"));
        ASSERT_TRUE(MakeMovie(files + "/teacher/movie.mpg", 8));
        QFile next(files + "/teacher/next.htm");
        ASSERT_TRUE(next.open(QIODevice::WriteOnly));
        next.write("<html><body>the next page</body></html>");
        next.close();

        ServerConfig config;
        config.port = 0;
        config.fileFolder = files.toStdString();
        m_server = std::make_unique<CTestServer>(config);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
        const std::string base = "http://127.0.0.1:" + std::to_string(m_server->HttpPort()) + "/Tempdir/teacher/";
        m_movie = base + "movie.mpg";
        m_next = base + "next.htm";
        Make(m_teacher, "teacher", UserRoleTeacher);
        Make(m_student, "student", UserRoleStudent);
    }

    void TearDown() override
    {
        for (Member* m : {&m_teacher, &m_student}) {
            m->view.reset();
            m->env.reset();
        }
        if (m_server)
            m_server->Stop();
        std::error_code ec;
        if (!m_oldCwd.empty())
            std::filesystem::current_path(m_oldCwd, ec);
    }

    void Make(Member& m, const std::string& name, uint32_t role)
    {
        const std::string dir = m_dir.path().toStdString() + "/" + name;
        m.env = std::make_unique<CClientEnv>(dir);
        m.env->m_self.role = role;
        auto host = std::make_unique<CFakePageSyncHost>();
        m.host = host.get();
        m.host->context.role = role;
        m.host->context.speaker = role == UserRoleTeacher;
        m.host->context.loginName = name;
        m.host->context.receiveDir = dir + "/recv";
        m.host->scheduleForReal = true;
        m.view = std::make_unique<CLumivarentaView>(*m.env, m.link, nullptr, std::move(host));
        m.view->resize(800, 600);
        m.view->show();
        ShowPage(m, true);
    }

    // The work mode's displays: the course page, or the whiteboard with its page tabs.
    static void ShowPage(Member& m, bool page)
    {
        m.view->ShowPageView(page);
        m.view->ShowPageTabs(!page);
    }

    // The teacher's newest announcement arrives at the student.
    void StudentFollows()
    {
        ASSERT_FALSE(m_teacher.host->toClass.empty());
        const std::vector<uint8_t> page = m_teacher.host->toClass.back().Bytes();
        m_student.view->Explorer()->FollowRemotePage(page.data(), page.size());
    }

    bool Announced(const std::string& top)
    {
        return WaitUntil([&] { return !m_teacher.host->toClass.empty() && m_teacher.host->toClass.back().top == top; },
                         kMovieWaitMs);
    }

    QTemporaryDir m_dir;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CTestServer> m_server;
    std::string m_movie;
    std::string m_next;
    Member m_teacher;
    Member m_student;
};

// Leaving the course page ends its movie, sound and all, at the teacher and at the student that
// follows: for the whiteboard (the work mode the whiteboard button and its word set), for another
// page, and for a class reset.
TEST_F(MovieCourseTest, LeavingTheCoursePageEndsItsMovieAtTheTeacherAndTheStudent)
{
    enum class Leave { Whiteboard, AnotherPage, ClassReset };
    const struct
    {
        const char* what;
        Leave leave;
    } cases[] = {{"the whiteboard", Leave::Whiteboard},
                 {"another page", Leave::AnotherPage},
                 {"a class reset", Leave::ClassReset}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_teacher.view->Explorer()->NavigateFile(m_movie, "");
        ASSERT_TRUE(WaitUntil([&] { return MovieSounds(*m_teacher.view); }, kMovieWaitMs));
        ASSERT_TRUE(Announced(m_movie));
        StudentFollows();
        ASSERT_TRUE(WaitUntil([&] { return MovieSounds(*m_student.view); }, kMovieWaitMs));

        switch (c.leave) {
        case Leave::Whiteboard:
            ShowPage(m_teacher, false);
            ShowPage(m_student, false);
            break;
        case Leave::AnotherPage:
            m_teacher.view->Explorer()->NavigateFile(m_next, "");
            ASSERT_TRUE(Announced(m_next));
            StudentFollows();
            break;
        case Leave::ClassReset:
            m_teacher.view->Explorer()->StopMovie();
            m_student.view->Explorer()->StopMovie();
            break;
        }
        EXPECT_TRUE(WaitUntil([&] { return MovieClosed(*m_teacher.view); }, kMovieWaitMs)) << "at the teacher";
        EXPECT_TRUE(WaitUntil([&] { return MovieClosed(*m_student.view); }, kMovieWaitMs)) << "at the student";
        // The page does not claim the movie any more: a newcomer is not sent to it, and the address
        // box shows the page.
        EXPECT_NE(m_teacher.view->PageView()->Location(), m_movie);
        for (Member* m : {&m_teacher, &m_student}) {
            ASSERT_FALSE(m->host->shown.empty());
            EXPECT_EQ(m->host->shown.back(), m->view->PageView()->Location());
        }
        ShowPage(m_teacher, true);
        ShowPage(m_student, true);
    }
}

// A movie course ends once: the file stays open on its last picture, no longer sounding.
TEST_F(MovieCourseTest, AMovieThatEndedIsNoLongerPlaying)
{
    m_teacher.view->Explorer()->NavigateFile(m_movie, "");
    ASSERT_TRUE(WaitUntil([&] { return MovieSounds(*m_teacher.view); }, kMovieWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return !MovieOf(*m_teacher.view).IsPlaying(); }, kMovieWaitMs));
    EXPECT_TRUE(MovieOf(*m_teacher.view).IsOpen());
    EXPECT_TRUE(MovieOf(*m_teacher.view).isVisible());
}

// The course page is left before its movie got going (the teacher goes on to the whiteboard at
// once, the class command comes while another display shows): that movie never starts, and the
// teacher does not send the class to it. A student who shows the page gets the same movie going,
// which bounds how long the hidden one would have taken.
TEST_F(MovieCourseTest, AMovieForAPageThatIsNotShownDoesNotStart)
{
    m_teacher.view->Explorer()->NavigateFile(m_movie, "");
    ShowPage(m_teacher, false);
    const std::vector<uint8_t> page = Announcement(m_movie, m_movie, "");
    m_student.view->Explorer()->FollowRemotePage(page.data(), page.size());
    ASSERT_TRUE(WaitUntil([&] { return MovieSounds(*m_student.view); }, kMovieWaitMs));
    WaitUntil([&] { return MovieOf(*m_teacher.view).IsOpen() || !m_teacher.host->toClass.empty(); }, 2000);
    EXPECT_FALSE(MovieOf(*m_teacher.view).IsOpen());
    EXPECT_TRUE(m_teacher.host->toClass.empty());
    // Shown again, the page has nothing of the movie to play or to announce.
    ShowPage(m_teacher, true);
    EXPECT_FALSE(MovieOf(*m_teacher.view).IsOpen());
    EXPECT_TRUE(m_teacher.host->toClass.empty());
}

} // namespace
