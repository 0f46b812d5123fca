#pragma once

#include <string>

// The one command-line argument "server;login name;password;classroom". A missing ';' leaves the
// field empty and the rest unchanged, so "a;b" gives server a, empty name and password, and
// classroom 0 (b is no number).
struct CommandLineFields
{
    std::string server;
    std::string loginName; // at most 31 bytes
    std::string password;  // at most 31 bytes
    int classroom = 0;
};

CommandLineFields ParseCommandLine(const std::string& argument);
