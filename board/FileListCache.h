#pragma once

#include <QIcon>

#include <cstdint>
#include <string>
#include <vector>

class QListWidget;

// The listing of one folder as the course file chooser shows it: full paths with their directory
// flags, index i being row i of the chooser's list, and the folder listed last (with a trailing '/').
class CFileListCache
{
public:
    std::vector<std::string> paths;
    std::vector<uint32_t> directoryFlags; // 1 directory, 0 file
    std::string folder;

    void Clear();
    void Add(const std::string& path, bool directory);
    size_t Count() const { return paths.size(); }
};

// Lists folder into cache and list: directories before files, each with the system's icon for it
// (the last directory met stands first). False, with both left as they were, when the folder cannot
// be read; false with both emptied when it holds nothing. Paths stay absolute: the process's current
// directory is never changed.
bool ListFolder(const std::string& folder, CFileListCache& cache, QListWidget* list);

// The system's icon for a file or folder.
QIcon SystemFileIcon(const std::string& path);
