#pragma once

#include "core/wire/RemoteCommand.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Pieces of the per-user options file that need no environment.

// Capacity of each text field of a remote command line, terminator included.
constexpr size_t kRemoteCommandLineField = 260;
// Longest line a "CMD%d" key gives, terminator included.
constexpr size_t kRemoteCommandLine = 1024;
// Most command lines read from the file.
constexpr int kMaxRemoteCommands = 20;

// Splits "name,file,parameter,directory,run mode". Every output starts empty (0); the first four
// commas end the four texts, everything after the fourth comma is the run mode (a decimal number
// as atol reads it, kept in 16 bits). A text longer than its field is cut on a character boundary.
void ParseRemoteCommand(std::string_view text, std::string& name, std::string& file, std::string& parameter,
                        std::string& directory, uint16_t& runMode);

// The line ParseRemoteCommand reads back: "%s,%s,%s,%s,%u".
std::string FormatRemoteCommand(const CRemoteCommand& command);

// The file name of a login name's options: the name made safe as one file name, then ".dat".
// Empty when the name would give the settings file VelClt.dat (in any letter case).
std::string UserOptionsFileName(std::string_view loginName);

// The courseware folder from the CourseName value: '#' followed by a folder below the program
// folder, or a folder as it stands. programDir ends with '/'.
std::string CourseDirFromOption(const std::string& value, const std::string& programDir);
// The CourseName value for a folder: empty, "#" and the rest for a folder below the program
// folder, or the folder as it stands. Letter case is kept: the file system tells "Math" and
// "math" apart.
std::string CourseDirToOption(const std::string& courseDir, const std::string& programDir);
