#pragma once

// A private sound server for the real-sound tests: a PulseAudio daemon of its own, in its own runtime
// folder, with null sinks whose monitors are recording sources. It runs as root with a warning. The
// test process is pointed at it through PULSE_SERVER.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "platform/sound/PulseBackend.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Index of the device of that name in a list, -1 when it is not there.
inline int DeviceIndex(const std::vector<sound::DeviceInfo>& devices, const std::string& name)
{
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == name)
            return static_cast<int>(i);
    return -1;
}

class CPulseDaemon
{
public:
    // sinks: names of null sinks (8 kHz mono s16le), each with "<name>.monitor" to record from.
    explicit CPulseDaemon(std::vector<std::string> sinks = {"voice_in", "voice_out"}) : m_sinks(std::move(sinks)) {}
    ~CPulseDaemon() { Stop(); }

    // False when no daemon could be started (no pulseaudio program, or it never answered).
    bool Start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !m_dir.isValid()) {
            m_error = "pulseaudio is not installed";
            return false;
        }
        const QString dir = m_dir.path();
        QDir().mkpath(dir + "/pulse");
        QDir().mkpath(dir + "/state");
        m_socket = (dir + "/native").toStdString();
        QStringList args{"-n",
                         "--daemonize=no",
                         "--exit-idle-time=-1",
                         "--use-pid-file=no",
                         "--disable-shm=yes",
                         "--log-target=stderr",
                         "--log-level=error",
                         "--file=/dev/null"};
        args << "--load=module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1";
        for (const std::string& sink : m_sinks)
            args << QString::fromStdString("--load=module-null-sink sink_name=" + sink +
                                           " format=s16le rate=8000 channels=1");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir);
        env.insert("PULSE_RUNTIME_PATH", dir + "/pulse");
        env.insert("PULSE_STATE_PATH", dir + "/state");
        env.insert("HOME", dir);
        env.remove("PULSE_SERVER");
        env.remove("DISPLAY");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(dir + "/daemon.log");
        // The daemon goes with the test process, even when the test dies.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000)) {
            m_error = "pulseaudio did not start";
            return false;
        }
        // The test process and the clients it starts find the daemon by this.
        ::setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
        for (int i = 0; i < 200; ++i) {
            if (m_process.state() != QProcess::Running) {
                m_error = "pulseaudio ended";
                return false;
            }
            if (Answers())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_error = "pulseaudio never answered";
        return false;
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        ::unsetenv("PULSE_SERVER");
    }

    std::string Server() const { return "unix:" + m_socket; }
    std::string Folder() const { return m_dir.path().toStdString(); }
    const std::string& Error() const { return m_error; }

private:
    // A client connects and the server is ready.
    bool Answers() const { return sound::CPulseBackend::Connect(500) != nullptr; }

    std::vector<std::string> m_sinks;
    QTemporaryDir m_dir{QDir::tempPath() + "/orvanta-pulse-XXXXXX"};
    QProcess m_process;
    std::string m_socket;
    std::string m_error;
};

// A test suite whose tests share one private sound server; they skip when none could be started.
class PulseSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_daemon = new CPulseDaemon();
        if (s_daemon->Start())
            s_backend = sound::CPulseBackend::Connect(5000);
    }
    static void TearDownTestSuite()
    {
        s_backend.reset();
        delete s_daemon;
        s_daemon = nullptr;
    }
    void SetUp() override
    {
        if (!s_backend)
            GTEST_SKIP() << "no private sound server: " << s_daemon->Error();
    }

    static inline CPulseDaemon* s_daemon = nullptr;
    static inline std::shared_ptr<sound::CPulseBackend> s_backend;
};
