#include "platform/framework/FilePath.h"

#include <QString>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, bool absolute, const std::string& name)
{
    if (dir.empty())
        return absolute ? "/" + name : name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > pos)
            parts.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return parts;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return QString::compare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                            QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

// The entry of dir whose name equals name ignoring case; the smallest such name when several do, so
// the choice does not depend on the order of the folder.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string& found)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..")
            continue;
        if (SameNameIgnoringCase(entry, name) && (!any || entry < found)) {
            found = entry;
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string result = real;
    std::free(real);
    return result;
}

bool Within(const std::string& path, const std::string& base, bool allowEqual)
{
    if (path == base)
        return allowEqual;
    if (base == "/")
        return !path.empty() && path[0] == '/';
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

std::string CutUtf8(std::string_view s, size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return std::string(s);
    size_t n = maxBytes;
    // Drop a character split by the limit; bytes that are not UTF-8 are cut at the limit.
    size_t start = n, back = 0;
    while (start > 0 && back < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    const unsigned char lead = static_cast<unsigned char>(s[start]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (back > 0 && lead >= 0xC0 && back < length)
        n = start;
    return std::string(s.substr(0, n));
}

} // namespace

std::string ToNativePath(std::string_view path)
{
    std::string result(path);
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

std::string ResolvePathCaseInsensitive(std::string_view path)
{
    const std::string native = ToNativePath(path);
    if (native.empty() || Exists(native))
        return native;
    const bool absolute = native[0] == '/';
    std::string current;
    for (const std::string& part : Split(native)) {
        const std::string exact = Join(current, absolute, part);
        if (part == "." || part == ".." || Exists(exact)) {
            current = exact;
            continue;
        }
        const std::string dir = current.empty() ? (absolute ? "/" : ".") : current;
        std::string found;
        if (!FindIgnoringCase(dir, part, found))
            return native;
        current = Join(current, absolute, found);
    }
    if (current.empty())
        return native;
    return current;
}

std::string ConfinePath(std::string_view baseDir, std::string_view relative)
{
    if (baseDir.empty() || relative.empty() || relative.find('\0') != std::string_view::npos ||
        baseDir.find('\0') != std::string_view::npos)
        return {};
    const std::string rel = ToNativePath(relative);
    if (rel[0] == '/')
        return {};
    std::vector<std::string> parts;
    for (std::string& part : Split(rel)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return {};
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty())
        return {};

    std::string base(baseDir);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string result = base == "/" ? "" : base;
    for (const std::string& part : parts)
        result += "/" + part;

    // Existing components that are links must not lead out of the folder.
    const std::string realBase = RealPath(base);
    if (realBase.empty())
        return result;
    std::string current = base == "/" ? "" : base;
    for (size_t i = 0; i < parts.size(); ++i) {
        current += "/" + parts[i];
        struct stat st
        {
        };
        if (::lstat(current.c_str(), &st) != 0)
            break;
        if (!S_ISLNK(st.st_mode))
            continue;
        const std::string real = RealPath(current);
        // A dangling link could point anywhere once its target is made.
        if (real.empty() || !Within(real, realBase, i + 1 < parts.size()))
            return {};
    }
    return result;
}

std::string SanitizeFileName(std::string_view name, size_t maxBytes)
{
    std::string result(name);
    for (char& c : result) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\')
            c = '_';
    }
    result = CutUtf8(result, maxBytes < 2 ? 2 : maxBytes);
    if (result.empty() || result == ".")
        return "_";
    if (result == "..")
        return "__";
    return result;
}

std::string ProgramDir()
{
    std::string dir;
    const char* env = std::getenv("ORVANTA_PROGRAM_DIR");
    if (env && env[0]) {
        dir = env;
    } else {
        std::string buf(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0 || size_t(n) >= buf.size())
            return CurrentDir();
        buf.resize(size_t(n));
        const size_t slash = buf.find_last_of('/');
        dir = slash == std::string::npos ? CurrentDir() : (slash == 0 ? "/" : buf.substr(0, slash));
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

bool SetCurrentDir(const std::string& path)
{
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

std::string CurrentDir()
{
    std::string buf(4096, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(buf.find('\0'));
            return buf;
        }
        if (errno != ERANGE || buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}
