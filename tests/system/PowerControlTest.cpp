// Restart and power-off through logind: the answers of CanReboot and CanPowerOff as the user is
// told them, the dry run, and the calls themselves against a stand-in for logind on a private bus.

#include <gtest/gtest.h>

#include "platform/system/PowerControl.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(PowerControl, AnswersOfLogindAsTheUserIsToldThem)
{
    struct Case
    {
        PowerAction action;
        const char* can;
        bool ok;
        const char* reason;
    };
    const Case cases[] = {
        {PowerAction::Reboot, "yes", true, ""},
        {PowerAction::PowerOff, "yes", true, ""},
        {PowerAction::Reboot, "challenge", false, "This computer can only be restarted with a password."},
        {PowerAction::PowerOff, "challenge", false, "This computer can only be shut down with a password."},
        {PowerAction::Reboot, "no", false, "This user may not have this computer restarted."},
        {PowerAction::PowerOff, "na", false, "This computer cannot be shut down from here."},
        {PowerAction::Reboot, "", false, "The system's login manager gave no answer."},
    };
    for (const Case& c : cases) {
        const PowerAnswer answer = PowerAnswerFromCan(c.action, c.can);
        EXPECT_EQ(answer.ok, c.ok) << c.can;
        EXPECT_EQ(answer.reason, c.reason) << c.can;
    }
}

TEST(PowerControl, DryRunAsksNothingAndLogsWhatItWouldHaveAsked)
{
    setenv("ORVANTA_POWER_DRY_RUN", "1", 1);
    std::unique_ptr<IPowerControl> power = CreatePowerControl();
    unsetenv("ORVANTA_POWER_DRY_RUN");
    auto* dry = dynamic_cast<CDryRunPowerControl*>(power.get());
    ASSERT_NE(dry, nullptr);
    EXPECT_TRUE(power->Check(PowerAction::Reboot).ok);
    EXPECT_TRUE(power->Request(PowerAction::Reboot).ok);
    EXPECT_TRUE(power->Request(PowerAction::PowerOff).ok);
    EXPECT_EQ(dry->Log(), (std::vector<std::string>{"check reboot", "would ask logind to reboot",
                                                    "would ask logind to power off"}));
}

// ---- a stand-in for logind ----

class CFakeLogind : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::string can = "yes";
    bool refuse = false;
    std::mutex mutex;
    std::vector<std::string> calls;

public slots:
    QString CanReboot()
    {
        Note("CanReboot");
        return QString::fromStdString(can);
    }
    QString CanPowerOff()
    {
        Note("CanPowerOff");
        return QString::fromStdString(can);
    }
    void Reboot(bool interactive) { Act(std::string("Reboot(") + (interactive ? "true" : "false") + ")"); }
    void PowerOff(bool interactive) { Act(std::string("PowerOff(") + (interactive ? "true" : "false") + ")"); }

private:
    void Note(const std::string& call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    void Act(const std::string& call)
    {
        Note(call);
        if (refuse)
            sendErrorReply(QStringLiteral("org.freedesktop.login1.OperationInProgress"),
                           QStringLiteral("There's already a shutdown or sleep operation in progress"));
    }
};

// Serves logind's stand-in on the private bus. What it needs is set before it starts and it says
// when it is registered through an atomic flag: hand-offs that a race checker sees, as Qt's own
// queued calls are not.
class CLogindThread : public QThread
{
public:
    std::string address;
    CFakeLogind* logind = nullptr;
    std::atomic<bool> ready = false;

protected:
    void run() override
    {
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), "fake-logind");
            bus.registerService(QStringLiteral("org.freedesktop.login1"));
            bus.registerObject(QStringLiteral("/org/freedesktop/login1"), logind, QDBusConnection::ExportAllSlots);
        }
        ready = true;
        exec();
        QDBusConnection::disconnectFromBus("fake-logind");
    }
};

// A private message bus for the test and logind's stand-in on it, served on a thread of its own
// (the client's calls block the test's thread).
class PrivateLogind : public testing::Test
{
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/orvbus-XXXXXX";
        m_dir = mkdtemp(dir);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_daemon = fork();
        if (m_daemon == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string print = "--print-address=" + std::to_string(fds[1]);
            const std::string address = "--address=unix:path=" + m_dir + "/bus";
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", print.c_str(), address.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 30000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            m_address += c;
        }
        close(fds[0]);
        if (m_address.empty())
            GTEST_SKIP() << "dbus-daemon could not be started";

        m_logind = std::make_unique<CFakeLogind>();
        m_logind->moveToThread(&m_thread);
        m_thread.address = m_address;
        m_thread.logind = m_logind.get();
        m_thread.start();
        for (int i = 0; i < 1500 && !m_thread.ready; ++i)
            QThread::msleep(10);
        ASSERT_TRUE(m_thread.ready);
    }

    void TearDown() override
    {
        // The thread leaves the bus when its event loop ends.
        m_thread.quit();
        m_thread.wait();
        m_logind.reset();
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            waitpid(m_daemon, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_logind->mutex);
        return m_logind->calls;
    }

    std::string m_dir;
    std::string m_address;
    pid_t m_daemon = -1;
    CLogindThread m_thread;
    std::unique_ptr<CFakeLogind> m_logind;
};

TEST_F(PrivateLogind, AsksLogindWhetherThenToRestartWithoutInteraction)
{
    std::unique_ptr<IPowerControl> power = CreateLogindPowerControl(m_address);
    EXPECT_TRUE(power->Check(PowerAction::Reboot).ok);
    EXPECT_TRUE(power->Request(PowerAction::Reboot).ok);
    EXPECT_TRUE(power->Check(PowerAction::PowerOff).ok);
    EXPECT_TRUE(power->Request(PowerAction::PowerOff).ok);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"CanReboot", "Reboot(false)", "CanPowerOff", "PowerOff(false)"}));
}

TEST_F(PrivateLogind, ARefusalIsTheUsersToSee)
{
    m_logind->can = "challenge";
    m_logind->refuse = true;
    std::unique_ptr<IPowerControl> power = CreateLogindPowerControl(m_address);
    const PowerAnswer check = power->Check(PowerAction::Reboot);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.reason, "This computer can only be restarted with a password.");
    const PowerAnswer request = power->Request(PowerAction::Reboot);
    EXPECT_FALSE(request.ok);
    EXPECT_EQ(request.reason,
              "The system's login manager refused: There's already a shutdown or sleep operation in progress");
}

TEST(PowerControlWithoutLogind, SaysTheLoginManagerCannotBeReached)
{
    std::unique_ptr<IPowerControl> power = CreateLogindPowerControl("unix:path=/nonexistent/orvanta-bus");
    const PowerAnswer answer = power->Check(PowerAction::PowerOff);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.reason, "The system's login manager cannot be reached.");
}

} // namespace

#include "PowerControlTest.moc"
