#include "core/wire/PathHelpers.h"

#include "core/wire/ClassCommands.h"
#include "platform/framework/FilePath.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr size_t kShortNameBytes = 13;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Index just past the last separator (0 when there is none).
size_t NameStart(std::string_view path)
{
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1]))
            return i;
    return 0;
}

std::string_view NamePart(std::string_view path)
{
    return path.substr(NameStart(path));
}

bool IsShortNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

char LetterFor(char c)
{
    const int v = static_cast<signed char>(c);
    const int r = v % 25; // truncated toward zero, so negative for bytes 0x80..0xFF
    return static_cast<char>('a' + (r < 0 ? -r : r));
}

} // namespace

std::string GetFileExtOfPath(std::string_view path)
{
    const std::string_view name = NamePart(path);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string GetFileNameOfPath(std::string_view path)
{
    return std::string(NamePart(path));
}

std::string GetFileTitleOfPath(std::string_view path)
{
    const std::string_view name = NamePart(path);
    return std::string(name.substr(0, name.rfind('.')));
}

std::string GetDirOfPath(std::string_view path)
{
    return std::string(path.substr(0, NameStart(path)));
}

std::string MakeShortFileName(std::string_view text)
{
    if (text.size() > kShortNameBytes)
        text = text.substr(text.size() - kShortNameBytes);
    std::string out(text);
    for (char& c : out)
        if (!IsShortNameByte(c))
            c = LetterFor(c);
    // "." and ".." would name the folder itself or its parent.
    if (!out.empty() && out.find_first_not_of('.') == std::string::npos)
        for (char& c : out)
            c = LetterFor(c);
    return out;
}

bool MakeDirectoryPath(std::string_view path)
{
    if (path.empty())
        return false;
    std::string work = ToNativePath(path);
    if (work.back() != '/')
        work += '/';
    for (size_t i = 1; i < work.size(); ++i) {
        // Skip the empty names between doubled separators and a drive's "x:" prefix.
        if (work[i] != '/' || work[i - 1] == '/' || work[i - 1] == ':')
            continue;
        std::error_code ec;
        fs::create_directory(work.substr(0, i), ec); // one that exists already is no error
    }
    std::error_code ec;
    return fs::is_directory(work, ec);
}

namespace {

bool DeleteTree(const fs::path& dir)
{
    std::error_code ec;
    // A link is never entered, so a tree can only be deleted where it really lies.
    if (fs::is_symlink(fs::symlink_status(dir, ec)))
        return false;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return false;
    std::vector<fs::path> subdirs;
    std::vector<fs::path> others;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::path& p = it->path();
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (fs::is_directory(st)) {
            const std::string name = p.filename().string();
            if (!name.empty() && name[0] != '.')
                subdirs.push_back(p);
        } else {
            others.push_back(p); // files, links and anything else are removed as they are
        }
    }
    for (const auto& p : others) {
        std::error_code rec;
        fs::remove(p, rec);
    }
    for (const auto& p : subdirs)
        DeleteTree(p);
    std::error_code rec;
    fs::remove(dir, rec); // fails while something was left inside, as intended
    return true;
}

} // namespace

bool DeleteDirectoryTree(std::string_view dir)
{
    if (dir.empty())
        return false;
    std::string native = ToNativePath(dir);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return DeleteTree(fs::path(native));
}

std::vector<std::string> SplitStringInPlace(std::string_view text, size_t n, char sep)
{
    std::vector<std::string> fields;
    if (n == 0)
        return fields;
    size_t start = 0;
    while (fields.size() + 1 < n) {
        const size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos)
            break;
        fields.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    fields.emplace_back(text.substr(start));
    fields.resize(n);
    return fields;
}

bool DWordArrayContains(std::span<const uint32_t> array, uint32_t value)
{
    return std::find(array.begin(), array.end(), value) != array.end();
}

std::optional<std::string> ResolveRemoteCommandPath(const std::string& text, const std::string& programDir)
{
    std::string path = text;
    if (text.starts_with(kProgramDirPlaceholder))
        path = programDir + text.substr(std::char_traits<char>::length(kProgramDirPlaceholder));
    if (path.size() > kRemoteCommandMaxPath)
        return std::nullopt;
    if (path.empty())
        return path;
    return ResolvePathCaseInsensitive(path);
}
