#pragma once

#include <cstdint>
#include <string>

struct zip;

// A zip archive (CZipArchive): open an existing one and extract its entries by index into a
// folder, or create one and add files to it. Entries are checked before a byte is written: a name
// that is absolute, has a drive letter, a "." or ".." component or a control character, a symbolic
// link, too many entries, and an entry or a total larger than the caps are refused, and an entry is
// never written outside the folder it is extracted into (see ConfinedFolder.h). The caps hold on the
// bytes actually inflated, not on the sizes the archive claims, and bound the inflated bytes by the
// archive's own size too: a few kilobytes of deflated zeros never become gigabytes on disk.
class CZipArchive
{
public:
    static constexpr int64_t kMaxEntries = 20000;
    static constexpr uint64_t kMaxEntryBytes = 256ull << 20;
    static constexpr uint64_t kMaxTotalBytes = 512ull << 20;
    // Everything inflated from one archive is at most kMaxInflateRatio times the archive's size plus
    // kInflateAllowance (for the small, very compressible files a real archive holds). Pages,
    // pictures and sounds stay far below the ratio; runs of zeros reach about a thousand.
    static constexpr uint64_t kMaxInflateRatio = 100;
    static constexpr uint64_t kInflateAllowance = 16ull << 20;

    struct Limits
    {
        int64_t entries = kMaxEntries;
        uint64_t entryBytes = kMaxEntryBytes;
        uint64_t totalBytes = kMaxTotalBytes;
        uint64_t inflateRatio = kMaxInflateRatio;
        uint64_t inflateAllowance = kInflateAllowance;
    };

    enum OpenMode { OpenExisting = 0, CreateNew = 1 };

    CZipArchive() = default;
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // The caps of the next Open (the defaults until changed).
    void SetLimits(const Limits& limits) { m_limits = limits; }
    const Limits& GetLimits() const { return m_limits; }

    // Opens path for reading (OpenExisting) or creates it anew (CreateNew); the volume size of
    // spanned archives is not supported and must be 0. False when it cannot be opened or made, or
    // holds more entries than the cap.
    bool Open(const std::string& path, int mode = OpenExisting, int volumeSize = 0);
    bool IsOpen() const { return m_zip != nullptr; }
    // Entries of an opened archive; 0 when none is open.
    int GetNoEntries() const;
    // The stored name of an entry; empty for a bad index.
    std::string EntryName(int index) const;
    // Extracts entry index below folder with its stored relative path; folders along it are made.
    // bufferSize is the read buffer (at least 1 KiB is used). False, with nothing of the entry left
    // behind, when the entry is refused, cannot be read or its file cannot be written.
    bool ExtractFile(int index, const std::string& folder, int bufferSize = 65535);
    // Adds the file at sourcePath as entry entryName (a created archive only).
    bool AddNewFile(const std::string& sourcePath, const std::string& entryName);
    // Closes the archive; a created one is written out then (false when that fails). afterException
    // discards a created archive's changes.
    bool Close(bool afterException = false);

    // Bytes extracted since Open, for the total cap.
    uint64_t ExtractedBytes() const { return m_extracted; }
    // The most that may be inflated from the open archive: the total cap or the ratio bound,
    // whichever is lower.
    uint64_t InflateLimit() const { return m_inflateLimit; }

private:
    zip* m_zip = nullptr;
    bool m_writing = false;
    uint64_t m_extracted = 0;
    uint64_t m_inflateLimit = 0;
    Limits m_limits;
};
