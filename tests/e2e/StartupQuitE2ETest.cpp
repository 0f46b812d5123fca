// End to end: SIGTERM reaches the whole client (the application object as main runs it, with the
// staged program folder and real dialogs) in every state of its start-up and after, and ends it
// with exit code 0, the settings written and the session logged out where it was logged in.

#include "core/frame/LumivarentaApp.h"
#include "core/frame/MainFrame.h"
#include "core/services/ServiceRegistry.h"
#include "core/session/DlgConnecting.h"
#include "core/settings/ClientEnv.h"
#include "core/settings/Language.h"
#include "platform/desktop/MessageBox.h"
#include "platform/net/NetEngine.h"
#include "tests/common/FakeWorkArea.h"
#include "tests/e2e/E2EServerConfig.h"
#include "testserver/TestServer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTeacher = 101;
constexpr uint32_t kStudent = 201;
// How long a state may take to come about, and after how long a quit that has not ended is taken
// for a hang. Neither is a speed goal: both only keep a broken run from hanging.
constexpr int kStateWaitMs = 60000;
constexpr int kQuitHangMs = 60000;

ServerConfig MakeConfig(uint16_t newestVersion)
{
    ServerConfig c = E2EServerConfig();
    c.newestVersion = newestVersion;
    return c;
}

// A server that takes the link and never answers: the login waits.
class MuteServer
{
public:
    MuteServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            m_port = ntohs(sa.sin_port);
    }
    ~MuteServer() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

QDialog* VisibleDialog(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == objectName)
            return d;
    return nullptr;
}

// A box showing the text in the language in force.
bool BoxShown(const char* text)
{
    const QString shown = LangQString(text);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == shown)
            return true;
    return false;
}

enum class ServerKind { None, Mute, Normal, NewerVersion };

struct QuitCase
{
    const char* name;
    ServerKind server;
    const char* login;
    const char* password;
    int classroom; // -1: no command line
    bool loggedIn; // the server must see a logout
};

void PrintTo(const QuitCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupQuitE2ETest : public ::testing::TestWithParam<QuitCase>
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QApplication";
        // The whiteboard subsystem is not linked here: the frame gets the fake work area.
        RegisterBoardServices(std::make_unique<CFakeWorkAreaServices>());
        std::string pattern = (fs::temp_directory_path() / "orv-quit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_oldCwd = fs::current_path(); // the environment moves into its program folder
        m_programDir = m_root + "/program/";
        // The staged program folder's content, with settings of its own.
        const fs::path staged = fs::path(ORVANTA_BUILD_DIR) / "bin";
        fs::create_directories(m_programDir + "Config");
        for (const char* part : {"Skin", "Language", "Sound", "help"})
            if (fs::exists(staged / part))
                fs::create_directory_symlink(staged / part, m_programDir + part);
        ::setenv("ORVANTA_PROGRAM_DIR", m_programDir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        ASSERT_TRUE(net::Startup());
    }

    void TearDown() override
    {
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_mute.reset();
        RegisterBoardServices(nullptr);
        RestoreModalWindows();
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        ::unsetenv("ORVANTA_PROGRAM_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        fs::remove_all(m_root, ec);
        net::Cleanup();
    }

    void WriteSettings(uint16_t port)
    {
        std::ofstream out(m_programDir + "VelClt.dat");
        out << "[NETWORK]\nServerListenPort=" << port << "\n";
    }
    std::string Settings() const
    {
        std::ifstream in(m_programDir + "VelClt.dat");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lk(m_eventsMutex);
        return m_events;
    }
    bool HasEvent(const std::string& line)
    {
        const auto e = Events();
        return std::find(e.begin(), e.end(), line) != e.end();
    }
    uint32_t ClassroomOf(uint32_t id)
    {
        return m_server ? m_server->Inspect([&](const CClassroomServer& s) { return s.ClassroomOf(id); }) : 0;
    }

    std::unique_ptr<CTestServer> m_server;
    std::unique_ptr<MuteServer> m_mute;
    std::string m_root;
    std::string m_programDir;
    fs::path m_oldCwd;
    std::mutex m_eventsMutex;
    std::vector<std::string> m_events;
};

TEST_P(StartupQuitE2ETest, TerminationEndsTheClientWithTheSettingsWrittenAndTheSessionLoggedOut)
{
    const QuitCase& c = GetParam();
    uint16_t port = 11015;
    if (c.server == ServerKind::Mute) {
        m_mute = std::make_unique<MuteServer>();
        port = m_mute->Port();
    } else if (c.server != ServerKind::None) {
        m_server = std::make_unique<CTestServer>(MakeConfig(c.server == ServerKind::NewerVersion ? 2 : 1));
        m_server->SetEventLog([this](const std::string& line) {
            std::lock_guard lk(m_eventsMutex);
            m_events.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
        port = m_server->Port();
    }
    ASSERT_NE(port, 0);
    WriteSettings(port);
    const std::string before = Settings();
    const uint32_t id = std::string(c.login) == "teacher" ? kTeacher : kStudent;
    std::string argument;
    if (c.classroom >= 0)
        argument = std::string("127.0.0.1;") + c.login + ";" + c.password + ";" + std::to_string(c.classroom);

    // The state each case waits for; some come about in two steps.
    int step = 0;
    const std::string name = c.name;
    auto ready = [&]() -> bool {
        if (name == "login dialog")
            return VisibleDialog("DlgLogin") != nullptr;
        if (name == "connecting dialog")
            return VisibleDialog("DlgConnecting") != nullptr;
        if (name == "refused login")
            if (auto* d = dynamic_cast<CDlgConnecting*>(VisibleDialog("DlgConnecting")))
                return d->IsReconnectEnabled() && !d->StatusText().isEmpty();
        if (name == "update question")
            return BoxShown("There is a new version,would you like to update your system?");
        if (name == "classroom selection")
            return VisibleDialog("DlgSelectClass") != nullptr && g_pMainFrame && g_pMainFrame->isVisible();
        if (name == "in the classroom")
            return ClassroomOf(id) == 1 && g_pMainFrame && g_pMainFrame->isVisible();
        if (name == "exit question") {
            if (step == 0 && ClassroomOf(id) == 1 && g_pMainFrame && g_pMainFrame->isVisible()) {
                step = 1;
                QTimer::singleShot(0, g_pMainFrame, [] { g_pMainFrame->close(); });
            }
            return step == 1 && BoxShown("Would you like to exit the system?");
        }
        if (name == "reconnect dialog") {
            if (step == 0 && ClassroomOf(id) == 1) {
                step = 1;
                m_server->Stop(); // the link drops and every reconnect fails
            }
            return step == 1 && g_pMainFrame && VisibleDialog("DlgConnecting") != nullptr;
        }
        return false;
    };

    bool reached = false;
    bool forced = false;
    QElapsedTimer sinceSignal;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sinceSignal.isValid()) {
            // A client that does not end is made to, so that the run fails instead of hanging.
            if (sinceSignal.elapsed() > kQuitHangMs) {
                forced = true;
                CancelModalWindows();
                QCoreApplication::exit(0);
            }
            return;
        }
        const bool now = ready();
        // A state that never comes still ends the run, as a failure.
        if (now || sinceStart.elapsed() > kStateWaitMs) {
            reached = now;
            sinceSignal.start();
            ::raise(SIGTERM);
        }
    });
    poll.start();

    int exitCode = -1;
    {
        CLumivarentaApp app;
        exitCode = app.Run(argument);
        poll.stop();
        EXPECT_TRUE(app.IsQuitting());
    }
    const qint64 quitMs = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    ASSERT_TRUE(reached) << "the state was never reached";
    EXPECT_EQ(exitCode, 0);
    EXPECT_GE(quitMs, 0);
    EXPECT_FALSE(forced) << "the client did not end by itself";
    RecordProperty("quit_ms", static_cast<int>(quitMs));
    EXPECT_EQ(g_pMainFrame, nullptr);
    EXPECT_TRUE(VisibleDialog("DlgLogin") == nullptr && VisibleDialog("DlgConnecting") == nullptr &&
                VisibleDialog("DlgSelectClass") == nullptr);

    // The settings were written at the end: every value is there, the server port kept.
    const std::string after = Settings();
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("CurSkin"), std::string::npos);
    EXPECT_NE(after.find("ServerListenPort=" + std::to_string(port)), std::string::npos);

    if (c.loggedIn) {
        QElapsedTimer wait;
        wait.start();
        while (!HasEvent(std::string(c.login) + " logged out") && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(HasEvent(std::string(c.login) + " logged out")) << "the session was dropped, not logged out";
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, StartupQuitE2ETest,
    ::testing::Values(QuitCase{"login dialog", ServerKind::None, "", "", -1, false},
                      QuitCase{"connecting dialog", ServerKind::Mute, "student", "s-pass", 1, false},
                      QuitCase{"refused login", ServerKind::Normal, "student", "wrong", 1, false},
                      QuitCase{"update question", ServerKind::NewerVersion, "student", "s-pass", 1, true},
                      QuitCase{"classroom selection", ServerKind::Normal, "student", "s-pass", 99, true},
                      QuitCase{"in the classroom", ServerKind::Normal, "teacher", "t-pass", 1, true},
                      QuitCase{"exit question", ServerKind::Normal, "student", "s-pass", 1, true},
                      QuitCase{"reconnect dialog", ServerKind::Normal, "student", "s-pass", 1, false}),
    [](const ::testing::TestParamInfo<QuitCase>& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

} // namespace
