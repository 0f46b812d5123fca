#include "platform/archive/CoursePackage.h"

#include "platform/archive/ConfinedFolder.h"
#include "platform/archive/ZipArchive.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// A folder beside target with a name of its own that no package entry and no other unpack uses;
// empty when it cannot be made.
std::string MakeSiblingFolder(const std::filesystem::path& target, const char* purpose)
{
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + "." + purpose + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

// The entries go into a fresh folder beside the target first; only a package that unpacked whole
// takes the target's place (a folder of an earlier unpack goes then). A refused package leaves
// nothing behind: not its first entries, and not a half-replaced earlier unpack.
bool UnpackCoursePackage(const std::string& path, std::string* folderOut, bool keepPackage)
{
    namespace fs = std::filesystem;
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const std::string folder = path.substr(0, dot);
    if (folder.empty() || folder.back() == '/')
        return false;
    CZipArchive archive;
    if (!archive.Open(path, CZipArchive::OpenExisting, 0))
        return false;
    const int count = archive.GetNoEntries();
    // Every name is checked before a byte is written.
    for (int i = 0; i < count; ++i) {
        std::string name = archive.EntryName(i);
        while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
            name.pop_back();
        if (!SplitConfinedName(name))
            return false;
    }
    const std::string staging = MakeSiblingFolder(folder, "unpacking");
    if (staging.empty())
        return false;
    std::error_code ec;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
        ok = archive.ExtractFile(i, staging, 65535);
    archive.Close(false);
    if (ok) {
        // Whatever holds the name now (an earlier unpack, a file) is moved aside, then removed.
        std::string old;
        bool moved = false;
        if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
            old = MakeSiblingFolder(folder, "replaced");
            moved = !old.empty() && (fs::rename(folder, fs::path(old) / "content", ec), !ec);
            ok = moved;
        }
        ok = ok && (fs::rename(staging, folder, ec), !ec);
        if (!ok && moved)
            fs::rename(fs::path(old) / "content", folder, ec); // the earlier unpack stays as it was
        if (!old.empty())
            fs::remove_all(old, ec);
    }
    if (!ok) {
        fs::remove_all(staging, ec);
        return false;
    }
    if (!keepPackage)
        fs::remove(path, ec);
    if (folderOut)
        *folderOut = folder;
    return true;
}
