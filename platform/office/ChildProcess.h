#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs one program from an argument vector (never through a shell) in a process group of its own,
// with stdin from /dev/null and stdout and stderr into a log file, and waits for it at most a
// time-out. When the time-out passes the whole group is killed and reaped; after a normal end the
// group is killed too, so that helpers the program left running never outlive the call.
struct ChildProcessResult
{
    enum Outcome {
        Exited,     // the program ended; exitCode holds its status
        Signalled,  // it was ended by a signal
        TimedOut,   // it outlived the time-out and was killed with its group
        NotStarted, // the program could not be started (not found, not executable)
    };
    Outcome outcome = NotStarted;
    int exitCode = -1;
    int startError = 0; // errno of a failed start
};

// argv[0] is looked up on PATH when it holds no '/'. workDir: the child's current directory (empty
// keeps the caller's). logPath: where its output goes (empty discards it).
ChildProcessResult RunChildProcess(const std::vector<std::string>& argv, const std::string& workDir,
                                   const std::string& logPath, std::chrono::milliseconds timeout);
