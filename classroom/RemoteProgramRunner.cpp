#include "classroom/RemoteProgramRunner.h"

#include "platform/system/ProcessList.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

CRemoteProgramRunner::CRemoteProgramRunner(CProcessCloser* closer, Opener opener)
    : m_closer(closer), m_opener(std::move(opener))
{
    if (!m_opener)
        m_opener = [](const QString& document) { return QDesktopServices::openUrl(QUrl::fromLocalFile(document)); };
}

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
        qint64 pid = 0;
        if (!QProcess::startDetached(plan.program, plan.arguments, plan.directory, &pid))
            return false;
        if (m_closer && pid > 0)
            m_closer->NoteStarted(uint32_t(pid));
        return true;
    }
    case Plan::Document:
        return m_opener(plan.document);
    case Plan::Nothing:
        break;
    }
    return false;
}
