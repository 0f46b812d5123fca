#pragma once

// One orvanta process, the real client with every feature linked, from a program folder of its own:
// the staged program folder's content linked in (the settings copied) and a settings file with the
// server's port, the Format keys given and any further settings text. Its output goes to a log.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>
#include <vector>

class CClientProcess
{
public:
    static QString BinDir() { return QStringLiteral(ORVANTA_BUILD_DIR "/bin"); }
    static bool Built() { return QFileInfo::exists(BinDir() + "/orvanta"); }

    // Before Start: one more variable of the process's environment.
    void SetEnv(const QString& name, const QString& value) { m_extraEnv.insert(name, value); }

    // Logs in by command line and enters classroom 1.
    bool Start(const std::string& login, const std::string& password, uint16_t port,
               const std::vector<std::string>& formatKeys, const std::string& moreSettings = {})
    {
        const QString bin = BinDir();
        const QString dir = m_dir.path() + "/prog";
        QDir().mkpath(dir);
        for (const QFileInfo& entry : QDir(bin).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
            if (entry.fileName() == "Config") {
                QDir().mkpath(dir + "/Config");
                for (const QFileInfo& f : QDir(entry.filePath()).entryInfoList(QDir::Files))
                    QFile::copy(f.filePath(), dir + "/Config/" + f.fileName());
            } else if (entry.fileName() != "VelClt.dat") {
                QFile::link(entry.filePath(), dir + "/" + entry.fileName());
            }
        }
        QFile settings(dir + "/VelClt.dat");
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        std::string text = "[NETWORK]\r\nServerListenIP=127.0.0.1\r\nServerListenPort=" + std::to_string(port) +
                           "\r\nReceiveProtocol=1\r\n[Option]\r\nCurLanguage=Language\\English.ini\r\n[Format]\r\n";
        for (const std::string& key : formatKeys)
            text += key + "\r\n";
        text += moreSettings;
        settings.write(text.data(), static_cast<qint64>(text.size()));
        settings.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ORVANTA_PROGRAM_DIR", dir);
        env.insert("XDG_CONFIG_HOME", m_dir.path() + "/config");
#ifdef ORVANTA_LSAN_OPTIONS
        // A live client under the sanitizers: the suppressions of third-party modules, and the
        // unwinder under which they find the browser engine's allocations (cmake/Orvanta.cmake).
        env.insert("LSAN_OPTIONS", ORVANTA_LSAN_OPTIONS);
        env.insert("ASAN_OPTIONS", ORVANTA_CLIENT_ASAN_OPTIONS);
#endif
        env.insert(m_extraEnv);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.path() + "/client.log");
        m_process.start(bin + "/orvanta", {QString::fromStdString("127.0.0.1;" + login + ";" + password + ";1")});
        return m_process.waitForStarted(20000);
    }
    // SIGTERM and a wait of at most timeoutMs; true when the process ended in that time.
    bool Terminate(int timeoutMs)
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        return m_process.waitForFinished(timeoutMs);
    }
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (!Terminate(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool Running() const { return m_process.state() == QProcess::Running; }
    qint64 Pid() const { return m_process.processId(); }
    // After the process ended: whether it returned from main, and with what.
    bool ExitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int ExitCode() const { return m_process.exitCode(); }
    std::string Log() const
    {
        QFile f(m_dir.path() + "/client.log");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    // A scratch folder of this process's own, removed with it.
    QString Dir() const { return m_dir.path(); }
    ~CClientProcess() { Stop(); }

private:
    QTemporaryDir m_dir{QDir::tempPath() + "/orvanta-client-XXXXXX"};
    QProcess m_process;
    QProcessEnvironment m_extraEnv;
};
