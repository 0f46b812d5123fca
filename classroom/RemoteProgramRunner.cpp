#include "classroom/RemoteProgramRunner.h"

#include "platform/system/ProcessList.h"
#include "platform/system/ProgramStarter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstring>

CRemoteProgramRunner::CRemoteProgramRunner(CProcessCloser* closer, Opener opener, Reporter report)
    : m_closer(closer), m_opener(std::move(opener)), m_report(std::move(report)),
      m_starter(std::make_unique<CProgramStarter>())
{
    if (!m_opener)
        m_opener = [](const QString& document) { return QDesktopServices::openUrl(QUrl::fromLocalFile(document)); };
    if (!m_report)
        m_report = [](const std::string& line) { qWarning("%s", line.c_str()); };
}

CRemoteProgramRunner::~CRemoteProgramRunner() = default;

CRemoteProgramRunner::Plan CRemoteProgramRunner::PlanFor(const std::string& file, const std::string& parameters,
                                                         const std::string& directory)
{
    Plan plan;
    if (file.empty())
        return plan;
    const QString path = QString::fromStdString(file);
    const QString dir = QString::fromStdString(directory);
    // A relative file is looked for in the working directory first, as the shell's open does.
    QFileInfo info(path);
    if (info.isRelative() && !dir.isEmpty() && path.contains('/'))
        info = QFileInfo(QDir(dir), path);
    QString program;
    if (info.isFile() && info.isExecutable())
        program = info.absoluteFilePath();
    else if (!path.contains('/'))
        program = QStandardPaths::findExecutable(path);
    if (!program.isEmpty()) {
        plan.kind = Plan::Program;
        plan.program = program;
        plan.arguments = QProcess::splitCommand(QString::fromStdString(parameters));
        plan.directory = dir;
        return plan;
    }
    if (info.exists()) {
        plan.kind = Plan::Document;
        plan.document = info.absoluteFilePath();
    }
    return plan;
}

bool CRemoteProgramRunner::Run(const std::string& file, const std::string& parameters, const std::string& directory,
                               int)
{
    const Plan plan = PlanFor(file, parameters, directory);
    switch (plan.kind) {
    case Plan::Program: {
        const std::string program = plan.program.toStdString();
        std::vector<std::string> arguments;
        for (const QString& a : plan.arguments)
            arguments.push_back(a.toStdString());
        uint32_t pid = 0;
        auto onEnd = [report = m_report, program](const ProgramEnd& end) {
            if (end.afterMs >= kEndedAtOnceMs)
                return;
            report("remote command: " + program + " ended at once, " + std::to_string(end.afterMs) +
                   " ms after its start, " + (end.exited ? "with exit status " : "by signal ") +
                   std::to_string(end.status));
        };
        const int error = m_starter->Start(program, arguments, plan.directory.toStdString(), &pid, std::move(onEnd));
        if (error != 0) {
            m_report("remote command: " + program + " did not start: " + std::strerror(error));
            return false;
        }
        if (m_closer)
            m_closer->NoteStarted(pid);
        return true;
    }
    case Plan::Document:
        if (m_opener(plan.document))
            return true;
        m_report("remote command: no program opened " + plan.document.toStdString());
        return false;
    case Plan::Nothing:
        break;
    }
    m_report("remote command: " + file + " is no program or file here; nothing was started");
    return false;
}
