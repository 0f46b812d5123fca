#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

// The test program run again as a client of a private X server (xcb) to run one test, which skips
// itself unless the variable is set: it says what it does on its output, one line at a time, and
// is told what to do on its input; the end of its input ends it.
class CChildTest
{
public:
    CChildTest(const std::string& display, const char* variable, const char* test)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    }
    ~CChildTest()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    CChildTest(const CChildTest&) = delete;
    CChildTest& operator=(const CChildTest&) = delete;

    bool Started() { return m_process.waitForStarted(30000); }
    // The next line that starts with prefix; empty, and a failure, when none came.
    std::string ReadLine(const std::string& prefix)
    {
        // Generous: the child starts a whole application.
        while (m_process.state() == QProcess::Running || m_process.canReadLine()) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(60000))
                break;
            while (m_process.canReadLine()) {
                const std::string line = m_process.readLine().trimmed().toStdString();
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
        }
        ADD_FAILURE() << "the child never said " << prefix;
        return {};
    }
    void WriteLine(const std::string& line) { m_process.write((line + "\n").c_str()); }
    // Ends its input and waits for it to end well.
    void Finish()
    {
        m_process.closeWriteChannel();
        ASSERT_TRUE(m_process.waitForFinished(30000));
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
    }

private:
    QProcess m_process;
};
