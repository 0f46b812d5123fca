#include "platform/archive/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

CConfinedFile CConfinedFolder::CreateTempFile(std::string_view name, std::string* tempName) const
{
    const auto parts = SplitConfinedName(name);
    if (!parts) {
        errno = EINVAL;
        return {};
    }
    const int dir = OpenFolder(*parts, parts->size() - 1, true);
    if (dir < 0)
        return {};
    // Hidden, and unique among the clients of this machine that share the folder.
    static std::atomic<unsigned> s_serial{0};
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ".receiving-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++) + ".part";
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const int error = errno;
    ::close(dir);
    if (fd < 0) {
        errno = error;
        return {};
    }
    if (tempName) {
        tempName->clear();
        for (size_t i = 0; i + 1 < parts->size(); ++i)
            *tempName += (*parts)[i] + '/';
        *tempName += temp;
    }
    return CConfinedFile(fd);
}

bool CConfinedFolder::RenameFile(std::string_view from, std::string_view to) const
{
    const auto source = SplitConfinedName(from);
    const auto target = SplitConfinedName(to);
    if (!source || !target) {
        errno = EINVAL;
        return false;
    }
    const int fromDir = OpenFolder(*source, source->size() - 1, false);
    if (fromDir < 0)
        return false;
    const int toDir = OpenFolder(*target, target->size() - 1, true);
    if (toDir < 0) {
        const int error = errno;
        ::close(fromDir);
        errno = error;
        return false;
    }
    struct stat st
    {
    };
    bool ok = ::fstatat(fromDir, source->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        ok = false;
        errno = EINVAL;
    }
    if (ok)
        ok = ::renameat(fromDir, source->back().c_str(), toDir, target->back().c_str()) == 0;
    const int error = errno;
    ::close(fromDir);
    ::close(toDir);
    errno = error;
    return ok;
}
