#include "platform/archive/ZipArchive.h"

#include "platform/archive/ConfinedFolder.h"

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kMinBuffer = 1024;
// Unix file types in the upper half of an entry's external attributes.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixFolder = 0040000;

} // namespace

CZipArchive::~CZipArchive()
{
    Close(true);
}

bool CZipArchive::Open(const std::string& path, int mode, int volumeSize)
{
    Close(true);
    if (volumeSize != 0 || path.empty())
        return false;
    int error = 0;
    const int flags = mode == CreateNew ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_RDONLY | ZIP_CHECKCONS;
    m_zip = zip_open(path.c_str(), flags, &error);
    if (!m_zip)
        return false;
    m_writing = mode == CreateNew;
    m_extracted = 0;
    m_inflateLimit = 0;
    if (m_writing)
        return true;
    struct stat st
    {
    };
    if (zip_get_num_entries(m_zip, 0) > m_limits.entries || ::stat(path.c_str(), &st) != 0) {
        Close(true);
        return false;
    }
    const uint64_t packed = static_cast<uint64_t>(st.st_size);
    const uint64_t ratioBound =
        packed > (UINT64_MAX - m_limits.inflateAllowance) / std::max<uint64_t>(1, m_limits.inflateRatio)
            ? UINT64_MAX
            : packed * m_limits.inflateRatio + m_limits.inflateAllowance;
    m_inflateLimit = std::min(m_limits.totalBytes, ratioBound);
    return true;
}

int CZipArchive::GetNoEntries() const
{
    if (!m_zip)
        return 0;
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    return n < 0 ? 0 : static_cast<int>(std::min<zip_int64_t>(n, m_limits.entries));
}

std::string CZipArchive::EntryName(int index) const
{
    if (!m_zip || index < 0 || index >= GetNoEntries())
        return {};
    const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
    return name ? std::string(name) : std::string();
}

bool CZipArchive::ExtractFile(int index, const std::string& folder, int bufferSize)
{
    if (!m_zip || m_writing || index < 0 || index >= GetNoEntries())
        return false;
    const auto i = static_cast<zip_uint64_t>(index);
    std::string name = EntryName(index);
    const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    if (!SplitConfinedName(name))
        return false;

    // Only plain files and folders: a link could point anywhere once it is on disk.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_zip, i, 0, &system, &attributes) != 0)
        return false;
    if (system == ZIP_OPSYS_UNIX) {
        const uint32_t type = (attributes >> 16) & kUnixTypeMask;
        if (type != 0 && type != kUnixRegular && type != kUnixFolder)
            return false;
    }

    const CConfinedFolder target(folder);
    if (!target.CreateRoot())
        return false;
    if (isFolder)
        return target.CreateFolders(name);

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, i, 0, &st) != 0)
        return false;
    if ((st.valid & ZIP_STAT_SIZE) && (st.size > m_limits.entryBytes || st.size > m_inflateLimit - m_extracted))
        return false;

    zip_file_t* in = zip_fopen_index(m_zip, i, 0);
    if (!in)
        return false;
    CConfinedFile out = target.CreateFile(name);
    const bool created = out.IsOpen();
    bool ok = created;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(bufferSize, kMinBuffer)));
    uint64_t written = 0;
    while (ok) {
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // The archive's own size fields may lie; what is inflated counts.
        written += static_cast<uint64_t>(n);
        if (written > m_limits.entryBytes || written > m_inflateLimit - m_extracted) {
            ok = false;
            break;
        }
        ok = out.Append(buffer.data(), static_cast<size_t>(n));
    }
    zip_fclose(in);
    ok = out.Close() && ok;
    if (!ok) {
        if (created)
            target.RemoveFile(name);
        return false;
    }
    m_extracted += written;
    return true;
}

bool CZipArchive::AddNewFile(const std::string& sourcePath, const std::string& entryName)
{
    if (!m_zip || !m_writing || !SplitConfinedName(entryName))
        return false;
    zip_source_t* source = zip_source_file(m_zip, sourcePath.c_str(), 0, -1);
    if (!source)
        return false;
    if (zip_file_add(m_zip, entryName.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

bool CZipArchive::Close(bool afterException)
{
    if (!m_zip)
        return true;
    bool ok = true;
    if (afterException || !m_writing) {
        zip_discard(m_zip);
    } else if (zip_close(m_zip) != 0) {
        zip_discard(m_zip);
        ok = false;
    }
    m_zip = nullptr;
    m_writing = false;
    return ok;
}
