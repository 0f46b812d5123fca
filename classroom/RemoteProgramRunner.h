#pragma once

#include "core/services/ProgramRunner.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class CProcessCloser;

// Opens a remote command's file: a program is started from an argument vector (never through a
// shell, so nothing in the parameters is expanded: no variables, no globs, no command separators;
// only double quotes group words), anything else is handed to the desktop's opener for its type.
// Window show modes cannot be imposed on another program's windows here, so the show mode is a
// hint left unused. The pids of started programs go to the closer, which prefers them.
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

    // closer may be none; opener empty: the desktop's opener.
    explicit CRemoteProgramRunner(CProcessCloser* closer, Opener opener = {});

    bool Run(const std::string& file, const std::string& parameters, const std::string& directory, int show) override;

    // A file that is an executable file, or a bare name found on the search path, is a program;
    // another existing file or folder is a document; anything else opens nothing.
    static Plan PlanFor(const std::string& file, const std::string& parameters, const std::string& directory);

private:
    CProcessCloser* m_closer;
    Opener m_opener;
};
