#pragma once

#include <string>

// Starts a program as a remote command asks.
class IProgramRunner
{
public:
    virtual ~IProgramRunner() = default;
    // Opens file (a program or a document) with parameters in directory; show is the sent show
    // mode (0 normal, 1 minimised, 2 maximised, 3 hidden). False when nothing could be started.
    virtual bool Run(const std::string& file, const std::string& parameters, const std::string& directory,
                     int show) = 0;
};
