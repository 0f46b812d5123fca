#include "platform/archive/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr size_t kMaxComponentBytes = 255;

int OpenDir(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

std::optional<std::vector<std::string>> SplitConfinedName(std::string_view name, size_t maxBytes)
{
    if (name.empty() || name.size() > maxBytes)
        return std::nullopt;
    if (name.front() == '/' || name.front() == '\\')
        return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    auto finish = [&]() -> bool {
        if (part.empty() || part == "." || part == ".." || part.size() > kMaxComponentBytes)
            return false;
        parts.push_back(std::move(part));
        part.clear();
        return true;
    };
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\') {
            if (!finish())
                return std::nullopt;
            continue;
        }
        // Drive letters and stream names; control characters have no place in a file name.
        if (ch == ':' || c < 0x20 || c == 0x7F)
            return std::nullopt;
        part.push_back(ch);
    }
    if (!finish())
        return std::nullopt;
    return parts;
}

// ---- file ----

CConfinedFile::~CConfinedFile()
{
    Close();
}

CConfinedFile::CConfinedFile(CConfinedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_end(std::exchange(other.m_end, 0))
{
}

CConfinedFile& CConfinedFile::operator=(CConfinedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_end = std::exchange(other.m_end, 0);
    }
    return *this;
}

bool CConfinedFile::WriteAt(uint64_t offset, const void* data, size_t len)
{
    if (m_fd < 0)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pwrite(m_fd, p + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    if (offset + len > m_end)
        m_end = offset + len;
    return true;
}

bool CConfinedFile::Append(const void* data, size_t len)
{
    return WriteAt(m_end, data, len);
}

bool CConfinedFile::Close()
{
    if (m_fd < 0)
        return true;
    const bool ok = ::close(m_fd) == 0;
    m_fd = -1;
    return ok;
}

// ---- folder ----

CConfinedFolder::CConfinedFolder(std::string root) : m_root(std::move(root))
{
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

bool CConfinedFolder::CreateRoot() const
{
    std::error_code ec;
    std::filesystem::create_directories(m_root, ec);
    return std::filesystem::is_directory(m_root, ec);
}

std::string CConfinedFolder::PathOf(std::string_view name) const
{
    const auto parts = SplitConfinedName(name);
    if (!parts || m_root.empty())
        return {};
    std::string path = m_root;
    for (const std::string& part : *parts)
        path += '/' + part;
    return path;
}

int CConfinedFolder::OpenFolder(const std::vector<std::string>& components, size_t count, bool create) const
{
    if (m_root.empty())
        return -1;
    int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < count && fd >= 0; ++i) {
        const char* name = components[i].c_str();
        int next = OpenDir(fd, name);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, name, 0700) == 0 || errno == EEXIST)
                next = OpenDir(fd, name);
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

CConfinedFile CConfinedFolder::CreateFile(std::string_view name) const
{
    const auto parts = SplitConfinedName(name);
    if (!parts)
        return {};
    const int dir = OpenFolder(*parts, parts->size() - 1, true);
    if (dir < 0)
        return {};
    const int fd = ::openat(dir, parts->back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0)
        return {};
    // A name that is a folder or a device is no file to receive into.
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    return CConfinedFile(fd);
}

bool CConfinedFolder::CreateFolders(std::string_view name) const
{
    const auto parts = SplitConfinedName(name);
    if (!parts)
        return false;
    const int dir = OpenFolder(*parts, parts->size(), true);
    if (dir < 0)
        return false;
    ::close(dir);
    return true;
}

bool CConfinedFolder::RemoveFile(std::string_view name) const
{
    const auto parts = SplitConfinedName(name);
    if (!parts)
        return false;
    const int dir = OpenFolder(*parts, parts->size() - 1, false);
    if (dir < 0)
        return false;
    struct stat st
    {
    };
    bool ok = ::fstatat(dir, parts->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
    if (ok)
        ok = ::unlinkat(dir, parts->back().c_str(), 0) == 0;
    ::close(dir);
    return ok;
}
