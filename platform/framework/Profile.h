#pragma once

#include <string>
#include <string_view>
#include <vector>

// Ini files with private-profile semantics: section and key names match case-insensitively,
// values are trimmed of surrounding blanks, a missing key yields the caller's default, numbers
// are read like atoi, and writes change the file in place (other lines, comments and order kept).
// Backslashes, commas and quotes inside values are taken literally. Each call reads the file
// anew, so two objects that write the same file never hold stale copies.

// Reads a value; the result is cut to bufferSize-1 bytes (on a UTF-8 boundary), as a fixed
// buffer of bufferSize bytes would hold it. bufferSize 0 means no limit.
std::string ProfileGetString(const std::string& file, std::string_view section, std::string_view key,
                             std::string_view def, size_t bufferSize = 0);

// atoi of the value: leading blanks, optional sign, decimal digits; no digits gives 0; a missing key
// gives def. Values that overflow saturate rather than wrap. An empty value also gives def.
int ProfileGetInt(const std::string& file, std::string_view section, std::string_view key, int def);

// Writes key=value into the section, creating file, section or key as needed. Returns false when
// the file cannot be written.
bool ProfileWriteString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);
bool ProfileWriteInt(const std::string& file, std::string_view section, std::string_view key, int value);

// Removes one key, or a whole section.
bool ProfileDeleteKey(const std::string& file, std::string_view section, std::string_view key);
bool ProfileDeleteSection(const std::string& file, std::string_view section);

// Names of the keys of a section in file order, and names of all sections.
std::vector<std::string> ProfileKeys(const std::string& file, std::string_view section);
std::vector<std::string> ProfileSections(const std::string& file);
