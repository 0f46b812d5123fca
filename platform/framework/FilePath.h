#pragma once

#include <string>
#include <string_view>

// Paths from settings, skins, course lists and the wire use '\' and do not always match the case
// of the files on disk; these helpers turn them into paths that open here, and keep paths from
// outside inside the folder they belong to.

// Turns every '\' into '/'.
std::string ToNativePath(std::string_view path);

// ToNativePath, then each component that does not exist with its exact name is looked up without
// regard to case in its folder. Returns the existing path found, or the converted path when some
// component matches nothing.
std::string ResolvePathCaseInsensitive(std::string_view path);

// baseDir joined with relative (which may use '\'), or an empty string when the result would not lie
// strictly below baseDir: an absolute name, '..' climbing out, a NUL byte, the folder itself, or an
// existing component that is a link leading outside it. '.' and '..' that stay inside are folded.
std::string ConfinePath(std::string_view baseDir, std::string_view relative);

// A name that is safe as one file-name component (login names that build file paths): '/', '\',
// NUL and control characters become '_', "." and ".." and the empty name become '_' runs, and the
// result is at most maxBytes bytes, cut on a UTF-8 boundary.
std::string SanitizeFileName(std::string_view name, size_t maxBytes = 128);

// The program folder: $ORVANTA_PROGRAM_DIR when set, else the folder of the executable. No trailing
// '/'.
std::string ProgramDir();

// The process's current directory.
bool SetCurrentDir(const std::string& path);
std::string CurrentDir();
