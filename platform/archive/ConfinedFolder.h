#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files written below one folder from names that came from outside (a received file's remote name,
// an archive entry): nothing is ever created, written or deleted outside that folder. Names are
// split into components and checked before anything touches the disk; the walk down opens each
// folder without following symbolic links, so a link planted inside the folder cannot lead out of it.

// The checked components of a relative name: '/' and '\' both separate. None for an empty name, an
// absolute one, one with a drive letter or any ':', an empty, "." or ".." component, a control
// character, a component longer than 255 bytes or a name longer than maxBytes.
std::optional<std::vector<std::string>> SplitConfinedName(std::string_view name, size_t maxBytes = 1000);

// One file opened for writing below the folder.
class CConfinedFile
{
public:
    CConfinedFile() = default;
    ~CConfinedFile();
    CConfinedFile(CConfinedFile&& other) noexcept;
    CConfinedFile& operator=(CConfinedFile&& other) noexcept;
    CConfinedFile(const CConfinedFile&) = delete;
    CConfinedFile& operator=(const CConfinedFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Writes all of len bytes at offset; false when fewer were written.
    bool WriteAt(uint64_t offset, const void* data, size_t len);
    // Appends all of len bytes at the current end of what was written.
    bool Append(const void* data, size_t len);
    bool Close();

private:
    friend class CConfinedFolder;
    explicit CConfinedFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
    uint64_t m_end = 0;
};

class CConfinedFolder
{
public:
    // root: an existing folder, or one Create makes; never changed by this object.
    explicit CConfinedFolder(std::string root);

    const std::string& Root() const { return m_root; }
    // Creates the root folder and its parents when missing; false when it is not a folder then.
    bool CreateRoot() const;

    // The checked path below the root (root + '/' + components), or empty for a refused name.
    std::string PathOf(std::string_view name) const;
    // Creates the folders along the name and the file itself, anew (mode 0600). Not open when the
    // name is refused, a component is a symbolic link or cannot be made.
    CConfinedFile CreateFile(std::string_view name) const;
    // Creates the folders of the name (the last component too).
    bool CreateFolders(std::string_view name) const;
    // Deletes the file of the name (never a folder, never the root); false when it was not there.
    bool RemoveFile(std::string_view name) const;
    // A new, empty file of a name of its own in the folder of name (made as CreateFile makes it),
    // for writing a file that replaces name only once it is whole; tempName gets its name. Not open
    // when name is refused or the file cannot be made (errno tells why).
    CConfinedFile CreateTempFile(std::string_view name, std::string* tempName) const;
    // Renames the file from to the name to (both below the root), replacing a file there; false
    // (errno tells why) when either is refused, from is no file or to is a folder.
    bool RenameFile(std::string_view from, std::string_view to) const;

private:
    // An open descriptor of the folder of components[0 .. count), made when create is set; -1 on
    // failure.
    int OpenFolder(const std::vector<std::string>& components, size_t count, bool create) const;

    std::string m_root;
};
