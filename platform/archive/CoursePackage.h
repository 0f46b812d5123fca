#pragma once

#include <string>

// Unpacks a course package into the folder beside it named after it, then deletes it. Every
// entry is checked before any is extracted; false (the package stays) when one is refused or
// extracting fails. folder: where it went. The file server keeps its package (keepPackage).
bool UnpackCoursePackage(const std::string& path, std::string* folder, bool keepPackage = false);
