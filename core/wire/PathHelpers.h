#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Path and file-name helpers. Paths may use '\' (as settings, skins and the wire write them) or
// '/'; both count as separators when a path is taken apart.

// The extension with its dot, taken from the last '.' of the file name; "" when there is none.
std::string GetFileExtOfPath(std::string_view path);
// File name with extension: everything after the last separator.
std::string GetFileNameOfPath(std::string_view path);
// File name without extension.
std::string GetFileTitleOfPath(std::string_view path);
// Everything up to and including the last separator; "" when there is none.
std::string GetDirOfPath(std::string_view path);

// A short name for the file system made from a login name: its last 13 bytes, with every byte other
// than a-z, A-Z, 0-9 and '.' turned into a lower-case letter ('a' + |c mod 25| of the signed byte).
// A result of dots only ("." or "..") has its dots turned into letters too, so the name always
// stays one folder below where it is put.
std::string MakeShortFileName(std::string_view text);

// Creates every directory along path ('\' accepted); true when the whole path is a directory
// afterwards. An empty path does nothing and gives false.
bool MakeDirectoryPath(std::string_view path);

// Deletes the files and subdirectories of dir, then dir itself. Subdirectories whose name begins
// with '.' are left (and with them dir). Links are removed as links, never followed, and a dir that
// is itself a link is not entered. False when dir is empty text or cannot be listed.
bool DeleteDirectoryTree(std::string_view dir);

// Splits text at sep into exactly n fields: missing fields are empty, and separators after the
// (n-1)th stay in the last field.
std::vector<std::string> SplitStringInPlace(std::string_view text, size_t n, char sep);

// A remote command's file or directory text that begins with "%s" names a path below programDir
// (which ends with its separator); the text is never used as a format. Backslashes become '/'.
// None when the result is longer than a path may be.
std::optional<std::string> ResolveRemoteCommandPath(const std::string& text, const std::string& programDir);

bool DWordArrayContains(std::span<const uint32_t> array, uint32_t value);
