#pragma once

#include "core/services/ProgramRunner.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CProcessCloser;
class CProgramStarter;

// Opens a remote command's file: a program is started from an argument vector (never through a
// shell, so nothing in the parameters is expanded: no variables, no globs, no command separators;
// only double quotes group words), anything else is handed to the desktop's opener for its type.
// Window show modes cannot be imposed on another program's windows here, so the show mode is a
// hint left unused. The pids of started programs go to the closer, which prefers them.
// The command's answer carries nothing back to the teacher, so a file that opened nothing, a
// program that did not start and one that ended at once are told in this client's log. Nothing is
// kept of a run: the same command may come again at any time. UI thread.
class CRemoteProgramRunner : public IProgramRunner
{
public:
    // How a file is opened.
    struct Plan
    {
        enum Kind { Nothing, Program, Document } kind = Nothing;
        QString program; // absolute
        QStringList arguments;
        QString directory;
        QString document; // absolute
    };
    using Opener = std::function<bool(const QString& document)>;
    using Reporter = std::function<void(const std::string& line)>;

    // A program that ends within this time of its start is told as one that ended at once.
    static constexpr int64_t kEndedAtOnceMs = 2000;

    // closer may be none; opener empty: the desktop's opener; report empty: the log.
    explicit CRemoteProgramRunner(CProcessCloser* closer, Opener opener = {}, Reporter report = {});
    ~CRemoteProgramRunner() override;

    bool Run(const std::string& file, const std::string& parameters, const std::string& directory, int show) override;

    // A file that is an executable file, or a bare name found on the search path, is a program;
    // another existing file or folder is a document; anything else opens nothing.
    static Plan PlanFor(const std::string& file, const std::string& parameters, const std::string& directory);

private:
    CProcessCloser* m_closer;
    Opener m_opener;
    Reporter m_report;
    std::unique_ptr<CProgramStarter> m_starter;
};
